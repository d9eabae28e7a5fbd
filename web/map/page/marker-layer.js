// Cluster badges as DOM markers, only for clusters in (or just around) the
// view: at zoom 8 and 9 a large library spread over a continent makes
// thousands of grid cells. refreshView() after every move brings badges in
// and out of the view.
(function (root) {
  'use strict';

  const P = root.GvProjection;
  const VIEW_PADDING = 0.2;  // fraction of the view kept ready around it

  function createMarkerLayer(map, group, makeMarker) {
    let items = [];
    let xs = new Float64Array(0);
    let ys = new Float64Array(0);
    let projectedZoom = null;
    let shown = new Map();  // item index -> marker

    function refreshView() {
      const zoom = map.getZoom();
      if (zoom !== projectedZoom) {
        xs = new Float64Array(items.length);
        ys = new Float64Array(items.length);
        P.projectAll(items, zoom, xs, ys);
        projectedZoom = zoom;
      }
      const view = map.getPixelBounds();
      const padX = (view.max.x - view.min.x) * VIEW_PADDING;
      const padY = (view.max.y - view.min.y) * VIEW_PADDING;
      const next = new Map();
      for (let i = 0; i < items.length; i++) {
        if (xs[i] < view.min.x - padX || xs[i] > view.max.x + padX ||
            ys[i] < view.min.y - padY || ys[i] > view.max.y + padY) continue;
        let marker = shown.get(i);
        if (marker === undefined) {
          marker = makeMarker(items[i]);
          group.addLayer(marker);
        }
        next.set(i, marker);
      }
      for (const [i, marker] of shown) {
        if (!next.has(i)) group.removeLayer(marker);
      }
      shown = next;
    }

    function setItems(list) {
      group.clearLayers();
      shown = new Map();
      items = list;
      projectedZoom = null;
      refreshView();
    }

    return { setItems, refreshView, shownCount: () => shown.size };
  }

  root.GvMarkerLayer = { createMarkerLayer, VIEW_PADDING };
})(window);
