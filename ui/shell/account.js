// The suite's sign-in object. It holds no credential: the token stays in the
// native host, so every call that needs it is a native command. Loaded as a
// classic script before the page's modules; it publishes `window.Account`.
(() => {
  'use strict';

  const DEFAULT_SITE = 'https://account.pellory.app';
  const DEFAULT_APP = 'list';
  const NO_BRIDGE = 'this needs the desktop app';
  const SITE_FORGOT_DEVICE = 'The site no longer recognises this device.';
  const NO_STREAMING = 'This site does not serve streaming.';
  const NOT_COMPLETED = 'The sign-in was not completed.';
  const STATE_MISMATCH = 'That sign-in did not match the one this app started.';
  const NO_CODE = 'The browser came back without a code.';
  const NO_TOKEN = 'The site would not issue a token.';
  const STEP_WAITING = 'Waiting for your browser...';
  const STEP_FINISHING = 'Finishing...';
  const VERIFIER_BYTES = 32;
  const STATE_BYTES = 16;
  const NO_PLATFORM = 'a computer';

  // The window as the host and the suite extend it (the bridge, `Account`).
  const page = /** @type {any} */ (window);

  /** @type {{ reason: string, at: number } | null} */
  let ended = null;
  /** @type {{ reason: string, at: number } | null} */
  let streamingGone = null;

  // The bridge is looked up at every call: the host injects it before any
  // page script, and a page without it is a plain browser.
  /** @param {string} command @param {Record<string, any>} [args] @returns {Promise<any>} */
  function invoke(command, args = {}) {
    const bridge = page.__VANTREL__;
    if (bridge == null || typeof bridge.invoke !== 'function') return Promise.reject(new Error(NO_BRIDGE));
    return new Promise((resolve) => resolve(bridge.invoke(command, args)));
  }

  /** Fall-backs keep the window going, but the cause still reaches the developer console. */
  function logFailure(command, error) {
    console.warn(`[account] ${command} failed:`, error);
  }

  /** @param {string} reason */
  function record(reason) {
    return Object.freeze({ reason, at: Date.now() });
  }

  /** @param {any} value */
  const isObject = (value) => value !== null && typeof value === 'object';

  /** @param {any} reply */
  const statusOf = (reply) => (isObject(reply) && typeof reply.status === 'number' ? reply.status : 0);

  /** @param {number} status */
  const isSuccess = (status) => status >= 200 && status <= 299;

  /** @param {any} value */
  const textOf = (value) => (typeof value === 'string' || typeof value === 'number' ? String(value).trim() : '');

  /** @param {Uint8Array} bytes */
  function b64url(bytes) {
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  /** @param {number} size */
  function randomString(size) {
    return b64url(window.crypto.getRandomValues(new Uint8Array(size)));
  }

  /** @param {string} verifier */
  async function challengeFor(verifier) {
    const digest = await window.crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
    return b64url(new Uint8Array(digest));
  }

  function platformName() {
    const nav = page.navigator;
    if (nav == null) return NO_PLATFORM;
    const hints = nav.userAgentData;
    if (hints != null && typeof hints.platform === 'string' && hints.platform.trim() !== '') return hints.platform.trim();
    const words = typeof nav.platform === 'string' ? nav.platform.trim().split(/\s+/) : [];
    return words[0] || NO_PLATFORM;
  }

  /** @param {any} appName */
  function deviceName(appName) {
    const app = typeof appName === 'string' ? appName.trim() : '';
    return app === '' ? platformName() : `${app} on ${platformName()}`;
  }

  /** @param {any} port @param {string} app */
  function redirectFor(port, app) {
    const usable = Number.isInteger(port) && port >= 1 && port <= 65535;
    return usable ? `http://127.0.0.1:${port}/callback` : `pellory-${app}://account/callback`;
  }

  /** @param {string} site @param {[string, string][]} members */
  function pageAddress(site, members) {
    const query = members.map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&');
    return `${site}/account/authorize/?${query}`;
  }

  /** @returns {Promise<string>} */
  async function site() {
    try {
      const value = await invoke('get_setting', { key: 'accountSite' });
      if (typeof value === 'string' && value.trim() !== '') return value.replace(/\/+$/, '');
    } catch (error) {
      logFailure('get_setting', error);
    }
    return DEFAULT_SITE;
  }

  /** The last who-am-I answer kept in the settings; an older client wrote it under `accountCache`. */
  async function remembered() {
    for (const key of ['accountState', 'accountCache']) {
      try {
        const value = await invoke('get_setting', { key });
        if (isObject(value)) return value;
      } catch (error) {
        logFailure('get_setting', error);
      }
    }
    return null;
  }

  /** @param {Record<string, any>} body */
  function remember(body) {
    const value = {
      username: typeof body.username === 'string' ? body.username : '',
      name: typeof body.name === 'string' ? body.name : '',
      at: Date.now(),
    };
    return invoke('set_setting', { key: 'accountState', value });
  }

  async function refresh() {
    let reply;
    try {
      reply = await invoke('account_whoami');
    } catch (error) {
      logFailure('account_whoami', error);
      return remembered();
    }
    const status = statusOf(reply);
    if (status === 0) return null;
    if (status === 401) {
      ended = record(SITE_FORGOT_DEVICE);
      return null;
    }
    // A success without an account object (a captive portal's page, say) is
    // no answer: it must not overwrite what is remembered.
    if (!isSuccess(status) || !isObject(reply.body) || Array.isArray(reply.body)) return remembered();
    ended = null;
    try {
      await remember(reply.body);
    } catch (error) {
      logFailure('set_setting', error);
      return remembered();
    }
    return reply.body;
  }

  /** @param {any} account @returns {string} */
  function displayName(account) {
    if (!isObject(account)) return '';
    const name = textOf(account.name);
    if (name !== '') return name;
    const username = textOf(account.username);
    const at = username.indexOf('@');
    return at < 0 ? username : username.slice(0, at);
  }

  async function whoAmI() {
    return displayName(await refresh()) || null;
  }

  // A sign-out the host could not finish leaves the account signed in (a
  // locked keyring, say): that is the caller's to tell the person, so it is
  // passed on. Without the desktop app there is nothing to sign out of.
  async function signOut() {
    ended = null;
    try {
      await invoke('account_sign_out');
    } catch (error) {
      logFailure('account_sign_out', error);
      if (!(error instanceof Error && error.message === NO_BRIDGE)) throw error;
    }
  }

  /** @returns {Promise<any[]>} */
  async function destinations() {
    try {
      const reply = await invoke('account_destinations');
      const status = statusOf(reply);
      if (status === 404) streamingGone = record(NO_STREAMING);
      if (!isSuccess(status)) return [];
      streamingGone = null;
      const list = isObject(reply.body) ? reply.body.destinations : null;
      return Array.isArray(list) ? list : [];
    } catch (error) {
      logFailure('account_destinations', error);
      return [];
    }
  }

  /** @param {any} failure */
  function exchangeFailure(failure) {
    if (typeof failure === 'string') return new Error(failure);
    if (isObject(failure) && typeof failure.message === 'string' && failure.message !== '') return new Error(failure.message);
    return new Error(NO_TOKEN);
  }

  /**
   * The browser sign-in: a loopback listener in the host, the site's page in
   * the system browser, and a code traded for the token by the host.
   * @param {string} [app] @param {string} [appName] @param {{ onStep?: (step: string) => void }} [options]
   */
  async function signIn(app, appName, options) {
    const onStep = options != null && typeof options.onStep === 'function' ? options.onStep : () => {};
    const appKey = typeof app === 'string' && app !== '' ? app : DEFAULT_APP;
    const address = await site();
    const port = await invoke('begin_sign_in');
    const redirect = redirectFor(port, appKey);
    const verifier = randomString(VERIFIER_BYTES);
    const challenge = await challengeFor(verifier);
    const state = randomString(STATE_BYTES);
    const url = pageAddress(address, [
      ['redirect', redirect],
      ['device', deviceName(appName)],
      ['app', appKey],
      ['challenge', challenge],
      ['state', state],
    ]);
    await invoke('open_in_browser', { url });
    onStep(STEP_WAITING);

    let callback;
    try {
      callback = await invoke('await_sign_in');
    } catch (error) {
      logFailure('await_sign_in', error);
      try {
        await invoke('cancel_sign_in');
      } catch (cancelError) {
        logFailure('cancel_sign_in', cancelError);
      }
      throw new Error(NOT_COMPLETED);
    }
    onStep(STEP_FINISHING);

    const reply = isObject(callback) ? callback : {};
    if (typeof reply.error === 'string' && reply.error !== '') throw new Error(reply.error);
    if (typeof reply.state !== 'string' || reply.state === '' || reply.state !== state) throw new Error(STATE_MISMATCH);
    if (typeof reply.code !== 'string' || reply.code === '') throw new Error(NO_CODE);

    try {
      await invoke('account_exchange', { code: reply.code, verifier });
    } catch (failure) {
      throw exchangeFailure(failure);
    }
    return refresh();
  }

  page.Account = Object.freeze({
    signIn,
    signOut,
    refresh,
    whoAmI,
    site,
    destinations,
    sessionEnded: () => ended,
    streamingUnavailable: () => streamingGone,
    displayName,
  });
})();
