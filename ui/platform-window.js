// The window events the store follows: coming back online and being shown.

/**
 * Adds a listener and answers the function that removes it.
 * @param {any} target @param {string} type @param {(event: any) => void} listener
 * @returns {() => void}
 */
export function listen(target, type, listener) {
  target.addEventListener(type, listener);
  return () => target.removeEventListener(type, listener);
}

/** @param {any} win @returns {boolean} */
function isHidden(win) {
  const doc = win.document;
  return Boolean(doc && doc.hidden);
}

/**
 * @param {any} win
 * @returns {Pick<import('./platform.js').Platform, 'onOnline' | 'isHidden' | 'onVisible'>}
 */
export function windowEventsOf(win) {
  return {
    onOnline: (handler) => listen(win, 'online', () => handler()),
    isHidden: () => isHidden(win),
    onVisible: (handler) =>
      listen(win.document, 'visibilitychange', () => {
        if (!isHidden(win)) handler();
      }),
  };
}
