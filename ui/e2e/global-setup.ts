import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { chromium, type BrowserServer } from "playwright-core";
import type { TestProject } from "vitest/node";
import { serveDist } from "./server";

declare module "vitest" {
  export interface ProvidedContext {
    origin: string;
    wsEndpoint: string;
  }
}

export const CHROMIUM = process.env.OSTREL_CHROMIUM ?? "/usr/bin/chromium";

/** One static server and one Chromium for every browser test file. */
export default async function setup(project: TestProject) {
  const dist = resolve(import.meta.dirname, "../dist");
  if (!existsSync(join(dist, "index.html"))) throw new Error("ui/dist is missing: run scripts/build-ui first");
  const { server, origin } = await serveDist(dist);
  const browser: BrowserServer = await chromium.launchServer({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    // Playwright gives every launch a fresh, empty --user-data-dir of its own.
  });
  project.provide("origin", origin);
  project.provide("wsEndpoint", browser.wsEndpoint());
  return async () => {
    await browser.close();
    await new Promise((done) => server.close(done));
  };
}
