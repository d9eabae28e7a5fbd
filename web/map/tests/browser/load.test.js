'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { startHarness, artifacts } = require('../support/browser');
const { MAP_DIR } = require('../support/servers');
const { dotColour, view } = require('../support/map-probe');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

test('the page loads from relative addresses only, dark, with its overlays', async () => {
  const s = await harness.open();
  try {
    await s.page.waitForFunction(() => document.querySelectorAll('.leaflet-tile-loaded').length > 0);
    const look = await s.page.evaluate(() => {
      const style = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        body: style('body').backgroundColor,
        map: style('#map').backgroundColor,
        instructions: document.getElementById('instructions').textContent,
        instructionsEvents: style('#instructions').pointerEvents,
        banner: style('#geotag-banner').display,
        bannerEvents: style('#geotag-banner').pointerEvents,
        zoomControl: !!document.querySelector('.leaflet-control-zoom'),
        attribution: document.querySelector('.leaflet-control-attribution').textContent,
        geotagMode: window.geotagMode,
        pins: allPins.length,
        tile: document.querySelector('.leaflet-tile-loaded').src,
      };
    });
    assert.deepEqual(look, {
      body: 'rgb(15, 15, 20)',
      map: 'rgb(15, 15, 20)',
      instructions: "Shift+trascina per selezionare un'area • Click per deselezionare",
      instructionsEvents: 'none',
      banner: 'none',
      bannerEvents: 'none',
      zoomControl: true,
      attribution: look.attribution,
      geotagMode: false,
      pins: 0,
      tile: look.tile,
    });
    assert.match(look.attribution, /© OpenStreetMap/);
    assert.deepEqual(await view(s.page), { lat: 45, lng: 12, zoom: 6 });
    assert.ok(look.tile.startsWith(harness.stub.origin + '/tiles/'), 'tiles come from the overridden address');
    assert.deepEqual(s.outside, [], 'nothing is fetched from outside the machine');
    assert.deepEqual(s.errors, []);
    await s.screenshot('load-empty-map');
  } finally {
    await s.close();
  }
});

test('the page works from file: with Leaflet bundled beside it', async () => {
  // The program's layout: the page's files with Leaflet's dist under leaflet/.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gavrello-map-'));
  try {
    fs.cpSync(path.join(MAP_DIR, 'page'), dir, { recursive: true });
    fs.cpSync(path.join(MAP_DIR, 'node_modules', 'leaflet', 'dist'), path.join(dir, 'leaflet'), { recursive: true });
    const context = await harness.browser.newContext({ viewport: { width: 800, height: 600 } });
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      const url = pathToFileURL(path.join(dir, 'index.html'));
      url.search = new URLSearchParams({ tiles: harness.stub.tileUrl }).toString();
      await page.goto(url.href);
      await page.waitForFunction(() => typeof map === 'object' && map !== null && map._loaded);
      // No bridge at all here: posting must neither throw nor break the page.
      await page.evaluate(() => {
        setPins([{ id: 'f', lat: 45, lng: 12, name: 'x', date: '', copies: 1, isSafe: false }]);
        map.setZoom(7, { animate: false });
      });
      assert.equal(await dotColour(page, 45, 12), '#3a5fcd');
      assert.deepEqual(errors, []);
      await page.screenshot({ path: path.join(artifacts(), 'load-from-file.png') });
    } finally {
      await context.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
