#!/usr/bin/env node
// Map page benchmark: time of setPins + redraw for large pin lists, in the
// same headless Chromium the tests use. Run by hand after scripts/setup:
//
//   node bench/map/map-bench.js [runs]
//
// Prints, per scenario, the median over the runs of:
//   call   setPins(array) returning (clustering, canvas, DOM markers)
//   frame  from the call to the next painted frame
//   eval   the host's way: evaluating the snippet "setPins([...JSON...])"
//   click  a real mouse click until the page posts what it hit
// and how many dots, thumbnails and cluster badges the last draw made (pins
// wholly hidden under others are not drawn).
'use strict';

const path = require('node:path');

const MAP_DIR = path.resolve(__dirname, '..', '..', 'web', 'map');
const { chromium } = require(require.resolve('playwright-core', { paths: [MAP_DIR] }));
const { startPageServer, startStubServer } = require(path.join(MAP_DIR, 'tests', 'support', 'servers'));
const { CHROMIUM, CHROMIUM_FLAGS } = require(path.join(MAP_DIR, 'tests', 'support', 'browser'));

const RUNS = Math.max(1, Number(process.argv[2]) || 5);
const VIEWPORT = { width: 1400, height: 900 };
const CITY = { lat: 45.4408, lng: 12.3155 };
// The city's pins fill a box that a 1400 x 900 view at zoom 12 shows whole.
const CITY_HALF = { lat: 0.09, lng: 0.2 };
// Off the city's centre, where a zoom 5 view has its one cluster.
const CLICK_AT = { x: 1000, y: 500 };

const SCENARIOS = [
  { pins: 10000, spread: 'city', zoom: 5 },
  { pins: 10000, spread: 'city', zoom: 12 },
  { pins: 100000, spread: 'city', zoom: 5 },
  { pins: 100000, spread: 'city', zoom: 12 },
  // Beyond the targets: many clusters at once, and thumbnails over the city.
  { pins: 100000, spread: 'europe', zoom: 5 },
  { pins: 100000, spread: 'city', zoom: 14 },
];

// Deterministic pins: the same library on every run and machine.
function makePins(count, spread) {
  // mulberry32: small, and good enough that the pins show no pattern.
  let seed = 12345;
  const rand = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pins = new Array(count);
  for (let i = 0; i < count; i++) {
    let lat;
    let lng;
    if (spread === 'city') {
      // Denser towards the centre, like a real city.
      const r = Math.sqrt(rand());
      const a = rand() * 2 * Math.PI;
      lat = CITY.lat + Math.sin(a) * r * CITY_HALF.lat;
      lng = CITY.lng + Math.cos(a) * r * CITY_HALF.lng;
    } else {
      lat = 36 + rand() * 22;
      lng = -9 + rand() * 40;
    }
    const kind = rand();
    pins[i] = {
      id: i.toString(16).padStart(20, '0'),
      lat, lng,
      name: `IMG_${String(i).padStart(6, '0')}.jpg`,
      date: '2023-07-14 12:34:56.789',
      copies: kind < 0.2 ? 0 : 1 + Math.floor(rand() * 3),
      isSafe: kind > 0.6,
    };
  }
  return pins;
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function runScenario(browser, origins, scenario) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.route('**/*', (route) =>
    new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort());
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__posted = [];
    window.HostBridge = {
      postMessage: (text) => {
        window.__posted.push(text);
        if (window.__onPost) window.__onPost(text);
      },
    };
  });
  const query = new URLSearchParams({ tiles: origins.tileUrl, thumbs: origins.thumbnailUrl });
  await page.goto(`${origins.page}/index.html?${query}`);
  await page.waitForFunction(() => typeof map === 'object' && map !== null && map._loaded);

  const pins = makePins(scenario.pins, scenario.spread);
  const json = JSON.stringify(pins);
  const centre = scenario.spread === 'city' ? [CITY.lat, CITY.lng] : [47, 11];
  await page.evaluate(([text, c, z]) => {
    window.__pins = JSON.parse(text);
    window.__json = text;
    map.setView(c, z, { animate: false });
  }, [json, centre, scenario.zoom]);

  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => {
    // A message after the frame's callbacks lands once the frame is painted.
    const ch = new MessageChannel();
    ch.port1.onmessage = () => resolve();
    ch.port2.postMessage(0);
  }));
  const calls = [];
  const frames = [];
  const evals = [];
  const clicks = [];
  for (let run = 0; run < RUNS; run++) {
    const timing = await page.evaluate(async (nextFrameSrc) => {
      const frame = eval(nextFrameSrc);  // the helper, rebuilt in the page
      setPins([]);
      await frame();
      const t0 = performance.now();
      setPins(window.__pins);
      const t1 = performance.now();
      await frame();
      const t2 = performance.now();
      setPins([]);
      await frame();
      const t3 = performance.now();
      (0, eval)('setPins(' + window.__json + ')');
      const t4 = performance.now();
      await frame();
      return { call: t1 - t0, frame: t2 - t0, eval: t4 - t3 };
    }, `(${nextFrame.toString()})`);
    calls.push(timing.call);
    frames.push(timing.frame);
    evals.push(timing.eval);

    // Is the page still answering? A click, with geotag mode on so that
    // it posts whatever it lands on: a dot or thumbnail posts `pin`, bare
    // map `geotag`.
    const at = await page.evaluate((first) => {
      map.closePopup();
      // Anywhere but on a cluster badge, whose click zooms and posts nothing yet.
      let point = first;
      for (let y = first.y; y < 850; y += 37) {
        for (let x = first.x; x > 100; x -= 41) {
          const el = document.elementFromPoint(x, y);
          if (el && !el.closest('.gv-cluster')) { point = { x, y }; y = 1e9; break; }
        }
      }
      window.geotagMode = true;
      window.__answer = new Promise((resolve) => {
        window.__onPost = (text) => {
          if (/^\{"type":"(pin|geotag)"/.test(text)) {
            window.__onPost = null;
            resolve(performance.now());
          }
        };
      });
      window.__clickStart = performance.now();
      return point;
    }, CLICK_AT);
    await page.mouse.click(at.x, at.y);
    clicks.push(await page.evaluate(async () => (await window.__answer) - window.__clickStart));
    await page.evaluate(() => { window.geotagMode = false; });
    await page.waitForTimeout(600);  // keep the next click from making a double click
  }
  const shown = await page.evaluate(() => ({
    dots: dotLayer.drawnCount(), thumbs: thumbLayer.drawnCount(), markers: markers.getLayers().length,
  }));
  await context.close();
  return {
    call: median(calls), frame: median(frames), eval: median(evals),
    click: median(clicks), ...shown,
  };
}

async function main() {
  const pageServer = await startPageServer();
  const stub = await startStubServer();
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  const origins = { page: pageServer.origin, tileUrl: stub.tileUrl, thumbnailUrl: stub.thumbnailUrl };
  try {
    console.log(`map page: setPins + redraw, median of ${RUNS} runs, viewport ${VIEWPORT.width}x${VIEWPORT.height}`);
    console.log('pins     spread  zoom   call ms  frame ms   eval ms  click ms   dots thumbs clusters');
    for (const sc of SCENARIOS) {
      const r = await runScenario(browser, origins, sc);
      const f = (v) => v.toFixed(1).padStart(9);
      console.log(`${String(sc.pins).padEnd(8)} ${sc.spread.padEnd(7)} ${String(sc.zoom).padStart(4)} ${f(r.call)} ${f(r.frame)} ${f(r.eval)} ${f(r.click)} ${String(r.dots).padStart(6)} ${String(r.thumbs).padStart(6)} ${String(r.markers).padStart(8)}`);
    }
  } finally {
    await browser.close();
    await pageServer.close();
    await stub.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
