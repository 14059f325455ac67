import { defineConfig } from "vitest/config";

// Browser tests drive the built pages in Debian's Chromium; one browser, files run one by one.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    environment: "node",
    globalSetup: ["e2e/global-setup.ts"],
    fileParallelism: false,
    testTimeout: 20000,
    hookTimeout: 30000,
  },
});
