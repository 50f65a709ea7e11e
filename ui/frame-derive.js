// What the frame works out from the store's state and its own choices, anew
// at every use: the group shown, what the user may do now, the visible
// tasks and the view they are shown in, and what the quick-add line says.
import { byId, canEdit, dateKey, parseDate } from './model.js';
import { automaticView } from './regions.js';
import { actionContext } from './actions.js';
import { readQuickAdd } from './quick-add.js';
import { dateParser } from './quick-add-dates.js';

/**
 * @typedef {import('./frame.js').FrameContext} FrameContext
 * @typedef {import('./frame-draw.js').Canvas} Canvas
 * @typedef {import('./frame-draw.js').Derivations} Derivations
 * @typedef {import('./regions.js').ViewName} ViewName
 */

const SIGN_IN_ERRORS = ['Sign in to see your tasks.', 'You are signed out.'];

/** The group the filter shows, when it is loaded. @param {{ store: any }} ctx @returns {any} */
export const activeCategory = ({ store }) => byId(store.state.categories, store.state.filter.categoryId) ?? null;

/** @param {FrameContext} ctx */
export const signedIn = ({ store }) => store.state.user != null;

/**
 * Tasks may be added here: signed in, online with the service's own data
 * (not the saved copy shown before the first refresh), and the group shown
 * (if any) is the user's to change.
 * @param {FrameContext} ctx
 */
export function writable(ctx) {
  const category = activeCategory(ctx);
  const { offline, fromCache } = ctx.store.state;
  return signedIn(ctx) && !offline && !fromCache && (category === null || canEdit(category));
}

/** What the action table looks at, for a task or none. @param {FrameContext} ctx @param {any} [todo] @returns {import('./actions.js').ActionContext} */
export const rulesOf = (ctx, todo) => actionContext(ctx.store.state, { writable: writable(ctx), busy: ctx.frame.busy }, todo);

/** @param {FrameContext} ctx @param {unknown} id @returns {any} the loaded task with the id */
export const loadedTodo = ({ store }, id) => byId(store.state.todos, id);

/**
 * The store's tasks filtered and sorted as the frame shows them, kept by the
 * canvas's derivations while their inputs stay the same.
 * @param {FrameContext} ctx @param {Derivations} [derived]
 */
export function visible(ctx, derived = ctx.live.derived) {
  const { state } = ctx.store;
  const at = ctx.now();
  // Only the "overdue" status looks at the time itself; the rest at the day.
  const time = state.filter.status === 'overdue' ? at.getTime() : (parseDate(dateKey(at)) ?? at).getTime();
  return derived.filtered(state.todos, state.categories, state.filter, ctx.frame.sort, time);
}

/** @param {FrameContext} ctx @param {any[]} tasks @returns {ViewName} */
export const resolvedView = (ctx, tasks) => (ctx.frame.view === 'auto' ? automaticView(tasks, ctx.now()) : ctx.frame.view);

/**
 * What the views draw from.
 * @param {FrameContext} ctx @param {Canvas} [canvas] the one drawn into, whose row markup it keeps
 * @returns {import('./task-views.js').ViewContext}
 */
export function viewContext(ctx, canvas = ctx.live) {
  const time = ctx.now();
  const { frame } = ctx;
  return {
    rowCache: canvas.rowCache,
    state: ctx.store.state,
    now: time,
    today: dateKey(time),
    selectedDate: frame.selectedDate,
    selectedTodo: frame.selectedTodo,
    grouping: frame.grouping,
    busy: frame.busy,
    writable: writable(ctx),
    workingHours: frame.workingHours,
  };
}

/**
 * The error the notice shows: the frame's own, else the store's, but not the
 * store's word that sign-in is needed, which the sign-in card says.
 * @param {FrameContext} ctx
 */
export function errorToShow({ frame, store }) {
  if (frame.localError) return frame.localError;
  const { error, needsSignIn } = store.state;
  if (!error) return '';
  if (needsSignIn && SIGN_IN_ERRORS.includes(error)) return '';
  return String(error);
}

/** @param {FrameContext} ctx */
export const signInDue = (ctx) => ctx.frame.ready && !signedIn(ctx) && !ctx.store.state.loading && ctx.store.state.todos.length === 0;

/**
 * What the quick-add line says, as the task's fields: its title and what it
 * names (a date, a group, a priority, an estimate); the group the sidebar
 * shows when it names none.
 * @param {FrameContext} ctx
 */
export function quickReading(ctx) {
  const { frame, store } = ctx;
  const context = { now: ctx.now(), categories: store.state.categories, kept: frame.quickKept, dates: dateParser() };
  return readQuickAdd(frame.quickDraft, context);
}
