// The suite's window caption: in integrated mode the page's own header row
// becomes the title bar and carries the window's buttons; in system mode the
// desktop draws its caption and this script only says so. Loaded as a classic
// script before the page's modules; it publishes `window.CorvaneTitlebar`.
(() => {
  'use strict';

  const page = /** @type {any} */ (window);
  const doc = document;
  const root = doc.documentElement;

  const NO_BRIDGE = 'The desktop app is not available.';
  const INSTALL_FAILED = 'Could not install integrated window controls';
  const POLL_MS = 32;
  const OVERHANG_DEVICE_PX = 8;
  const FRAME_EVENT = 'qx-titlebar-layout';
  const APPEARANCE_EVENT = 'titlebar-appearance-changed';

  /**
   * @typedef {{ platform: string, style: string, layout: string, icons: Record<string, string>, cornerRadius: number | null }} Appearance
   * @typedef {'minimize' | 'maximize' | 'close'} ButtonName
   */

  /** @type {Appearance} */
  const WINDOWS_APPEARANCE = Object.freeze({
    platform: 'windows', style: 'system', layout: ':minimize,maximize,close', icons: Object.freeze({}), cornerRadius: null,
  });

  const CONTROLS = [
    'button', 'a[href]', 'input', 'select', 'textarea', 'label', 'summary', 'details', '[role=button]', '[role=textbox]',
    '[role=tab]', '[role=checkbox]', '[role=menuitem]', '[contenteditable]', '[data-qx-no-drag]', '.qx-caption-buttons',
  ].join(', ');

  /** @type {Record<ButtonName, string>} */
  const LABELS = { minimize: 'Minimise', maximize: 'Maximise', close: 'Close' };
  const RESTORE_LABEL = 'Restore';
  const GLYPHS = { minimize: '\uE921', maximize: '\uE922', restore: '\uE923', close: '\uE8BB' };
  const ICON_FONTS = ['Segoe Fluent Icons', 'Segoe MDL2 Assets'];
  const SVG_FACES = {
    minimize: '<path d="M0 5h10"/>',
    maximize: '<rect x="0.5" y="0.5" width="9" height="9"/>',
    restore: '<rect x="0.5" y="2.5" width="7" height="7"/><path d="M2.5 2.5V0.5h7v7h-2"/>',
    close: '<path d="M0 0l10 10M10 0L0 10"/>',
  };
  /** @type {[string, string][]} */
  const EDGES = [['qx-resize-n', 'North'], ['qx-resize-nw', 'NorthWest'], ['qx-resize-ne', 'NorthEast']];

  const state = {
    /** @type {Appearance} */
    appearance: WINDOWS_APPEARANCE,
    mode: 'system',
    installed: false,
    /** @type {ReturnType<typeof setInterval> | 0} */
    poll: 0,
    suppressed: false,
    maximized: false,
    /** @type {HTMLElement | null} */
    row: null,
    /** @type {HTMLElement[]} */
    groups: [],
    /** @type {MutationObserver | null} */
    watcher: null,
    /** @type {(() => void)[]} */
    unlisten: [],
    glyphs: false,
  };

  /** @returns {{ invoke: (command: string, args?: Record<string, any>) => any, window?: any } | null} */
  function bridge() {
    const found = page.__VANTREL__;
    return found != null && typeof found.invoke === 'function' ? found : null;
  }

  /** The window object of the window shell, or null outside the desktop app. */
  function shellWindow() {
    const found = bridge();
    return found !== null && found.window != null ? found.window : null;
  }

  /** @param {string} command @param {Record<string, any>} [args] @returns {Promise<any>} */
  async function invoke(command, args = {}) {
    const found = bridge();
    if (found === null) throw NO_BRIDGE;
    return found.invoke(command, args);
  }

  /**
   * A failed call must never stop the window: the cause goes to the developer
   * console and the caller carries on with the fallback.
   * @param {string} name @param {() => Promise<any>} call @param {any} fallback
   */
  async function bestEffort(name, call, fallback) {
    try {
      return await call();
    } catch (failure) {
      console.warn(`[titlebar] ${name} failed:`, failure);
      return fallback;
    }
  }

  /** @param {string} command @param {any} fallback @param {Record<string, any>} [args] */
  const command = (command, fallback, args = {}) => bestEffort(command, () => invoke(command, args), fallback);

  /** @param {string} op @param {any} fallback @param {Record<string, any>} [args] */
  function windowOp(op, fallback, args = {}) {
    return bestEffort(op, async () => {
      const win = shellWindow();
      if (win === null || typeof win[op] !== 'function') throw NO_BRIDGE;
      return win[op](args);
    }, fallback);
  }

  // ----- the mode -----

  /** @param {unknown} value @returns {'system' | 'integrated' | null} */
  const storedMode = (value) => (value === 'system' || value === 'integrated' ? value : null);

  async function decideMode() {
    const stored = storedMode(await command('get_setting', null, { key: 'titlebar' }));
    if (stored !== null) return stored;
    return (await command('titlebar_default', false)) === true ? 'integrated' : 'system';
  }

  /** @param {any} value @returns {Appearance} */
  function readAppearance(value) {
    if (value === null || typeof value !== 'object') return WINDOWS_APPEARANCE;
    const text = (/** @type {unknown} */ field, /** @type {string} */ fallback) => (typeof field === 'string' ? field : fallback);
    /** @type {Record<string, string>} */
    const icons = {};
    if (value.icons !== null && typeof value.icons === 'object') {
      for (const [name, address] of Object.entries(value.icons)) {
        if (typeof address === 'string' && address.startsWith('data:image/png;base64,')) icons[name] = address;
      }
    }
    const radius = typeof value.cornerRadius === 'number' && Number.isFinite(value.cornerRadius) ? value.cornerRadius : null;
    return {
      platform: text(value.platform, WINDOWS_APPEARANCE.platform),
      style: text(value.style, WINDOWS_APPEARANCE.style),
      layout: text(value.layout, WINDOWS_APPEARANCE.layout),
      icons,
      cornerRadius: radius,
    };
  }

  /**
   * The buttons on each side of the caption. Windows always has its three at
   * the right; other desktops say which they show and where.
   * @param {Appearance} appearance @returns {{ start: ButtonName[], end: ButtonName[] }}
   */
  function buttonSides(appearance) {
    if (appearance.platform === 'windows') return { start: [], end: ['minimize', 'maximize', 'close'] };
    const known = /** @param {string} part */ (part) => part.split(',').map((name) => name.trim())
      .filter((name) => name === 'minimize' || name === 'maximize' || name === 'close')
      .filter((name, index, all) => all.indexOf(name) === index);
    const colon = appearance.layout.indexOf(':');
    const left = colon < 0 ? appearance.layout : appearance.layout.slice(0, colon);
    const right = colon < 0 ? '' : appearance.layout.slice(colon + 1);
    const end = /** @type {ButtonName[]} */ (known(right));
    const start = /** @type {ButtonName[]} */ (known(left).filter((name) => !end.includes(/** @type {ButtonName} */ (name))));
    return { start, end };
  }

  // ----- faces -----

  /** Whether one of the Windows icon fonts draws the caption glyphs. */
  function iconFontAvailable() {
    const canvas = doc.createElement('canvas');
    const context = canvas.getContext('2d');
    if (context === null) return false;
    const sample = Object.values(GLYPHS).join('');
    const width = (/** @type {string} */ font) => {
      context.font = `32px ${font}`;
      return context.measureText(sample).width;
    };
    return ICON_FONTS.some((family) => ['monospace', 'serif'].some((generic) => width(`"${family}", ${generic}`) !== width(generic)));
  }

  /** @param {'minimize' | 'maximize' | 'restore' | 'close'} face @returns {Element} */
  function faceOf(face) {
    const icon = state.appearance.platform === 'windows' ? undefined : state.appearance.icons[face];
    if (icon !== undefined) {
      const image = doc.createElement('span');
      image.className = 'qx-caption-icon';
      image.setAttribute('aria-hidden', 'true');
      image.style.setProperty('--qx-caption-icon', `url("${icon}")`);
      return image;
    }
    if (state.appearance.platform === 'windows' && state.glyphs) {
      const glyph = doc.createElement('span');
      glyph.className = 'qx-caption-glyph';
      glyph.setAttribute('aria-hidden', 'true');
      glyph.textContent = GLYPHS[face];
      return glyph;
    }
    const holder = doc.createElement('span');
    holder.innerHTML = `<svg class="qx-caption-svg" viewBox="0 0 10 10" width="10" height="10" aria-hidden="true" focusable="false" fill="none" stroke="currentColor" stroke-width="1">${SVG_FACES[face]}</svg>`;
    return /** @type {Element} */ (holder.firstElementChild);
  }

  /** @param {HTMLElement} button @param {'minimize' | 'maximize' | 'restore' | 'close'} face @param {string} label */
  function paint(button, face, label) {
    button.setAttribute('aria-label', label);
    button.dataset.face = face;
    button.replaceChildren(faceOf(face));
  }

  /** @param {ButtonName} name @returns {HTMLButtonElement} */
  function captionButton(name) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = `qx-caption-btn qx-caption-${name === 'minimize' ? 'min' : name === 'maximize' ? 'max' : 'close'}`;
    button.tabIndex = -1;
    const maximized = name === 'maximize' && state.maximized;
    paint(button, maximized ? 'restore' : name, maximized ? RESTORE_LABEL : LABELS[name]);
    return button;
  }

  /** @param {ButtonName[]} names @param {'start' | 'end'} side @returns {HTMLElement} */
  function buttonGroup(names, side) {
    const group = doc.createElement('div');
    group.className = `qx-caption-buttons qx-caption-${side}`;
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', 'Window');
    group.append(...names.map(captionButton));
    return group;
  }

  // ----- the caption row -----

  /** @returns {HTMLElement | null} */
  const hostRow = () => doc.querySelector('[data-qx-caption-host]');

  function standaloneBar() {
    const existing = /** @type {HTMLElement | null} */ (doc.querySelector('.qx-titlebar'));
    if (existing !== null) return existing;
    const bar = doc.createElement('div');
    bar.className = 'qx-titlebar';
    const title = doc.createElement('span');
    title.className = 'qx-titlebar-title';
    title.textContent = doc.title;
    const drag = doc.createElement('div');
    drag.className = 'qx-titlebar-drag';
    bar.append(title, drag);
    doc.body.prepend(bar);
    return bar;
  }

  /** Puts the caption on the page's marked row, or on a bar of its own when the page has none. */
  function mountCaption() {
    const host = hostRow();
    const row = host ?? standaloneBar();
    if (host !== null) doc.querySelector('.qx-titlebar:not([data-qx-caption-host])')?.remove();
    root.setAttribute('data-titlebar-mount', host !== null ? 'host' : 'standalone');
    if (row !== state.row) {
      state.row?.removeEventListener('mouseenter', startPolling);
      state.row?.removeEventListener('mouseleave', stopPolling);
      stopPolling();
      state.row = row;
      row.addEventListener('mouseenter', startPolling);
      row.addEventListener('mouseleave', stopPolling);
    }
    placeButtons(row);
  }

  /** @param {HTMLElement} row */
  function placeButtons(row) {
    if (state.groups.length === 0) {
      const sides = buttonSides(state.appearance);
      if (sides.start.length > 0) state.groups.push(buttonGroup(sides.start, 'start'));
      if (sides.end.length > 0) state.groups.push(buttonGroup(sides.end, 'end'));
    }
    for (const group of state.groups) {
      if (group.parentElement === row) continue;
      if (group.classList.contains('qx-caption-start')) row.prepend(group);
      else row.append(group);
    }
  }

  // The page may draw its header after this script starts, replace it, or
  // take it away (a failed start): the caption follows the row.
  function watchRow() {
    state.watcher = new MutationObserver(() => {
      const row = state.row;
      if (row !== null && row.isConnected && state.groups.every((group) => group.parentElement === row)
        && (row.hasAttribute('data-qx-caption-host') || hostRow() === null)) return;
      mountCaption();
      reportLayout();
    });
    state.watcher.observe(doc.body, { childList: true, subtree: true });
  }

  function removeCaption() {
    state.watcher?.disconnect();
    state.watcher = null;
    stopPolling();
    for (const group of doc.querySelectorAll('.qx-caption-buttons')) group.remove();
    state.groups = [];
  }

  /** @param {EventTarget | null} target @returns {boolean} */
  function isDragSurface(target) {
    if (!(target instanceof Element)) return false;
    const row = state.row;
    const inCaption = (row !== null && row.contains(target)) || target.closest('[data-qx-caption-drag]') !== null;
    return inCaption && target.closest(CONTROLS) === null;
  }

  // ----- wiring -----

  function clearSelection() {
    const selection = page.getSelection();
    if (selection !== null) selection.removeAllRanges();
  }

  /** @param {MouseEvent} event */
  function onCaptionPress(event) {
    if (state.mode !== 'integrated' || !isDragSurface(event.target)) return;
    if (event.button === 0) {
      event.preventDefault();
      if (event.detail === 2) windowOp('toggleMaximize', null);
      else if (event.detail === 1) windowOp('startDragging', null);
    }
  }

  /** @param {MouseEvent} event */
  function onCaptionMenu(event) {
    if (state.mode !== 'integrated' || state.appearance.platform === 'windows' || !isDragSurface(event.target)) return;
    event.preventDefault();
    windowOp('showWindowMenu', null);
  }

  function placeResizeStrips() {
    for (const [name, edge] of EDGES) {
      if (doc.querySelector(`.qx-resize-edge.${name}`) !== null) continue;
      const strip = doc.createElement('div');
      strip.className = `qx-resize-edge ${name}`;
      strip.setAttribute('aria-hidden', 'true');
      strip.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        clearSelection();
        windowOp('startResizeDragging', null, { edge });
      });
      doc.body.append(strip);
    }
  }

  /** @param {MouseEvent} event */
  function onButtonClick(event) {
    const button = event.target instanceof Element ? event.target.closest('.qx-caption-btn') : null;
    if (button === null || state.mode !== 'integrated') return;
    if (button.classList.contains('qx-caption-min')) windowOp('minimize', null);
    else if (button.classList.contains('qx-caption-max')) windowOp('toggleMaximize', null);
    else if (button.classList.contains('qx-caption-close')) windowOp('close', null);
  }

  /** The frame overhang of a maximised Windows window: 8 device pixels in CSS pixels. */
  function overhang() {
    const ratio = typeof page.devicePixelRatio === 'number' && page.devicePixelRatio > 0 ? page.devicePixelRatio : 1;
    return Math.round(OVERHANG_DEVICE_PX * ratio) / ratio;
  }

  async function repaint() {
    const maximized = (await windowOp('isMaximized', false)) === true;
    state.maximized = maximized;
    for (const button of doc.querySelectorAll('.qx-caption-max')) {
      paint(/** @type {HTMLElement} */ (button), maximized ? 'restore' : 'maximize', maximized ? RESTORE_LABEL : LABELS.maximize);
    }
    root.setAttribute('data-window-maximized', String(maximized));
    const inset = maximized && state.appearance.platform === 'windows' ? `${overhang()}px` : '0px';
    root.style.setProperty('--qx-caption-inset', inset);
  }

  function reportLayout() {
    const row = state.row;
    if (row !== null) {
      const height = row.getBoundingClientRect().height;
      if (height > 0) root.style.setProperty('--qx-caption-height', `${height}px`);
    }
    const button = doc.querySelector('.qx-caption-max');
    if (button === null || state.appearance.platform !== 'windows') return;
    if (state.suppressed || state.mode !== 'integrated') {
      command('titlebar_set_max_button', null, { x: 0, y: 0, width: 0, height: 0 });
      return;
    }
    const box = button.getBoundingClientRect();
    command('titlebar_set_max_button', null, { x: box.left, y: box.top, width: box.width, height: box.height });
  }

  function startPolling() {
    if (state.poll !== 0 || state.mode !== 'integrated') return;
    state.poll = setInterval(async () => {
      const hovered = (await command('titlebar_max_hovered', false)) === true;
      if (state.poll === 0) return;
      for (const button of doc.querySelectorAll('.qx-caption-max')) button.classList.toggle('is-hovered', hovered);
    }, POLL_MS);
  }

  function stopPolling() {
    if (state.poll !== 0) clearInterval(state.poll);
    state.poll = 0;
    for (const button of doc.querySelectorAll('.qx-caption-max.is-hovered')) button.classList.remove('is-hovered');
  }

  /** The caption's look follows the desktop's theme and button layout while the window is open. */
  async function refreshAppearance() {
    const next = readAppearance(await command('titlebar_appearance', state.appearance));
    if (JSON.stringify(next) === JSON.stringify(state.appearance)) return;
    applyAppearance(next);
    for (const group of state.groups) group.remove();
    state.groups = [];
    if (state.row !== null) placeButtons(state.row);
    reportLayout();
  }

  /** @param {Appearance} appearance */
  function applyAppearance(appearance) {
    state.appearance = appearance;
    root.setAttribute('data-caption-platform', appearance.platform);
    root.setAttribute('data-caption-style', appearance.style);
    if (appearance.cornerRadius === null) root.style.removeProperty('--qx-caption-radius');
    else root.style.setProperty('--qx-caption-radius', `${appearance.cornerRadius}px`);
  }

  function wire() {
    doc.addEventListener('mousedown', onCaptionPress);
    doc.addEventListener('contextmenu', onCaptionMenu);
    doc.addEventListener('click', onButtonClick);
    placeResizeStrips();
    const win = shellWindow();
    if (win === null || typeof win.listen !== 'function') return;
    state.unlisten.push(
      win.listen('resized', () => {
        repaint();
        reportLayout();
      }),
      win.listen('focus-changed', (/** @type {unknown} */ focused) => {
        root.setAttribute('data-window-active', String(focused === true));
        if (focused !== true) stopPolling();
      }),
      win.listen(APPEARANCE_EVENT, () => {
        refreshAppearance();
      }),
    );
    page.addEventListener('resize', reportLayout);
    page.addEventListener('blur', stopPolling);
  }

  function unwire() {
    doc.removeEventListener('mousedown', onCaptionPress);
    doc.removeEventListener('contextmenu', onCaptionMenu);
    doc.removeEventListener('click', onButtonClick);
    for (const stop of state.unlisten.splice(0)) stop();
    page.removeEventListener('resize', reportLayout);
    page.removeEventListener('blur', stopPolling);
    for (const strip of doc.querySelectorAll('.qx-resize-edge')) strip.remove();
  }

  /** @param {unknown} failure */
  function fallBackToSystem(failure) {
    unwire();
    removeCaption();
    state.mode = 'system';
    root.setAttribute('data-titlebar', 'system');
    console.warn(INSTALL_FAILED, failure);
  }

  async function start() {
    state.mode = await decideMode();
    root.setAttribute('data-titlebar', state.mode);
    if (state.mode !== 'integrated') return;
    applyAppearance(readAppearance(await command('titlebar_appearance', WINDOWS_APPEARANCE)));
    state.glyphs = state.appearance.platform === 'windows' && iconFontAvailable();
    try {
      mountCaption();
      watchRow();
      if (shellWindow() !== null) {
        wire();
        await repaint();
        reportLayout();
      }
      await invoke('titlebar_install');
      state.installed = true;
    } catch (failure) {
      fallBackToSystem(failure);
      return;
    }
    page.addEventListener(FRAME_EVENT, () => page.dispatchEvent(new Event('resize')));
  }

  page.CorvaneTitlebar = Object.freeze({
    mode: () => state.mode,
    /** @param {unknown} text */
    setTitle(text) {
      const title = doc.querySelector('.qx-titlebar .qx-titlebar-title');
      if (title !== null) title.textContent = text == null ? '' : String(text);
    },
    /** @param {unknown} hide */
    suppress(hide) {
      state.suppressed = hide === true;
      root.setAttribute('data-caption-suppressed', String(state.suppressed));
      page.dispatchEvent(new Event(FRAME_EVENT));
    },
    /** @param {unknown} next */
    setMode(next) {
      const mode = storedMode(next);
      if (mode === null) return Promise.reject(`The title bar mode must be "system" or "integrated".`);
      return invoke('set_setting', { key: 'titlebar', value: mode });
    },
    available: async () => (await command('titlebar_default', false)) === true,
  });

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', () => { start(); }, { once: true });
  else start();
})();
