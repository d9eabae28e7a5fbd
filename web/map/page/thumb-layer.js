// Thumbnails of single pins at high zoom: a 60 x 60 rounded square with a
// 3 px border in the safety colour on dark grey, the picture filling it, its
// anchor at the middle of the bottom edge so the picture stands above its
// point. Painted on a canvas like the dots: a dense city at this zoom still
// holds thousands of pins in view, too many for DOM markers. Pictures are
// fetched only for thumbnails that show, a few at a time, topmost first.
(function (root) {
  'use strict';

  const D = root.GvDisplay;
  const C = root.GvCoverage;
  const Base = root.GvCanvasLayer.PinCanvasLayer;

  const BOX = { width: 60, height: 60, anchorX: 30, anchorY: 60, radius: 8, border: 3 };
  const BACKGROUND = '#2a2a30';
  const KINDS = [D.SAFETY.safe, D.SAFETY.noCopies, D.SAFETY.local];
  const COVER_CELL = 4;        // device px
  const MAX_LOADING = 8;       // pictures fetched at once
  // Pictures are fetched for this many thumbnails at most, topmost first
  // (the host itself sends at most 2,000 pins for one view). Past it, a
  // thumbnail in a pile that deep shows as its bordered square.
  const MAX_PICTURES = 1500;
  const MAX_CACHED = 2 * MAX_PICTURES;  // pictures and finished squares kept in memory
  const PICTURE_REPAINT_MS = 250;  // arriving pictures are shown in batches

  function roundedRect(ctx, x, y, w, h, r) {
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  // The whole square ready to be stamped; `image` fills the inside of the
  // border, cropped to a square like CSS "cover". No shadow: with thousands
  // of thumbnails on screen every extra pixel of each is paid for.
  function makeSquare(safety, ratio, image) {
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(BOX.width * ratio);
    canvas.height = Math.ceil(BOX.height * ratio);
    const ctx = canvas.getContext('2d');
    ctx.scale(ratio, ratio);
    ctx.fillStyle = BACKGROUND;
    roundedRect(ctx, 0, 0, BOX.width, BOX.height, BOX.radius);
    ctx.fill();
    const b = BOX.border;
    if (image) {
      const side = Math.min(image.naturalWidth, image.naturalHeight);
      ctx.save();
      roundedRect(ctx, b, b, BOX.width - 2 * b, BOX.height - 2 * b, BOX.radius - b);
      ctx.clip();
      ctx.drawImage(image, (image.naturalWidth - side) / 2, (image.naturalHeight - side) / 2, side, side,
        b, b, BOX.width - 2 * b, BOX.height - 2 * b);
      ctx.restore();
    }
    ctx.lineWidth = b;
    ctx.strokeStyle = safety.colour;
    roundedRect(ctx, b / 2, b / 2, BOX.width - b, BOX.height - b, BOX.radius - b / 2);
    ctx.stroke();
    return canvas;
  }

  function trim(map) {
    for (const key of map.keys()) {
      if (map.size <= MAX_CACHED) break;
      if (map.get(key).state !== 'loading') map.delete(key);
    }
  }

  const ThumbLayer = Base.extend({
    // options.urlOf(item): the picture's address.
    initialize: function (options) {
      Base.prototype.initialize.call(this, options);
      this._pictures = new Map();  // address -> { state: 'loading' | 'ok' | 'failed', image }
      this._squares = new Map();   // address|kind|ratio -> canvas
      this._frames = null;
      this._framesRatio = 0;
      this._queue = [];
      this._queued = 0;
      this._loading = 0;
      this._shown = [];
      this._pictureTimer = 0;
      this._kept = [];
      this._layoutKey = '';
    },

    _itemsChanged: function () {
      const n = this._items.length;
      this._kinds = new Uint8Array(n);
      for (let i = 0; i < n; i++) this._kinds[i] = KINDS.indexOf(D.pinSafety(this._items[i]));
      // Addresses are made when a thumbnail first shows: most never do.
      this._urls = new Array(n);
    },

    _urlOf: function (i) {
      if (this._urls[i] === undefined) this._urls[i] = this.options.urlOf(this._items[i]);
      return this._urls[i];
    },

    _hitBox: function () {
      return { left: -BOX.anchorX, right: BOX.width - BOX.anchorX, top: -BOX.anchorY, bottom: BOX.height - BOX.anchorY };
    },

    _contains: function (dx, dy) {
      return dx >= -BOX.anchorX && dx <= BOX.width - BOX.anchorX &&
        dy >= -BOX.anchorY && dy <= BOX.height - BOX.anchorY;
    },

    // What the last paint showed, bottom to top: for tests and diagnostics.
    shownThumbnails: function () {
      return this._shown.map((i) => {
        const picture = this._pictures.get(this._urlOf(i));
        return {
          id: this._items[i].id, lat: this._items[i].lat, lng: this._items[i].lng,
          picture: picture ? picture.state : 'waiting',
        };
      });
    },

    _squareFor: function (i, ratio) {
      const url = this._urlOf(i);
      const picture = this._pictures.get(url);
      if (!picture || picture.state !== 'ok') return this._frames[this._kinds[i]];
      const key = url + '|' + this._kinds[i] + '|' + ratio;
      let square = this._squares.get(key);
      if (!square) {
        square = makeSquare(KINDS[this._kinds[i]], ratio, picture.image);
        this._squares.set(key, square);
        trim(this._squares);
      }
      return square;
    },

    // Thumbnails in reach of the canvas that show, topmost first. Leaflet
    // stacks markers by the y of their anchor, lower ones on top.
    _layout: function (g) {
      const n = this._items.length;
      const order = [];
      for (let i = 0; i < n; i++) {
        const x = this._wx[i] - g.ox;
        const y = this._wy[i] - g.oy;
        if (x < -BOX.width || y < 0 || x > g.size.x + BOX.width || y > g.size.y + BOX.height) continue;
        order.push(i);
      }
      order.sort((a, b) => this._wy[b] - this._wy[a] || b - a);

      const r = g.ratio;
      const margin = Math.ceil(BOX.width * r);
      const coverage = C.createCoverage(g.width, g.height, COVER_CELL, margin);
      const w = Math.round(BOX.width * r);
      const h = Math.round(BOX.height * r);
      const rr = Math.ceil(BOX.radius * r);
      const kept = [];
      const keptAt = new Set();
      for (const i of order) {
        const left = Math.round((this._wx[i] - g.ox - BOX.anchorX) * r);
        const top = Math.round((this._wy[i] - g.oy - BOX.anchorY) * r);
        const at = left * 1e6 + top;
        if (keptAt.has(at) || coverage.isCovered(left, top, left + w, top + h)) continue;
        keptAt.add(at);
        kept.push(i);
        coverage.coverRect(left, top + rr, left + w, top + h - rr);
        coverage.coverRect(left + rr, top, left + w - rr, top + h);
      }
      return kept;
    },

    _paint: function (ctx, g) {
      if (this._framesRatio !== g.ratio) {
        this._frames = KINDS.map((k) => makeSquare(k, g.ratio, null));
        this._framesRatio = g.ratio;
        this._squares.clear();
      }
      const layoutKey = [g.ox, g.oy, g.width, g.height, g.ratio, this._version].join();
      if (layoutKey !== this._layoutKey) {
        this._kept = this._layout(g);
        this._layoutKey = layoutKey;
        this._request(this._kept.slice(0, MAX_PICTURES).map((i) => this._urlOf(i)));
      }
      const kept = this._kept;
      const r = g.ratio;

      const count = kept.length;
      const drawn = { idx: new Int32Array(count), x: new Float32Array(count), y: new Float32Array(count), count };
      for (let k = 0; k < count; k++) {
        const i = kept[count - 1 - k];
        const x = this._wx[i] - g.ox;
        const y = this._wy[i] - g.oy;
        ctx.drawImage(this._squareFor(i, r),
          Math.round((x - BOX.anchorX) * r), Math.round((y - BOX.anchorY) * r));
        drawn.idx[k] = i;
        drawn.x[k] = x;
        drawn.y[k] = y;
      }
      this._shown = Array.from(drawn.idx);
      return drawn;
    },

    _repaintForPictures: function () {
      if (this._pictureTimer) return;
      this._pictureTimer = setTimeout(() => {
        this._pictureTimer = 0;
        if (this._map) this._requestRepaint();
      }, PICTURE_REPAINT_MS);
    },

    // Fetch the pictures of what shows, in the given order, a few at a time;
    // what no longer shows is dropped from the queue.
    _request: function (urls) {
      this._queue = urls.filter((u) => !this._pictures.has(u));
      this._queued = 0;
      this._pump();
    },

    _pump: function () {
      while (this._loading < MAX_LOADING && this._queued < this._queue.length) {
        const url = this._queue[this._queued++];
        if (this._pictures.has(url)) continue;
        const entry = { state: 'loading', image: null };
        this._pictures.set(url, entry);
        this._loading++;
        const image = new Image();
        image.decoding = 'async';
        const done = (state) => {
          entry.state = state;
          entry.image = state === 'ok' ? image : null;
          this._loading--;
          trim(this._pictures);
          // An unservable picture leaves the bordered grey square: nothing to repaint.
          if (state === 'ok') this._repaintForPictures();
          this._pump();
        };
        image.onload = () => done('ok');
        image.onerror = () => done('failed');
        image.src = url;
      }
    },
  });

  root.GvThumbLayer = { ThumbLayer, BOX };
})(window);
