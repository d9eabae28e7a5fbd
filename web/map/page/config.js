// Addresses the page fetches from. Each can be replaced, for tests or for a
// host running on other ports, by a query parameter of the page address
// (`tiles`, `thumbs`) or by a `GAVRELLO_MAP_CONFIG` object ({tileUrl,
// thumbnailUrl}) defined before this script runs; the query parameter wins.
(function (root, factory) {
  const api = factory();
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.GvConfig = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  const TILE_URL = 'https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png';
  const TILE_ATTRIBUTION = '© OpenStreetMap';
  const TILE_MAX_ZOOM = 19;
  const THUMBNAIL_URL = 'http://localhost:54324/thumbnail';

  function nonEmptyText(v) {
    return typeof v === 'string' && v !== '' ? v : null;
  }

  function resolveConfig(search, overrides) {
    const o = overrides !== null && typeof overrides === 'object' ? overrides : {};
    let params;
    try {
      params = new URLSearchParams(typeof search === 'string' ? search : '');
    } catch (e) {
      params = new URLSearchParams('');
    }
    return {
      tileUrl: nonEmptyText(params.get('tiles')) || nonEmptyText(o.tileUrl) || TILE_URL,
      thumbnailUrl: nonEmptyText(params.get('thumbs')) || nonEmptyText(o.thumbnailUrl) || THUMBNAIL_URL,
      tileAttribution: TILE_ATTRIBUTION,
      tileMaxZoom: TILE_MAX_ZOOM,
    };
  }

  return { TILE_URL, THUMBNAIL_URL, TILE_ATTRIBUTION, TILE_MAX_ZOOM, resolveConfig };
});
