// The Attachments dialog of one task: its files with the account's storage
// figures; downloads and uploads go through the desktop bridge.

import { button, createDialog, errorText, node, refreshAfter, rows } from './dialog-kit.js';
import { isRecord, platformOf, present } from './dialog-records.js';
import { fillList, rowText } from './dialog-rows.js';
import { editable, textOf } from './model.js';

/**
 * @typedef {{
 *   dialog: import('./dialog-kit.js').Dialog, store: any, platform: any, todo: any, mayEdit: boolean,
 *   usage: HTMLElement, list: HTMLElement,
 * }} AttachmentsContext
 */

const UNSAVED_TASK = 'Save the task before adding attachments.';
const NO_DOWNLOAD = 'Attachment downloads require the desktop app.';
const NO_UPLOAD = 'Adding attachments requires the desktop app.';

/** @param {any} storage @param {string} name @returns {string} */
function storageFigure(storage, name) {
  const record = isRecord(storage) ? storage : {};
  if (present(record[`${name}_label`])) return textOf(record[`${name}_label`]);
  if (present(record[name])) return textOf(record[name]);
  return '0';
}

/**
 * Opens the Attachments dialog of one task.
 * @param {any} store @param {any} todo @returns {Promise<any>} null, or `accountChanged`
 */
export async function showAttachments(store, todo) {
  if (!isRecord(todo) || !present(todo.id)) throw new Error(UNSAVED_TASK);
  const platform = platformOf(store);
  const mayEdit = editable(todo);
  const dialog = createDialog('Attachments', textOf(todo.title) || null, store);
  const usage = node('p', null, 'list-hint list-storage');
  const list = node('div', null, 'list-rows list-attachment-list');
  dialog.body.append(usage, list);
  /** @type {AttachmentsContext} */
  const context = { dialog, store, platform, todo, mayEdit, usage, list };
  const load = () => loadAttachments(context);
  if (mayEdit) dialog.action('Add attachment', () => addAttachment(context), 'list-primary');
  dialog.action('Reload attachments', load);
  void dialog.run(load);
  return dialog.result;
}

/** The task's files and, for those who may add more, the storage left. @param {AttachmentsContext} context */
async function loadAttachments(context) {
  const { store, todo, usage } = context;
  const attachments = rows(await store.request('GET', `todos/${todo.id}/attachments/`));
  fillList(context.list, attachments.map((attachment) => attachmentRow(context, attachment)), 'No attachments yet.');
  if (!context.mayEdit) return;
  try {
    const storage = await store.request('GET', `attachments/storage/?todo=${encodeURIComponent(String(todo.id))}`);
    const [used, quota, free] = ['used', 'quota', 'free'].map((name) => storageFigure(storage, name));
    usage.textContent = `${used} used of ${quota}. ${free} available.`;
  } catch (failure) {
    usage.textContent = `Storage information unavailable: ${errorText(failure)}`;
  }
}

/** @param {AttachmentsContext} context @param {any} attachment @returns {HTMLElement} */
function attachmentRow(context, attachment) {
  const row = node('div', null, 'list-row list-attachment-row');
  const size = present(attachment.size_label)
    ? textOf(attachment.size_label)
    : `${textOf(attachment.size_bytes ?? 0)} bytes`;
  const buttons = node('div', null, 'list-button-row');
  buttons.append(downloadButton(context, attachment));
  if (context.mayEdit) buttons.append(removeButton(context, attachment, row));
  row.append(rowText(textOf(attachment.name), size), buttons);
  return row;
}

/** @param {AttachmentsContext} context @param {any} attachment @returns {HTMLButtonElement} */
function downloadButton({ dialog, platform }, attachment) {
  return button('Download', () => dialog.run(async () => {
    if (typeof platform.downloadAttachment !== 'function' || platform.isDesktop === false) throw new Error(NO_DOWNLOAD);
    const saved = await platform.downloadAttachment(attachment);
    if (present(saved)) dialog.notice('Attachment saved.');
  }), 'list-small');
}

/**
 * @param {AttachmentsContext} context @param {any} attachment @param {HTMLElement} row
 * @returns {HTMLButtonElement}
 */
function removeButton(context, attachment, row) {
  const { dialog, store } = context;
  return button('Remove attachment', () => dialog.run(async () => {
    const yes = await dialog.confirm('Remove attachment?',
      `Remove “${textOf(attachment.name)}” from this task? This cannot be undone.`, 'Remove attachment');
    if (!yes) return;
    await store.request('DELETE', `attachments/${attachment.id}/`);
    row.remove();
    await refreshAfter(store, dialog);
    await loadAttachments(context);
  }), 'list-danger list-small');
}

/** @param {AttachmentsContext} context */
async function addAttachment(context) {
  const { dialog, store, platform } = context;
  if (typeof platform.uploadAttachment !== 'function' || platform.isDesktop === false) throw new Error(NO_UPLOAD);
  const uploaded = await platform.uploadAttachment(context.todo.id);
  if (uploaded == null) return;
  if (isRecord(uploaded) && typeof uploaded.status === 'number' && uploaded.status >= 400) throw uploaded;
  await refreshAfter(store, dialog);
  await loadAttachments(context);
  dialog.notice('Attachment added.');
}
