'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { resolveConfig, TILE_URL, THUMBNAIL_URL } = require('../../page/config.js');

test('tile and thumbnail addresses: defaults, page query, global object', () => {
  const stubTiles = 'http://127.0.0.1:9/t/{z}/{x}/{y}.png';
  const rows = [
    // [query, global object, tileUrl, thumbnailUrl, why]
    ['', undefined, TILE_URL, THUMBNAIL_URL, 'no override'],
    ['?tiles=' + encodeURIComponent(stubTiles), null, stubTiles, THUMBNAIL_URL, 'query'],
    ['', { thumbnailUrl: 'http://localhost:6000/thumbnail' }, TILE_URL, 'http://localhost:6000/thumbnail', 'global'],
    ['?thumbs=http%3A%2F%2Fq%2Fthumbnail', { thumbnailUrl: 'http://g/thumbnail' }, TILE_URL, 'http://q/thumbnail', 'query wins'],
    ['?tiles=&thumbs=', { tileUrl: '', thumbnailUrl: 7 }, TILE_URL, THUMBNAIL_URL, 'empty or odd values are ignored'],
  ];
  for (const [query, global, tileUrl, thumbnailUrl, why] of rows) {
    const cfg = resolveConfig(query, global);
    assert.equal(cfg.tileUrl, tileUrl, why);
    assert.equal(cfg.thumbnailUrl, thumbnailUrl, why);
  }
  assert.match(TILE_URL, /^https:\/\/\{s\}\.tile\.openstreetmap\.org\/\{z\}\/\{x\}\/\{y\}\.png$/);
  assert.equal(resolveConfig('').tileAttribution, '© OpenStreetMap');
  assert.equal(resolveConfig('').tileMaxZoom, 19);
});
