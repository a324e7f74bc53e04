import { defineConfig } from "vitest/config";
import { resolve } from "node:path";

// Page benchmarks in bench/: they print figures and assert nothing.
export default defineConfig({
  test: {
    dir: resolve(import.meta.dirname, "../../../bench"),
    include: ["**/*_page_bench.ts"],
    globals: true,
    environment: "node",
    fileParallelism: false,
    testTimeout: 180_000,
  },
});
