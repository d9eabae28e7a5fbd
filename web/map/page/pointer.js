// Mouse on the map: Shift+drag draws the selection rectangle, a click picks
// the geotag position, opens a dot or clears the selection.
// Leaflet's own Shift+drag box zoom stays on as well; it zooms to the same box
// after the selection has been posted.
(function (root) {
  'use strict';

  const L = root.L;
  const D = root.GvDisplay;
  const SELECTION_STYLE = {
    color: '#7b8cde', weight: 2, fillColor: '#7b8cde', fillOpacity: 0.1,
    // Clicks inside the rectangle belong to the map (they clear it).
    interactive: false,
  };

  // options: post(message), pinAt(layerPoint) -> {item, isThumbnail} | null,
  // openPin(item, isThumbnail), banner (the geotag banner element).
  function installPointer(map, options) {
    const container = map.getContainer();
    const state = { selectionRect: null, isDrawing: false, startLatLng: null, drewRect: false };

    function finishDrawing() {
      if (!state.isDrawing) return;
      state.isDrawing = false;
      map.dragging.enable();
      // A Shift+click that drew nothing must not re-send an older rectangle.
      if (state.selectionRect && state.drewRect) {
        options.post(D.boundsMessage('select', state.selectionRect.getBounds()));
      }
    }

    map.on('mousedown', (e) => {
      const ev = e.originalEvent;
      if (!ev || !ev.shiftKey || ev.button !== 0) return;
      state.isDrawing = true;
      state.drewRect = false;
      state.startLatLng = e.latlng;
      map.dragging.disable();
    });

    map.on('mousemove', (e) => {
      if (state.isDrawing) {
        if (state.selectionRect) map.removeLayer(state.selectionRect);
        state.selectionRect = L.rectangle(L.latLngBounds(state.startLatLng, e.latlng), SELECTION_STYLE).addTo(map);
        state.drewRect = true;
        return;
      }
      container.classList.toggle('gv-over-pin', options.pinAt(e.layerPoint) !== null);
    });

    map.on('mouseup', finishDrawing);
    // A button released outside the map would otherwise leave dragging off.
    root.document.addEventListener('mouseup', finishDrawing);
    container.addEventListener('mouseleave', () => container.classList.remove('gv-over-pin'));

    map.on('click', (e) => {
      // A pin behaves as a marker: its click is its own, not the map's.
      const pin = options.pinAt(e.layerPoint);
      if (pin) {
        options.openPin(pin.item, pin.isThumbnail);
        return;
      }
      if (root.geotagMode) {
        root.geotagMode = false;
        container.style.cursor = '';
        options.banner.style.display = 'none';
        // The point is stored as the file's position: bring clicks on a
        // repeated world back into -180..180.
        const p = e.latlng.wrap();
        options.post({ type: 'geotag', lat: p.lat, lng: p.lng });
        return;
      }
      if (state.selectionRect) {
        map.removeLayer(state.selectionRect);
        state.selectionRect = null;
        options.post(D.DESELECT_MESSAGE);
      }
    });

    return {
      selectionRect: () => state.selectionRect,
      isDrawing: () => state.isDrawing,
    };
  }

  root.GvPointer = { installPointer, SELECTION_STYLE };
})(window);
