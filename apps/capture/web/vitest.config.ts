import { defineConfig } from "vitest/config";

export default defineConfig({
  // The time limit only catches a test that hangs: the long encoder and resampler runs take
  // several times the 5 s default on a loaded two-core machine.
  test: { include: ["src/**/*.test.ts"], environment: "node", testTimeout: 60_000 },
});
