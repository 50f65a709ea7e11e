// Loading the account's data and keeping it fresh: the first load shows the
// snapshot while the service answers, and each refresh asks only for what
// changed since the last (nothing when the service's change marker stands
// still; the changed tasks, or the pages that changed, when it moved),
// keeps what did not change and drops an answer a write or a newer refresh
// overtook.
import { addDays, dateKey, normaliseTodo, sameId, startOfWeek } from './model.js';
import { isRow, sameValue } from './store-records.js';
import { localError, normalError } from './store-errors.js';
import { eventRows, keeper, readChanges, readRows } from './store-pages.js';
import { forgetPages, markerOf, readKept, syncFor } from './store-sync.js';
import { readTag, stopTimer } from './store-context.js';
import { readSnapshotText, restoreSnapshot, saveSnapshot } from './store-snapshot.js';
import { armReminders, notify, readNotificationSwitch } from './store-reminders.js';
import { ACCOUNT_CHANGED, clearData, invalidateSession, report } from './store-session.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./store-context.js').StoreContext} StoreContext
 * @typedef {import('./store-context.js').StoreState} StoreState
 * @typedef {import('./store-sync.js').SyncMemory} SyncMemory
 * @typedef {ReturnType<typeof keepers>} Kept
 */

const TODOS = 'todos/?scope=all';

const REFRESH_EVERY = 15 * 1000;
const SNAPSHOT_RENEWAL = 60 * 60 * 1000;
const NOT_SIGNED_IN = 'Sign in to see your tasks.';
const INVALID_ACCOUNT = 'The server returned an invalid account.';
const INVITATIONS_WARNING = 'Invitations could not be refreshed.';
const EVENTS_WARNING = 'Calendar events could not be refreshed.';
/** What a refresh may change; when none of it changed, no one is told. */
const REFRESHED = /** @type {const} */ ([
  'user', 'todos', 'categories', 'invitations', 'events', 'warnings', 'error', 'offline', 'fromCache',
]);

/** A keeper for each list a refresh reads, over the list in hand. @param {StoreState} state */
function keepers(state) {
  return {
    todos: keeper(state.todos, normaliseTodo),
    categories: keeper(state.categories),
    invitations: keeper(state.invitations),
    events: keeper(state.events),
  };
}

/**
 * The account's tasks: the changes since the marker the tasks in hand were
 * read after, where the service gives them; else every page.
 * @param {StoreContext} context @param {Kept} kept @param {SyncMemory} sync
 */
async function readTodos(context, kept, sync) {
  const { bridge } = context;
  const before = sync.lists === null ? null : sync.lists.todos;
  if (sync.marker !== null && before !== null) {
    const rows = await readChanges(bridge, TODOS, 'task', sync.marker, before, kept.todos.take);
    if (rows !== null) {
      forgetPages(sync, 'todos/');
      return rows;
    }
  }
  return readRows(bridge, TODOS, 'task', kept.todos.take, sync.pages);
}

/**
 * Reads every list at once, the calendar for the weeks around the date in
 * view; settles when all have answered. A list read in full after the
 * service's present change marker has not changed, and is not asked for.
 * @param {StoreContext} context @param {Kept} kept @param {SyncMemory} sync @param {string | null} marker
 */
function readLists(context, kept, sync, marker) {
  const { state, bridge, clock } = context;
  const anchor = startOfWeek(state.filter.date || new Date(clock()), 0) || startOfWeek(new Date(clock()), 0);
  const from = dateKey(addDays(anchor, -7));
  const to = dateKey(addDays(anchor, 35));
  const events = `calendar-events/?from=${from}&to=${to}`;
  const still = marker !== null && marker === sync.marker && sync.lists !== null ? sync.lists : null;
  const keptEvents = still === null ? undefined : sync.replies.get(events);
  return Promise.allSettled([
    still?.todos ?? readTodos(context, kept, sync),
    still?.categories ?? readRows(bridge, 'categories/', 'category', kept.categories.take, sync.pages),
    still?.invitations ?? readRows(bridge, 'invitations/', 'invitation', kept.invitations.take, sync.pages),
    keptEvents === undefined ? readKept(bridge, sync, events) : keptEvents.body,
  ]);
}

/** A list the account may no longer read ends the refresh with that failure. @param {PromiseSettledResult<any>[]} outcomes */
function throwSignedOut(outcomes) {
  const signedOut = outcomes.find(
    (outcome) => outcome.status === 'rejected' && outcome.reason != null && outcome.reason.status === 401,
  );
  if (signedOut) throw /** @type {PromiseRejectedResult} */ (signedOut).reason;
}

/**
 * Puts a refresh's answers in the state; a list or value that did not
 * change keeps its identity. The lists besides tasks and lists may fail
 * alone, with a warning.
 * @param {StoreContext} context @param {Kept} kept
 * @param {{ user: any, todos: any[], categories: any[],
 *   invitations: PromiseSettledResult<any[]>, events: PromiseSettledResult<any> }} answers
 */
function takeAnswers(context, kept, { user, todos, categories, invitations, events }) {
  const { state } = context;
  if (!sameValue(state.user, user)) state.user = user;
  state.todos = kept.todos.settle(todos);
  state.categories = kept.categories.settle(categories);
  const warnings = state.notificationError === null ? [] : [state.notificationError];
  if (invitations.status === 'fulfilled') state.invitations = kept.invitations.settle(invitations.value);
  else warnings.push(INVITATIONS_WARNING);
  if (events.status !== 'fulfilled') warnings.push(EVENTS_WARNING);
  if (!sameValue(state.warnings, warnings)) state.warnings = warnings;
  if (events.status === 'fulfilled') state.events = kept.events.settle(eventRows(events.value).map(kept.events.take));
  state.error = null;
  state.offline = false;
  state.fromCache = false;
}

/**
 * The titles of the tasks that were open before and came back completed by
 * the service on its own.
 * @param {Todo[]} before @param {Todo[]} after @returns {string[]}
 */
function autoCompleted(before, after) {
  if (after === before) return [];
  const openBefore = new Set(before.filter((todo) => !todo.completed).map((todo) => String(todo.id)));
  return after
    .filter((todo) => todo.completed && todo.auto_complete && openBefore.has(String(todo.id)))
    .map((todo) => String(todo.title));
}

/**
 * Another window of the suite signed in as someone else: this window drops
 * the data in hand and starts a new session on that account, never showing
 * a mix of the two.
 * @param {StoreContext} context @param {any} tag
 */
function followAccount(context, tag) {
  const { state, guards } = context;
  guards.generation += 1;
  clearData(context);
  state.loading = false;
  state.needsSignIn = false;
  guards.tag = tag;
  context.emit();
  context.starting = null;
}

/** Sets the timer for the next refresh of this session. @param {StoreContext} context */
function armRefresh(context) {
  const { state, bridge, guards } = context;
  stopTimer(context, 'refresh');
  if (!context.canSchedule || guards.closed || state.needsSignIn || !state.user) return;
  const epoch = guards.generation;
  context.timers.refresh = bridge.schedule(() => {
    context.timers.refresh = null;
    if (!guards.current(epoch)) return;
    const hidden = typeof bridge.isHidden === 'function' && bridge.isHidden();
    if (hidden || state.pending > 0) armRefresh(context);
    else void refresh(context);
  }, REFRESH_EVERY);
}

/**
 * Reads the account and all its lists again; tells whether the data in hand
 * is now the service's.
 * @param {StoreContext} context @returns {Promise<boolean>}
 */
export async function refresh(context) {
  const { state, bridge, guards } = context;
  if (guards.closed || state.needsSignIn) return false;
  const epoch = guards.generation;
  const sequence = ++guards.refreshNumber;
  const startRevision = guards.revision;
  const latest = () => guards.current(epoch) && sequence === guards.refreshNumber;
  const unwritten = () => latest() && guards.revision === startRevision;
  state.loading = true;
  context.emit();
  try {
    const tag = await readTag(context);
    if (!latest()) return false;
    if (guards.tag !== null && tag !== guards.tag) {
      followAccount(context, tag);
      return await load(context);
    }
    guards.tag = tag;
    const user = await readKept(bridge, syncFor(context, tag), 'auth/me/');
    if (!isRow(user)) throw localError(INVALID_ACCOUNT);
    if (!latest()) return false;
    if (state.user && !sameId(state.user.id, user.id)) {
      clearData(context);
      context.emit();
    }
    const sync = syncFor(context, tag);
    const marker = markerOf(user);
    const kept = keepers(state);
    const [todos, categories, invitations, events] = await readLists(context, kept, sync, marker);
    if (!unwritten()) return false;
    const tagAfter = await readTag(context);
    if (!unwritten()) return false;
    if (tagAfter !== tag) {
      invalidateSession(context, ACCOUNT_CHANGED);
      return false;
    }
    throwSignedOut([todos, categories, invitations, events]);
    if (todos.status === 'rejected') throw todos.reason;
    if (categories.status === 'rejected') throw categories.reason;
    const before = { ...state };
    takeAnswers(context, kept, { user, todos: todos.value, categories: categories.value, invitations, events });
    sync.marker = marker;
    sync.lists = {
      todos: state.todos,
      categories: state.categories,
      invitations: invitations.status === 'fulfilled' ? state.invitations : null,
    };
    if (!REFRESHED.some((name) => state[name] !== before[name])) {
      // The snapshot's date still moves on now and then, so that it does
      // not age out while the window stays open on unchanged data.
      if (context.clock() - context.snapshot.since >= SNAPSHOT_RENEWAL) await saveSnapshot(context, epoch, tag);
      return true;
    }
    armReminders(context);
    context.emit();
    for (const title of autoCompleted(before.todos, state.todos)) {
      await notify(context, 'Task completed automatically', title, epoch);
    }
    await saveSnapshot(context, epoch, tag);
    return true;
  } catch (failure) {
    if (latest()) report(context, normalError(failure, 'GET'), epoch);
    return false;
  } finally {
    if (latest()) {
      state.loading = false;
      armRefresh(context);
      context.emit();
    }
  }
}

/**
 * A new session: the data in hand goes, the snapshot is shown while the
 * service is asked, then the first refresh.
 * @param {StoreContext} context @returns {Promise<boolean>}
 */
async function runLoad(context) {
  const { state, bridge, guards } = context;
  guards.closed = false;
  guards.generation += 1;
  const epoch = guards.generation;
  guards.refreshNumber += 1;
  clearData(context);
  state.loading = true;
  state.error = null;
  context.emit();
  try {
    // The start's questions go out at once, so that the saved copy shows
    // after one round trip to the host; their answers are taken in order.
    const signedInRead = typeof bridge.signedIn === 'function' ? bridge.signedIn() : Promise.resolve(true);
    const tagRead = readTag(context);
    const switchRead = readNotificationSwitch(context, epoch);
    const snapshotRead = readSnapshotText(context);
    // Not taken when nobody is signed in; their failures end there.
    for (const read of [tagRead, snapshotRead]) read.catch(() => {});
    const signedIn = await signedInRead;
    if (!guards.current(epoch)) return false;
    if (!signedIn) {
      invalidateSession(context, NOT_SIGNED_IN);
      return false;
    }
    state.needsSignIn = false;
    guards.tag = await tagRead;
    if (!guards.current(epoch)) return false;
    await switchRead;
    if (!guards.current(epoch)) return false;
    if (await restoreSnapshot(context, epoch, guards.tag, snapshotRead)) {
      armReminders(context);
      context.emit();
    }
    if (!guards.current(epoch)) return false;
    return await refresh(context);
  } catch (failure) {
    report(context, normalError(failure, 'GET'), epoch);
    return false;
  } finally {
    if (guards.current(epoch)) {
      state.loading = false;
      context.emit();
    }
  }
}

/**
 * Loads the account's data; a load already under way is joined, not
 * started again.
 * @param {StoreContext} context @returns {Promise<boolean>}
 */
export function load(context) {
  if (context.starting) return context.starting;
  const run = runLoad(context);
  context.starting = run;
  void run.then(() => {
    if (context.starting === run) context.starting = null;
  });
  return run;
}
