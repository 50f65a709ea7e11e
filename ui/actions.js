// When each action of the window may run. The dispatcher, the disabled
// states drawn into the window and the application menu all read this one
// table, so that a control is never drawn usable for an action that would
// refuse to run, nor the other way round.
import { canDelete, canEdit } from './model.js';

/**
 * What the rules look at. `loading`: the store is reading the account.
 * @typedef {{
 *   signedIn: boolean, online: boolean, writable: boolean, busy: boolean,
 *   loading?: boolean, todo?: any,
 * }} ActionContext
 * @typedef {{
 *   allowed?: (context: ActionContext) => boolean,
 *   waits?: boolean, waitsForLoad?: boolean,
 * }} ActionRule
 */

/** The task the control names is loaded and the user may change it now. @param {ActionContext} c */
const changeable = (c) => c.todo !== undefined && canEdit(c.todo) && c.online;

/**
 * Actions with a rule. `allowed` is the permission; `waits` marks an action
 * whose controls are also disabled while another action of the window runs
 * (the dispatcher refuses those by itself). Actions not listed always run.
 * @type {Readonly<Record<string, ActionRule>>}
 */
const ACTIONS = Object.freeze({
  'new-todo': { allowed: (c) => c.writable, waits: true },
  'quick-add': { allowed: (c) => c.writable, waits: true },
  'new-category': { allowed: (c) => c.signedIn && c.online },
  'toggle-todo': { allowed: changeable, waits: true },
  'move-to': { allowed: changeable, waits: true },
  'complete-focus': { allowed: (c) => changeable(c) && !c.todo.completed, waits: true },
  'delete-todo': { allowed: (c) => c.todo !== undefined && canDelete(c.todo) && c.online },
  undo: { allowed: (c) => c.signedIn && c.online, waits: true },
  'sign-out': { allowed: (c) => c.signedIn, waits: true },
  // Signed out, nothing is loaded to export.
  export: { allowed: (c) => c.signedIn },
  'sign-in': { waits: true },
  refresh: { waits: true, waitsForLoad: true },
});

/** @param {string} action @returns {ActionRule | undefined} */
const ruleOf = (action) => (Object.hasOwn(ACTIONS, action) ? ACTIONS[action] : undefined);

/**
 * Whether the action may run in this context.
 * @param {string} action @param {ActionContext} context @returns {boolean}
 */
export function allowed(action, context) {
  const rule = ruleOf(action);
  return rule?.allowed === undefined || rule.allowed(context);
}

/**
 * Whether the action's controls wait for another action (or, for some, the
 * store's reading) to finish.
 * @param {string} action @param {ActionContext} context
 */
function waiting(action, context) {
  const rule = ruleOf(action);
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
