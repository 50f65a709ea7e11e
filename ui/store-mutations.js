// The writes: tasks and lists saved and deleted. Each is refused here when
// the account may not make it, runs once at a time per record, keeps the
// caller's draft until the service has it, and refreshes after.
import { byId, canEdit, canEditCategory, normaliseTodo, sameId } from './model.js';
import { has, isRecord, isRow, trimmed } from './store-records.js';
import { localError, normalError } from './store-errors.js';
import { armReminders, notify } from './store-reminders.js';
import { CHANGED_DURING, readVersion, report, request } from './store-session.js';
import { refresh } from './store-load.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./store-context.js').StoreContext} StoreContext
 * @typedef {import('./platform-requests.js').Conditions} Conditions
 * @typedef {{ kind: 'todo' | 'category', id: any, fields: Record<string, any> | null,
 *   method: string, path: string, body: any, conditions?: Conditions, apply: (answer: any) => void }} Write
 */

/** Fields a task save may send, in the order they are sent. */
export const TODO_FIELDS = Object.freeze([
  'title', 'notes', 'category', 'priority', 'due_date', 'due_time',
  'estimated_minutes', 'completed', 'auto_complete', 'reminder_times',
]);
/** Fields a category save may send. */
export const CATEGORY_FIELDS = Object.freeze(['name', 'color', 'parent']);

const NO_TASK_RIGHT = 'You do not have permission to change this task.';
const NO_LIST_RIGHT = 'Only the list owner can change this list.';
const CHOOSE_LIST = 'Choose a list you can edit.';
const NEED_TITLE = 'Give the task a title.';
const NEED_NAME = 'Give the list a name.';
const BUSY = 'Wait for the current change to finish.';
const NOT_SAVED = 'The server did not return the saved record. Refresh before trying again.';

/** @param {any} id @returns {string} */
function encodeId(id) {
  return encodeURIComponent(String(id));
}

/**
 * A write's body: the listed fields the caller gave, in list order.
 * @param {Record<string, any>} fields @param {readonly string[]} names
 */
function pick(fields, names) {
  /** @type {Record<string, any>} */
  const body = {};
  for (const name of names) if (has(fields, name)) body[name] = fields[name];
  return body;
}

/**
 * Replaces the record with the answer's id by the answer, at the end.
 * @template T
 * @param {T[]} list @param {any} answer @param {(row: any) => T} [shape]
 * @returns {T[]}
 */
function replace(list, answer, shape = (row) => row) {
  if (!isRow(answer)) throw localError(NOT_SAVED);
  return [...list.filter((row) => !sameId(/** @type {any} */ (row).id, answer.id)), shape(answer)];
}

/**
 * Runs one write and puts its answer in the state.
 * @param {StoreContext} context @param {Write} write
 */
async function mutate(context, { kind, id, fields, method, path, body, conditions = {}, apply }) {
  const { state, guards, busy } = context;
  const epoch = guards.generation;
  const key = `${kind}:${id == null ? 'new' : String(id)}`;
  const loaded = kind === 'todo' ? byId(state.todos, id) : undefined;
  const wasOpen = loaded !== undefined && !loaded.completed;
  if (busy.has(key)) throw localError(BUSY);
  busy.add(key);
  state.pending += 1;
  state.error = null;
  if (fields) state.drafts = { ...state.drafts, [kind]: { id: id ?? null, fields: structuredClone(fields) } };
  context.emit();
  try {
    const answer = await request(context, method, path, body, conditions);
    if (!guards.current(epoch)) throw localError(CHANGED_DURING);
    guards.revision += 1;
    apply(answer);
    armReminders(context);
    if (fields) state.drafts = { ...state.drafts, [kind]: null };
    state.error = null;
    state.offline = false;
    context.emit();
    await refresh(context);
    if (kind === 'todo' && fields && fields.completed === true && wasOpen && isRecord(answer) && answer.completed === true) {
      await notify(context, 'Task completed', answer.title ? String(answer.title) : 'Task', epoch);
    }
    return answer;
  } catch (failure) {
    const error = normalError(failure, 'POST');
    report(context, error, epoch);
    throw error;
  } finally {
    if (guards.current(epoch)) {
      busy.delete(key);
      state.pending = Math.max(0, state.pending - 1);
      context.emit();
    }
  }
}

/**
 * Creates a task (no id) or updates one; an update may name the version it
 * was made from (`ifMatch`), which the service refuses once it changed.
 * @param {StoreContext} context @param {Record<string, any>} fields @param {any} [id] @param {Conditions} [conditions]
 */
export async function saveTodo(context, fields, id, conditions = {}) {
  const { state } = context;
  const creating = id == null;
  if (!creating && !canEdit(byId(state.todos, id))) throw localError(NO_TASK_RIGHT);
  if (creating && has(fields, 'category') && fields.category != null && !canEdit(byId(state.categories, fields.category))) {
    throw localError(CHOOSE_LIST);
  }
  const body = pick(fields, TODO_FIELDS);
  if (has(body, 'title')) body.title = trimmed(body.title);
  if ((creating || has(body, 'title')) && !body.title) throw localError(NEED_TITLE);
  return mutate(context, {
    kind: 'todo',
    id,
    fields,
    method: creating ? 'POST' : 'PATCH',
    path: creating ? 'todos/' : `todos/${encodeId(id)}/`,
    body,
    conditions: creating ? {} : conditions,
    apply: (answer) => {
      state.todos = replace(state.todos, answer, normaliseTodo);
    },
  });
}

/** @param {StoreContext} context @param {Todo} todo */
export async function toggleTodo(context, todo) {
  const loaded = byId(context.state.todos, todo == null ? null : todo.id);
  if (!loaded || !canEdit(loaded)) throw localError(NO_TASK_RIGHT);
  return saveTodo(context, { completed: !loaded.completed }, loaded.id);
}

/** The task as the service holds it now. @param {StoreContext} context @param {any} id */
export function readTodo(context, id) {
  return request(context, 'GET', `todos/${encodeId(id)}/`);
}

/** The task as the service holds it now, with its version's entity tag. @param {StoreContext} context @param {any} id */
export function readTodoVersion(context, id) {
  return readVersion(context, `todos/${encodeId(id)}/`);
}

/** @param {StoreContext} context @param {any} id */
export async function deleteTodo(context, id) {
  const { state } = context;
  if (!canEdit(byId(state.todos, id))) throw localError(NO_TASK_RIGHT);
  return mutate(context, {
    kind: 'todo',
    id,
    fields: null,
    method: 'DELETE',
    path: `todos/${encodeId(id)}/`,
    body: null,
    apply: () => {
      state.todos = state.todos.filter((todo) => !sameId(todo.id, id));
    },
  });
}

/**
 * Creates a category (no id) or updates one.
 * @param {StoreContext} context @param {Record<string, any>} fields @param {any} [id]
 */
export async function saveCategory(context, fields, id) {
  const { state } = context;
  const creating = id == null;
  if (!creating && !canEditCategory(byId(state.categories, id))) throw localError(NO_LIST_RIGHT);
  const body = pick(fields, CATEGORY_FIELDS);
  if (has(body, 'name')) body.name = trimmed(body.name);
  if ((creating || has(body, 'name')) && !body.name) throw localError(NEED_NAME);
  return mutate(context, {
    kind: 'category',
    id,
    fields,
    method: creating ? 'POST' : 'PATCH',
    path: creating ? 'categories/' : `categories/${encodeId(id)}/`,
    body,
    apply: (answer) => {
      state.categories = replace(state.categories, answer);
    },
  });
}

/**
 * Deletes a category; its sub-lists and tasks stay, in no list.
 * @param {StoreContext} context @param {any} id
 */
export async function deleteCategory(context, id) {
  const { state } = context;
  if (!canEditCategory(byId(state.categories, id))) throw localError(NO_LIST_RIGHT);
  return mutate(context, {
    kind: 'category',
    id,
    fields: null,
    method: 'DELETE',
    path: `categories/${encodeId(id)}/`,
    body: null,
    apply: () => {
      state.categories = state.categories
        .filter((category) => !sameId(category.id, id))
        .map((category) => (sameId(category.parent, id) ? { ...category, parent: null } : category));
      state.todos = state.todos.map((todo) =>
        sameId(todo.category, id) ? { ...todo, category: null, category_name: null, category_color: null } : todo,
      );
      if (sameId(state.filter.categoryId, id)) state.filter = { ...state.filter, categoryId: null };
    },
  });
}
