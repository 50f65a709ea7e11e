// The web UI's only door to the native host: named commands over the window's
// command bridge, checked list-service requests, settings, notifications and
// the window events the store follows.

/**
 * @typedef {Error & { status: number, data: any, offline: boolean, uncertain: boolean, cause?: any }} ApiError
 * @typedef {{ status?: any, body?: any, data?: any, etag?: any }} ReplyRecord
 * @typedef {{ key: string, value: any }} SettingChange
 * @typedef {{ invoke: (command: string, args?: Record<string, any>) => Promise<any> }} CommandBridge
 * @typedef {{
 *   name: string,
 *   isDesktop: boolean,
 *   invoke: (command: string, args?: Record<string, any>) => Promise<any>,
 *   desktop: { invoke: (command: string, args?: Record<string, any>) => Promise<any> },
 *   request: (method: string, path: string, body?: any) => Promise<any>,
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

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'];
const API_PREFIXES = [
  'todos/', 'categories/', 'shares/', 'invitations/', 'public-links/',
  'calendar-events/', 'attachments/', 'auth/me/',
];
const FORBIDDEN_IN_PATH = /[\\#\s]/;
const SETTINGS_READ = ['uiTheme', 'ui.list.view', 'ui.list.sort', 'ui.list.groupBy'];
const SETTINGS_EVENT = 'list-settings-changed';
const GATEWAY_FAILURES = [502, 503, 504];
const STATUS_MESSAGES = /** @type {Record<number, string>} */ ({
  401: 'Your session has ended. Sign in again.',
  403: 'You do not have permission to do that.',
  404: 'That could not be found.',
  409: 'That changed elsewhere. Refresh and try again.',
});
const READ_FAILED = 'Could not load data from the server.';
const WRITE_UNCONFIRMED = 'Could not confirm the change. Refresh before trying again.';
const NO_BRIDGE = 'Open Vantrel in the desktop app.';
const REFUSED_REQUEST = 'Vantrel refused an invalid API request.';
const NO_SIGN_IN = 'Pellory sign-in is unavailable. Restart Vantrel and try again.';
const SETTING_REFUSED = 'This preference cannot be changed here.';
const HTTPS_ONLY = 'Open an HTTPS address.';
const NO_CLIPBOARD = 'Copy is unavailable on this computer.';
const TITLE_LIMIT = 200;
const BODY_LIMIT = 2000;
const TITLE_CONTROLS = /[\u0000-\u001f\u007f]/g;
const BODY_CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g;
// The task IDs the native side takes back from a notification's actions.
const NOTICE_TASK = /^[!-~]{1,128}$/;

/** @param {any} method @returns {string} */
function verbOf(method) {
  return method == null ? 'GET' : String(method).toUpperCase();
}

/**
 * Texts found in a reply body, depth first; markup pages say nothing useful.
 * @param {any} value @param {string[]} found @returns {string[]}
 */
function collectMessages(value, found) {
  if (typeof value === 'string') {
    if (value.trim() !== '' && !/^\s*</.test(value)) found.push(value);
  } else if (Array.isArray(value)) {
    for (const item of value) collectMessages(item, found);
  } else if (value !== null && typeof value === 'object') {
    for (const item of Object.values(value)) collectMessages(item, found);
  }
  return found;
}

/**
 * The error value of a failed list-service call.
 * @param {any} status @param {any} [data] @param {any} [method]
 * @returns {ApiError}
 */
export function apiError(status, data = null, method = 'GET') {
  const code = typeof status === 'number' && Number.isFinite(status) ? status : 0;
  const verb = verbOf(method);
  const body = data === undefined ? null : data;
  const message =
    collectMessages(body, []).join(' ') ||
    STATUS_MESSAGES[code] ||
    (verb === 'GET' ? READ_FAILED : WRITE_UNCONFIRMED);
  const offline = code === 0 || GATEWAY_FAILURES.includes(code);
  const error = /** @type {ApiError} */ (new Error(message));
  error.name = 'ApiError';
  error.status = code;
  error.data = body;
  error.offline = offline;
  error.uncertain = offline && verb !== 'GET';
  return error;
}

/**
 * The body of a successful reply record; any other reply is an API error.
 * @param {ReplyRecord | null | undefined} reply @param {string} [method]
 * @returns {any}
 */
export function unwrapReply(reply, method = 'GET') {
  if (reply === null || typeof reply !== 'object' || typeof reply.status !== 'number' || !Number.isFinite(reply.status)) {
    throw apiError(0, null, method);
  }
  const body = Object.prototype.hasOwnProperty.call(reply, 'body') ? reply.body : reply.data;
  const value = body === undefined ? null : body;
  if (reply.status < 200 || reply.status >= 300) throw apiError(reply.status, value, method);
  return value;
}

/**
 * Whether a method and path may be sent to the list service.
 * @param {string} verb @param {unknown} path @returns {boolean}
 */
function isAllowedRequest(verb, path) {
  if (!METHODS.includes(verb) || typeof path !== 'string') return false;
  if (!API_PREFIXES.some((prefix) => path.startsWith(prefix))) return false;
  if (FORBIDDEN_IN_PATH.test(path)) return false;
  const segments = path.split('?')[0].split('/');
  return !segments.includes('..') && !segments.includes('.');
}

/** @param {unknown} key @returns {boolean} */
function isWritableSetting(key) {
  return typeof key === 'string' && (key.startsWith('ui.') || key === 'uiTheme');
}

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
 * The platform bridge over a window and its command bridge.
 * @param {any} win the window object
 * @returns {Platform}
 */
export function createPlatform(win) {
  const bridge = bridgeOf(win);

  /** @param {string} command @param {Record<string, any>} [args] @returns {Promise<any>} */
  function invoke(command, args = {}) {
    if (!bridge) return Promise.reject(new Error(NO_BRIDGE));
    return new Promise((resolve) => resolve(bridge.invoke(command, args)));
  }

  /** @param {string} method @param {string} path @param {any} [body] */
  async function request(method, path, body = null) {
    const verb = typeof method === 'string' ? method.toUpperCase() : '';
    if (!isAllowedRequest(verb, path)) throw new Error(REFUSED_REQUEST);
    let reply;
    try {
      reply = await invoke('list_request', { method: verb, path, body: body === undefined ? null : body });
    } catch (/** @type {any} */ failure) {
      if (failure !== null && typeof failure === 'object' && failure.status != null && failure.status !== 0) throw failure;
      const error = apiError(0, null, verb);
      error.cause = failure;
      throw error;
    }
    return unwrapReply(reply, verb);
  }

  /** @param {string} key @param {any} value */
  async function setSetting(key, value) {
    if (!isWritableSetting(key)) throw new Error(SETTING_REFUSED);
    await invoke('set_setting', { key, value });
    win.dispatchEvent(new win.CustomEvent(SETTINGS_EVENT, { detail: { key, value } }));
  }

  /** @param {string} key */
  function getSetting(key) {
    return invoke('get_setting', { key });
  }

  function isHidden() {
    const doc = win.document;
    return Boolean(doc && doc.hidden);
  }

  /**
   * @param {any} target @param {string} type @param {(event: any) => void} listener
   * @returns {() => void}
   */
  function listen(target, type, listener) {
    target.addEventListener(type, listener);
    return () => target.removeEventListener(type, listener);
  }

  return {
    name: 'desktop',
    isDesktop: bridge !== null,
    invoke,
    desktop: { invoke },
    request,
    cache: {
      tag: () => invoke('list_cache_tag'),
      read: async () => {
        const text = await invoke('list_cache_read');
        return typeof text === 'string' && text !== '' ? text : null;
      },
      write: (text, tag) => invoke('list_cache_write', { text, tag }),
      clear: () => invoke('list_cache_clear'),
    },
    signedIn: async () => (await invoke('account_signed_in')) === true,
    now: () => Date.now(),
    schedule: (fn, delay) => win.setTimeout(fn, delay),
    cancelSchedule: (timer) => win.clearTimeout(timer),
    notify: (title, body, todoId) => {
      const task = todoId == null ? '' : String(todoId);
      return invoke('list_notify', {
        title: cleanText(title, TITLE_LIMIT, TITLE_CONTROLS),
        body: cleanText(body, BODY_LIMIT, BODY_CONTROLS),
        // A task the native side could not name back gets a notice without actions.
        ...(NOTICE_TASK.test(task) ? { todoId: task } : {}),
      });
    },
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
    getSetting,
    setSetting,
    readSettings: async () => {
      const values = await Promise.all(SETTINGS_READ.map(getSetting));
      return Object.fromEntries(SETTINGS_READ.map((key, i) => [key, values[i]]));
    },
    writeSettings: async (values) => {
      for (const [key, value] of Object.entries(values)) await setSetting(key, value);
    },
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
    onOnline: (handler) => listen(win, 'online', () => handler()),
    isHidden,
    onSettings: (handler) => listen(win, SETTINGS_EVENT, (event) => handler(event.detail)),
    onVisible: (handler) =>
      listen(win.document, 'visibilitychange', () => {
        if (!isHidden()) handler();
      }),
  };
}
