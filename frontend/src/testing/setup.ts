// Set-up for every test file (vite.config.ts names it). The bounds on waiting are for a loaded
// machine: CI runs this suite beside the window tests, and a wait that is too short there
// fails a test that is right. A test that is about timing uses fake timers instead.

import { configure } from "@testing-library/react";

// findBy… and waitFor poll until what they read is there, for at most this long.
configure({ asyncUtilTimeout: 15_000 });
