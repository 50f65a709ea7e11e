// Moving through an open menu by keys, as desktop menus do: the arrows go to
// the next or the previous entry, round the ends; Home and End to the first
// and the last. Entries folded away or disabled are passed over.

import { folded } from './focus-return.js';

const ENTRY = '[role="menuitem"]';

/**
 * The entries of the menu a person can reach now, in order.
 * @param {Element} menu @returns {HTMLElement[]}
 */
export function menuEntries(menu) {
  return /** @type {HTMLElement[]} */ ([...menu.querySelectorAll(ENTRY)])
    .filter((entry) => !(/** @type {any} */ (entry).disabled) && !folded(entry));
}

/**
 * Moves the focus among the menu's entries for an arrow key, Home or End.
 * @param {KeyboardEvent} event @param {Element} menu @returns {boolean} whether the key was taken
 */
export function moveInMenu(event, menu) {
  const entries = menuEntries(menu);
  if (!entries.length) return false;
  const at = entries.indexOf(/** @type {HTMLElement} */ (event.target));
  const last = entries.length - 1;
  /** @type {Record<string, number>} */
  const targets = {
    ArrowDown: at < 0 || at === last ? 0 : at + 1,
    ArrowUp: at <= 0 ? last : at - 1,
    Home: 0,
    End: last,
  };
  if (!Object.hasOwn(targets, event.key)) return false;
  event.preventDefault();
  entries[targets[event.key]].focus();
  return true;
}

/**
 * Opens a menu from its button by an arrow key, onto its first entry (Down)
 * or its last (Up).
 * @param {KeyboardEvent} event @param {HTMLDetailsElement} details @param {() => void} [build] fills the menu as it opens
 * @returns {boolean} whether the key was taken
 */
export function openByArrow(event, details, build) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return false;
  event.preventDefault();
  details.open = true;
  build?.();
  const entries = menuEntries(details);
  (event.key === 'ArrowDown' ? entries[0] : entries.at(-1))?.focus();
  return true;
}

/**
 * Folds a fold-out. A focus inside it goes to its button first: it must
 * never stay on what folding hides (a field keeps its caret blinking there,
 * drawing frames that nobody sees, and the keys would go nowhere).
 * @param {HTMLDetailsElement} details
 */
export function foldAway(details) {
  if (details.contains(details.ownerDocument.activeElement)) {
    /** @type {HTMLElement | null} */ (details.querySelector(':scope > summary'))?.focus({ preventScroll: true });
  }
  details.open = false;
}

/**
 * Folds an open menu on Escape and gives the focus back to its button: the
 * one place a menu handles Escape (dialogs handle theirs in the dialog kit).
 * @param {KeyboardEvent} event @param {HTMLDetailsElement} details
 * @returns {boolean} whether the key was taken
 */
export function foldByEscape(event, details) {
  if (event.key !== 'Escape' || !details.open) return false;
  event.preventDefault();
  details.open = false;
  /** @type {HTMLElement | null} */ (details.querySelector('summary'))?.focus();
  return true;
}
