// Every dialog of the window, how a person opens it, and the heading it shows.

const click = (/** @type {string} */ selector) => ({ click: selector });

/**
 * @param {string | number} taskId a task the account owns and may delete
 * @param {string | number} groupId a group the account owns
 * @returns {{ name: string, heading: string, steps: ({ click: string } | { press: string } | { fill: [string, string] })[] }[]}
 */
export function dialogsOf(taskId, groupId) {
  const task = (/** @type {string} */ action) => click(`[data-action="${action}"][data-id="${taskId}"]`);
  // A row's menu is built as it opens.
  const fromMenu = (/** @type {string} */ action) => [click(`.row-menu-button[data-id="${taskId}"]`), task(action)];
  const group = click(`[data-action="category"][data-id="${groupId}"]`);
  return [
    { name: 'new-task', heading: 'New task', steps: [click('[data-action="new-todo"]')] },
    { name: 'edit-task', heading: 'Edit task', steps: [task('open-todo')] },
    { name: 'delete-task', heading: 'Delete task?', steps: [task('open-todo'), { press: 'Delete task' }] },
    {
      name: 'discard-changes',
      heading: 'Discard unsaved changes?',
      steps: [click('[data-action="new-todo"]'), { fill: ['dialog[open] input', 'Half a thought'] }, click('dialog[open] .list-dialog-close')],
    },
    { name: 'new-group', heading: 'New group', steps: [click('[data-action="new-category"]')] },
    { name: 'edit-group', heading: 'Edit group', steps: [group, click('[data-action="edit-category"]')] },
    { name: 'share-task', heading: 'Sharing', steps: fromMenu('share-todo') },
    { name: 'share-group', heading: 'Sharing', steps: [group, click('[data-action="share-category"]')] },
    { name: 'invitations', heading: 'Invitations', steps: [click('[data-action="invitations"]')] },
    { name: 'attachments', heading: 'Attachments', steps: fromMenu('attachments') },
    { name: 'settings', heading: 'Settings', steps: [click('[data-action="settings"]')] },
    { name: 'about', heading: 'About Vantrel', steps: [click('.app-menu > summary'), click('.app-menu button[data-command="about"]')] },
    { name: 'shortcuts', heading: 'Keyboard shortcuts', steps: [click('[data-action="shortcuts"]')] },
  ];
}
