// The front end's lint: TypeScript and the rules of hooks, and the layers of the source tree.
//
// Layers, each importing only from those below it:
//   app/ (routes, start-up) → features/<name>/ (views) → stores/ (state + small actions)
//   → lib/ services → lib/commands.ts (the typed command client) → lib/backend.ts (the bridge)
// with types/ below everything and components/ (the interface kit) beside lib/: the kit never
// reads a store. A feature is entered only through its public file (features/<name>/index.ts).
// Tests (*.test.ts[x]) and src/testing/ may reach anything: they drive the layers from outside.
// No module may reach itself through its imports (lint/noImportCycle.js).
//
// Import specifiers are relative, so each rule is written for where its files sit.

import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { noImportCycle } from "./lint/noImportCycle.js";

const TESTS = ["src/**/*.test.ts", "src/**/*.test.tsx", "src/testing/**"];

/** A restriction on import specifiers matching `regex`. */
const banned = (regex, message) => ({ regex, message });

const BRIDGE = banned(String.raw`(^|/)lib/backend$|^\./backend$|^\.\./backend$`, "Only the command client (lib/commands.ts) talks to the bridge.");
const COMMANDS = banned(String.raw`(^|/)lib/commands$`, "Views reach the back end through stores and lib services, never the command client.");
const APP = banned(String.raw`(^|/)app(/|$)`, "Nothing imports app/: it is the top layer.");
const FEATURES = banned(String.raw`(^|/)features(/|$)`, "Only app/ and other features import features.");
const STORES = banned(String.raw`(^|/)stores(/|$)`, "This layer sits below the stores and must not import them.");
const COMPONENTS = banned(String.raw`(^|/)components(/|$)`, "This layer sits below the interface kit.");
const FEATURE_INSIDE_FROM_FEATURE = banned(
  String.raw`^\.\./[^./][^/]*/`,
  "Import another feature through its public file (../<feature>), not its inner modules.",
);
const FEATURE_INSIDE_FROM_APP = banned(
  String.raw`^\.\./features/[^/]+/`,
  "Import a feature through its public file (../features/<feature>), not its inner modules.",
);

const restrict = (...patterns) => ["error", { patterns }];

// Command names live in the command client only.
const COMMAND_NAME = String.raw`/^(plugin:[a-z]+\||index_files$|delete_docs_repo$|search_repository$|search_repository_content$|clone_and_index_repository$|validate_git_repo_url$|mcp_client_(launch|list_tools|call_tool|remove)$)/`;

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, layers: { rules: { "no-import-cycle": noImportCycle } } },
    rules: {
      "layers/no-import-cycle": "error",
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: [...TESTS, "src/lib/commands.ts", "src/lib/backend.ts"],
    rules: {
      "no-restricted-syntax": [
        "error",
        { selector: `Literal[value=${COMMAND_NAME}]`, message: "Call the command client (lib/commands.ts) instead of naming a command." },
      ],
    },
  },
  {
    // One bound on waiting in the unit tests (src/testing/wait.ts), sized for a loaded machine.
    files: TESTS,
    ignores: ["src/testing/wait.ts"],
    rules: {
      "no-restricted-properties": [
        "error",
        { object: "vi", property: "waitFor", message: "Wait with eventually (src/testing/wait.ts): its bound holds on a loaded machine." },
        { object: "vi", property: "waitUntil", message: "Wait with eventually (src/testing/wait.ts): its bound holds on a loaded machine." },
      ],
      "no-restricted-syntax": [
        "error",
        {
          selector: "CallExpression[callee.property.name=/^find(All)?By/] Property[key.name='timeout'], CallExpression[callee.name='waitFor'] Property[key.name='timeout']",
          message: "findBy… and waitFor wait for the bound set once in src/testing/setup.ts; a shorter one fails on a loaded machine.",
        },
      ],
    },
  },
  { files: ["src/types/**/*.ts"], rules: { "no-restricted-imports": restrict(banned(String.raw`^\.\./`, "types/ imports only types/.")) } },
  {
    files: ["src/lib/**/*.{ts,tsx}"],
    ignores: [...TESTS, "src/lib/commands.ts"],
    rules: { "no-restricted-imports": restrict(BRIDGE, APP, FEATURES, STORES, COMPONENTS) },
  },
  {
    files: ["src/lib/commands.ts"],
    rules: { "no-restricted-imports": restrict(APP, FEATURES, STORES, COMPONENTS) },
  },
  {
    files: ["src/components/**/*.{ts,tsx}"],
    ignores: TESTS,
    rules: { "no-restricted-imports": restrict(BRIDGE, COMMANDS, APP, FEATURES, STORES) },
  },
  {
    files: ["src/stores/**/*.ts"],
    ignores: TESTS,
    rules: { "no-restricted-imports": restrict(BRIDGE, APP, FEATURES, COMPONENTS) },
  },
  {
    files: ["src/features/**/*.{ts,tsx}"],
    ignores: TESTS,
    rules: { "no-restricted-imports": restrict(BRIDGE, COMMANDS, APP, FEATURE_INSIDE_FROM_FEATURE) },
  },
  {
    files: ["src/app/**/*.{ts,tsx}", "src/main.tsx"],
    ignores: TESTS,
    rules: { "no-restricted-imports": restrict(BRIDGE, COMMANDS, FEATURE_INSIDE_FROM_APP) },
  },
);
