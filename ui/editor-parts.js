// Pieces both editors are built from: fields side by side, selects that fall
// back to a known choice, and following the dialogs an editor opens.

import { field, node } from './dialog-kit.js';

/** @typedef {import('./dialog-kit.js').Dialog} Dialog */

/**
 * Falls back to a known choice when the select's value matched none.
 * @param {HTMLSelectElement} control @param {string} fallback
 */
export function settleChoice(control, fallback) {
  if (control.selectedIndex < 0) control.value = fallback;
}

/** @param {HTMLElement} parent @param {...HTMLElement} children */
export function pair(parent, ...children) {
  const row = node('div', null, 'list-field-pair');
  row.append(...children);
  parent.append(row);
  return row;
}

/**
 * A labelled field built into a free-standing holder, for placing into a pair.
 * @template {import('./dialog-kit.js').Control} C
 * @param {string} label @param {C} control @param {string} [hint]
 * @returns {{ holder: HTMLElement, control: C }}
 */
export function loose(label, control, hint) {
  const holder = node('div');
  field(holder, label, control, hint);
  return { holder: /** @type {HTMLElement} */ (holder.firstElementChild), control };
}

/**
 * The sharing and attachments dialogs lock the editor that opened them; an
 * account change seen there closes the editor too.
 * @param {Dialog} dialog @param {Promise<any>} opened
 */
export async function followAccount(dialog, opened) {
  const outcome = await opened;
  if (outcome != null && outcome.accountChanged === true) dialog.close({ accountChanged: true });
}
