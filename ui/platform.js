// The web UI's only door to the native host: named commands over the window's
// command bridge, checked list-service requests, settings, notifications and
// the window events the store follows.
import { unwrapReply } from './platform-replies.js';
import { listRead, listRequest } from './platform-requests.js';
import { settingsOf } from './platform-settings.js';
import { windowEventsOf } from './platform-window.js';

export { apiError, unwrapReply } from './platform-replies.js';

/**
 * @typedef {import('./platform-replies.js').ApiError} ApiError
 * @typedef {import('./platform-replies.js').ReplyRecord} ReplyRecord
 * @typedef {{ key: string, value: any }} SettingChange
 * @typedef {{ invoke: (command: string, args?: Record<string, any>) => Promise<any> }} CommandBridge
 * @typedef {import('./platform-requests.js').Invoke} Invoke
 * @typedef {{
 *   name: string,
 *   isDesktop: boolean,
 *   invoke: (command: string, args?: Record<string, any>) => Promise<any>,
 *   desktop: { invoke: (command: string, args?: Record<string, any>) => Promise<any> },
 *   request: (method: string, path: string, body?: any, conditions?: import('./platform-requests.js').Conditions) => Promise<any>,
 *   read: (path: string, etag: string | null) => Promise<{ changed: boolean, body: any, etag: string | null }>,
 *   cache: {
 *     tag: () => Promise<any>,
 *     read: () => Promise<string | null>,
 *     write: (text: string, tag: any) => Promise<any>,
 *     clear: () => Promise<any>,
 *   },
 *   signedIn: () => Promise<boolean>,
 *   now: () => number,
 *   schedule: (fn: () => void, delay: number) => any,
 *   cancelSchedule: (timer: any) => void,
 *   notify: (title: any, body: any, todoId?: any) => Promise<any>,
 *   whoAmI: () => Promise<any>,
 *   signIn: () => Promise<any>,
 *   signOut: () => Promise<any>,
 *   getSetting: (key: string) => Promise<any>,
 *   setSetting: (key: string, value: any) => Promise<void>,
 *   readSettings: () => Promise<Record<string, any>>,
 *   writeSettings: (values: Record<string, any>) => Promise<void>,
 *   openExternal: (url: string) => Promise<any>,
 *   copyText: (text: string) => Promise<void>,
 *   uploadAttachment: (todoId: any) => Promise<any>,
 *   downloadAttachment: (attachment: { id?: any, name?: any }) => Promise<any>,
 *   saveTextFile: (suggestedName: string, contents: string) => Promise<string | null>,
 *   onOnline: (handler: () => void) => () => void,
 *   isHidden: () => boolean,
 *   onSettings: (handler: (change: SettingChange) => void) => () => void,
 *   onVisible: (handler: () => void) => () => void,
 * }} Platform
 */

const NO_BRIDGE = 'Open Vantrel in the desktop app.';
const NO_SIGN_IN = 'Pellory sign-in is unavailable. Restart Vantrel and try again.';
const HTTPS_ONLY = 'Open an HTTPS address.';
const NO_CLIPBOARD = 'Copy is unavailable on this computer.';
const TITLE_LIMIT = 200;
const BODY_LIMIT = 2000;
const TITLE_CONTROLS = /[\u0000-\u001f\u007f]/g;
const BODY_CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g;
// The task IDs the native side takes back from a notification's actions.
const NOTICE_TASK = /^[!-~]{1,128}$/;

/** @param {any} value @param {number} limit @param {RegExp} controls @returns {string} */
function cleanText(value, limit, controls) {
  return (value == null ? '' : String(value)).slice(0, limit).replace(controls, ' ');
}

/** @param {any} win @returns {CommandBridge | null} */
function bridgeOf(win) {
  const bridge = win == null ? null : win.__VANTREL__;
  return bridge != null && typeof bridge.invoke === 'function' ? bridge : null;
}

/**
 * Runs named commands on the bridge; without one every command fails.
 * @param {CommandBridge | null} bridge @returns {Invoke}
 */
function invokerOf(bridge) {
  return (command, args = {}) => {
    if (!bridge) return Promise.reject(new Error(NO_BRIDGE));
    return new Promise((resolve) => resolve(bridge.invoke(command, args)));
  };
}

/** @param {Invoke} invoke @returns {Platform['cache']} */
function cacheOf(invoke) {
  return {
    tag: () => invoke('list_cache_tag'),
    read: async () => {
      const text = await invoke('list_cache_read');
      return typeof text === 'string' && text !== '' ? text : null;
    },
    write: (text, tag) => invoke('list_cache_write', { text, tag }),
    clear: () => invoke('list_cache_clear'),
  };
}

/**
 * The account: sign-in goes through the window's account service, sign-out
 * too where there is one.
 * @param {any} win @param {Invoke} invoke
 * @returns {Pick<Platform, 'signedIn' | 'whoAmI' | 'signIn' | 'signOut'>}
 */
function accountOf(win, invoke) {
  return {
    signedIn: async () => (await invoke('account_signed_in')) === true,
    whoAmI: async () => unwrapReply(await invoke('account_whoami'), 'GET'),
    signIn: async () => {
      const account = win.Account;
      if (account == null || typeof account.signIn !== 'function') throw new Error(NO_SIGN_IN);
      return account.signIn('list', 'List');
    },
    signOut: async () => {
      const account = win.Account;
      if (account != null && typeof account.signOut === 'function') return account.signOut();
      return invoke('account_sign_out');
    },
  };
}

/** @param {Invoke} invoke @param {any} title @param {any} body @param {any} [todoId] */
function notify(invoke, title, body, todoId) {
  const task = todoId == null ? '' : String(todoId);
  return invoke('list_notify', {
    title: cleanText(title, TITLE_LIMIT, TITLE_CONTROLS),
    body: cleanText(body, BODY_LIMIT, BODY_CONTROLS),
    // A task the native side could not name back gets a notice without actions.
    ...(NOTICE_TASK.test(task) ? { todoId: task } : {}),
  });
}

/**
 * What the desktop does for the page: addresses, the clipboard, files.
 * @param {any} win @param {Invoke} invoke
 * @returns {Pick<Platform, 'openExternal' | 'copyText' | 'uploadAttachment' | 'downloadAttachment' | 'saveTextFile'>}
 */
function desktopServicesOf(win, invoke) {
  return {
    openExternal: async (url) => {
      const address = new URL(String(url));
      if (address.protocol !== 'https:') throw new Error(HTTPS_ONLY);
      return invoke('open_in_browser', { url: address.href });
    },
    copyText: async (text) => {
      const clipboard = win.navigator == null ? null : win.navigator.clipboard;
      if (clipboard == null || typeof clipboard.writeText !== 'function') throw new Error(NO_CLIPBOARD);
      await clipboard.writeText(String(text));
    },
    uploadAttachment: async (todoId) => {
      const reply = await invoke('list_attachment_upload', { todoId });
      return reply === null ? null : unwrapReply(reply, 'POST');
    },
    downloadAttachment: (attachment) => {
      const name = attachment == null ? null : attachment.name;
      return invoke('list_attachment_download', {
        attachmentId: attachment == null ? null : attachment.id,
        name: typeof name === 'string' && name !== '' ? name : 'file',
      });
    },
    // The host asks where to save; null when the person cancels.
    saveTextFile: async (suggestedName, contents) => {
      const path = await invoke('save_text_file', { suggestedName, contents });
      return typeof path === 'string' ? path : null;
    },
  };
}

/**
 * The platform bridge over a window and its command bridge.
 * @param {any} win the window object
 * @returns {Platform}
 */
export function createPlatform(win) {
  const bridge = bridgeOf(win);
  const invoke = invokerOf(bridge);
  const account = accountOf(win, invoke);
  const settings = settingsOf(win, invoke);
  const services = desktopServicesOf(win, invoke);
  const events = windowEventsOf(win);
  return {
    name: 'desktop',
    isDesktop: bridge !== null,
    invoke,
    desktop: { invoke },
    request: (method, path, body, conditions) => listRequest(invoke, method, path, body, conditions),
    read: (path, etag) => listRead(invoke, path, etag),
    cache: cacheOf(invoke),
    signedIn: account.signedIn,
    now: () => Date.now(),
    schedule: (fn, delay) => win.setTimeout(fn, delay),
    cancelSchedule: (timer) => win.clearTimeout(timer),
    notify: (title, body, todoId) => notify(invoke, title, body, todoId),
    whoAmI: account.whoAmI,
    signIn: account.signIn,
    signOut: account.signOut,
    getSetting: settings.getSetting,
    setSetting: settings.setSetting,
    readSettings: settings.readSettings,
    writeSettings: settings.writeSettings,
    openExternal: services.openExternal,
    copyText: services.copyText,
    uploadAttachment: services.uploadAttachment,
    downloadAttachment: services.downloadAttachment,
    saveTextFile: services.saveTextFile,
    onOnline: events.onOnline,
    isHidden: events.isHidden,
    onSettings: settings.onSettings,
    onVisible: events.onVisible,
  };
}
