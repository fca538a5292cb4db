// Set-up for every test file (vite.config.ts names it). The bounds on waiting are for a loaded
// machine (see wait.ts): findBy… and waitFor poll until what they read is there, for at most
// WAIT_BOUND_MS.

import { configure } from "@testing-library/react";
import { WAIT_BOUND_MS } from "./wait";

configure({ asyncUtilTimeout: WAIT_BOUND_MS });
