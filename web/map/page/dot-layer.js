// Plain pin dots: a 10 px disc in the safety colour, a white 2 px border and
// a soft glow, drawn from one pre-rendered image per colour.
(function (root) {
  'use strict';

  const D = root.GvDisplay;
  const C = root.GvCoverage;
  const Base = root.GvCanvasLayer.PinCanvasLayer;

  const DOT_DIAMETER = 10;
  const DOT_BORDER = 2;
  const DOT_GLOW = 4;
  const DOT_RADIUS = DOT_DIAMETER / 2 + DOT_BORDER;  // the visible and clickable disc
  const SPRITE_HALF = DOT_RADIUS + DOT_GLOW;
  const KINDS = [D.SAFETY.safe, D.SAFETY.noCopies, D.SAFETY.local];
  const COVER_CELL = 2;  // device px
  // Antialiasing leaves the disc's outermost pixel partly transparent.
  const OPAQUE_RADIUS = DOT_RADIUS - 0.5;
  // A dot counts as hidden once this much of it is: past it only the
  // faintest fringe of its glow would show.
  const SEEN_RADIUS = DOT_RADIUS + 1;

  // Drawing an image is far cheaper than stroking a blurred circle per pin.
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

  const DotLayer = Base.extend({
    _itemsChanged: function () {
      const n = this._items.length;
      this._kinds = new Uint8Array(n);
      for (let i = 0; i < n; i++) this._kinds[i] = KINDS.indexOf(D.pinSafety(this._items[i]));
    },

    _hitBox: function () {
      return { left: -DOT_RADIUS, right: DOT_RADIUS, top: -DOT_RADIUS, bottom: DOT_RADIUS };
    },

    _contains: function (dx, dy) {
      return dx * dx + dy * dy <= DOT_RADIUS * DOT_RADIUS;
    },

    _resources: function (g) {
      const r = this._res;
      if (r && r.width === g.width && r.height === g.height && r.ratio === g.ratio) {
        r.coverage.reset();
        return r;
      }
      const sprites = KINDS.map((k) => makeSprite(k, g.ratio));
      const size = sprites[0].width;
      this._res = {
        width: g.width, height: g.height, ratio: g.ratio, sprites,
        coverage: C.createCoverage(g.width, g.height, COVER_CELL, size),
        opaque: C.discMask(size, OPAQUE_RADIUS * g.ratio, COVER_CELL, 'inside'),
        seen: C.discMask(size, SEEN_RADIUS * g.ratio, COVER_CELL, 'touching'),
      };
      return this._res;
    },

    _paint: function (ctx, g) {
      const res = this._resources(g);
      const sprite = res.sprites[0].width;
      const n = this._items.length;
      const kept = new Int32Array(n);
      const keptX = new Float32Array(n);
      const keptY = new Float32Array(n);
      // Topmost (last) dot first; keep those not hidden under kept ones.
      let first = n;
      for (let i = n - 1; i >= 0; i--) {
        const x = this._wx[i] - g.ox;
        const y = this._wy[i] - g.oy;
        if (x < -SPRITE_HALF || y < -SPRITE_HALF || x > g.size.x + SPRITE_HALF || y > g.size.y + SPRITE_HALF) continue;
        const sx = Math.round(x * g.ratio - sprite / 2);
        const sy = Math.round(y * g.ratio - sprite / 2);
        if (res.coverage.isMaskCovered(sx, sy, res.seen)) continue;
        res.coverage.coverMask(sx, sy, res.opaque);
        first--;
        kept[first] = i;
        keptX[first] = x;
        keptY[first] = y;
      }
      for (let k = first; k < n; k++) {
        ctx.drawImage(res.sprites[this._kinds[kept[k]]],
          Math.round(keptX[k] * g.ratio - sprite / 2), Math.round(keptY[k] * g.ratio - sprite / 2));
      }
      return { idx: kept.subarray(first), x: keptX.subarray(first), y: keptY.subarray(first), count: n - first };
    },
  });

  root.GvDotLayer = { DotLayer, DOT_RADIUS };
})(window);
