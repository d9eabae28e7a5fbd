'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { createHostLink, WEBCHANNEL_SCRIPT, MAX_QUEUED } = require('../../page/host-link.js');

function recorder() {
  const sent = [];
  return { sent, postMessage: (text) => sent.push(text) };
}

// A window whose Qt channel answers only when `ready()` is called, as the
// real one answers after a round trip to the host.
function qtWindow({ withQWebChannel }) {
  const bridge = recorder();
  const appended = [];
  let pending = null;
  const win = {
    qt: { webChannelTransport: {} },
    document: {
      createElement: () => ({}),
      head: { appendChild: (el) => appended.push(el) },
    },
  };
  function QWebChannel(transport, callback) {
    assert.equal(transport, win.qt.webChannelTransport);
    pending = () => callback({ objects: { HostBridge: bridge } });
  }
  if (withQWebChannel) win.QWebChannel = QWebChannel;
  return {
    win, bridge, appended,
    loadScript: () => { win.QWebChannel = QWebChannel; appended[0].onload(); },
    ready: () => pending(),
  };
}

test('an injected HostBridge gets each message as JSON text, in order', () => {
  const bridge = recorder();
  const link = createHostLink({ HostBridge: bridge });
  link.connect();
  link.post({ type: 'pin', id: 'abc' });
  link.post({ type: 'geotag', lat: 1.5, lng: -2 });
  assert.deepEqual(bridge.sent, ['{"type":"pin","id":"abc"}', '{"type":"geotag","lat":1.5,"lng":-2}']);
});

test('messages posted before any bridge exists wait and go out first', () => {
  const win = {};
  const link = createHostLink(win);
  link.connect();
  link.post({ n: 1 });
  link.post({ n: 2 });
  assert.equal(link.pending(), 2);
  win.HostBridge = recorder();
  link.post({ n: 3 });
  assert.deepEqual(win.HostBridge.sent, ['{"n":1}', '{"n":2}', '{"n":3}']);
});

test('the Qt channel is used once its handshake ends, with nothing lost', () => {
  for (const withQWebChannel of [true, false]) {
    const qt = qtWindow({ withQWebChannel });
    const link = createHostLink(qt.win);
    link.connect();
    link.post({ n: 1 });
    if (!withQWebChannel) {
      // The page loads Qt's own copy of the channel script.
      assert.equal(qt.appended.length, 1);
      assert.equal(qt.appended[0].src, WEBCHANNEL_SCRIPT);
      qt.loadScript();
    }
    link.post({ n: 2 });
    assert.deepEqual(qt.bridge.sent, []);
    qt.ready();
    link.post({ n: 3 });
    assert.deepEqual(qt.bridge.sent, ['{"n":1}', '{"n":2}', '{"n":3}'], `QWebChannel present: ${withQWebChannel}`);
  }
});

test('a failing or absent host never makes post throw', () => {
  const link = createHostLink({ HostBridge: { postMessage: () => { throw new Error('gone'); } } });
  assert.doesNotThrow(() => link.post({ type: 'zoom' }));
  const cyclic = {};
  cyclic.self = cyclic;
  assert.doesNotThrow(() => link.post(cyclic));
  const broken = createHostLink({ qt: { webChannelTransport: {} }, QWebChannel: () => { throw new Error('no'); } });
  assert.doesNotThrow(() => broken.connect());
  const silent = createHostLink({});
  for (let i = 0; i < MAX_QUEUED + 10; i++) silent.post({ i });
  assert.equal(silent.pending(), MAX_QUEUED);
});
