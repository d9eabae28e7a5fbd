'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('../support/browser');
const { containerPoint, dotColour, jump, view, waitForMessage } = require('../support/map-probe');

const HOSTILE = `<img src=x onerror="window.__pwned=1">'"&`;

function pin(id, lat, lng, over = {}) {
  return { id, lat, lng, name: `${id}.jpg`, date: '2022-08-15 18:30:00.000', copies: 1, isSafe: false, ...over };
}

function spread(prefix, n, lat, lng, over = {}) {
  return Array.from({ length: n }, (_, i) => pin(`${prefix}${i}`, lat + (i % 10) * 0.05, lng + Math.floor(i / 10) * 0.05, over));
}

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

test('pins are dots in their safety colour; bad entries are skipped', async () => {
  const s = await harness.open();
  try {
    await s.page.evaluate(([hostile]) => {
      setPins(null);
      updatePins(undefined);
      setPins([
        { id: 'safe', lat: 45, lng: 10, name: 'a', date: '', copies: 0, isSafe: true },
        { id: 'none', lat: 45, lng: 12, name: hostile, date: '2022-08-15 18:30:00.000' },  // copies and isSafe missing
        { id: 'local', lat: 45, lng: 14, name: 'c', date: '', copies: 2, isSafe: 'true' },
        null, 7, { id: 'text', lat: '44', lng: 13 }, { id: 'nan', lat: NaN, lng: 13 }, { lat: 44 },
      ]);
    }, [HOSTILE]);
    const colours = [];
    for (const lng of [10, 12, 14]) colours.push(await dotColour(s.page, 45, lng));
    assert.deepEqual(colours, ['#1a7a1a', '#ff4444', '#3a5fcd']);
    assert.deepEqual(await s.page.evaluate(() => [allPins.length, dotLayer.drawnCount(), markers.getLayers().length]), [3, 3, 0]);
    assert.equal(await dotColour(s.page, 44, 13), null, 'a pin with text coordinates is not drawn');
    assert.deepEqual(s.errors, []);
    await s.screenshot('pins-dots-by-safety');
  } finally {
    await s.close();
  }
});

test('clicking a dot posts its id and opens its popup; a hostile name stays text', async () => {
  const s = await harness.open();
  try {
    await s.page.evaluate(([hostile]) => setPins([
      { id: 'abc123', lat: 45, lng: 12, name: hostile, date: '2022-08-15 18:30:00.000', copies: 3, isSafe: true },
      { lat: 45, lng: 13, name: 'senza id', date: '', copies: 1, isSafe: false },
    ]), [HOSTILE]);
    const p = await containerPoint(s.page, 45, 12);
    await s.page.mouse.click(p.x + 3, p.y - 3);  // inside the disc, off its centre
    await s.page.waitForSelector('.leaflet-popup-content');
    const popup = await s.page.evaluate(() => {
      const el = document.querySelector('.leaflet-popup-content');
      return { text: el.innerText, elements: [...el.querySelectorAll('*')].map((e) => e.tagName), pwned: window.__pwned };
    });
    assert.deepEqual(popup, { text: `${HOSTILE}\n2022-08-15\nCopie: 3`, elements: ['B', 'BR', 'BR'], pwned: undefined });
    assert.deepEqual(await s.messages(), [{ type: 'pin', id: 'abc123' }]);
    await s.screenshot('pins-dot-popup');

    // A pin without an id opens its popup but posts nothing.
    await s.clearMessages();
    const q = await containerPoint(s.page, 45, 13);
    await s.page.mouse.click(q.x, q.y);
    await s.page.waitForFunction(() => document.querySelector('.leaflet-popup-content').innerText.startsWith('senza id'));
    assert.deepEqual(await s.messages(), []);
  } finally {
    await s.close();
  }
});

test('clusters start at 31 pins and never form from zoom 10', async () => {
  const s = await harness.open();
  try {
    await jump(s.page, 45, 12, 5);
    const counts = () => s.page.evaluate(() => ({
      clusters: document.querySelectorAll('.gv-cluster').length,
      dots: dotLayer.drawnCount(),
      label: [...document.querySelectorAll('.gv-cluster')].map((e) => e.textContent).join(),
    }));
    const pins = spread('p', 31, 45.1, 12.1);
    await s.page.evaluate((list) => setPins(list.slice(0, 30)), pins);
    assert.deepEqual(await counts(), { clusters: 0, dots: 30, label: '' });
    await s.page.evaluate((list) => setPins(list), pins);
    assert.deepEqual(await counts(), { clusters: 1, dots: 0, label: '31' });
    await s.screenshot('clusters-31-pins');
    await jump(s.page, 45.3, 12.3, 10);
    assert.deepEqual(await counts(), { clusters: 0, dots: 31, label: '' });
  } finally {
    await s.close();
  }
});

test('cluster badges: size, colour, tooltip, and a click zooms in three levels', async () => {
  const s = await harness.open();
  try {
    await jump(s.page, 45, 12, 5);
    await s.page.evaluate((list) => setPins(list), [
      ...spread('g', 201, 46, 11, { isSafe: true, copies: 2 }),                       // green, 40 px
      ...spread('b', 26, 41, 3, { isSafe: true }), ...spread('c', 25, 41.5, 3.5),     // blue, 32 px
      pin('r1', 46, 21, { copies: 0 }), pin('r2', 46.1, 21.1, { isSafe: true }),      // red, 24 px
      pin('lone', 36, 21, { copies: 0 }),                                             // a cell of one: a dot
    ]);
    const badges = await s.page.evaluate(() => [...document.querySelectorAll('.gv-cluster')].map((el) => {
      const r = el.getBoundingClientRect();
      const st = getComputedStyle(el);
      return [el.textContent, r.width, r.height, st.backgroundColor, st.fontSize, st.borderTopColor, st.borderTopWidth];
    }));
    assert.deepEqual(badges, [
      ['201', 40, 40, 'rgba(26, 122, 26, 0.85)', '12px', 'rgb(255, 255, 255)', '2px'],
      ['51', 32, 32, 'rgba(58, 95, 205, 0.85)', '12px', 'rgb(255, 255, 255)', '2px'],
      ['2', 24, 24, 'rgba(255, 68, 68, 0.85)', '10px', 'rgb(255, 255, 255)', '2px'],
    ]);
    assert.equal(await dotColour(s.page, 36, 21), '#ff4444');

    const tooltip = async (label) => {
      const box = await s.page.locator('.gv-cluster', { hasText: new RegExp(`^${label}$`) }).boundingBox();
      await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await s.page.waitForSelector('.leaflet-tooltip');
      const text = await s.page.locator('.leaflet-tooltip').textContent();
      await s.page.mouse.move(5, 300);
      await s.page.waitForSelector('.leaflet-tooltip', { state: 'detached' });
      return text;
    };
    assert.equal(await tooltip('201'), 'g0.jpg, g1.jpg, g2.jpg...');
    assert.equal(await tooltip('2'), 'r1.jpg, r2.jpg');

    const centre = await s.page.evaluate(() => {
      const m = markers.getLayers().find((l) => l.getElement().textContent === '201');
      return m.getLatLng();
    });
    await s.clearMessages();
    await s.page.locator('.gv-cluster', { hasText: /^201$/ }).click();
    await waitForMessage(s, 'move');
    const v = await view(s.page);
    assert.equal(v.zoom, 8);
    assert.ok(Math.abs(v.lat - centre.lat) < 1e-6 && Math.abs(v.lng - centre.lng) < 1e-6);
    assert.deepEqual((await s.messages()).map((m) => m.type), ['zoom', 'move'], 'a cluster click posts no pin');
    await s.screenshot('clusters-after-click');
  } finally {
    await s.close();
  }
});
