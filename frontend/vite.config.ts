import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The build output (dist/) is embedded into the executable; file names carry content hashes.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: { outDir: "dist", emptyOutDir: true, sourcemap: false },
  test: {
    setupFiles: ["src/testing/setup.ts"],
    // Bounds for a loaded machine (see src/testing/wait.ts); a test that hangs still ends.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Views (*.test.tsx) run in a simulated page; the logic (*.test.ts) runs in plain Node,
    // without the cost of building a page per file. A logic test that needs the page (local
    // storage, the shell's bridge object, a hook rendered) says so in its first comment:
    // "@vitest-environment jsdom".
    projects: [
      { extends: true, test: { name: "views", environment: "jsdom", include: ["src/**/*.test.tsx"] } },
      { extends: true, test: { name: "logic", environment: "node", include: ["src/**/*.test.ts"] } },
    ],
  },
});
