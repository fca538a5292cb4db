// Runs log_bench.tsx with the front end's own test runner and packages (a simulated page, as the
// view tests have). Not part of any test run:
//   cd frontend && npx vitest run --config ../bench/frontend-log/vitest.config.mjs
// The bench file's own bare imports are taken from the front end's node_modules.
const here = new URL(".", import.meta.url).pathname;
const frontend = new URL("../../frontend/", import.meta.url).pathname;

export default {
  root: frontend,
  esbuild: { jsx: "automatic" },
  resolve: {
    alias: [{ find: /^(vitest|react|react-dom|@testing-library\/react)(\/.*)?$/, replacement: `${frontend}node_modules/$1$2` }],
  },
  test: {
    dir: here,
    include: ["log_bench.tsx"],
    environment: "jsdom",
    testTimeout: 600_000,
  },
};
