// Settings kept by the native host. Only the UI's own keys may be written,
// and every write is announced on the window so that open views follow it.
import { listen } from './platform-window.js';

/** @typedef {import('./platform-requests.js').Invoke} Invoke */

const SETTINGS_READ = ['uiTheme', 'ui.list.view', 'ui.list.sort', 'ui.list.groupBy'];
const SETTINGS_EVENT = 'list-settings-changed';
const SETTING_REFUSED = 'This preference cannot be changed here.';

/** @param {unknown} key @returns {boolean} */
function isWritableSetting(key) {
  return typeof key === 'string' && (key.startsWith('ui.') || key === 'uiTheme');
}

/**
 * @param {any} win @param {Invoke} invoke
 * @returns {Pick<import('./platform.js').Platform, 'getSetting' | 'setSetting' | 'readSettings' | 'writeSettings' | 'onSettings'>}
 */
export function settingsOf(win, invoke) {
  /** @param {string} key */
  const getSetting = (key) => invoke('get_setting', { key });
  /** @param {string} key @param {any} value */
  const setSetting = async (key, value) => {
    if (!isWritableSetting(key)) throw new Error(SETTING_REFUSED);
    await invoke('set_setting', { key, value });
    win.dispatchEvent(new win.CustomEvent(SETTINGS_EVENT, { detail: { key, value } }));
  };
  return {
    getSetting,
    setSetting,
    readSettings: async () => {
      const values = await Promise.all(SETTINGS_READ.map(getSetting));
      return Object.fromEntries(SETTINGS_READ.map((key, i) => [key, values[i]]));
    },
    writeSettings: async (values) => {
      for (const [key, value] of Object.entries(values)) await setSetting(key, value);
    },
    onSettings: (handler) => listen(win, SETTINGS_EVENT, (event) => handler(event.detail)),
  };
}
