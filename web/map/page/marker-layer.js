// Cluster badges and thumbnails as DOM markers, but only for items in (or
// just around) the view: a zoomed-in city can hold tens of thousands of
// single pins and each marker costs a DOM node and an image request.
// refreshView() after every move brings markers in and out of the view.
(function (root) {
  'use strict';

  const VIEW_PADDING = 0.2;  // fraction of the view kept ready around it

  function createMarkerLayer(map, group, makeMarker) {
    let items = [];
    let shown = new Map();  // item index -> marker

    function inView(bounds, item) {
      return item.lat >= bounds.south && item.lat <= bounds.north &&
        item.lng >= bounds.west && item.lng <= bounds.east;
    }

    function paddedView() {
      const b = map.getBounds().pad(VIEW_PADDING);
      return { south: b.getSouth(), north: b.getNorth(), west: b.getWest(), east: b.getEast() };
    }

    function refreshView() {
      const bounds = paddedView();
      const next = new Map();
      for (let i = 0; i < items.length; i++) {
        if (!inView(bounds, items[i])) continue;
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
      refreshView();
    }

    return { setItems, refreshView, shownCount: () => shown.size };
  }

  root.GvMarkerLayer = { createMarkerLayer, VIEW_PADDING };
})(window);
