'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createCoverage, discMask } = require('../../page/coverage.js');
const { project, projectAll, worldSize } = require('../../page/projection.js');

function cellsOf(offsets) {
  const out = [];
  for (let k = 0; k < offsets.length; k += 2) out.push([offsets[k], offsets[k + 1]]);
  return out;
}

test('disc masks: inside cells lie wholly in the disc, touching cells reach it', () => {
  const size = 22;
  const cell = 2;
  const c = size / 2;
  for (const [radius, mode] of [[6, 'inside'], [9, 'touching']]) {
    const masks = discMask(size, radius, cell, mode);
    assert.equal(masks.length, cell * cell);
    masks.forEach((offsets, parity) => {
      const px = parity % cell;
      const py = Math.floor(parity / cell);
      const chosen = new Set(cellsOf(offsets).map(String));
      // Every cell near the square, judged pixel by pixel.
      for (let dy = -1; dy <= 13; dy++) {
        for (let dx = -1; dx <= 13; dx++) {
          let all = true;
          let any = false;
          for (let y = dy * cell - py; y < (dy + 1) * cell - py; y++) {
            for (let x = dx * cell - px; x < (dx + 1) * cell - px; x++) {
              // The pixel's square, against the disc.
              const far = Math.max((x - c) ** 2, (x + 1 - c) ** 2) + Math.max((y - c) ** 2, (y + 1 - c) ** 2);
              const nx = Math.max(x, Math.min(c, x + 1)) - c;
              const ny = Math.max(y, Math.min(c, y + 1)) - c;
              if (far > radius * radius) all = false;
              if (nx * nx + ny * ny < radius * radius) any = true;
            }
          }
          const expected = mode === 'inside' ? all : any;
          assert.equal(chosen.has(`${dx},${dy}`), expected, `${mode} r${radius} parity ${px},${py} cell ${dx},${dy}`);
        }
      }
    });
  }
});

test('coverage: only wholly covered areas inside the grid count as hidden', () => {
  const g = createCoverage(40, 40, 2, 10);
  assert.equal(g.isCovered(0, 0, 4, 4), false, 'nothing covered yet');
  g.coverRect(1, 1, 9, 9);          // cells wholly inside: pixels 2..8
  assert.equal(g.isCovered(2, 2, 8, 8), true);
  assert.equal(g.isCovered(1, 2, 8, 8), false, 'the partly covered cell at x 0..2 is not hidden');
  assert.equal(g.isCovered(2, 2, 10, 8), false);
  g.coverRect(-30, -30, 80, 80);
  assert.equal(g.isCovered(-10, -10, 50, 50), true);
  assert.equal(g.isCovered(-12, 0, 4, 4), false, 'reaching past the margin counts as visible');
  g.reset();
  assert.equal(g.isCovered(2, 2, 8, 8), false);
});

test('coverage: a dot is hidden under a crowd above it, never under one other dot', () => {
  const size = 22;
  const opaque = discMask(size, 6, 2, 'inside');
  const seen = discMask(size, 9, 2, 'touching');
  const g = createCoverage(200, 200, 2, size);
  g.coverMask(100, 100, opaque);
  assert.equal(g.isMaskCovered(100, 100, seen), false, 'an identical dot on top still leaves the fringe');
  for (let y = 88; y <= 112; y += 3) {
    for (let x = 88; x <= 112; x += 3) g.coverMask(x, y, opaque);
  }
  assert.equal(g.isMaskCovered(100, 100, seen), true);
  assert.equal(g.isMaskCovered(101, 99, seen), true);
  assert.equal(g.isMaskCovered(120, 100, seen), false, 'beside the crowd');
  assert.equal(g.isMaskCovered(-40, 100, seen), false, 'outside the grid');
});

test('Web Mercator world pixels', () => {
  const rows = [
    // [lat, lng, zoom, x, y]
    [0, 0, 0, 128, 128],
    [0, 180, 0, 256, 128],
    [0, -180, 1, 0, 256],
    [85.0511287798, 0, 0, 128, 0],
    [90, 0, 0, 128, 0],              // clamped like Leaflet
    [-89, 10, 2, 540.4444444444445, 1024],
  ];
  for (const [lat, lng, zoom, x, y] of rows) {
    const p = project(lat, lng, zoom);
    assert.ok(Math.abs(p.x - x) < 1e-6 && Math.abs(p.y - y) < 1e-6, `${lat},${lng}@${zoom}: ${p.x},${p.y}`);
  }
  // 45N: y = 256 * (0.5 - ln(tan(pi/4 + pi/8)) / (2 pi))
  const y45 = 256 * (0.5 - Math.log(Math.tan(Math.PI / 4 + Math.PI / 8)) / (2 * Math.PI));
  const xs = new Float64Array(2);
  const ys = new Float64Array(2);
  projectAll([{ lat: 45, lng: 12 }, { lat: 45, lng: 12 }], 6, xs, ys);
  assert.ok(Math.abs(ys[1] - y45 * 64) < 1e-6);
  assert.ok(Math.abs(xs[1] - worldSize(6) * (0.5 + 12 / 360)) < 1e-9);
});
