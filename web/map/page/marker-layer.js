// Cluster badges and thumbnails as DOM markers, but only for items in (or
// just around) the view, and no thumbnail that others hide completely: a
// zoomed-in city can hold tens of thousands of single pins, and each marker
// costs a DOM node and an image request. refreshView() after every move
// brings markers in and out of the view.
(function (root) {
  'use strict';

  const P = root.GvProjection;
  const C = root.GvCoverage;

  const VIEW_PADDING = 0.2;  // fraction of the view kept ready around it
  const COVER_CELL = 2;      // px

  // box: the thumbnail's size and anchor; isThumbnail(item) tells which items
  // it applies to. Leaflet stacks markers by their anchor's y (lower on top).
  function createMarkerLayer(map, group, makeMarker, box, isThumbnail) {
    let items = [];
    let xs = new Float64Array(0);
    let ys = new Float64Array(0);
    let projectedZoom = null;
    let shown = new Map();  // item index -> marker

    // Thumbnails that some other one, or a stack of others, hides entirely.
    function hiddenThumbnails(thumbs, x0, y0, width, height) {
      const hidden = new Set();
      if (thumbs.length < 2) return hidden;
      thumbs.sort((a, b) => ys[b] - ys[a] || b - a);
      const grid = C.createCoverage(width, height, COVER_CELL, Math.max(box.width, box.height));
      const keptAt = new Set();
      const r = box.cornerRadius;
      for (const i of thumbs) {
        const left = Math.round(xs[i] - box.anchorX - x0);
        const top = Math.round(ys[i] - box.anchorY - y0);
        const at = left * 1e6 + top;
        if (keptAt.has(at) || grid.isCovered(left, top, left + box.width, top + box.height)) {
          hidden.add(i);
          continue;
        }
        keptAt.add(at);
        // Opaque: the square less its rounded corners.
        grid.coverRect(left, top + r, left + box.width, top + box.height - r);
        grid.coverRect(left + r, top, left + box.width - r, top + box.height);
      }
      return hidden;
    }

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
      const x0 = view.min.x - padX;
      const y0 = view.min.y - padY;
      const x1 = view.max.x + padX;
      const y1 = view.max.y + padY;
      const inView = [];
      const thumbs = [];
      for (let i = 0; i < items.length; i++) {
        if (xs[i] < x0 || xs[i] > x1 || ys[i] < y0 || ys[i] > y1) continue;
        inView.push(i);
        if (isThumbnail(items[i])) thumbs.push(i);
      }
      const hidden = hiddenThumbnails(thumbs, x0, y0, x1 - x0, y1 - y0);
      const next = new Map();
      for (const i of inView) {
        if (hidden.has(i)) continue;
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
