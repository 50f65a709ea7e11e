// What "Undo" puts back after a change to one task, and how it tells that
// the service no longer holds what the change wrote: an undo must never
// overwrite an edit made since, here or elsewhere.
import { TODO_FIELDS, sameValue } from './store.js';

/** How long an undo stays on offer, in milliseconds. */
export const UNDO_WINDOW = 8000;

export const CHANGED_SINCE = 'This task was changed since, so the change was not undone.';
export const GONE_SINCE = 'This task is no longer there, so the change was not undone.';

/**
 * An undo on offer. `restore` holds the fields to write back; null when the
 * change created the task, which an undo deletes.
 * @typedef {{
 *   text: string, todoId: any, title: string,
 *   restore: Record<string, any> | null, written: Record<string, any>,
 * }} UndoOffer
 */

/**
 * The fields of a task record that a save may send, as the record has them.
 * @param {any} record @returns {Record<string, any>}
 */
function savedFields(record) {
  /** @type {Record<string, any>} */
  const fields = {};
  if (record == null || typeof record !== 'object') return fields;
  for (const name of TODO_FIELDS) if (Object.hasOwn(record, name)) fields[name] = record[name];
  return fields;
}

/**
 * The offer after a change of some fields of a task.
 * @param {string} text @param {any} before the task as it was
 * @param {Record<string, any>} fields what the change sent @param {any} answer what the service answered
 * @returns {UndoOffer}
 */
export function changeOffer(text, before, fields, answer) {
  /** @type {Record<string, any>} */
  const restore = {};
  for (const name of Object.keys(fields)) restore[name] = before[name] ?? null;
  return { text, todoId: answer?.id ?? before.id, title: String(answer?.title ?? before.title ?? ''), restore, written: savedFields(answer) };
}

/**
 * The offer after a task was created.
 * @param {any} answer the created task @returns {UndoOffer}
 */
export function additionOffer(answer) {
  return { text: 'Task added', todoId: answer.id, title: String(answer.title ?? ''), restore: null, written: savedFields(answer) };
}

/**
 * Whether the service's record still is what the change left: every field a
 * save may send, a field missing on either side counted as empty.
 * @param {UndoOffer} offer @param {any} current @returns {boolean}
 */
export function unchangedSince(offer, current) {
  if (current == null || typeof current !== 'object') return false;
  return TODO_FIELDS.every((name) => sameValue(offer.written[name] ?? null, current[name] ?? null));
}
