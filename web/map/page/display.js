// What the map shows for a pin list: grid clustering, safety colours, badge
// sizes and the texts of popups and tooltips. No Leaflet and no DOM here, so
// the same file runs in the page and under `node --test`.
(function (root, factory) {
  const api = factory();
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.GvDisplay = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  const CLUSTER_ZOOM = 10;          // from here up pins are never clustered
  const THUMB_ZOOM = 14;            // from here up single pins are thumbnails
  const MAX_UNCLUSTERED_PINS = 30;  // lists this short are never clustered
  const CLUSTER_CLICK_ZOOM_STEP = 3;
  const CLUSTER_CLICK_MAX_ZOOM = THUMB_ZOOM;
  const CLUSTER_NAME_COUNT = 3;     // names a cluster's tooltip lists
  const DATE_SHOWN_CHARS = 10;      // YYYY-MM-DD of "YYYY-MM-DD HH:MM:SS.mmm"
  const CELL_KEY_LIMIT = 1e6;

  const SAFETY = Object.freeze({
    safe: Object.freeze({ colour: '#1a7a1a', fill: 'rgba(26,122,26,0.85)' }),
    noCopies: Object.freeze({ colour: '#ff4444', fill: 'rgba(255,68,68,0.85)' }),
    local: Object.freeze({ colour: '#3a5fcd', fill: 'rgba(58,95,205,0.85)' }),
  });

  function isFiniteNumber(v) {
    return typeof v === 'number' && Number.isFinite(v);
  }

  // Only pins with both coordinates as real numbers can be placed; anything
  // else in a list is skipped rather than allowed to break the redraw.
  function isPlaceable(pin) {
    return pin !== null && typeof pin === 'object' &&
      isFiniteNumber(pin.lat) && isFiniteNumber(pin.lng);
  }

  function placeablePins(list) {
    return Array.isArray(list) ? list.filter(isPlaceable) : [];
  }

  function textOf(v) {
    return v === undefined || v === null ? '' : String(v);
  }

  // A missing or non-numeric copy count counts as no copies.
  function copiesOf(pin) {
    return isFiniteNumber(pin.copies) ? pin.copies : 0;
  }

  function hasId(item) {
    return item.id !== undefined && item.id !== null && item.id !== '';
  }

  function gridStep(zoom) {
    if (zoom < 4) return 10;
    if (zoom < 6) return 5;
    if (zoom < 8) return 2;
    return 1;
  }

  // A pin's own display item: its seven keys and count 1. Spelled out, as
  // a literal is several times faster to build than a generic object copy.
  function singleItem(pin) {
    return {
      id: pin.id, lat: pin.lat, lng: pin.lng, name: pin.name, date: pin.date,
      copies: pin.copies, isSafe: pin.isSafe, count: 1,
    };
  }

  function newCell() {
    return {
      sumLat: 0, sumLng: 0, count: 0, lat: undefined, lng: undefined,
      maxCopies: 0, minCopies: 999, allSafe: true, names: [],
      id: null, name: undefined, date: undefined, copies: undefined, isSafe: undefined,
    };
  }

  function addToCell(cell, pin) {
    if (cell.count === 0) {
      cell.id = pin.id;
      cell.name = pin.name;
      cell.date = pin.date;
      cell.copies = pin.copies;
      cell.isSafe = pin.isSafe;
    }
    const copies = copiesOf(pin);
    cell.sumLat += pin.lat;
    cell.sumLng += pin.lng;
    cell.count += 1;
    cell.lat = cell.sumLat / cell.count;
    cell.lng = cell.sumLng / cell.count;
    if (copies > cell.maxCopies) cell.maxCopies = copies;
    if (copies < cell.minCopies) cell.minCopies = copies;
    if (pin.isSafe !== true) cell.allSafe = false;
    if (cell.names.length < CLUSTER_NAME_COUNT) cell.names.push(textOf(pin.name));
  }

  // Display items for a pin list at a zoom level: the pins themselves (each
  // copied with count 1) or, at low zoom with many pins, one item per grid
  // cell in the order the cells were first met. Linear in the list length.
  function computeDisplay(pins, zoom) {
    return displayOfPlaceable(placeablePins(pins), zoom);
  }

  // computeDisplay for a list already reduced to placeable pins, as the page
  // keeps it: the filter is a pass of its own over every pin.
  function displayOfPlaceable(list, zoom) {
    if (!(zoom < CLUSTER_ZOOM) || list.length <= MAX_UNCLUSTERED_PINS) {
      const singles = new Array(list.length);
      for (let i = 0; i < list.length; i++) singles[i] = singleItem(list[i]);
      return singles;
    }
    const step = gridStep(zoom);
    const cells = new Map();
    for (const pin of list) {
      const row = Math.floor(pin.lat / step);
      const col = Math.floor(pin.lng / step);
      // The cell "row,col", as one number where it fits: no string per pin.
      const key = Math.abs(row) < CELL_KEY_LIMIT && Math.abs(col) < CELL_KEY_LIMIT
        ? row * 4 * CELL_KEY_LIMIT + col : row + ',' + col;
      let cell = cells.get(key);
      if (cell === undefined) {
        cell = newCell();
        cells.set(key, cell);
      }
      addToCell(cell, pin);
    }
    return Array.from(cells.values());
  }

  function isCluster(item) {
    return item.count > 1;
  }

  // The copy count a single item shows: its own, else its cell's maximum.
  function itemCopies(item) {
    if (isFiniteNumber(item.copies) && item.copies) return item.copies;
    if (isFiniteNumber(item.maxCopies) && item.maxCopies) return item.maxCopies;
    return 0;
  }

  function pinSafety(item) {
    if (item.isSafe === true) return SAFETY.safe;
    if (itemCopies(item) === 0) return SAFETY.noCopies;
    return SAFETY.local;
  }

  function clusterSafety(cell) {
    if (cell.allSafe === true) return SAFETY.safe;
    if (cell.minCopies === 0) return SAFETY.noCopies;
    return SAFETY.local;
  }

  function clusterBadge(count) {
    const diameter = count > 200 ? 40 : count > 50 ? 32 : 24;
    return { diameter, fontSize: diameter > 30 ? 12 : 10 };
  }

  function clusterTooltip(cell) {
    const names = Array.isArray(cell.names) ? cell.names.map(textOf) : [];
    return names.join(', ') + (cell.count > CLUSTER_NAME_COUNT ? '...' : '');
  }

  function clusterClickZoom(zoom) {
    return Math.min(zoom + CLUSTER_CLICK_ZOOM_STEP, CLUSTER_CLICK_MAX_ZOOM);
  }

  function showsThumbnail(item, zoom) {
    return zoom >= THUMB_ZOOM && hasId(item);
  }

  const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  function escapeHtml(v) {
    return textOf(v).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
  }

  function popupHtml(item) {
    return '<b>' + escapeHtml(item.name) + '</b><br>' +
      escapeHtml(textOf(item.date).slice(0, DATE_SHOWN_CHARS)) + '<br>' +
      'Copie: ' + escapeHtml(itemCopies(item));
  }

  // The host may hand over a base that already carries a query (its access key).
  function thumbnailUrl(base, id, version) {
    const joiner = base.indexOf('?') >= 0 ? '&' : '?';
    return base + joiner + 'id=' + encodeURIComponent(textOf(id)) + '&t=' + encodeURIComponent(textOf(version));
  }

  // Leaflet bounds as the south/north/west/east fields of a message.
  function boundsMessage(type, bounds) {
    return {
      type,
      latMin: bounds.getSouth(),
      latMax: bounds.getNorth(),
      lngMin: bounds.getWest(),
      lngMax: bounds.getEast(),
    };
  }

  const DESELECT_MESSAGE = Object.freeze({
    type: 'select', latMin: -90, latMax: 90, lngMin: -180, lngMax: 180,
  });

  return {
    CLUSTER_ZOOM, THUMB_ZOOM, MAX_UNCLUSTERED_PINS, SAFETY, DESELECT_MESSAGE,
    isPlaceable, placeablePins, textOf, copiesOf, hasId,
    gridStep, computeDisplay, displayOfPlaceable, isCluster, itemCopies, pinSafety, clusterSafety,
    clusterBadge, clusterTooltip, clusterClickZoom, showsThumbnail,
    escapeHtml, popupHtml, thumbnailUrl, boundsMessage,
  };
});
