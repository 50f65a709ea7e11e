// The window's main commands as a menu, as keys and as a list of shortcuts,
// each read from the action table. The menu and the keys only name a
// command; the frame's dispatcher decides what it does and whether it is
// allowed.
import { ACTIONS } from './actions.js';
import { focusReturn } from './focus-return.js';
import { foldByEscape, moveInMenu, openByArrow } from './menu-keys.js';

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

/** The application menu's commands, in order, with the shortcut each shows. @type {readonly Readonly<Command>[]} */
export const commands = Object.freeze(ACTIONS.filter((action) => action.menu)
  .map((action) => Object.freeze({ id: action.id, label: action.label ?? action.id, shortcut: action.hint ?? null })));

// The shortcuts list, in its order.
const SHORTCUT_ROWS = Object.freeze(ACTIONS.flatMap((action) => (action.shortcut ? [action.shortcut] : []))
  .sort((a, b) => a.place - b.place));

// The actions keys run, with their keys.
const KEYED = ACTIONS.flatMap((action) => (action.keys ?? []).map((binding) => ({ id: action.id, binding })));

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
 * Whether the key press is the binding's.
 * @param {import('./actions.js').Binding} binding @param {KeyboardEvent} event @param {boolean} typing
 */
function isPressOf(binding, event, typing) {
  if (typing && !binding.typing) return false;
  if (binding.char !== undefined) return event.key === binding.char;
  const control = event.ctrlKey || event.metaKey;
  if (shortcutCharacter(event) !== binding.key || control !== Boolean(binding.control)) return false;
  if (binding.shift !== undefined && event.shiftKey !== binding.shift) return false;
  // A key with Ctrl takes Alt too; a single key only where it says so.
  return binding.control === true || binding.alt === 'any' || !event.altKey;
}

/**
 * What a key press asks for: a view for Alt with 1 to 5, else the action
 * whose key it is; at most one outcome.
 * @param {KeyboardEvent} event
 * @param {boolean} typing
 * @returns {{ command: string } | { view: string } | null}
 */
export function keyOutcome(event, typing) {
  const digit = event.altKey && !event.ctrlKey && !event.metaKey ? viewDigit(event) : null;
  if (digit) return { view: DIGIT_VIEWS[Number(digit) - 1] };
  const found = KEYED.find(({ binding }) => isPressOf(binding, event, typing));
  return found === undefined ? null : { command: found.id };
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
 * The application menu's elements: the entries are built once and join the
 * list only while the menu is open.
 * @typedef {{ menu: HTMLDetailsElement, summary: HTMLElement, list: HTMLUListElement, buttons: HTMLButtonElement[] }} MenuParts
 */

/**
 * One entry of the menu, its shortcut shown beside its label.
 * @param {Document} doc @param {Readonly<Command>} command @returns {HTMLButtonElement}
 */
function menuEntry(doc, command) {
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
  return button;
}

/**
 * The menu, closed, each entry closing it before it runs its command.
 * @param {Document} doc @param {RunCommand} run @returns {MenuParts}
 */
function buildMenu(doc, run) {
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
  const buttons = commands.map((command) => {
    const button = menuEntry(doc, command);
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
  return { menu, summary, list, buttons };
}

/**
 * Disables the entries whose commands are not allowed now, and hides the
 * single-key shortcuts while those are off.
 * @param {HTMLButtonElement[]} buttons @param {(id: string) => boolean} enabled @param {() => boolean} singleKeys
 */
function decideEnabling(buttons, enabled, singleKeys) {
  const shown = singleKeys();
  for (const button of buttons) {
    button.disabled = !enabled(button.dataset.command || '');
    const keys = button.querySelector('kbd');
    if (keys === null) continue;
    keys.hidden = !shown && isSingleKeyShortcut(keys.textContent ?? '');
    if (keys.hidden) button.removeAttribute('aria-keyshortcuts');
    else button.setAttribute('aria-keyshortcuts', keysOf(keys.textContent ?? ''));
  }
}

/**
 * A key in the menu: an arrow on the closed menu's summary opens it, Escape
 * folds the open menu back onto its summary, the others move through it.
 * @param {KeyboardEvent} event @param {MenuParts} parts @param {() => void} fill
 */
function onMenuKey(event, { menu, summary, list }, fill) {
  if (event.target === summary && !menu.open) {
    openByArrow(event, menu, fill);
    return;
  }
  if (!menu.open || foldByEscape(event, menu)) return;
  moveInMenu(event, list);
}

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
  const parts = buildMenu(doc, run);
  const { menu, summary, list } = parts;

  // The entries join the menu as it opens and leave as it closes, so that
  // assistive technology meets a menu afresh each time. Enabling is decided
  // once as the menu opens and stays as it was while open. A press on the
  // summary does both before the menu shows; the toggle event, which comes
  // a moment later, covers any other way of opening it.
  let filled = false;
  const fill = () => {
    if (filled) return;
    filled = true;
    if (!list.isConnected) menu.append(list);
    decideEnabling(parts.buttons, enabled, singleKeys);
  };
  summary.addEventListener('click', () => {
    if (menu.open) return;
    filled = false;
    fill();
  });
  menu.addEventListener('toggle', () => {
    summary.setAttribute('aria-expanded', String(menu.open));
    if (menu.open) {
      fill();
      return;
    }
    filled = false;
    list.remove();
  });
  menu.addEventListener('keydown', (event) => onMenuKey(event, parts, fill));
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
  for (const row of SHORTCUT_ROWS) {
    const keys = singleKeys ? row.keys : row.withoutSingleKeys;
    if (keys === null) continue;
    const term = doc.createElement('dt');
    term.textContent = row.label;
    const detail = doc.createElement('dd');
    detail.textContent = keys;
    entries.append(term, detail);
  }
  return openPanel(doc, 'shortcut-dialog', 'Keyboard shortcuts', [heading, entries]);
}
