// The one way out of the page: `HostBridge.postMessage(text)`.
// The bridge is either an object already present as `window.HostBridge`
// (tests inject a plain one) or the program's Qt WebChannel object, which
// only exists once the channel has finished its handshake. Messages posted
// before then wait in a queue and go out in order.
(function (root, factory) {
  const api = factory();
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.GvHostLink = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  const WEBCHANNEL_SCRIPT = 'qrc:///qtwebchannel/qwebchannel.js';
  // A host that never answers must not make the page hoard messages.
  const MAX_QUEUED = 1000;

  function usable(bridge) {
    return bridge !== null && bridge !== undefined && typeof bridge.postMessage === 'function';
  }

  function createHostLink(win) {
    let channelBridge = null;
    const queue = [];

    function currentBridge() {
      if (usable(channelBridge)) return channelBridge;
      return usable(win.HostBridge) ? win.HostBridge : null;
    }

    function deliver(bridge, text) {
      try {
        bridge.postMessage(text);
      } catch (e) {
        // The host went away or refused; the page carries on regardless.
      }
    }

    function flush() {
      const bridge = currentBridge();
      if (!bridge) return;
      while (queue.length > 0) deliver(bridge, queue.shift());
    }

    function post(message) {
      let text;
      try {
        text = JSON.stringify(message);
      } catch (e) {
        return;
      }
      flush();
      const bridge = currentBridge();
      if (bridge) {
        deliver(bridge, text);
      } else if (queue.length < MAX_QUEUED) {
        queue.push(text);
      }
    }

    function openChannel() {
      try {
        channelBridge = null;
        const transport = win.qt && win.qt.webChannelTransport;
        if (!transport) return;
        new win.QWebChannel(transport, (channel) => {
          const bridge = channel && channel.objects ? channel.objects.HostBridge : null;
          if (usable(bridge)) {
            channelBridge = bridge;
            flush();
          }
        });
      } catch (e) {
        // Without a channel the page still works; its messages stay queued.
      }
    }

    // Looks for the Qt channel when no bridge was injected. The host may have
    // loaded qwebchannel.js itself; otherwise the page loads Qt's copy.
    function connect() {
      if (usable(win.HostBridge)) return;
      if (!(win.qt && win.qt.webChannelTransport)) return;
      if (typeof win.QWebChannel === 'function') {
        openChannel();
        return;
      }
      try {
        const doc = win.document;
        const script = doc.createElement('script');
        script.src = WEBCHANNEL_SCRIPT;
        script.onload = openChannel;
        (doc.head || doc.documentElement).appendChild(script);
      } catch (e) {
        // As above: messages stay queued.
      }
    }

    return { post, connect, flush, pending: () => queue.length };
  }

  return { createHostLink, WEBCHANNEL_SCRIPT, MAX_QUEUED };
});
