'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('../support/browser');
const path = require('node:path');
const { containerPoint, dotColour, jump, view, waitForMessage } = require('../support/map-probe');
const { readPng } = require('../support/png');
const { artifacts } = require('../support/browser');

function pin(id, lat, lng, over = {}) {
  return { id, lat, lng, name: `${id}.jpg`, date: '2020-02-29 08:00:00.000', copies: 1, isSafe: false, ...over };
}

const CITY = [
  pin('aa01', 45.4400, 12.3300, { isSafe: true, copies: 2 }),
  pin('missing02', 45.4400, 12.3340, { copies: 0 }),
  pin('bb03', 45.4375, 12.3320),
  { lat: 45.4375, lng: 12.3360, name: 'no-id.jpg', date: '', copies: 1, isSafe: false },
];

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

// Waits until every thumbnail shown has its picture or has given up on it,
// and the picture batch has been painted.
async function settled(page) {
  await page.waitForFunction(() => thumbLayer.shownThumbnails().every((t) => t.picture === 'ok' || t.picture === 'failed'));
  await page.waitForTimeout(500);
}

const PICTURE = [230, 140, 30];    // what the stub serves
const BACKGROUND = [42, 42, 48];   // the square behind a missing picture
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

test('from zoom 14 single pins are thumbnails standing on their point', async () => {
  const s = await harness.open();
  try {
    await s.page.evaluate((list) => setPins(list), CITY);
    await jump(s.page, 45.439, 12.333, 13);
    assert.equal(await s.page.evaluate(() => thumbLayer.drawnCount()), 0, 'zoom 13 still shows dots');
    assert.equal(await dotColour(s.page, 45.44, 12.33), '#1a7a1a');
    await jump(s.page, 45.439, 12.333, 14);
    await settled(s.page);
    const version = await s.page.evaluate(() => String(thumbVersion));
    const shown = await s.page.evaluate(() => thumbLayer.shownThumbnails());
    // Bottom to top: lower on screen stands in front, as Leaflet stacks markers.
    assert.deepEqual(shown.map((t) => [t.id, t.picture]), [['aa01', 'ok'], ['missing02', 'failed'], ['bb03', 'ok']]);
    assert.deepEqual(harness.stub.requests.thumbnails.filter((r) => r.t === version).map((r) => r.id).sort(),
      ['aa01', 'bb03', 'missing02']);
    assert.equal(await dotColour(s.page, 45.4375, 12.3360), '#3a5fcd', 'a pin without id stays a dot');

    // Look at the painted pixels: border colour on the left edge, picture or
    // grey square in the middle, 60 px square standing on the point.
    const shot = readPng(await s.page.screenshot({ path: path.join(artifacts(), 'thumbnails-zoom-14.png') }));
    const expected = {
      aa01: [[26, 122, 26], PICTURE],
      missing02: [[255, 68, 68], BACKGROUND],   // unservable: the bordered square stays
      bb03: [[58, 95, 205], PICTURE],
    };
    for (const [i, t] of shown.entries()) {
      const p = await containerPoint(s.page, CITY[i].lat, CITY[i].lng);
      const [border, middle] = expected[t.id];
      assert.ok(near(shot.pixel(p.x - 28.5, p.y - 30), border), `${t.id} border ${shot.pixel(p.x - 28.5, p.y - 30)}`);
      assert.ok(near(shot.pixel(p.x, p.y - 30), middle), `${t.id} middle ${shot.pixel(p.x, p.y - 30)}`);
    }
    const aa = await containerPoint(s.page, CITY[0].lat, CITY[0].lng);
    assert.ok(!near(shot.pixel(aa.x - 33, aa.y - 30), [26, 122, 26]), 'nothing left of the square');

    await s.clearMessages();
    await s.page.mouse.click(aa.x - 10, aa.y - 50);
    await s.page.waitForSelector('.leaflet-popup-content');
    // The popup may pan the map to fit, which posts a move as well.
    assert.deepEqual((await s.messages()).filter((m) => m.type !== 'move'), [{ type: 'pin', id: 'aa01' }]);
    assert.equal(await s.page.locator('.leaflet-popup-content').innerText(), 'aa01.jpg\n2020-02-29\nCopie: 2');

    await s.page.evaluate(() => bumpThumbs());
    const bumped = await s.page.evaluate(() => String(thumbVersion));
    assert.ok(Number(bumped) > Number(version));
    await settled(s.page);
    assert.deepEqual(harness.stub.requests.thumbnails.filter((r) => r.t === bumped).map((r) => r.id).sort(),
      ['aa01', 'bb03', 'missing02'], 'every picture is fetched again');
  } finally {
    await s.close();
  }
});

test('updatePins fits the view to its pins; an empty list leaves the view alone', async () => {
  const s = await harness.open();
  try {
    const far = [pin('n', 52.5, 13.4), pin('s', 37.9, 23.7), pin('w', 40.4, -3.7)];
    await s.page.evaluate((list) => updatePins(list), far);
    await waitForMessage(s, 'move');
    const size = await s.page.evaluate(() => map.getSize());
    for (const p of far) {
      const c = await containerPoint(s.page, p.lat, p.lng);
      assert.ok(c.x >= 29.5 && c.y >= 29.5 && c.x <= size.x - 29.5 && c.y <= size.y - 29.5, `${p.id} is inside the margin: ${c.x},${c.y}`);
    }
    await s.screenshot('update-pins-fitted');
    const before = await view(s.page);
    await s.clearMessages();
    await s.page.evaluate(() => updatePins([]));
    await s.page.evaluate(() => updatePins([{ lat: 'x', lng: 2 }, null]));
    await s.page.waitForTimeout(400);
    assert.deepEqual(await view(s.page), before);
    assert.deepEqual(await s.messages(), []);
    assert.deepEqual(await s.page.evaluate(() => [allPins.length, dotLayer.drawnCount(), markers.getLayers().length]), [0, 0, 0]);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
