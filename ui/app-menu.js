// The window's main commands as a menu, as keys and as a list of shortcuts.
// The menu and the keys only name a command; the frame's dispatcher decides
// what it does and whether it is allowed.
import { focusReturn } from './focus-return.js';
import { moveInMenu, openByArrow } from './menu-keys.js';

/**
 * @typedef {{ id: string, label: string, shortcut: string | null }} Command
 * @typedef {(id: string) => unknown} RunCommand
 * @typedef {{
 *   run: RunCommand,
 *   setView: (view: string) => void,
 *   fail: (error: unknown) => void,
 *   singleKeys?: () => boolean,
 * }} KeyboardHandlers
 */

// The setting that turns off the shortcuts pressed without Ctrl, meta or Alt,
// for people whose speech input or stray typing would set them off.
export const SINGLE_KEYS_KEY = 'ui.list.singleKeys';

/** @type {readonly Readonly<Command>[]} */
export const commands = Object.freeze([
  { id: 'new-todo', label: 'New task', shortcut: 'N' },
  { id: 'new-category', label: 'New group', shortcut: 'Shift+N' },
  { id: 'search', label: 'Search tasks', shortcut: 'Ctrl+K' },
  { id: 'refresh', label: 'Refresh', shortcut: 'Ctrl+R' },
  { id: 'export', label: 'Export tasks…', shortcut: 'Ctrl+E' },
  { id: 'invitations', label: 'Invitations', shortcut: null },
  { id: 'settings', label: 'Settings', shortcut: 'Ctrl+,' },
  { id: 'shortcuts', label: 'Keyboard shortcuts', shortcut: '?' },
  { id: 'about', label: 'About Vantrel', shortcut: null },
  { id: 'sign-out', label: 'Sign out', shortcut: null },
].map((command) => Object.freeze(command)));

// What each shortcut does, its keys, and its keys while single-key shortcuts
// are off (null when none of them is left).
const SHORTCUT_ENTRIES = Object.freeze([
  ['New task', 'N', null],
  ['New group', 'Shift+N', null],
  ['Search', 'Ctrl+K or /', 'Ctrl+K'],
  ['Refresh', 'Ctrl+R', 'Ctrl+R'],
  ['Settings', 'Ctrl+,', 'Ctrl+,'],
  ['Switch views', 'Alt+1 to Alt+5', 'Alt+1 to Alt+5'],
  ['Today', 'T', 'Alt+T'],
  ['Undo', 'Ctrl+Z', 'Ctrl+Z'],
  ['Export tasks', 'Ctrl+E', 'Ctrl+E'],
]);

// Alt with 1 to 5 chooses these views, in this order.
const DIGIT_VIEWS = Object.freeze(['list', 'week', 'day', 'timeline', 'focus']);
const TYPING_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

/**
 * Whether a key aimed at this target is text being typed rather than a shortcut.
 * @param {EventTarget | null} target
 * @returns {boolean}
 */
export function isTyping(target) {
  if (!target || typeof target !== 'object' || !('tagName' in target)) return false;
  const element = /** @type {HTMLElement} */ (target);
  return TYPING_TAGS.has(String(element.tagName).toUpperCase()) || element.contentEditable === 'true';
}

/**
 * The digit 1 to 5 of a key, by the character it produces or, when a modifier
 * changed that character, by the key's place on the keyboard.
 * @param {KeyboardEvent} event
 * @returns {string | null}
 */
function viewDigit(event) {
  if (/^[1-5]$/.test(event.key)) return event.key;
  const place = /^(?:Digit|Numpad)([1-5])$/.exec(event.code || '');
  return place ? place[1] : null;
}

/**
 * The character a shortcut names, lower case: the one the key produces when
 * that is ASCII, so the letters printed on a Dvorak or AZERTY key count.
 * Keys of other scripts count by their place, as on a US keyboard, for the
 * letters and the comma only: "/" and "?" are elsewhere on those layouts.
 * @param {KeyboardEvent} event
 * @returns {string} '' for a key that names no character
 */
function shortcutCharacter(event) {
  if (/^[\x20-\x7e]$/.test(event.key)) return event.key.toLowerCase();
  if (event.code === 'Comma') return ',';
  const place = /^Key([A-Z])$/.exec(event.code || '');
  return place ? place[1].toLowerCase() : '';
}

/**
 * Whether the key was pressed without Ctrl, meta or Alt, so that it can be
 * set off by typing; Shift is part of typing "?" and "N".
 * @param {KeyboardEvent} event
 * @returns {boolean}
 */
function isSingleKey(event) {
  return !event.ctrlKey && !event.metaKey && !event.altKey;
}

/**
 * What a key press asks for. Rows are tried in order and a later match
 * replaces an earlier one, so at most one outcome results.
 * @param {KeyboardEvent} event
 * @param {boolean} typing
 * @returns {{ command: string } | { view: string } | null}
 */
export function keyOutcome(event, typing) {
  const control = event.ctrlKey || event.metaKey;
  const character = shortcutCharacter(event);
  /** @type {{ command: string } | { view: string } | null} */
  let outcome = null;
  if (control && character === 'k') outcome = { command: 'search' };
  if (control && character === ',') outcome = { command: 'settings' };
  if (control && character === 'r') outcome = { command: 'refresh' };
  if (control && character === 'e') outcome = { command: 'export' };
  // In a field, the field's own undo.
  if (control && character === 'z' && !event.shiftKey && !typing) outcome = { command: 'undo' };
  if (character === 'n' && !control && !event.altKey && !typing) {
    outcome = { command: event.shiftKey ? 'new-category' : 'new-todo' };
  }
  if (event.key === '/' && !typing) outcome = { command: 'search' };
  if (event.key === '?' && !typing) outcome = { command: 'shortcuts' };
  const today = character === 't' || (event.altKey && event.code === 'KeyT');
  if (today && !control && !typing) outcome = { command: 'today' };
  const digit = event.altKey && !control ? viewDigit(event) : null;
  if (digit) outcome = { view: DIGIT_VIEWS[Number(digit) - 1] };
  return outcome;
}

/**
 * Connects the keyboard map to the document. Keys are ignored while any
 * dialog is open: dialogs keep their keys to themselves. Single keys are
 * shortcuts unless `singleKeys` says otherwise; then they reach the page as
 * any other key does.
 * @param {Document} doc
 * @param {KeyboardHandlers} handlers
 * @returns {() => void} disconnects the map
 */
export function connectKeyboard(doc, { run, setView, fail, singleKeys = () => true }) {
  /** @param {KeyboardEvent} event */
  const onKeyDown = (event) => {
    if (doc.querySelector('dialog[open]')) return;
    const outcome = keyOutcome(event, isTyping(event.target));
    if (!outcome || (isSingleKey(event) && !singleKeys())) return;
    // Ctrl+R must refresh the tasks, not reload the document.
    event.preventDefault();
    if ('view' in outcome) {
      setView(outcome.view);
      return;
    }
    let result;
    try {
      result = run(outcome.command);
    } catch (error) {
      fail(error);
      return;
    }
    Promise.resolve(result).catch(fail);
  };
  doc.addEventListener('keydown', onKeyDown);
  return () => doc.removeEventListener('keydown', onKeyDown);
}

/** A shortcut pressed without Ctrl, meta or Alt. @param {string} shortcut */
const isSingleKeyShortcut = (shortcut) => !/^(?:Ctrl|Alt)\+/.test(shortcut);

/** A shortcut as assistive technology names its keys ("Ctrl+K" is "Control+K"). @param {string} shortcut */
const keysOf = (shortcut) => shortcut.replace(/^Ctrl\+/, 'Control+');

/**
 * Builds the application menu into the host.
 * @param {Document} doc
 * @param {Element} host
 * @param {RunCommand} run
 * @param {(id: string) => boolean} [enabled] every command when not given
 * @param {() => boolean} [singleKeys] whether single-key shortcuts work, so the menu shows them
 * @returns {() => void} removes the menu and stops listening to the document
 */
export function mountMenu(doc, host, run, enabled = () => true, singleKeys = () => true) {
  const menu = doc.createElement('details');
  menu.className = 'app-menu';
  const summary = doc.createElement('summary');
  summary.textContent = 'Menu';
  for (const [name, value] of [['role', 'button'], ['aria-expanded', 'false'], ['aria-label', 'Vantrel menu']]) {
    summary.setAttribute(name, value);
  }
  const list = doc.createElement('ul');
  list.className = 'menu-items';
  list.setAttribute('role', 'menu');
  list.setAttribute('aria-label', 'Vantrel menu');

  /** @type {HTMLButtonElement[]} */
  const buttons = commands.map((command) => {
    const button = doc.createElement('button');
    button.type = 'button';
    button.dataset.command = command.id;
    button.setAttribute('role', 'menuitem');
    button.append(command.label);
    if (command.shortcut) {
      const keys = doc.createElement('kbd');
      keys.textContent = command.shortcut;
      keys.setAttribute('aria-hidden', 'true');
      button.append(keys);
    }
    button.addEventListener('click', () => {
      menu.open = false;
      run(command.id);
    });
    const item = doc.createElement('li');
    item.setAttribute('role', 'none');
    item.append(button);
    list.append(item);
    return button;
  });
  menu.append(summary);

  // The entries join the menu as it opens and leave as it closes, so that
  // assistive technology meets a menu afresh each time. Enabling is decided
  // as the menu opens and stays as it was while open. A press on the summary
  // does both before the menu shows; the toggle event covers any other way
  // of opening it.
  const fill = () => {
    if (!list.isConnected) menu.append(list);
    decideEnabling();
  };
  const decideEnabling = () => {
    const shown = singleKeys();
    for (const button of buttons) {
      button.disabled = !enabled(button.dataset.command || '');
      const keys = button.querySelector('kbd');
      if (keys === null) continue;
      keys.hidden = !shown && isSingleKeyShortcut(keys.textContent ?? '');
      if (keys.hidden) button.removeAttribute('aria-keyshortcuts');
      else button.setAttribute('aria-keyshortcuts', keysOf(keys.textContent ?? ''));
    }
  };
  summary.addEventListener('click', () => {
    if (!menu.open) fill();
  });
  menu.addEventListener('toggle', () => {
    summary.setAttribute('aria-expanded', String(menu.open));
    if (menu.open) fill();
    else list.remove();
  });
  menu.addEventListener('keydown', (event) => {
    if (event.target === summary && !menu.open) {
      openByArrow(event, menu, fill);
      return;
    }
    if (!menu.open) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      menu.open = false;
      summary.focus();
      return;
    }
    moveInMenu(event, list);
  });
  /** @param {Event} event */
  const onPointerDown = (event) => {
    if (menu.open && !menu.contains(/** @type {Node | null} */ (event.target))) menu.open = false;
  };
  doc.addEventListener('pointerdown', onPointerDown, true);

  host.append(menu);
  return () => {
    doc.removeEventListener('pointerdown', onPointerDown, true);
    menu.remove();
  };
}

/**
 * Shows a small modal panel over the window: a "×" close button, then the
 * given content. The panel leaves the document when it closes.
 * @param {Document} doc @param {string} className @param {string} label @param {Node[]} content
 * @returns {HTMLDialogElement}
 */
export function openPanel(doc, className, label, content) {
  const restoreFocus = focusReturn(doc);
  const dialog = doc.createElement('dialog');
  dialog.className = className;
  dialog.setAttribute('aria-label', label);

  const close = doc.createElement('button');
  close.type = 'button';
  close.className = 'shortcut-close';
  close.textContent = '×';
  close.setAttribute('aria-label', 'Close');
  close.addEventListener('click', () => dialog.close());

  dialog.append(close, ...content);
  dialog.addEventListener('close', () => {
    dialog.remove();
    restoreFocus();
  });
  doc.body.append(dialog);
  dialog.showModal();
  return dialog;
}

/**
 * Opens the keyboard-shortcuts dialog, listing the keys that work; it leaves
 * the document when it closes.
 * @param {Document} doc
 * @param {{ singleKeys?: boolean }} [options] single-key shortcuts on when not given
 * @returns {HTMLDialogElement}
 */
export function openShortcuts(doc, { singleKeys = true } = {}) {
  const heading = doc.createElement('h2');
  heading.textContent = 'Keyboard shortcuts';

  const entries = doc.createElement('dl');
  entries.className = 'shortcut-list';
  for (const [label, allKeys, modifiedKeys] of SHORTCUT_ENTRIES) {
    const keys = singleKeys ? allKeys : modifiedKeys;
    if (keys === null) continue;
    const term = doc.createElement('dt');
    term.textContent = label;
    const detail = doc.createElement('dd');
    detail.textContent = keys;
    entries.append(term, detail);
  }
  return openPanel(doc, 'shortcut-dialog', 'Keyboard shortcuts', [heading, entries]);
}
