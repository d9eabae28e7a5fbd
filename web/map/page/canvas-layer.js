// Pins painted on one canvas instead of one DOM marker each: the program
// sends every geotagged file at start-up, and tens of thousands of DOM
// markers freeze the page. Built on Leaflet's Renderer, so the canvas follows
// pans and zoom animations like Leaflet's own vector layers. Subclasses paint
// (_paint) and say what a click on a painted pin covers (_hitBox, _contains);
// the map's click handler asks hitTest() which pin is under the pointer.
(function (root) {
  'use strict';

  const L = root.L;
  const P = root.GvProjection;
  const HIT_CELL = 64;  // px

  const PinCanvasLayer = L.Renderer.extend({
    options: { padding: 0.1 },

    initialize: function (options) {
      L.Renderer.prototype.initialize.call(this, options);
      this._items = [];
      this._wx = new Float64Array(0);
      this._wy = new Float64Array(0);
      this._projectedZoom = null;
      this._version = 0;
      this._drawnKey = '';
      this._hit = null;
      this._repaintRequest = 0;
    },

    _initContainer: function () {
      this._container = document.createElement('canvas');
      this._container.className = this.options.className || '';
      this._ctx = this._container.getContext('2d');
    },

    _destroyContainer: function () {
      L.Util.cancelAnimFrame(this._repaintRequest);
      L.DomUtil.remove(this._container);
      delete this._ctx;
      delete this._container;
      this._drawnKey = '';
      this._hit = null;
    },

    setItems: function (items) {
      this._items = items;
      this._projectedZoom = null;
      this._version++;
      this._itemsChanged();
      if (this._map) this._update();
    },

    _itemsChanged: function () {},

    // Paint again at the next frame, for changes the layer finds by itself.
    _requestRepaint: function () {
      if (this._repaintRequest) return;
      this._repaintRequest = L.Util.requestAnimFrame(function () {
        this._repaintRequest = 0;
        this._drawnKey = '';
        this._update();
      }, this);
    },

    // Pins painted by the last draw; pins wholly hidden under others are not.
    drawnCount: function () {
      return this._hit ? this._hit.count : 0;
    },

    _project: function (zoom) {
      const n = this._items.length;
      if (this._wx.length !== n) {
        this._wx = new Float64Array(n);
        this._wy = new Float64Array(n);
      }
      P.projectAll(this._items, zoom, this._wx, this._wy);
      this._projectedZoom = zoom;
    },

    _update: function () {
      const map = this._map;
      if (!map || (map._animatingZoom && this._bounds)) return;
      L.Renderer.prototype._update.call(this);
      const zoom = map.getZoom();
      if (this._projectedZoom !== zoom) this._project(zoom);
      const b = this._bounds;
      const origin = map.getPixelOrigin();
      const ratio = root.devicePixelRatio || 1;
      const key = [b.min.x, b.min.y, b.max.x, b.max.y, origin.x, origin.y, zoom, ratio, this._version].join();
      if (key === this._drawnKey) {
        // Same picture already there; a pan only needs the canvas back in place.
        L.DomUtil.setPosition(this._container, b.min);
        return;
      }
      this._drawnKey = key;
      this._draw(b, origin, ratio);
    },

    _draw: function (b, origin, ratio) {
      const container = this._container;
      const size = b.getSize();
      L.DomUtil.setPosition(container, b.min);
      const width = Math.round(size.x * ratio);
      const height = Math.round(size.y * ratio);
      if (container.width !== width || container.height !== height) {
        container.width = width;
        container.height = height;
        container.style.width = size.x + 'px';
        container.style.height = size.y + 'px';
      }
      const ctx = this._ctx;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, width, height);
      // Item positions in canvas px: world px less the canvas's world origin.
      const drawn = this._paint(ctx, {
        ox: origin.x + b.min.x, oy: origin.y + b.min.y,
        size, width, height, ratio,
      });
      this._hit = buildHitGrid(drawn, size, this._hitBox());
    },

    // The item painted on top at a layer point, or null.
    hitTest: function (layerPoint) {
      const hit = this._hit;
      if (!hit || !this._bounds || !layerPoint) return null;
      const x = layerPoint.x - this._bounds.min.x;
      const y = layerPoint.y - this._bounds.min.y;
      const c = Math.floor(x / HIT_CELL);
      const r = Math.floor(y / HIT_CELL);
      if (c < 0 || r < 0 || c >= hit.cols || r >= hit.rows) return null;
      const cell = r * hit.cols + c;
      let best = -1;
      for (let k = hit.start[cell]; k < hit.start[cell + 1]; k++) {
        const d = hit.order[k];
        if (d > best && this._contains(x - hit.x[d], y - hit.y[d])) best = d;
      }
      return best < 0 ? null : this._items[hit.idx[best]];
    },
  });

  // Painted items, in paint order, bucketed by the screen cells their click
  // box overlaps (a counting sort, no allocation per item), so a click or a
  // hover looks at a handful of items, not all of them.
  // drawn: { idx, x, y, count } with x, y in canvas px.
  function buildHitGrid(drawn, size, box) {
    const cols = Math.max(1, Math.ceil(size.x / HIT_CELL));
    const rows = Math.max(1, Math.ceil(size.y / HIT_CELL));
    const cellCount = cols * rows;
    const start = new Int32Array(cellCount + 1);
    const span = (d, fn) => {
      const c0 = Math.max(0, Math.floor((drawn.x[d] + box.left) / HIT_CELL));
      const c1 = Math.min(cols - 1, Math.floor((drawn.x[d] + box.right) / HIT_CELL));
      const r0 = Math.max(0, Math.floor((drawn.y[d] + box.top) / HIT_CELL));
      const r1 = Math.min(rows - 1, Math.floor((drawn.y[d] + box.bottom) / HIT_CELL));
      for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) fn(r * cols + c);
    };
    let total = 0;
    for (let d = 0; d < drawn.count; d++) span(d, (cell) => { start[cell + 1]++; total++; });
    for (let c = 0; c < cellCount; c++) start[c + 1] += start[c];
    const fill = start.slice(0, cellCount);
    const order = new Int32Array(total);
    for (let d = 0; d < drawn.count; d++) span(d, (cell) => { order[fill[cell]++] = d; });
    return { cols, rows, start, order, idx: drawn.idx, x: drawn.x, y: drawn.y, count: drawn.count };
  }

  root.GvCanvasLayer = { PinCanvasLayer };
})(window);
