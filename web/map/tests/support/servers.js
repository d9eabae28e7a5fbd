// Local stand-ins for what the page loads: a static server laid out as the
// program bundles the page (Leaflet under leaflet/ beside index.html), and a
// stub for the tile servers and the thumbnail endpoint. Both listen on
// ephemeral loopback ports.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { solidPng } = require('./png');

const MAP_DIR = path.resolve(__dirname, '..', '..');
const PAGE_DIR = path.join(MAP_DIR, 'page');
const LEAFLET_DIR = path.join(MAP_DIR, 'node_modules', 'leaflet', 'dist');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.map': 'application/json',
};

const TILE = solidPng(256, 256, [40, 44, 56]);
const THUMB = solidPng(64, 64, [230, 140, 30]);

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        server,
        origin: `http://127.0.0.1:${port}`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

function fileUnder(root, relative) {
  const file = path.resolve(root, '.' + path.posix.normalize('/' + relative));
  return file.startsWith(root + path.sep) ? file : null;
}

function startPageServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let rel = decodeURIComponent(url.pathname);
    let root = PAGE_DIR;
    if (rel.startsWith('/leaflet/')) {
      root = LEAFLET_DIR;
      rel = rel.slice('/leaflet'.length);
    }
    if (rel === '/') rel = '/index.html';
    const file = fileUnder(root, rel);
    fs.readFile(file || '', (err, body) => {
      if (err || !file) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    });
  });
  return listen(server);
}

// Tiles at /tiles/{z}/{x}/{y}.png; thumbnails at /thumbnail?id=…&t=…, where
// an id starting with "missing" answers 404 like an unservable thumbnail.
function startStubServer() {
  const requests = { tiles: 0, thumbnails: [] };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (/^\/tiles\/\d+\/\d+\/\d+\.png$/.test(url.pathname)) {
      requests.tiles++;
      res.writeHead(200, { 'content-type': 'image/png' }).end(TILE);
      return;
    }
    if (url.pathname === '/thumbnail') {
      const id = url.searchParams.get('id') || '';
      requests.thumbnails.push({ id, t: url.searchParams.get('t') });
      if (id.startsWith('missing')) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': 'image/png' }).end(THUMB);
      return;
    }
    res.writeHead(404).end();
  });
  return listen(server).then((s) => Object.assign(s, {
    requests,
    tileUrl: `${s.origin}/tiles/{z}/{x}/{y}.png`,
    thumbnailUrl: `${s.origin}/thumbnail`,
  }));
}

module.exports = { startPageServer, startStubServer, MAP_DIR };
