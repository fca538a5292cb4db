import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The build output (dist/) is embedded into the executable; file names carry content hashes.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: { outDir: "dist", emptyOutDir: true, sourcemap: false },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    // Bounds for a loaded machine (see src/testing/setup.ts); a test that hangs still ends.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
