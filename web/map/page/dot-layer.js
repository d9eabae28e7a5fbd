// Plain pin dots, painted on one canvas instead of one DOM marker per pin:
// the program sends every geotagged file at start-up and a hundred thousand
// DOM markers would freeze the page. Built on Leaflet's Renderer so the
// canvas follows pans and zoom animations like Leaflet's own vector layers.
// Clicks reach the dots through hitTest(), called from the map's click.
(function (root) {
  'use strict';

  const L = root.L;
  const D = root.GvDisplay;
  const P = root.GvProjection;
  const C = root.GvCoverage;

  const DOT_DIAMETER = 10;
  const DOT_BORDER = 2;
  const DOT_GLOW = 4;
  const DOT_RADIUS = DOT_DIAMETER / 2 + DOT_BORDER;  // the visible and clickable disc
  const SPRITE_HALF = DOT_RADIUS + DOT_GLOW;
  const HIT_CELL = 32;  // px; a dot's disc spans at most 2 x 2 cells
  const KINDS = [D.SAFETY.safe, D.SAFETY.noCopies, D.SAFETY.local];
  const COVER_CELL = 2;  // device px
  // Antialiasing leaves the disc's outermost pixel partly transparent.
  const OPAQUE_RADIUS = DOT_RADIUS - 1;
  // A dot counts as hidden once this much of it is: past it only the
  // faintest fringe of its glow would show.
  const SEEN_RADIUS = DOT_RADIUS + 2;

  function kindOf(item) {
    return KINDS.indexOf(D.pinSafety(item));
  }

  // One pre-rendered dot per colour: drawing an image is far cheaper than
  // stroking a blurred circle per pin.
  function makeSprite(safety, ratio) {
    const size = Math.ceil(SPRITE_HALF * 2 * ratio);
    const canvas = document.createElement('canvas');
    canvas.width = size;
    canvas.height = size;
    const ctx = canvas.getContext('2d');
    const c = size / 2;
    ctx.shadowColor = safety.colour;
    ctx.shadowBlur = DOT_GLOW * ratio;
    ctx.fillStyle = '#ffffff';
    ctx.beginPath();
    ctx.arc(c, c, DOT_RADIUS * ratio, 0, Math.PI * 2);
    ctx.fill();
    ctx.shadowBlur = 0;
    ctx.shadowColor = 'transparent';
    ctx.fillStyle = safety.colour;
    ctx.beginPath();
    ctx.arc(c, c, (DOT_DIAMETER / 2) * ratio, 0, Math.PI * 2);
    ctx.fill();
    return canvas;
  }

  const DotLayer = L.Renderer.extend({
    options: { padding: 0.1 },

    initialize: function (options) {
      L.Renderer.prototype.initialize.call(this, options);
      this._items = [];
      this._kinds = new Uint8Array(0);
      this._wx = new Float64Array(0);
      this._wy = new Float64Array(0);
      this._projectedZoom = null;
      this._version = 0;
      this._drawnKey = '';
      this._sprites = null;
      this._spriteRatio = 0;
      this._hit = null;
    },

    _initContainer: function () {
      this._container = document.createElement('canvas');
      this._container.className = 'gv-dots';
      this._ctx = this._container.getContext('2d');
    },

    _destroyContainer: function () {
      L.DomUtil.remove(this._container);
      delete this._ctx;
      delete this._container;
      this._drawnKey = '';
      this._hit = null;
    },

    setItems: function (items) {
      const n = items.length;
      this._items = items;
      this._kinds = new Uint8Array(n);
      for (let i = 0; i < n; i++) this._kinds[i] = kindOf(items[i]);
      this._projectedZoom = null;
      this._version++;
      if (this._map) this._update();
    },

    // Dots painted by the last draw; dots wholly hidden under others are not.
    drawnCount: function () {
      return this._hit ? this._hit.count : 0;
    },

    _coverageFor: function (width, height, margin, ratio) {
      const c = this._coverage;
      if (!c || c.width !== width || c.height !== height || c.ratio !== ratio) {
        this._coverage = {
          width, height, ratio,
          grid: C.createCoverage(width, height, COVER_CELL, margin),
          opaque: C.discMask(this._sprites[0].width, OPAQUE_RADIUS * ratio, COVER_CELL, 'inside'),
          seen: C.discMask(this._sprites[0].width, SEEN_RADIUS * ratio, COVER_CELL, 'touching'),
        };
      } else {
        c.grid.reset();
      }
      return this._coverage;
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
      if (this._spriteRatio !== ratio) {
        this._sprites = KINDS.map((k) => makeSprite(k, ratio));
        this._spriteRatio = ratio;
      }
      const ctx = this._ctx;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, width, height);

      const n = this._items.length;
      const ox = origin.x + b.min.x;
      const oy = origin.y + b.min.y;
      const sprite = this._sprites[0].width;
      const margin = sprite;
      const coverage = this._coverageFor(width, height, margin, ratio);

      // Topmost (last) dot first; keep those not wholly under kept ones.
      const kept = new Int32Array(n);
      const keptX = new Float32Array(n);
      const keptY = new Float32Array(n);
      let first = n;
      for (let i = n - 1; i >= 0; i--) {
        const x = this._wx[i] - ox;
        const y = this._wy[i] - oy;
        if (x < -SPRITE_HALF || y < -SPRITE_HALF || x > size.x + SPRITE_HALF || y > size.y + SPRITE_HALF) continue;
        const sx = Math.round(x * ratio - sprite / 2);
        const sy = Math.round(y * ratio - sprite / 2);
        if (coverage.grid.isMaskCovered(sx, sy, coverage.seen)) continue;
        coverage.grid.coverMask(sx, sy, coverage.opaque);
        first--;
        kept[first] = i;
        keptX[first] = x;
        keptY[first] = y;
      }
      const sprites = this._sprites;
      const kinds = this._kinds;
      for (let k = first; k < n; k++) {
        const i = kept[k];
        ctx.drawImage(sprites[kinds[i]],
          Math.round(keptX[k] * ratio - sprite / 2), Math.round(keptY[k] * ratio - sprite / 2));
      }
      const count = n - first;
      const drawnIdx = kept.subarray(first);
      const drawnX = keptX.subarray(first);
      const drawnY = keptY.subarray(first);
      this._hit = buildHitGrid(drawnIdx, drawnX, drawnY, count, size);
    },

    // The item whose dot covers a layer point, the one drawn last when dots
    // overlap (it is the one on top), or null.
    hitTest: function (layerPoint) {
      const hit = this._hit;
      if (!hit || !this._bounds || !layerPoint) return null;
      const x = layerPoint.x - this._bounds.min.x;
      const y = layerPoint.y - this._bounds.min.y;
      const c0 = Math.max(0, Math.floor((x - DOT_RADIUS) / HIT_CELL));
      const c1 = Math.min(hit.cols - 1, Math.floor((x + DOT_RADIUS) / HIT_CELL));
      const r0 = Math.max(0, Math.floor((y - DOT_RADIUS) / HIT_CELL));
      const r1 = Math.min(hit.rows - 1, Math.floor((y + DOT_RADIUS) / HIT_CELL));
      let best = -1;
      for (let r = r0; r <= r1; r++) {
        for (let c = c0; c <= c1; c++) {
          const cell = r * hit.cols + c;
          for (let k = hit.start[cell]; k < hit.start[cell + 1]; k++) {
            const d = hit.order[k];
            const dx = hit.x[d] - x;
            const dy = hit.y[d] - y;
            if (dx * dx + dy * dy <= DOT_RADIUS * DOT_RADIUS && d > best) best = d;
          }
        }
      }
      return best < 0 ? null : this._items[hit.idx[best]];
    },
  });

  // Drawn dots bucketed by screen cell (a counting sort, no allocation per
  // dot), so a click or hover looks at a handful of dots, not all of them.
  function buildHitGrid(idx, xs, ys, count, size) {
    const cols = Math.max(1, Math.ceil(size.x / HIT_CELL));
    const rows = Math.max(1, Math.ceil(size.y / HIT_CELL));
    const cellCount = cols * rows;
    const cellOf = new Int32Array(count);
    const start = new Int32Array(cellCount + 1);
    for (let d = 0; d < count; d++) {
      const c = Math.min(cols - 1, Math.max(0, Math.floor(xs[d] / HIT_CELL)));
      const r = Math.min(rows - 1, Math.max(0, Math.floor(ys[d] / HIT_CELL)));
      cellOf[d] = r * cols + c;
      start[cellOf[d] + 1]++;
    }
    for (let c = 0; c < cellCount; c++) start[c + 1] += start[c];
    const fill = start.slice(0, cellCount);
    const order = new Int32Array(count);
    for (let d = 0; d < count; d++) order[fill[cellOf[d]]++] = d;
    return { cols, rows, start, order, idx, x: xs, y: ys, count };
  }

  root.GvDotLayer = { DotLayer, DOT_RADIUS };
})(window);
