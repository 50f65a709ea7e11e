// The command bridge, injected into the main frame before any page script.
// Calls travel to the host as JSON text; the host always answers with an
// envelope, so the page sees a JSON value or a rejection with a plain text.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vantrel;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  // Known only to this script, which runs in the main frame alone: the host
  // answers no message without it, so no other frame can call the host.
  const KEY = '@BRIDGE_KEY@';
  const NO_ANSWER = 'The desktop app did not answer.';
  const listeners = new Map();

  function settle(reply) {
    let envelope = null;
    try {
      envelope = typeof reply === 'string' ? JSON.parse(reply) : null;
    } catch {
      envelope = null;
    }
    if (envelope && Object.prototype.hasOwnProperty.call(envelope, 'ok')) return envelope.ok;
    if (envelope && typeof envelope.error === 'string') throw envelope.error;
    throw NO_ANSWER;
  }

  function send(message) {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject('The call could not be sent: ' + (error && error.message ? error.message : String(error)));
    }
    let sent;
    try {
      sent = post(text);
    } catch {
      return Promise.reject(NO_ANSWER);
    }
    return Promise.resolve(sent).then(settle, () => {
      throw NO_ANSWER;
    });
  }

  function invoke(command, args) {
    return send({ key: KEY, kind: 'command', command: String(command), args: args === undefined ? {} : args });
  }

  function operation(op) {
    return (args) => send({ key: KEY, kind: 'window', op, args: args === undefined ? {} : args });
  }

  const operations = [
    'startDragging', 'startResizeDragging', 'showWindowMenu', 'minimize', 'maximize', 'unmaximize', 'toggleMaximize', 'close',
    'setSize', 'setMinSize', 'setPosition',
    'isMaximized', 'isMinimized', 'isFullscreen', 'isFocused', 'isDecorated', 'isResizable', 'isMaximizable',
    'isMinimizable', 'isClosable', 'isVisible', 'isEnabled', 'isAlwaysOnTop', 'title', 'theme', 'scaleFactor',
    'innerPosition', 'innerSize', 'outerPosition', 'outerSize',
    'currentMonitor', 'primaryMonitor', 'availableMonitors', 'monitorFromPoint', 'cursorPosition',
  ];
  const windowApi = {};
  for (const op of operations) windowApi[op] = operation(op);

  // Window and application events arrive from the host as one DOM event.
  windowApi.listen = (name, handler) => {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const set = listeners.get(key);
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => set.delete(entry);
  };
  window.addEventListener('vantrel-shell-event', (event) => {
    const detail = event.detail;
    if (!detail || typeof detail.name !== 'string') return;
    const set = listeners.get(detail.name);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry(detail.payload);
      } catch (error) {
        console.error(error);
      }
    }
  });

  Object.defineProperty(window, '__VANTREL__', {
    value: Object.freeze({ invoke, window: Object.freeze(windowApi) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
