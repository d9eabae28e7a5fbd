'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const D = require('../../page/display.js');

function pin(over = {}) {
  return { id: 'h0', lat: 45.2, lng: 12.3, name: 'a.jpg', date: '2021-06-01 10:00:00.000', copies: 1, isSafe: false, ...over };
}

function pinsAt(n, lat, lng, over = {}) {
  return Array.from({ length: n }, (_, i) => pin({ id: `h${i}`, name: `f${i}.jpg`, lat, lng, ...over }));
}

test('gridStep gives the cell size for each zoom band', () => {
  const rows = [
    [0, 10], [3, 10],   // world view
    [4, 5], [5, 5],
    [6, 2], [7, 2],
    [8, 1], [9, 1],     // last band that clusters
  ];
  for (const [zoom, step] of rows) assert.equal(D.gridStep(zoom), step, `zoom ${zoom}`);
});

test('computeDisplay clusters from 31 pins below zoom 10 and never at zoom 10 or above', () => {
  const rows = [
    // [pins, zoom, expected item count, why]
    [30, 5, 30, 'thirty pins stay single'],
    [31, 5, 1, 'the 31st pin starts clustering'],
    [31, 9, 1, 'last clustering zoom'],
    [500, 10, 500, 'zoom 10 never clusters'],
    [500, 15, 500, 'nor any zoom above'],
  ];
  for (const [n, zoom, expected, why] of rows) {
    const items = D.computeDisplay(pinsAt(n, 45.2, 12.3), zoom);
    assert.equal(items.length, expected, why);
    if (expected === n) assert.ok(items.every((it) => it.count === 1), why);
  }
});

test('single pins are copies with count 1, the host list is left untouched', () => {
  const pins = pinsAt(3, 45, 12);
  const items = D.computeDisplay(pins, 5);
  assert.deepEqual(items[0], { ...pins[0], count: 1 });
  assert.notEqual(items[0], pins[0]);
  assert.equal(pins[0].count, undefined);
});

test('a grid cell aggregates its pins', () => {
  const pins = [
    pin({ id: 'first', name: 'one', lat: 45.1, lng: 12.1, copies: 2, isSafe: true, date: 'd1' }),
    pin({ id: 'x2', name: 'two', lat: 45.3, lng: 12.3, copies: 5, isSafe: true }),
    pin({ id: 'x3', name: 'three', lat: 45.5, lng: 12.5, isSafe: 'true', copies: undefined }),  // missing copies count as 0
    pin({ id: 'x4', name: 'four', lat: 45.7, lng: 12.7, copies: 3, isSafe: true }),
    ...pinsAt(27, 48.5, 16.5),  // another cell, so the list has 31 pins
  ];
  const [cell, other] = D.computeDisplay(pins, 8);
  assert.equal(cell.count, 4);
  assert.ok(Math.abs(cell.lat - 45.4) < 1e-9 && Math.abs(cell.lng - 12.4) < 1e-9);
  assert.equal(cell.maxCopies, 5);
  assert.equal(cell.minCopies, 0);
  assert.equal(cell.allSafe, false, "'true' as text is not safe");
  assert.deepEqual(cell.names, ['one', 'two', 'three']);
  assert.deepEqual([cell.id, cell.name, cell.date, cell.copies, cell.isSafe], ['first', 'one', 'd1', 2, true]);
  assert.equal(other.count, 27);
});

test('cells follow floor(lat/step), floor(lng/step) and come out in order of creation', () => {
  const pins = [
    ...pinsAt(10, 0.5, 10.5),
    ...pinsAt(10, -0.5, 10.5),     // floor(-0.5) is -1: a different cell from 0.5
    pin({ id: 'alone', lat: 0.7, lng: 179.9 }),
    pin({ id: 'across', lat: 0.7, lng: -179.9 }),  // cells do not wrap around the antimeridian
    ...pinsAt(10, 0.2, 10.2),      // joins the first cell
  ];
  const items = D.computeDisplay(pins, 9);
  assert.deepEqual(items.map((it) => it.count), [20, 10, 1, 1]);
  assert.deepEqual(items.slice(2).map((it) => it.id), ['alone', 'across']);
});

test('a cell holding one pin draws as that pin', () => {
  const pins = [...pinsAt(30, 45.5, 12.5), pin({ id: 'lonely', name: 'solo.jpg', lat: 40.5, lng: 3.5, copies: 0 })];
  const lonely = D.computeDisplay(pins, 8)[1];
  assert.equal(D.isCluster(lonely), false);
  assert.equal(lonely.id, 'lonely');
  assert.equal(D.pinSafety(lonely), D.SAFETY.noCopies);
  assert.equal(D.popupHtml(lonely), '<b>solo.jpg</b><br>2021-06-01<br>Copie: 0');
});

test('bad pin lists never throw and keep what can be placed', () => {
  const junk = [
    null, undefined, 42, 'pin', [], {},
    { lat: '45', lng: 12 }, { lat: 45, lng: NaN }, { lat: Infinity, lng: 12 }, { lat: 45 },
  ];
  for (const list of [null, undefined, 'x', {}, [], junk]) {
    assert.deepEqual(D.computeDisplay(list, 5), []);
    assert.deepEqual(D.placeablePins(list), []);
  }
  // Only the placeable pins count towards the clustering threshold.
  const mixed = [...junk, ...pinsAt(30, 45, 12), { lat: 45, lng: 12 }];
  const items = D.computeDisplay(mixed, 5);
  assert.equal(items.length, 1);
  assert.equal(items[0].count, 31);
  assert.deepEqual(items[0].names, ['f0.jpg', 'f1.jpg', 'f2.jpg']);
  const bare = D.computeDisplay([{ lat: 1, lng: 2 }], 5)[0];
  assert.equal(D.popupHtml(bare), '<b></b><br><br>Copie: 0');
  assert.equal(D.hasId(bare), false);
});

test('safety colour of a single pin', () => {
  const rows = [
    [{ isSafe: true, copies: 0 }, D.SAFETY.safe, 'safe wins even without copies'],
    [{ isSafe: true, copies: 3 }, D.SAFETY.safe, ''],
    [{ isSafe: false, copies: 0 }, D.SAFETY.noCopies, ''],
    [{ isSafe: 'true', copies: undefined }, D.SAFETY.noCopies, 'only boolean true is safe; missing copies are 0'],
    [{ isSafe: 1, copies: 'many' }, D.SAFETY.noCopies, 'non-numeric copies are 0'],
    [{ isSafe: false, copies: 1 }, D.SAFETY.local, 'copies but no backup'],
    [{ isSafe: undefined, copies: 0, maxCopies: 2 }, D.SAFETY.local, 'a cell item falls back to its maximum'],
  ];
  for (const [fields, expected, why] of rows) assert.equal(D.pinSafety(fields), expected, why || JSON.stringify(fields));
  assert.equal(D.SAFETY.safe.colour, '#1a7a1a');
  assert.equal(D.SAFETY.noCopies.fill, 'rgba(255,68,68,0.85)');
  assert.equal(D.SAFETY.local.colour, '#3a5fcd');
});

test('safety colour of a cluster', () => {
  const clusterOf = (pins) => D.computeDisplay([...pins, ...pinsAt(31, -30, -60)], 5)[0];
  const safe = pinsAt(5, 45, 12, { isSafe: true, copies: 2 });
  assert.equal(D.clusterSafety(clusterOf(safe)), D.SAFETY.safe);
  assert.equal(D.clusterSafety(clusterOf([...safe, pin({ lat: 45, lng: 12, copies: 0 })])), D.SAFETY.noCopies);
  assert.equal(D.clusterSafety(clusterOf([...safe, pin({ lat: 45, lng: 12, copies: 1 })])), D.SAFETY.local);
});

test('cluster badge size and font follow the count', () => {
  const rows = [[2, 24, 10], [50, 24, 10], [51, 32, 12], [200, 32, 12], [201, 40, 12], [100000, 40, 12]];
  for (const [count, diameter, fontSize] of rows) {
    assert.deepEqual(D.clusterBadge(count), { diameter, fontSize }, `count ${count}`);
  }
});

test('cluster tooltip lists three names and marks more', () => {
  assert.equal(D.clusterTooltip({ count: 2, names: ['a', 'b'] }), 'a, b');
  assert.equal(D.clusterTooltip({ count: 3, names: ['a', 'b', 'c'] }), 'a, b, c');
  assert.equal(D.clusterTooltip({ count: 4, names: ['a', 'b', 'c'] }), 'a, b, c...');
  assert.equal(D.clusterTooltip({ count: 4 }), '...');
});

test('a cluster click zooms three levels in, never past 14', () => {
  for (const [zoom, target] of [[2, 5], [9, 12], [11, 14], [12, 14], [13, 14]]) {
    assert.equal(D.clusterClickZoom(zoom), target, `from ${zoom}`);
  }
});

test('thumbnails only from zoom 14 and only for items with an id', () => {
  assert.equal(D.showsThumbnail({ id: 'h' }, 13), false);
  assert.equal(D.showsThumbnail({ id: 'h' }, 14), true);
  assert.equal(D.showsThumbnail({ id: '' }, 16), false);
  assert.equal(D.showsThumbnail({ id: null }, 16), false);
  assert.equal(D.thumbnailUrl('http://localhost:54324/thumbnail', 'ab&c d', 17),
    'http://localhost:54324/thumbnail?id=ab%26c%20d&t=17');
  assert.equal(D.thumbnailUrl('http://127.0.0.1:54324/thumbnail?key=s3cret', 'h', 1),
    'http://127.0.0.1:54324/thumbnail?key=s3cret&id=h&t=1', 'a base with its own query');
});

test('texts put into HTML are escaped', () => {
  const hostile = `<img src=x onerror="alert('x')">&`;
  assert.equal(D.escapeHtml(hostile), '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;');
  const html = D.popupHtml({ name: hostile, date: '<script>2021-01-01', copies: 2 });
  assert.ok(!/<(img|script)/i.test(html), html);
  assert.equal(D.popupHtml({ name: 'x', date: '2021-06-01 10:00:00.000', maxCopies: 4 }), '<b>x</b><br>2021-06-01<br>Copie: 4');
});

test('messages carry south, north, west and east as latMin, latMax, lngMin, lngMax', () => {
  const bounds = { getSouth: () => -1, getNorth: () => 2, getWest: () => -3, getEast: () => 4 };
  assert.deepEqual(D.boundsMessage('zoom', bounds), { type: 'zoom', latMin: -1, latMax: 2, lngMin: -3, lngMax: 4 });
  assert.equal(JSON.stringify(D.DESELECT_MESSAGE), '{"type":"select","latMin":-90,"latMax":90,"lngMin":-180,"lngMax":180}');
});
