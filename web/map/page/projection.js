// Web Mercator world pixels, the same numbers as Leaflet's map.project() for
// its default CRS, computed in bulk into typed arrays: going through Leaflet
// would allocate two objects per pin, a hundred thousand times per redraw.
(function (root, factory) {
  const api = factory();
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.GvProjection = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  const TILE_SIZE = 256;
  const MAX_LATITUDE = 85.0511287798;  // where Leaflet's spherical Mercator stops
  const TO_RAD = Math.PI / 180;

  function worldSize(zoom) {
    return TILE_SIZE * Math.pow(2, zoom);
  }

  // Fills xs[i], ys[i] with the world pixel position of items[i] at a zoom.
  function projectAll(items, zoom, xs, ys) {
    const scale = worldSize(zoom);
    for (let i = 0; i < items.length; i++) {
      const lat = Math.max(-MAX_LATITUDE, Math.min(MAX_LATITUDE, items[i].lat));
      const s = Math.sin(lat * TO_RAD);
      xs[i] = scale * (0.5 + items[i].lng / 360);
      ys[i] = scale * (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI));
    }
  }

  function project(lat, lng, zoom) {
    const xs = [0];
    const ys = [0];
    projectAll([{ lat, lng }], zoom, xs, ys);
    return { x: xs[0], y: ys[0] };
  }

  return { projectAll, project, worldSize, MAX_LATITUDE };
});
