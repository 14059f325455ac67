import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    include: ["{entry,shell,pages,overlay,editor}/**/*.test.{ts,tsx}"],
    // Pure logic runs in node; files that need a DOM ask for happy-dom themselves.
    environment: "node",
    pool: "threads",
    maxWorkers: 2,
  },
});
