import { defineConfig } from "vitest/config";

// Browser tests: one Chromium per file, files one after another.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    // The limits only catch a hang: a browser test that makes and encodes large pictures took
    // over 60 s on a machine loaded many times over.
    testTimeout: 180_000,
    hookTimeout: 120_000,
  },
});
