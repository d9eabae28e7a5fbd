// Which parts of the screen are already hidden under opaque markers.
// Walking markers from the topmost down, one that lands wholly on covered
// cells cannot be seen and is not drawn: in a dense city at high zoom most
// of a hundred thousand pins are such, and drawing them is most of the cost.
// Only cells wholly inside one opaque shape count as covered, so the test
// errs towards drawing.
(function (root, factory) {
  const api = factory();
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.GvCoverage = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  function mod(a, n) {
    return ((a % n) + n) % n;
  }

  // Cells, as offsets from the cell that holds the top-left pixel of a
  // size x size square, that lie wholly inside ('inside') or reach into
  // ('touching') the disc of a radius centred in the square. One list per
  // position of that pixel within its cell.
  function discMask(size, radius, cell, mode) {
    const masks = [];
    const c = size / 2;
    const r2 = radius * radius;
    const last = Math.floor((cell - 1 + size - 1) / cell);
    for (let py = 0; py < cell; py++) {
      for (let px = 0; px < cell; px++) {
        const offsets = [];
        for (let dy = 0; dy <= last; dy++) {
          for (let dx = 0; dx <= last; dx++) {
            const x0 = dx * cell - px;
            const y0 = dy * cell - py;
            const far = Math.max((x0 - c) ** 2, (x0 + cell - c) ** 2) + Math.max((y0 - c) ** 2, (y0 + cell - c) ** 2);
            const nx = Math.max(x0, Math.min(c, x0 + cell)) - c;
            const ny = Math.max(y0, Math.min(c, y0 + cell)) - c;
            const near = nx * nx + ny * ny;
            if (mode === 'inside' ? far <= r2 : near < r2) offsets.push(dx, dy);
          }
        }
        masks.push(offsets);
      }
    }
    return masks;
  }

  // A grid over [-margin, width + margin) x [-margin, height + margin) pixels.
  function createCoverage(width, height, cell, margin) {
    const cols = Math.ceil((width + 2 * margin) / cell);
    const rows = Math.ceil((height + 2 * margin) / cell);
    const cells = new Uint8Array(cols * rows);

    // Pixel rectangle [x0, x1) x [y0, y1) wholly on covered cells?
    // Anything reaching outside the grid counts as visible.
    function isCovered(x0, y0, x1, y1) {
      const c0 = Math.floor((x0 + margin) / cell);
      const c1 = Math.floor((x1 - 1 + margin) / cell);
      const r0 = Math.floor((y0 + margin) / cell);
      const r1 = Math.floor((y1 - 1 + margin) / cell);
      if (c0 < 0 || r0 < 0 || c1 >= cols || r1 >= rows) return false;
      // Middle rows first: a visible marker usually shows there.
      const mid = (r0 + r1) >> 1;
      for (let r = mid; r <= r1; r++) {
        for (let c = c0; c <= c1; c++) if (cells[r * cols + c] === 0) return false;
      }
      for (let r = mid - 1; r >= r0; r--) {
        for (let c = c0; c <= c1; c++) if (cells[r * cols + c] === 0) return false;
      }
      return true;
    }

    function coverRect(x0, y0, x1, y1) {
      const c0 = Math.max(0, Math.ceil((x0 + margin) / cell));
      const c1 = Math.min(cols, Math.floor((x1 + margin) / cell));
      const r0 = Math.max(0, Math.ceil((y0 + margin) / cell));
      const r1 = Math.min(rows, Math.floor((y1 + margin) / cell));
      // A plain loop: spans are short, and fill() costs a call per row.
      for (let r = r0; r < r1; r++) {
        const row = r * cols;
        for (let c = c0; c < c1; c++) cells[row + c] = 1;
      }
    }

    // Marks (mark true) or tests (mark false) the cells of a mask placed at
    // pixel (x, y). A test fails on any cell that is clear or off the grid.
    function maskCells(x, y, masks, mark) {
      const gx = x + margin;
      const gy = y + margin;
      const offsets = masks[mod(gy, cell) * cell + mod(gx, cell)];
      const bc = Math.floor(gx / cell);
      const br = Math.floor(gy / cell);
      for (let k = 0; k < offsets.length; k += 2) {
        const c = bc + offsets[k];
        const r = br + offsets[k + 1];
        const onGrid = c >= 0 && r >= 0 && c < cols && r < rows;
        if (mark) {
          if (onGrid) cells[r * cols + c] = 1;
        } else if (!onGrid || cells[r * cols + c] === 0) {
          return false;
        }
      }
      return true;
    }

    return {
      cols, rows,
      reset: () => cells.fill(0),
      isCovered, coverRect,
      isMaskCovered: (x, y, masks) => maskCells(x, y, masks, false),
      coverMask: (x, y, masks) => { maskCells(x, y, masks, true); },
    };
  }

  return { createCoverage, discMask };
});
