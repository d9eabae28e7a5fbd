// Questions the browser tests ask the page. The map fills the window, so a
// container point is also a page coordinate for the mouse.
'use strict';

function containerPoint(page, lat, lng) {
  return page.evaluate(([la, ln]) => {
    const p = map.latLngToContainerPoint([la, ln]);
    return { x: p.x, y: p.y };
  }, [lat, lng]);
}

// Colour of the dots' canvas at a position, as #rrggbb, or null when nothing
// is painted there.
function dotColour(page, lat, lng) {
  return page.evaluate(([la, ln]) => {
    const canvas = document.querySelector('canvas.gv-dots');
    const p = map.latLngToContainerPoint([la, ln]);
    const r = canvas.getBoundingClientRect();
    const x = Math.round((p.x - r.left) * canvas.width / r.width);
    const y = Math.round((p.y - r.top) * canvas.height / r.height);
    const [red, green, blue, alpha] = canvas.getContext('2d').getImageData(x, y, 1, 1).data;
    if (alpha === 0) return null;
    return '#' + [red, green, blue].map((v) => v.toString(16).padStart(2, '0')).join('');
  }, [lat, lng]);
}

function view(page) {
  return page.evaluate(() => {
    const c = map.getCenter();
    return { lat: c.lat, lng: c.lng, zoom: map.getZoom() };
  });
}

// Jumps without animation, so the next assertion sees the final view.
function jump(page, lat, lng, zoom) {
  return page.evaluate(([la, ln, z]) => map.setView([la, ln], z, { animate: false }), [lat, lng, zoom]);
}

async function waitForMessage(session, type, count = 1) {
  await session.page.waitForFunction(([t, n]) =>
    window.__posted.filter((m) => JSON.parse(m).type === t).length >= n, [type, count]);
}

module.exports = { containerPoint, dotColour, view, jump, waitForMessage };
