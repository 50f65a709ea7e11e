// The task editor's Reminders section: one row per reminder time, each
// remembering the instant it opened with, and the instants they hold.

import { button, field, input, node, section } from './dialog-kit.js';
import { localDateTime, reminderInstant } from './editor-input.js';
import { textOf } from './model.js';

/**
 * @typedef {import('./dialog-kit.js').Dialog} Dialog
 * @typedef {{
 *   dialog: Dialog, rows: HTMLElement,
 *   originals: Map<HTMLInputElement, { local: string, instant: string } | null>,
 * }} ReminderRows
 */

const MAX_REMINDERS = 20;
const BAD_REMINDER = 'Choose a date and time for each reminder.';

/**
 * Adds the section with a row for each of the task's reminders.
 * @param {HTMLElement} parent @param {Dialog} dialog @param {unknown} saved the task's reminders
 * @returns {ReminderRows}
 */
export function reminderSection(parent, dialog, saved) {
  const reminders = section(parent, 'Reminders', 'Reminder times use this computer’s time zone and are saved as instants.');
  /** @type {ReminderRows} */
  const list = { dialog, rows: node('div', null, 'list-reminder-rows'), originals: new Map() };
  for (const reminder of Array.isArray(saved) ? saved : []) addReminderRow(list, reminder?.remind_at);
  reminders.append(list.rows, button('Add reminder', () => {
    if (list.rows.children.length >= MAX_REMINDERS) {
      dialog.notice('A task can have at most 20 reminders.', true);
      return;
    }
    addReminderRow(list).focus();
    dialog.dirty = true;
  }, 'list-small'));
  return list;
}

/** @param {ReminderRows} list @param {unknown} [instant] @returns {HTMLInputElement} */
function addReminderRow({ dialog, rows, originals }, instant) {
  const row = node('div', null, 'list-reminder-row');
  const local = localDateTime(instant);
  const time = field(row, 'Reminder time', input('datetime-local', local, { required: true }));
  originals.set(time, local === '' ? null : { local, instant: textOf(instant) });
  row.append(button('Remove reminder', () => {
    originals.delete(time);
    row.remove();
    dialog.dirty = true;
  }, 'list-small'));
  rows.append(row);
  return time;
}

/**
 * The distinct instants of the rows, in order; throws when a row holds no valid time.
 * @param {ReminderRows} list @returns {string[]}
 */
export function reminderInstants({ rows, originals }) {
  /** @type {Set<string>} */
  const instants = new Set();
  for (const time of rows.querySelectorAll('input')) {
    const instant = reminderInstant(time.value, originals.get(time) ?? null);
    if (instant === null) throw new Error(BAD_REMINDER);
    instants.add(instant);
  }
  return [...instants].sort();
}
