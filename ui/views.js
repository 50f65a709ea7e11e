// The dialogs as the frame sees them: the kit, the editors and the dialogs in
// one module, and the opener of each dialog action of the frame's dispatcher.

import { byId } from './model.js';
import { activeCategory } from './frame-derive.js';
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
const namedTodo = ({ store, id }) => byId(store.state.todos, id);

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
    return category === null ? null : showCategoryEditor(request.store, category);
  },
  'share-category': (request) => {
    const category = activeCategory(request);
    return category === null ? null : showSharing(request.store, { category, kind: 'category' });
  },
  settings: ({ store }) => showSettings(store),
  invitations: ({ store }) => showInvitations(store),
  about: ({ control }) => showAbout(control?.ownerDocument ?? document),
});
