// The dialogs as the frame sees them: the kit, the editors and the dialogs in
// one module, and the opener of each dialog action of the frame's dispatcher.

import { sameId } from './model.js';
import { showCategoryEditor, showTodoEditor } from './editors.js';
import { showAbout, showAttachments, showInvitations, showSettings, showSharing } from './dialogs.js';

export {
  button, checkbox, confirmAction, createDialog, errorText, field, idOf, input, node, refreshAfter, rows, section,
  select, uniqueId,
} from './dialog-kit.js';
export {
  categoryLabel, categoryOptions, localDateTime, parseEstimate, reminderInstant, showCategoryEditor, showTodoEditor,
} from './editors.js';
export {
  sharingTarget, showAbout, showAttachments, showInvitations, showSettings, showSharing,
} from './dialogs.js';

/**
 * @typedef {import('./main.js').DialogRequest} DialogRequest
 * @typedef {import('./main.js').DialogOpener} DialogOpener
 */

/**
 * The loaded task a control names. A row drawn before the task left the
 * store opens nothing.
 * @param {DialogRequest} request @returns {any}
 */
function namedTodo({ store, id }) {
  return id === null ? undefined : store.state.todos.find((/** @type {any} */ todo) => sameId(todo.id, id));
}

/** @param {DialogRequest} request @returns {any} the group the window shows, if any */
function activeCategory({ store }) {
  const chosen = store.state.filter.categoryId;
  return chosen == null ? undefined : store.state.categories.find((/** @type {any} */ category) => sameId(category.id, chosen));
}

/**
 * Each dialog action of the frame and what it opens. The frame decides
 * beforehand whether the action may run at all (writable, online, signed in).
 * @type {Readonly<Record<string, DialogOpener>>}
 */
export const dialogOpeners = Object.freeze({
  'new-todo': ({ store }) => showTodoEditor(store),
  'open-todo': (request) => {
    const todo = namedTodo(request);
    return todo === undefined ? null : showTodoEditor(request.store, todo);
  },
  attachments: (request) => {
    const todo = namedTodo(request);
    return todo === undefined ? null : showAttachments(request.store, todo);
  },
  'share-todo': (request) => {
    const todo = namedTodo(request);
    return todo === undefined ? null : showSharing(request.store, { todo, kind: 'todo' });
  },
  'new-category': ({ store }) => showCategoryEditor(store),
  'edit-category': (request) => {
    const category = activeCategory(request);
    return category === undefined ? null : showCategoryEditor(request.store, category);
  },
  'share-category': (request) => {
    const category = activeCategory(request);
    return category === undefined ? null : showSharing(request.store, { category, kind: 'category' });
  },
  settings: ({ store }) => showSettings(store),
  invitations: ({ store }) => showInvitations(store),
  about: ({ control }) => showAbout(control?.ownerDocument ?? document),
});
