// The rows the service dialogs list: a text with a muted line beneath it, a
// link with its "Copy link" button, and the line shown when a list is empty.

import { textOf } from './model.js';
import { button, field, input, node } from './dialog-kit.js';
import { platformOf } from './dialog-records.js';

/** @typedef {import('./dialog-kit.js').Dialog} Dialog */

const NO_LINK = 'There is no link to copy.';
const NO_CLIPBOARD = 'Select the link and copy it using your keyboard.';

/** @param {any} access @returns {string} */
export const accessLabel = (access) => (access === 'write' ? 'Can edit' : 'View only');

/**
 * Replaces a list's rows, or says that there are none.
 * @param {HTMLElement} list @param {HTMLElement[]} items @param {string} emptyText
 */
export function fillList(list, items, emptyText) {
  list.replaceChildren(...(items.length > 0 ? items : [node('p', emptyText, 'list-hint list-empty')]));
}

/** @param {HTMLElement} list @param {string} emptyText */
export function sayWhenEmpty(list, emptyText) {
  if (list.childElementCount === 0) fillList(list, [], emptyText);
}

/**
 * Writes a link to the clipboard through the bridge, else the page's own.
 * @param {any} store @param {string} address
 */
async function copyLink(store, address) {
  if (address === '') throw new Error(NO_LINK);
  const platform = platformOf(store);
  if (typeof platform.copyText === 'function') {
    await platform.copyText(address);
    return;
  }
  const clipboard = globalThis.navigator?.clipboard;
  if (clipboard == null || typeof clipboard.writeText !== 'function') throw new Error(NO_CLIPBOARD);
  await clipboard.writeText(address);
}

/**
 * A read-only address with its label and a "Copy link" button.
 * @param {Dialog} dialog @param {any} store @param {string} label @param {unknown} address
 * @returns {HTMLElement}
 */
export function linkRow(dialog, store, label, address) {
  const row = node('div', null, 'list-link-row');
  const shown = field(row, label, input('text', address, { readOnly: true }));
  shown.addEventListener('focus', () => shown.select());
  row.append(button('Copy link', () => dialog.run(async () => {
    await copyLink(store, textOf(address));
    dialog.notice('Link copied.');
  }), 'list-small'));
  return row;
}

/**
 * A text of who or what with a muted line beneath it.
 * @param {string} title @param {string} detail @returns {HTMLElement}
 */
export function rowText(title, detail) {
  const wrapper = node('div', null, 'list-row-text');
  wrapper.append(node('strong', title), node('span', detail, 'list-hint'));
  return wrapper;
}
