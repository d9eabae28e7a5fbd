// Debian's Chromium driven by playwright-core, with the page served locally,
// a stub HostBridge collecting what the page posts, and every request that
// would leave the machine refused and recorded.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startPageServer, startStubServer, MAP_DIR } = require('./servers');

const CHROMIUM = process.env.GAVRELLO_CHROMIUM || '/usr/bin/chromium';
// Playwright gives every launch a fresh temporary --user-data-dir of its own.
const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--disable-sync', '--disable-quic',
];
const VIEWPORT = { width: 1000, height: 700 };

function artifacts() {
  const dir = process.env.GAVRELLO_ARTIFACTS || path.join(MAP_DIR, 'test-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

async function startHarness() {
  const pageServer = await startPageServer();
  const stub = await startStubServer();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  return {
    stub,
    browser,
    // A fresh context and page with the map loaded and a stub bridge in place.
    async open(options = {}) {
      const context = await browser.newContext({ viewport: options.viewport || VIEWPORT });
      const outside = [];
      await context.route('**/*', (route) => {
        const url = new URL(route.request().url());
        if (url.hostname === '127.0.0.1') return route.continue();
        outside.push(url.href);
        return route.abort();
      });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      if (options.injectBridge !== false) {
        await page.addInitScript(() => {
          window.__posted = [];
          window.HostBridge = { postMessage: (text) => window.__posted.push(text) };
        });
      }
      const query = new URLSearchParams({ tiles: stub.tileUrl, thumbs: stub.thumbnailUrl });
      await page.goto(`${pageServer.origin}/index.html?${query}`);
      await page.waitForFunction(() => typeof map === 'object' && map !== null && map._loaded);
      return {
        page,
        outside,
        errors,
        messages: () => page.evaluate(() => window.__posted.map((t) => JSON.parse(t))),
        clearMessages: () => page.evaluate(() => { window.__posted.length = 0; }),
        screenshot: (name) => page.screenshot({ path: path.join(artifacts(), name + '.png') }),
        close: () => context.close(),
      };
    },
    async close() {
      await browser.close();
      await pageServer.close();
      await stub.close();
    },
  };
}

module.exports = { startHarness, artifacts, CHROMIUM, CHROMIUM_FLAGS, VIEWPORT };
