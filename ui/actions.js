// Every action of the window, each one record: what it is called, the keys
// that run it, where it shows (the application menu, a task's menu, the
// shortcuts list), when it may run, and what it does. The dispatcher, the
// disabled states drawn into the window, the menu, the key map and the
// shortcuts list all read this one table, so that a control is never drawn
// usable for an action that would refuse to run, nor the other way round.
import { canDelete, canEdit } from './model.js';

/**
 * What the rules look at. `online`: the data in hand is the service's and
 * it can be reached, so writes may start (not while offline, nor while the
 * saved copy is shown before the first refresh). `loading`: the store is
 * reading the account.
 * @typedef {{
 *   signedIn: boolean, online: boolean, writable: boolean, busy: boolean,
 *   loading?: boolean, todo?: any,
 * }} ActionContext
 * A key that runs an action: the character it gives (a letter, by its place
 * on other scripts' layouts) or, for `char`, exactly the character typed
 * whatever produced it; with Ctrl or the meta key (`control`); with or
 * without Shift when `shift` says; Alt only where `alt` is 'any'; and while
 * typing in a field only when `typing`.
 * @typedef {{
 *   key?: string, char?: string, control?: boolean, shift?: boolean, alt?: 'any', typing?: boolean,
 * }} Binding
 * What a handler is asked to act on: the action, the control pressed and
 * its data, and the loaded task it names, if any.
 * @typedef {{
 *   action: string, id: string | null, data: Record<string, string | undefined>, control: Element | null, todo: any,
 * }} ActionRequest
 * @typedef {(ops: import('./frame-ops.js').FrameOps, request: ActionRequest) => unknown} Handler
 * @typedef {{
 *   id: string,
 *   label?: string,
 *   keys?: Binding[],
 *   hint?: string,
 *   menu?: boolean,
 *   shortcut?: { place: number, label: string, keys: string, withoutSingleKeys: string | null },
 *   allowed?: (context: ActionContext) => boolean,
 *   waits?: boolean,
 *   waitsForLoad?: boolean,
 *   dialog?: boolean,
 *   run?: Handler,
 * }} Action
 */

/**
 * What the rules look at, read off the store's state, whether tasks may be
 * added where the window is, and whether an action is running.
 * @param {{ user?: unknown, offline?: boolean, fromCache?: boolean, loading?: boolean } | undefined} state
 * @param {{ writable: boolean, busy: boolean }} window @param {any} [todo] the task a control names
 * @returns {ActionContext}
 */
export const actionContext = (state, { writable, busy }, todo) => ({
  signedIn: state?.user != null, online: !state?.offline && !state?.fromCache, writable, busy, loading: Boolean(state?.loading), todo,
});

/** The task the control names is loaded and the user may change it now. @param {ActionContext} c */
const changeable = (c) => c.todo !== undefined && canEdit(c.todo) && c.online;

/** @type {Handler} */
const openItsDialog = (ops, { action, id, control }) => ops.openDialog(action, id, control);

/** A group's id as the filter keeps it: a number where the text is one. @param {string} id */
const groupId = (id) => (id.trim() !== '' && Number.isFinite(Number(id)) ? Number(id) : id);

/** @param {string} status */
const statusFilter = (status) => ({ status, showCompleted: status === 'all' });

/**
 * Every action, in the order the application menu lists those it shows.
 * `hint` is the shortcut the menu shows; `shortcut` its row in the
 * shortcuts list (at its `place`), with the keys that work while single-key
 * shortcuts are off (null when none do).
 * @type {readonly Action[]}
 */
export const ACTIONS = Object.freeze(/** @type {Action[]} */ ([
  {
    id: 'new-todo', label: 'New task', menu: true, hint: 'N', keys: [{ key: 'n', shift: false }],
    shortcut: { place: 1, label: 'New task', keys: 'N', withoutSingleKeys: null },
    allowed: (c) => c.writable, waits: true, dialog: true,
  },
  {
    id: 'new-category', label: 'New group', menu: true, hint: 'Shift+N', keys: [{ key: 'n', shift: true }],
    shortcut: { place: 2, label: 'New group', keys: 'Shift+N', withoutSingleKeys: null },
    allowed: (c) => c.signedIn && c.online, dialog: true,
  },
  {
    id: 'search', label: 'Search tasks', menu: true, hint: 'Ctrl+K', keys: [{ key: 'k', control: true, typing: true }, { char: '/' }],
    shortcut: { place: 3, label: 'Search', keys: 'Ctrl+K or /', withoutSingleKeys: 'Ctrl+K' },
    run: (ops) => ops.openSearch(),
  },
  {
    id: 'refresh', label: 'Refresh', menu: true, hint: 'Ctrl+R', keys: [{ key: 'r', control: true, typing: true }],
    shortcut: { place: 4, label: 'Refresh', keys: 'Ctrl+R', withoutSingleKeys: 'Ctrl+R' },
    waits: true, waitsForLoad: true,
    run: (ops) => ops.perform(() => ops.store.refresh()),
  },
  {
    // Signed out, nothing is loaded to export.
    id: 'export', label: 'Export tasks…', menu: true, hint: 'Ctrl+E', keys: [{ key: 'e', control: true, typing: true }],
    shortcut: { place: 9, label: 'Export tasks', keys: 'Ctrl+E', withoutSingleKeys: 'Ctrl+E' },
    allowed: (c) => c.signedIn,
    run: (ops) => ops.exportTasks(),
  },
  { id: 'invitations', label: 'Invitations', menu: true, dialog: true },
  {
    id: 'settings', label: 'Settings', menu: true, hint: 'Ctrl+,', keys: [{ key: ',', control: true, typing: true }],
    shortcut: { place: 5, label: 'Settings', keys: 'Ctrl+,', withoutSingleKeys: 'Ctrl+,' },
    dialog: true,
  },
  {
    id: 'shortcuts', label: 'Keyboard shortcuts', menu: true, hint: '?', keys: [{ char: '?' }],
    run: (ops) => ops.openShortcuts(),
  },
  { id: 'about', label: 'About Vantrel', menu: true, dialog: true },
  {
    id: 'sign-out', label: 'Sign out', menu: true,
    allowed: (c) => c.signedIn, waits: true,
    run: (ops) => ops.confirm('Sign out of Vantrel on this computer?') && ops.perform(() => ops.store.signOut()),
  },
  {
    // Ends the program even where closing the window only hides it.
    id: 'quit', label: 'Quit', menu: true, hint: 'Ctrl+Q', keys: [{ key: 'q', control: true, typing: true }],
    shortcut: { place: 10, label: 'Quit', keys: 'Ctrl+Q', withoutSingleKeys: 'Ctrl+Q' },
    run: (ops) => ops.store.platform.invoke('app_quit'),
  },
  // Alt+1 to Alt+5 choose a view without the dispatcher; listed for the shortcuts.
  { id: 'choose-view', shortcut: { place: 6, label: 'Switch views', keys: 'Alt+1 to Alt+5', withoutSingleKeys: 'Alt+1 to Alt+5' } },
  {
    id: 'today', keys: [{ key: 't', alt: 'any' }],
    shortcut: { place: 7, label: 'Today', keys: 'T', withoutSingleKeys: 'Alt+T' },
    run: (ops) => ops.navigateDate(ops.now()),
  },
  {
    // In a field, the field's own undo.
    id: 'undo', keys: [{ key: 'z', control: true, shift: false }],
    shortcut: { place: 8, label: 'Undo', keys: 'Ctrl+Z', withoutSingleKeys: 'Ctrl+Z' },
    allowed: (c) => c.signedIn && c.online, waits: true,
    run: (ops) => ops.undo(),
  },
  { id: 'quick-add', allowed: (c) => c.writable, waits: true, run: (ops) => ops.quickAdd() },
  { id: 'quick-keep', run: (ops, { data }) => ops.keepInTitle(data.part) },
  { id: 'sidebar', run: (ops) => ops.toggleSidebar() },
  { id: 'all-tasks', run: (ops) => ops.filterBy({ categoryId: null, status: 'active', showCompleted: false }) },
  { id: 'filter-status', run: (ops, { data }) => ops.filterBy(statusFilter(data.status ?? 'all')) },
  { id: 'status', run: (ops, { data }) => ops.filterBy({ ...statusFilter(data.status ?? 'all'), categoryId: null }) },
  { id: 'category', run: (ops, { id }) => id !== null && ops.filterBy({ categoryId: groupId(id) }) },
  { id: 'fold-group', run: (ops, { id }) => id !== null && ops.toggleFold(id) },
  { id: 'auto-view', run: (ops) => ops.setView('auto') },
  { id: 'choose-day', run: (ops, { data }) => ops.chooseDay(data.date) },
  { id: 'previous-date', run: (ops) => ops.stepDate(-1) },
  { id: 'next-date', run: (ops) => ops.stepDate(1) },
  { id: 'open-todo', dialog: true, run: (ops, { id, control, todo }) => id !== null && ops.openTodo(id, control, todo) },
  { id: 'attachments', dialog: true },
  { id: 'share-todo', dialog: true },
  { id: 'share-category', dialog: true },
  { id: 'edit-category', dialog: true },
  { id: 'sign-in', waits: true, run: (ops) => ops.perform(() => ops.store.signIn()) },
  { id: 'toggle-todo', allowed: changeable, waits: true, run: (ops, { todo }) => ops.toggle(todo) },
  {
    id: 'complete-focus', allowed: (c) => changeable(c) && !c.todo.completed, waits: true,
    run: (ops, { todo }) => ops.toggle(todo),
  },
  {
    id: 'move-to', allowed: changeable, waits: true,
    run: (ops, { data, todo }) => Boolean(data.date) && ops.moveTodo(todo, /** @type {string} */ (data.date), todo.due_time ?? null),
  },
  {
    id: 'delete-todo', allowed: (c) => c.todo !== undefined && canDelete(c.todo) && c.online,
    run: (ops, { todo }) => ops.confirm(`Delete “${todo.title ?? ''}”? This cannot be undone.`) && ops.perform(() => ops.store.deleteTodo(todo.id)),
  },
].map((action) => Object.freeze(action))));

const BY_ID = new Map(ACTIONS.map((action) => [action.id, action]));

/** @param {string} id @returns {Action | undefined} */
export const actionOf = (id) => BY_ID.get(id);

/** What the action does when the dispatcher runs it: its handler, else its dialog. @param {Action} action @returns {Handler | null} */
export const handlerOf = (action) => action.run ?? (action.dialog ? openItsDialog : null);

/**
 * Whether the action may run in this context.
 * @param {string} action @param {ActionContext} context @returns {boolean}
 */
export function allowed(action, context) {
  const rule = actionOf(action)?.allowed;
  return rule === undefined || rule(context);
}

/**
 * Whether the action's controls wait for another action (or, for some, the
 * store's reading) to finish.
 * @param {string} action @param {ActionContext} context
 */
function waiting(action, context) {
  const rule = actionOf(action);
  return Boolean((rule?.waits && context.busy) || (rule?.waitsForLoad && context.loading));
}

/**
 * The attribute that locks a control of the action. A control refused for
 * good is disabled. One that only waits stays focusable, marked disabled for
 * assistive technology, and its presses are ignored: a person on it keeps
 * their place while the wait lasts.
 * @param {string} action @param {ActionContext} context @returns {string}
 */
export function lockOf(action, context) {
  if (!allowed(action, context)) return ' disabled';
  return waiting(action, context) ? ' aria-disabled="true"' : '';
}
