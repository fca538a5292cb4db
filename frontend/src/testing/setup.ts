// Set-up for every test file (vite.config.ts names it). The bounds on waiting are for a loaded
// machine (see wait.ts): findBy… and waitFor poll until what they read is there, for at most
// WAIT_BOUND_MS. A framework warning written to the console fails the test that caused it
// (consoleWatch.ts).

import { configure } from "@testing-library/react";
import { watchConsole } from "./consoleWatch";
import { WAIT_BOUND_MS } from "./wait";

configure({ asyncUtilTimeout: WAIT_BOUND_MS });
watchConsole();

// The simulated page lays nothing out and so has nothing to scroll, but its window.scrollTo
// only reports that it is missing; the animations call it after measuring a height.
if (typeof window !== "undefined") window.scrollTo = () => {};
