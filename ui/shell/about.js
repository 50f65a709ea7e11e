// The suite's About panel: lays out the build record that the native host
// fixed when it was built, and copies it for problem reports. Loaded as a
// classic script before the page's modules; it publishes `window.CorvaneAbout`.
(() => {
  'use strict';

  const SHELL_NAME = 'WebKitGTK';
  const NO_BRIDGE = 'Build details are available in the desktop app.';
  const READ_FAILED = 'The build details could not be read: ';
  const COPY = 'Copy details';
  const COPIED = 'Copied';
  const COPY_FAILED = 'Could not reach the clipboard';
  const COPY_RESET_MS = 2000;
  const PANEL_UNCOMMITTED = ' (with uncommitted changes)';
  const LINE_UNCOMMITTED = ' with uncommitted changes';

  // The window as the host and the suite extend it (the bridge, `CorvaneAbout`).
  const page = /** @type {any} */ (window);

  /**
   * @typedef {{
   *   app?: any, version?: any, suiteVersion?: any, release?: any, build?: any, commit?: any,
   *   commitDate?: any, modified?: any, gitState?: any, built?: any, target?: any, profile?: any,
   *   shellVersion?: any,
   * }} BuildRecord
   */

  /** @returns {{ invoke: (command: string, args?: Record<string, any>) => any } | null} */
  function bridge() {
    const found = page.__VANTREL__;
    return found != null && typeof found.invoke === 'function' ? found : null;
  }

  /**
   * A failed call must never stop the window: the cause goes to the developer
   * console and the caller carries on with the fallback.
   * @template T
   * @param {string} command @param {(error: unknown) => T} fallback
   * @returns {Promise<any>}
   */
  async function callNative(command, fallback) {
    try {
      const found = bridge();
      if (found === null) throw new Error(NO_BRIDGE);
      return await found.invoke(command, {});
    } catch (error) {
      console.warn(`[titlebar] ${command} failed:`, error);
      return fallback(error);
    }
  }

  /** @param {unknown} value @returns {string} */
  const text = (value) => (value == null ? '' : String(value));

  /** @param {unknown} error @returns {string} */
  function failureText(error) {
    if (error instanceof Error) return error.message;
    if (error !== null && typeof error === 'object' && typeof (/** @type {any} */ (error)).message === 'string') {
      return /** @type {any} */ (error).message;
    }
    return text(error);
  }

  /** @param {BuildRecord} record @returns {string} */
  const buildText = (record) => text(record.build) || 'not recorded';

  /**
   * The commit as a report may rely on it: a build whose commit facts could
   * not be gathered is never presented as clean.
   * @param {BuildRecord} record @param {string} words added when the tree was modified
   * @returns {string}
   */
  function commitText(record, words) {
    const state = text(record.gitState);
    if (state.startsWith('git failed')) return `unknown (${state})`;
    return text(record.commit) + (record.modified === true ? words : '');
  }

  /** @param {unknown} value @returns {string} */
  function localDateTime(value) {
    const stored = text(value);
    if (stored === '') return '';
    const time = Date.parse(stored);
    if (Number.isNaN(time)) return stored;
    return new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(time));
  }

  /** @param {BuildRecord} record @returns {string} */
  function platformText(record) {
    const profile = text(record.profile);
    const target = text(record.target);
    return profile === 'release' || profile === '' ? target : `${target}, ${profile} build`;
  }

  /** @returns {string} */
  function userAgent() {
    return page.navigator == null ? '' : text(page.navigator.userAgent);
  }

  /** @returns {string} */
  function engineText() {
    const match = /AppleWebKit\/\S+/.exec(userAgent());
    return match ? match[0].replace('/', ' ') : '';
  }

  /**
   * The lines "Copy details" puts on the clipboard, in order.
   * @param {BuildRecord} record @returns {string[]}
   */
  function lines(record) {
    const facts = record ?? {};
    const release = text(facts.release);
    return [
      `${text(facts.app)} ${text(facts.version)}`,
      `Pellory ${text(facts.suiteVersion)}${release === '' ? ', development build' : ` (${release})`}`,
      `Build ${buildText(facts)}, commit ${commitText(facts, LINE_UNCOMMITTED)}`,
      `Built ${text(facts.built)} for ${text(facts.target)} (${text(facts.profile)})`,
      `${SHELL_NAME} ${text(facts.shellVersion)}`,
      userAgent(),
    ];
  }

  /**
   * @param {Document} doc @param {[string, string][]} rows rows with an empty value are left out
   * @returns {HTMLDListElement}
   */
  function factList(doc, rows) {
    const list = doc.createElement('dl');
    list.className = 'about-facts';
    for (const [label, value] of rows) {
      if (value === '') continue;
      const term = doc.createElement('dt');
      term.textContent = label;
      const detail = doc.createElement('dd');
      detail.textContent = value;
      list.append(term, detail);
    }
    return list;
  }

  /** @param {Document} doc @param {BuildRecord} record @returns {HTMLButtonElement} */
  function copyButton(doc, record) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'about-copy';
    button.textContent = COPY;
    /** @type {ReturnType<typeof setTimeout> | null} */
    let reset = null;
    button.addEventListener('click', async () => {
      let shown = COPIED;
      try {
        const clipboard = page.navigator == null ? null : page.navigator.clipboard;
        if (clipboard == null || typeof clipboard.writeText !== 'function') throw new Error(COPY_FAILED);
        await clipboard.writeText(lines(record).join('\n'));
      } catch (error) {
        console.warn('[about] copying the build details failed:', error);
        shown = COPY_FAILED;
      }
      button.textContent = shown;
      if (reset !== null) clearTimeout(reset);
      reset = setTimeout(() => {
        reset = null;
        button.textContent = COPY;
      }, COPY_RESET_MS);
    });
    return button;
  }

  /**
   * Fills the element with the About panel; failures are reported inside it.
   * @param {Element | null | undefined} host @returns {Promise<void>}
   */
  async function fill(host) {
    if (host == null) return;
    const doc = host.ownerDocument;
    host.replaceChildren();
    if (bridge() === null) {
      host.textContent = NO_BRIDGE;
      return;
    }
    /** @type {{ error: unknown } | null} */
    let failed = null;
    const reply = await callNative('about_info', (error) => {
      failed = { error };
      return null;
    });
    if (failed !== null) {
      host.textContent = READ_FAILED + failureText(/** @type {{ error: unknown }} */ (failed).error);
      return;
    }
    /** @type {BuildRecord} */
    const record = reply !== null && typeof reply === 'object' ? reply : {};

    const app = doc.createElement('p');
    app.className = 'about-app';
    app.textContent = `${text(record.app)} ${text(record.version)}`;

    const summary = factList(doc, [
      ['Suite', `Pellory ${text(record.suiteVersion)}`],
      ['Release', text(record.release) || 'Development build'],
    ]);

    const details = doc.createElement('details');
    details.className = 'about-build';
    const heading = doc.createElement('summary');
    heading.textContent = 'Build details';
    details.append(heading, factList(doc, [
      ['Build', buildText(record)],
      ['Commit', commitText(record, PANEL_UNCOMMITTED)],
      ['Committed', localDateTime(record.commitDate)],
      ['Built', localDateTime(record.built)],
      ['Platform', platformText(record)],
      [SHELL_NAME, text(record.shellVersion)],
      ['Engine', engineText()],
    ]));

    host.append(app, summary, details, copyButton(doc, record));
  }

  page.CorvaneAbout = Object.freeze({ fill, lines });
})();
