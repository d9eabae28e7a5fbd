'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('../support/browser');
const { jump, view, waitForMessage } = require('../support/map-probe');

// The host's geotag snippets, as it sends them.
const geotagOn = (label) => 'window.geotagMode=true; document.getElementById("map").style.cursor="crosshair";' +
  'document.getElementById("geotag-banner").style.display="block";' +
  `document.getElementById('geotag-banner').textContent='Clicca sulla mappa per posizionare: ${label.replace(/'/g, "\\'")}';`;
const geotagOnFolder = (label) => 'window.geotagMode=true; document.getElementById("map").style.cursor="crosshair";' +
  'document.getElementById("geotag-banner").style.display="block";' +
  `document.getElementById('geotag-banner').textContent='Clicca sulla mappa: ${label.replace(/'/g, "\\'")}';`;
const GEOTAG_OFF = 'window.geotagMode=false; document.getElementById("map").style.cursor="";' +
  'document.getElementById("geotag-banner").style.display="none";';

const DESELECT = { type: 'select', latMin: -90, latMax: 90, lngMin: -180, lngMax: 180 };
const NEAR = 1e-6;

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

async function shiftDrag(page, from, to) {
  await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
}

async function latLngAt(page, x, y) {
  return page.evaluate(([px, py]) => map.containerPointToLatLng([px, py]), [x, y]);
}

// Two clicks apart in time, so the browser never makes a double click of them.
async function click(page, x, y) {
  await page.mouse.click(x, y);
  await page.waitForTimeout(600);
}

test('Shift+drag posts the rectangle; a map click clears it once', async () => {
  const s = await harness.open();
  try {
    const from = { x: 300, y: 200 };
    const to = { x: 620, y: 480 };
    const a = await latLngAt(s.page, from.x, from.y);
    const b = await latLngAt(s.page, to.x, to.y);
    await shiftDrag(s.page, from, to);
    await waitForMessage(s, 'move');
    const [select, ...rest] = await s.messages();
    assert.equal(select.type, 'select');
    assert.ok(Math.abs(select.latMin - b.lat) < NEAR && Math.abs(select.latMax - a.lat) < NEAR, JSON.stringify(select));
    assert.ok(Math.abs(select.lngMin - a.lng) < NEAR && Math.abs(select.lngMax - b.lng) < NEAR, JSON.stringify(select));
    // Leaflet's box zoom follows and reports the new view.
    assert.deepEqual(rest.map((m) => m.type), ['zoom', 'move']);
    assert.equal((await view(s.page)).zoom, 7);
    assert.equal(await s.page.locator('.leaflet-overlay-pane path').count(), 1, 'the rectangle stays');
    await s.screenshot('selection-rectangle');

    await s.clearMessages();
    await click(s.page, 100, 600);
    assert.deepEqual(await s.messages(), [DESELECT]);
    assert.equal(await s.page.locator('.leaflet-overlay-pane path').count(), 0);
    await click(s.page, 120, 580);
    assert.deepEqual(await s.messages(), [DESELECT], 'with nothing selected a click posts nothing');
    assert.equal(await s.page.evaluate(() => map.dragging.enabled()), true);
  } finally {
    await s.close();
  }
});

test('geotag mode: banner with the apostrophe intact, one geotag post, then out of the mode', async () => {
  const s = await harness.open();
  try {
    // A rectangle first, so the second click has something to clear.
    await shiftDrag(s.page, { x: 600, y: 100 }, { x: 800, y: 250 });
    await waitForMessage(s, 'move');
    await jump(s.page, 45, 12, 6);
    await s.clearMessages();

    const name = "l'alba sull'Adige \"2019\".jpg";
    await s.page.evaluate(geotagOn(name));
    const banner = () => s.page.evaluate(() => {
      const el = document.getElementById('geotag-banner');
      return { text: el.textContent, shown: getComputedStyle(el).display !== 'none', cursor: document.getElementById('map').style.cursor, mode: window.geotagMode };
    });
    assert.deepEqual(await banner(), { text: `Clicca sulla mappa per posizionare: ${name}`, shown: true, cursor: 'crosshair', mode: true });
    await s.screenshot('geotag-banner');

    const target = await latLngAt(s.page, 400, 420);
    await click(s.page, 400, 420);
    const posted = await s.messages();
    assert.equal(posted.length, 1, JSON.stringify(posted));
    assert.equal(posted[0].type, 'geotag');
    assert.ok(Math.abs(posted[0].lat - target.lat) < NEAR && Math.abs(posted[0].lng - target.lng) < NEAR);
    assert.deepEqual(Object.keys(posted[0]), ['type', 'lat', 'lng']);
    assert.deepEqual(await banner(), { text: `Clicca sulla mappa per posizionare: ${name}`, shown: false, cursor: '', mode: false });

    await click(s.page, 420, 440);
    assert.deepEqual((await s.messages()).slice(1), [DESELECT], 'the second click only deselects');
  } finally {
    await s.close();
  }
});

test('the host can cancel geotag mode; the folder banner shows its label', async () => {
  const s = await harness.open();
  try {
    await s.page.evaluate(geotagOnFolder("Vacanze d'estate"));
    assert.equal(await s.page.locator('#geotag-banner').textContent(), "Clicca sulla mappa: Vacanze d'estate");
    await s.screenshot('geotag-folder-banner');
    await s.page.evaluate(GEOTAG_OFF);
    assert.equal(await s.page.locator('#geotag-banner').isVisible(), false);
    await click(s.page, 500, 300);
    assert.deepEqual(await s.messages(), []);
  } finally {
    await s.close();
  }
});

test('zooms post zoom then move, a pan posts move only, both with the view bounds', async () => {
  const s = await harness.open();
  try {
    await s.page.evaluate(() => map.setZoom(7));
    await waitForMessage(s, 'move');
    const bounds = await s.page.evaluate(() => {
      const b = map.getBounds();
      return { latMin: b.getSouth(), latMax: b.getNorth(), lngMin: b.getWest(), lngMax: b.getEast() };
    });
    assert.deepEqual(await s.messages(), [{ type: 'zoom', ...bounds }, { type: 'move', ...bounds }]);

    await s.clearMessages();
    await s.page.mouse.move(500, 350);
    await s.page.mouse.down();
    await s.page.mouse.move(300, 250, { steps: 8 });
    await s.page.mouse.up();
    await waitForMessage(s, 'move');
    await s.page.waitForTimeout(300);
    assert.deepEqual((await s.messages()).map((m) => m.type), ['move'], 'a drag is neither a click nor a zoom');
    await s.screenshot('view-after-pan');
  } finally {
    await s.close();
  }
});
