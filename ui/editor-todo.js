// The task editor: "New task", "Edit task" or, for a task shared view-only,
// "Task details". It checks the input, turns it into the fields of a save
// and closes with the saved record.

import { editable, owned, sameId, textOf } from './model.js';
import { sameValue } from './store-records.js';
import { button, checkbox, createDialog, field, idOf, input, node, select, uniqueId } from './dialog-kit.js';
import { showAttachments, showSharing } from './dialogs.js';
import { categoryOptions } from './editor-groups.js';
import { parseEstimate } from './editor-input.js';
import { followAccount, loose, pair, settleChoice } from './editor-parts.js';
import { reminderInstants, reminderSection } from './editor-reminders.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./model.js').Category} Category
 * @typedef {import('./dialog-kit.js').Dialog} Dialog
 * @typedef {{
 *   title: HTMLInputElement, notes: HTMLTextAreaElement, group: HTMLSelectElement, priority: HTMLSelectElement,
 *   estimate: HTMLInputElement, dueDate: HTMLInputElement, dueTime: HTMLInputElement,
 *   completed: HTMLInputElement, autoComplete: HTMLInputElement,
 *   reminders: import('./editor-reminders.js').ReminderRows,
 * }} TodoFields
 */

const MAX_SUGGESTIONS = 250;

/** @param {unknown} minutes @returns {string} */
const estimateText = (minutes) => (minutes != null ? `${minutes}m` : '');

/**
 * The task editor: "New task", "Edit task" or, for a task shared view-only,
 * "Task details".
 * @param {any} store @param {Todo | null} [todo]
 * @returns {Promise<any>}
 */
export function showTodoEditor(store, todo = null) {
  const source = /** @type {Todo} */ (todo ?? {});
  const existing = source.id != null && source.id !== '';
  const mayEdit = !existing || editable(source);
  const state = store.state;
  const todos = /** @type {Todo[]} */ (Array.isArray(state.todos) ? state.todos : []);
  const heading = !existing ? 'New task' : mayEdit ? 'Edit task' : 'Task details';
  const dialog = createDialog(heading, mayEdit ? null : 'This task was shared with you as view-only.', store);
  dialog.element.classList.add('list-sheet', 'list-todo-editor');

  const form = node('fieldset', null, 'list-editor-fields');
  form.disabled = !mayEdit;
  dialog.body.append(form);
  const fields = todoFields(form, { dialog, state, todos, source, existing });
  if (!existing) addReuseButton(dialog, todos, fields);

  if (existing) {
    dialog.action('Attachments', () => followAccount(dialog, showAttachments(store, source)));
    if (owned(source)) dialog.action('Sharing', () => followAccount(dialog, showSharing(store, { todo: source })));
  }
  if (mayEdit && !existing) {
    dialog.submit('Create task', async () => {
      const saving = readFields(fields);
      dialog.close((await store.saveTodo(saving)) ?? saving);
    });
  }
  if (mayEdit && existing) submitChanges(store, dialog, source, fields);
  if (existing && mayEdit) {
    dialog.action('Delete task', async () => {
      const sure = await dialog.confirm('Delete task?', `Delete “${textOf(source.title)}” and its attachments? This cannot be undone.`, 'Delete');
      if (!sure) return;
      await store.deleteTodo(source.id);
      dialog.close({ deleted: true, id: source.id });
    }, 'list-danger');
  }

  if (mayEdit) fields.title.focus();
  return dialog.result;
}

/**
 * "Save task" sends only the fields the person changed, so that what another
 * device changed meanwhile in the others stays; and it names the version of
 * the task the editor opened on, so that a change to it since is refused
 * rather than overwritten. After a refusal the version is read again, and
 * saving once more sends the person's input over it.
 * @param {any} store @param {Dialog} dialog @param {Todo} source @param {TodoFields} fields
 */
function submitChanges(store, dialog, source, fields) {
  const opened = openedValues(fields);
  /** @type {string | null} */
  let version = null;
  const readVersion = () => {
    if (typeof store.readTodoVersion !== 'function') return;
    store.readTodoVersion(source.id).then(
      (/** @type {{ etag: string | null }} */ read) => { version = read.etag; },
      () => { version = null; },
    );
  };
  readVersion();
  dialog.submit('Save task', async () => {
    const changes = changedFields(readFields(fields), opened);
    if (Object.keys(changes).length === 0) {
      dialog.close(source);
      return;
    }
    try {
      const saved = await store.saveTodo(changes, source.id, { ifMatch: version });
      dialog.close(saved ?? { ...source, ...changes });
    } catch (/** @type {any} */ failure) {
      if (failure !== null && typeof failure === 'object' && failure.status === 412) readVersion();
      throw failure;
    }
  });
}

/**
 * What the fields hold as the editor opens, or null when the task holds a
 * value the form cannot give back as it stands (an estimate out of range),
 * in which case every field counts as changed.
 * @param {TodoFields} fields @returns {Record<string, any> | null}
 */
function openedValues(fields) {
  try {
    return fieldValues(fields);
  } catch {
    return null;
  }
}

/**
 * The fields whose value differs from the one the editor opened with.
 * @param {Record<string, any>} saving @param {Record<string, any> | null} opened @returns {Record<string, any>}
 */
function changedFields(saving, opened) {
  if (opened === null) return saving;
  return Object.fromEntries(Object.entries(saving).filter(([name, value]) => !sameValue(value, opened[name])));
}

/**
 * The editor's fields, filled from the task; a new task starts in the group
 * the list is filtered to.
 * @param {HTMLElement} form
 * @param {{ dialog: Dialog, state: any, todos: Todo[], source: Todo, existing: boolean }} editor
 * @returns {TodoFields}
 */
function todoFields(form, { dialog, state, todos, source, existing }) {
  const categories = /** @type {Category[]} */ (Array.isArray(state.categories) ? state.categories : []);
  const title = field(form, 'Title', input('text', source.title, { required: true, maxLength: 255 }));
  suggestTitles(title, todos, existing ? source.id : null);

  const notes = field(form, 'Notes', node('textarea'));
  notes.rows = 2;
  notes.value = textOf(source.notes);

  const startGroup = existing ? source.category : source.category ?? state.filter?.categoryId ?? null;
  const group = loose('Group', select(categoryOptions(categories, editable, source.category ?? null), startGroup));
  settleChoice(group.control, '');
  const priority = loose('Priority', select([[1, 'Low'], [2, 'Medium'], [3, 'High']], source.priority ?? 2));
  settleChoice(priority.control, '2');
  pair(form, group.holder, priority.holder);

  const estimate = field(form, 'Estimate', input('text', estimateText(source.estimated_minutes), {
    placeholder: 'e.g. 1h 30m',
  }), 'Between 1 minute and 7 days.');

  const dueDate = loose('Due date', input('date', source.due_date));
  const dueTime = loose('Due time', input('time', source.due_time ? textOf(source.due_time).slice(0, 5) : ''), 'Leave blank for any time that day.');
  pair(form, dueDate.holder, dueTime.holder);

  const completed = checkbox(form, 'Completed', Boolean(source.completed));
  const autoComplete = checkbox(form, 'Mark completed after the deadline', Boolean(source.auto_complete), 'Uses the time zone in your account settings.');
  const reminders = reminderSection(form, dialog, source.reminders);
  return {
    title, notes, group: group.control, priority: priority.control, estimate,
    dueDate: dueDate.control, dueTime: dueTime.control, completed, autoComplete, reminders,
  };
}

/**
 * Offers the titles of the other tasks, each once, under the title field.
 * @param {HTMLInputElement} title @param {Todo[]} todos @param {unknown} ownId the edited task, whose own title is left out
 */
function suggestTitles(title, todos, ownId) {
  const suggestions = node('datalist');
  suggestions.id = uniqueId('list-titles');
  const titles = new Set();
  for (const other of todos) {
    if (titles.size >= MAX_SUGGESTIONS) break;
    if (sameId(other.id, ownId)) continue;
    const text = textOf(other.title);
    if (text === '' || titles.has(text)) continue;
    titles.add(text);
    const option = node('option');
    option.value = text;
    suggestions.append(option);
  }
  title.setAttribute('list', suggestions.id);
  /** @type {HTMLElement} */ (title.parentElement).append(suggestions);
}

/**
 * "Use previous details": copies notes, group, priority and estimate from the
 * task with the typed title, leaving dates and reminders alone.
 * @param {Dialog} dialog @param {Todo[]} todos @param {TodoFields} fields
 */
function addReuseButton(dialog, todos, fields) {
  const { title, notes, priority, estimate, group } = fields;
  const reuse = button('Use previous details', () => {
    const wanted = title.value.trim().toLowerCase();
    const previous = wanted === '' ? undefined : todos.find((other) => textOf(other.title).trim().toLowerCase() === wanted);
    if (!previous) {
      dialog.notice('Choose a previous task title first.');
      return;
    }
    notes.value = textOf(previous.notes);
    priority.value = String(previous.priority ?? 2);
    settleChoice(priority, '2');
    estimate.value = estimateText(previous.estimated_minutes);
    if (previous.category != null && [...group.options].some((option) => option.value === String(previous.category))) {
      group.value = String(previous.category);
    }
    dialog.dirty = true;
    dialog.notice('Previous notes, group, priority and estimate applied. Dates and reminders are unchanged.');
  }, 'list-small list-reuse');
  /** @type {HTMLElement} */ (title.parentElement).append(reuse);
}

/**
 * The fields of the save, or the first reason the input cannot be saved.
 * @param {TodoFields} fields @returns {Record<string, any>}
 */
function readFields(fields) {
  const { title, dueDate, dueTime, autoComplete } = fields;
  if (title.value.trim() === '') throw new Error('Enter a title.');
  if (dueTime.value !== '' && dueDate.value === '') throw new Error('Choose a due date for this time.');
  if (autoComplete.checked && dueDate.value === '') throw new Error('Choose a due date before enabling automatic completion.');
  return fieldValues(fields);
}

/**
 * What the fields hold, as a save sends it; throws only for a reminder that
 * is not a time.
 * @param {TodoFields} fields @returns {Record<string, any>}
 */
function fieldValues(fields) {
  const { title, dueDate, dueTime, autoComplete } = fields;
  const reminderTimes = reminderInstants(fields.reminders);
  return {
    title: title.value.trim(),
    notes: fields.notes.value,
    category: idOf(fields.group.value),
    priority: Number(fields.priority.value),
    due_date: dueDate.value || null,
    due_time: dueTime.value ? dueTime.value.slice(0, 5) : null,
    estimated_minutes: parseEstimate(fields.estimate.value),
    completed: fields.completed.checked,
    auto_complete: autoComplete.checked,
    reminder_times: reminderTimes,
  };
}
