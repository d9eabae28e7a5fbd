'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('../support/browser');
const { containerPoint, dotColour, jump, view, waitForMessage } = require('../support/map-probe');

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

async function thumbs(page) {
  return page.evaluate(() => [...document.querySelectorAll('.gv-thumb')].map((el) => {
    const img = el.querySelector('img');
    const r = el.getBoundingClientRect();
    const src = new URL(img.src);
    return {
      id: src.searchParams.get('id'),
      t: src.searchParams.get('t'),
      border: getComputedStyle(el).borderTopColor,
      borderWidth: getComputedStyle(el).borderTopWidth,
      size: [r.width, r.height],
      bottomCentre: [r.left + r.width / 2, r.bottom],
      imageShown: getComputedStyle(img).display !== 'none' && img.complete && img.naturalWidth > 0,
    };
  }));
}

test('from zoom 14 single pins are thumbnails standing on their point', async () => {
  const s = await harness.open();
  try {
    await s.page.evaluate((list) => setPins(list), CITY);
    await jump(s.page, 45.439, 12.333, 13);
    assert.equal(await s.page.locator('.gv-thumb').count(), 0, 'zoom 13 still shows dots');
    await jump(s.page, 45.439, 12.333, 14);
    await s.page.waitForFunction(() => [...document.querySelectorAll('.gv-thumb img')]
      .every((img) => img.complete));
    const version = await s.page.evaluate(() => String(thumbVersion));
    const shown = await thumbs(s.page);
    const expected = [
      ['aa01', 'rgb(26, 122, 26)', true],
      ['missing02', 'rgb(255, 68, 68)', false],   // unservable: image hidden, bordered square stays
      ['bb03', 'rgb(58, 95, 205)', true],
    ];
    assert.deepEqual(shown.map((t) => [t.id, t.border, t.imageShown]), expected);
    for (const [i, t] of shown.entries()) {
      assert.equal(t.t, version);
      assert.deepEqual([t.size, t.borderWidth], [[60, 60], '3px']);
      const p = await containerPoint(s.page, CITY[i].lat, CITY[i].lng);
      assert.ok(Math.abs(t.bottomCentre[0] - p.x) <= 1 && Math.abs(t.bottomCentre[1] - p.y) <= 1, `${t.id} anchored at its point`);
    }
    assert.equal(await dotColour(s.page, 45.4375, 12.3360), '#3a5fcd', 'a pin without id stays a dot');
    assert.ok(harness.stub.requests.thumbnails.some((r) => r.id === 'aa01' && r.t === version));
    await s.screenshot('thumbnails-zoom-14');

    await s.clearMessages();
    await s.page.locator('.gv-thumb').first().click();
    await s.page.waitForSelector('.leaflet-popup-content');
    // The popup may pan the map to fit, which posts a move as well.
    assert.deepEqual((await s.messages()).filter((m) => m.type !== 'move'), [{ type: 'pin', id: 'aa01' }]);
    assert.equal(await s.page.locator('.leaflet-popup-content').innerText(), 'aa01.jpg\n2020-02-29\nCopie: 2');

    await s.page.evaluate(() => bumpThumbs());
    const bumped = await thumbs(s.page);
    assert.ok(bumped.every((t) => Number(t.t) > Number(version)), 'every thumbnail address changes');
    await s.page.waitForFunction((t) => [...document.querySelectorAll('.gv-thumb img')]
      .every((img) => img.complete), version);
    assert.ok(harness.stub.requests.thumbnails.some((r) => r.id === 'aa01' && r.t === bumped[0].t), 'and is fetched again');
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
