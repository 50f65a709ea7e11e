// The task and group editors: dialogs that check the user's input, turn it
// into the fields of a save and close with the saved record. Also the pure
// helpers behind them: group choices, estimates and local reminder times.

import { categoryDescendants, editable, owned, sameId } from './model.js';
import { button, checkbox, createDialog, field, idOf, input, node, section, select, uniqueId } from './dialog-kit.js';
import { showAttachments, showSharing } from './dialogs.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./model.js').Category} Category
 * @typedef {import('./dialog-kit.js').Dialog} Dialog
 * @typedef {readonly [unknown, string]} Choice
 */

const NEW_GROUP_COLOUR = '#14b8a6';
const MAX_REMINDERS = 20;
const MAX_SUGGESTIONS = 250;
const MAX_ESTIMATE = 7 * 24 * 60;

const UNREADABLE_ESTIMATE = 'Enter an estimate such as 30m, 1h 30m or 1:30.';
const ESTIMATE_RANGE = 'An estimate must be between 1 minute and 7 days.';
const BAD_REMINDER = 'Choose a date and time for each reminder.';

/** @type {Record<string, number>} */
const UNIT_MINUTES = {
  day: 1440, days: 1440, d: 1440,
  hour: 60, hours: 60, hr: 60, hrs: 60, h: 60,
  minute: 1, minutes: 1, min: 1, mins: 1, m: 1,
};
// Longer spellings first: "mins" must not be read as "m" followed by "ins".
const ESTIMATE_PART = /(\d+(?:\.\d+)?) *(days|day|d|hours|hour|hrs|hr|h|minutes|minute|mins|min|m)? */y;
const CLOCK_ESTIMATE = /^(\d+):([0-5]\d)$/;
const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/;

/** @param {unknown} value @returns {string} */
const textOf = (value) => (value == null ? '' : String(value));

/**
 * A group's path from the top group down; stops at a missing parent or at a
 * group already named, so that a cycle cannot run for ever.
 * @param {Category[]} categories @param {Category} category @returns {string}
 */
export function categoryLabel(categories, category) {
  /** @type {Map<string, Category>} */
  const index = new Map();
  for (const item of Array.isArray(categories) ? categories : []) {
    if (item != null && item.id != null && !index.has(String(item.id))) index.set(String(item.id), item);
  }
  /** @type {string[]} */
  const names = [];
  const seen = new Set();
  /** @type {Category | undefined} */
  let current = category;
  while (current) {
    const key = current.id == null ? null : String(current.id);
    if (key !== null && seen.has(key)) break;
    if (key !== null) seen.add(key);
    const name = textOf(current.name);
    names.unshift(name === '' ? 'Untitled group' : name);
    current = current.parent == null ? undefined : index.get(String(current.parent));
  }
  return names.join(' / ');
}

/**
 * The choices of a group select: the empty choice first, then the accepted
 * groups (and the current one) by label, then "Current group" when the
 * current id is not loaded.
 * @param {Category[]} categories @param {(category: Category) => boolean} accept
 * @param {unknown} [currentId] @param {string} [emptyLabel]
 * @returns {Choice[]}
 */
export function categoryOptions(categories, accept, currentId = null, emptyLabel = 'No group') {
  const list = (Array.isArray(categories) ? categories : []).filter((category) => category != null && category.id != null);
  const collator = new Intl.Collator();
  const choices = list
    .filter((category) => accept(category) || sameId(category.id, currentId))
    .map((category) => /** @type {const} */ ([category.id, categoryLabel(list, category)]))
    .sort((a, b) => collator.compare(a[1], b[1]));
  /** @type {Choice[]} */
  const options = [[null, emptyLabel], ...choices];
  if (currentId != null && currentId !== '' && !list.some((category) => sameId(category.id, currentId))) {
    options.push([currentId, 'Current group']);
  }
  return options;
}

/**
 * Minutes of a free-form estimate such as 30m, 1h 30m, 1:30 or 1,5h; null
 * for empty text.
 * @param {unknown} text @returns {number | null}
 */
export function parseEstimate(text) {
  const value = textOf(text).trim().toLowerCase().replace(',', '.');
  if (value === '') return null;
  let total = 0;
  const clock = CLOCK_ESTIMATE.exec(value);
  if (clock) {
    total = Number(clock[1]) * 60 + Number(clock[2]);
  } else {
    let index = 0;
    while (index < value.length) {
      ESTIMATE_PART.lastIndex = index;
      const part = ESTIMATE_PART.exec(value);
      if (!part) throw new Error(UNREADABLE_ESTIMATE);
      total += Number(part[1]) * (part[2] ? UNIT_MINUTES[part[2]] : 1);
      index = ESTIMATE_PART.lastIndex;
    }
    total = Math.round(total);
  }
  if (!Number.isInteger(total) || total < 1 || total > MAX_ESTIMATE) throw new Error(ESTIMATE_RANGE);
  return total;
}

/** @param {number} value */
const two = (value) => String(value).padStart(2, '0');

/**
 * The local date and time of an instant as YYYY-MM-DDTHH:MM, or empty text.
 * @param {unknown} value @returns {string}
 */
export function localDateTime(value) {
  if (value == null || value === '') return '';
  const date = value instanceof Date ? new Date(value.getTime()) : new Date(/** @type {any} */ (value));
  if (Number.isNaN(date.getTime())) return '';
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

/**
 * The UTC instant of a local date and time typed into a reminder row, or
 * null when it is no valid time. A row still showing the time it opened with
 * keeps its original instant: in the hour that a clock change repeats, the
 * local text alone cannot tell which of the two instants was meant.
 * @param {string} local @param {{ local: string, instant: string } | null} [original]
 * @returns {string | null}
 */
export function reminderInstant(local, original = null) {
  if (original && local === original.local) {
    const kept = new Date(original.instant);
    if (!Number.isNaN(kept.getTime())) return kept.toISOString();
  }
  const match = LOCAL_DATE_TIME.exec(local);
  if (!match) return null;
  const [year, month, day, hours, minutes, seconds] = match.slice(1, 7).map((part) => Number(part ?? 0));
  const milliseconds = match[7] ? Number(match[7].padEnd(3, '0')) : 0;
  if (hours > 23 || minutes > 59 || seconds > 59) return null;
  const date = new Date(year, month - 1, day, hours, minutes, seconds, milliseconds);
  date.setFullYear(year);
  if (Number.isNaN(date.getTime()) || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date.toISOString();
}

/**
 * Falls back to a known choice when the select's value matched none.
 * @param {HTMLSelectElement} control @param {string} fallback
 */
function settle(control, fallback) {
  if (control.selectedIndex < 0) control.value = fallback;
}

/** @param {HTMLElement} parent @param {...HTMLElement} children */
function pair(parent, ...children) {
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
function loose(label, control, hint) {
  const holder = node('div');
  field(holder, label, control, hint);
  return { holder: /** @type {HTMLElement} */ (holder.firstElementChild), control };
}

/**
 * The sharing and attachments dialogs lock the editor that opened them; an
 * account change seen there closes the editor too.
 * @param {Dialog} dialog @param {Promise<any>} opened
 */
async function followAccount(dialog, opened) {
  const outcome = await opened;
  if (outcome != null && outcome.accountChanged === true) dialog.close({ accountChanged: true });
}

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
  const categories = /** @type {Category[]} */ (Array.isArray(state.categories) ? state.categories : []);
  const heading = !existing ? 'New task' : mayEdit ? 'Edit task' : 'Task details';
  const dialog = createDialog(heading, mayEdit ? null : 'This task was shared with you as view-only.', store);
  dialog.element.classList.add('list-sheet', 'list-todo-editor');

  const form = node('fieldset', null, 'list-editor-fields');
  form.disabled = !mayEdit;
  dialog.body.append(form);

  const titleField = field(form, 'Title', input('text', source.title, { required: true, maxLength: 255 }));
  const suggestions = node('datalist');
  suggestions.id = uniqueId('list-titles');
  const titles = new Set();
  for (const other of todos) {
    if (titles.size >= MAX_SUGGESTIONS) break;
    if (existing && sameId(other.id, source.id)) continue;
    const text = textOf(other.title);
    if (text === '' || titles.has(text)) continue;
    titles.add(text);
    const option = node('option');
    option.value = text;
    suggestions.append(option);
  }
  titleField.setAttribute('list', suggestions.id);
  /** @type {HTMLElement} */ (titleField.parentElement).append(suggestions);

  const notes = field(form, 'Notes', node('textarea'));
  notes.rows = 2;
  notes.value = textOf(source.notes);

  const startGroup = existing ? source.category : source.category ?? state.filter?.categoryId ?? null;
  const group = loose('Group', select(categoryOptions(categories, editable, source.category ?? null), startGroup));
  settle(group.control, '');
  const priority = loose('Priority', select([[1, 'Low'], [2, 'Medium'], [3, 'High']], source.priority ?? 2));
  settle(priority.control, '2');
  pair(form, group.holder, priority.holder);

  const estimate = field(form, 'Estimate', input('text', source.estimated_minutes != null ? `${source.estimated_minutes}m` : '', {
    placeholder: 'e.g. 1h 30m',
  }), 'Between 1 minute and 7 days.');

  const dueDate = loose('Due date', input('date', source.due_date));
  const dueTime = loose('Due time', input('time', source.due_time ? textOf(source.due_time).slice(0, 5) : ''), 'Leave blank for any time that day.');
  pair(form, dueDate.holder, dueTime.holder);

  const completed = checkbox(form, 'Completed', Boolean(source.completed));
  const autoComplete = checkbox(form, 'Mark completed after the deadline', Boolean(source.auto_complete), 'Uses the time zone in your account settings.');

  const reminders = section(form, 'Reminders', 'Reminder times use this computer’s time zone and are saved as instants.');
  const reminderRows = node('div', null, 'list-reminder-rows');
  /** @type {Map<HTMLInputElement, { local: string, instant: string } | null>} */
  const originals = new Map();
  /** @param {unknown} [instant] */
  const addReminderRow = (instant) => {
    const row = node('div', null, 'list-reminder-row');
    const local = localDateTime(instant);
    const time = field(row, 'Reminder time', input('datetime-local', local, { required: true }));
    originals.set(time, local === '' ? null : { local, instant: textOf(instant) });
    row.append(button('Remove reminder', () => {
      originals.delete(time);
      row.remove();
      dialog.dirty = true;
    }, 'list-small'));
    reminderRows.append(row);
    return time;
  };
  for (const reminder of Array.isArray(source.reminders) ? source.reminders : []) addReminderRow(reminder?.remind_at);
  reminders.append(reminderRows, button('Add reminder', () => {
    if (reminderRows.children.length >= MAX_REMINDERS) {
      dialog.notice('A task can have at most 20 reminders.', true);
      return;
    }
    addReminderRow().focus();
    dialog.dirty = true;
  }, 'list-small'));

  if (!existing) {
    const reuse = button('Use previous details', () => {
      const wanted = titleField.value.trim().toLowerCase();
      const previous = wanted === '' ? undefined : todos.find((other) => textOf(other.title).trim().toLowerCase() === wanted);
      if (!previous) {
        dialog.notice('Choose a previous task title first.');
        return;
      }
      notes.value = textOf(previous.notes);
      priority.control.value = String(previous.priority ?? 2);
      settle(priority.control, '2');
      estimate.value = previous.estimated_minutes != null ? `${previous.estimated_minutes}m` : '';
      if (previous.category != null && [...group.control.options].some((option) => option.value === String(previous.category))) {
        group.control.value = String(previous.category);
      }
      dialog.dirty = true;
      dialog.notice('Previous notes, group, priority and estimate applied. Dates and reminders are unchanged.');
    }, 'list-small list-reuse');
    /** @type {HTMLElement} */ (titleField.parentElement).append(reuse);
  }

  /** The fields of the save, or the first reason the input cannot be saved. */
  const readFields = () => {
    if (titleField.value.trim() === '') throw new Error('Enter a title.');
    if (dueTime.control.value !== '' && dueDate.control.value === '') throw new Error('Choose a due date for this time.');
    if (autoComplete.checked && dueDate.control.value === '') throw new Error('Choose a due date before enabling automatic completion.');
    /** @type {Set<string>} */
    const instants = new Set();
    for (const time of reminderRows.querySelectorAll('input')) {
      const instant = reminderInstant(time.value, originals.get(time) ?? null);
      if (instant === null) throw new Error(BAD_REMINDER);
      instants.add(instant);
    }
    return {
      title: titleField.value.trim(),
      notes: notes.value,
      category: idOf(group.control.value),
      priority: Number(priority.control.value),
      due_date: dueDate.control.value || null,
      due_time: dueTime.control.value ? dueTime.control.value.slice(0, 5) : null,
      estimated_minutes: parseEstimate(estimate.value),
      completed: completed.checked,
      auto_complete: autoComplete.checked,
      reminder_times: [...instants].sort(),
    };
  };

  if (existing) {
    dialog.action('Attachments', () => followAccount(dialog, showAttachments(store, source)));
    if (owned(source)) dialog.action('Sharing', () => followAccount(dialog, showSharing(store, { todo: source })));
  }
  if (mayEdit) {
    dialog.submit(existing ? 'Save task' : 'Create task', async () => {
      const fields = readFields();
      const saved = existing ? await store.saveTodo(fields, source.id) : await store.saveTodo(fields);
      dialog.close(saved ?? { ...source, ...fields });
    });
  }
  if (existing && mayEdit) {
    dialog.action('Delete task', async () => {
      const sure = await dialog.confirm('Delete task?', `Delete “${textOf(source.title)}” and its attachments? This cannot be undone.`, 'Delete');
      if (!sure) return;
      await store.deleteTodo(source.id);
      dialog.close({ deleted: true, id: source.id });
    }, 'list-danger');
  }

  if (mayEdit) titleField.focus();
  return dialog.result;
}

/**
 * The group editor: "New group" or "Edit group"; read-only unless the user
 * owns the group.
 * @param {any} store @param {Category | null} [category]
 * @returns {Promise<any>}
 */
export function showCategoryEditor(store, category = null) {
  const source = /** @type {Category} */ (category ?? {});
  const existing = source.id != null && source.id !== '';
  const mayChange = !existing || owned(source);
  const categories = /** @type {Category[]} */ (Array.isArray(store.state.categories) ? store.state.categories : []);
  const dialog = createDialog(existing ? 'Edit group' : 'New group', mayChange ? null : 'Only the group owner can change or delete this group.', store);
  dialog.element.classList.add('list-category-editor');

  const form = node('fieldset', null, 'list-editor-fields');
  form.disabled = !mayChange;
  dialog.body.append(form);

  const name = field(form, 'Group name', input('text', source.name, { required: true, maxLength: 60 }));
  const colour = field(form, 'Colour', input('color', /^#[0-9a-f]{6}$/i.test(textOf(source.color)) ? textOf(source.color) : NEW_GROUP_COLOUR));
  // A group can never move below itself: neither it nor anything under it is offered.
  const below = existing ? categoryDescendants(categories, source.id) : new Set();
  const parent = field(form, 'Parent group', select(
    categoryOptions(categories, (candidate) => owned(candidate) && !below.has(String(candidate.id)), null, 'Top level'),
    source.parent ?? null,
  ));
  settle(parent, '');

  if (mayChange) {
    dialog.submit(existing ? 'Save group' : 'Create group', async () => {
      if (name.value.trim() === '') throw new Error('Enter a group name.');
      const fields = { name: name.value.trim(), color: colour.value, parent: idOf(parent.value) };
      const saved = existing ? await store.saveCategory(fields, source.id) : await store.saveCategory(fields);
      dialog.close(saved ?? fields);
    });
    if (existing) {
      dialog.action('Sharing', () => followAccount(dialog, showSharing(store, { category: source })));
      dialog.action('Delete group', async () => {
        const sure = await dialog.confirm(
          'Delete group?',
          `Delete “${textOf(source.name)}”? Its subgroups move to the top level. Tasks in this group remain and become ungrouped.`,
          'Delete',
        );
        if (!sure) return;
        await store.deleteCategory(source.id);
        dialog.close({ deleted: true, id: source.id });
      }, 'list-danger');
    }
  }

  if (mayChange) name.focus();
  return dialog.result;
}
