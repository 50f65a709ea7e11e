// The task and group editors: dialogs that check the user's input, turn it
// into the fields of a save and close with the saved record. The group
// editor is here; the task editor and the pure helpers behind both (group
// choices, estimates and local reminder times) come from their own modules.

import { categoryDescendants, owned, textOf } from './model.js';
import { createDialog, field, idOf, input, node, select } from './dialog-kit.js';
import { showSharing } from './dialogs.js';
import { categoryOptions } from './editor-groups.js';
import { followAccount, settleChoice } from './editor-parts.js';

export { categoryLabel, categoryOptions } from './editor-groups.js';
export { localDateTime, parseEstimate, reminderInstant } from './editor-input.js';
export { showTodoEditor } from './editor-todo.js';

/** @typedef {import('./model.js').Category} Category */

const NEW_GROUP_COLOUR = '#14b8a6';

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
  settleChoice(parent, '');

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
