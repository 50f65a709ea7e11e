// The UI's single state container: loads and refreshes the account's data,
// keeps the offline snapshot, runs the writes and arms the reminders. Stale
// answers are dropped by three counters and the account tag, never by locks.

import {
  addDays, canEdit, canEditCategory, dateKey, filterTodos, normaliseTodo, sameId, startOfWeek, taskWindow,
} from './model.js';
import { apiError } from './platform.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./model.js').Category} Category
 * @typedef {import('./model.js').Filter} Filter
 * @typedef {Error & { local?: boolean, status?: number, offline?: boolean, cause?: any }} StoreError
 * @typedef {{ id: any, fields: Record<string, any> } | null} Draft
 * @typedef {{
 *   todos: Todo[], categories: Category[], events: any[], invitations: any[],
 *   user: any, loading: boolean, error: string | null, offline: boolean,
 *   needsSignIn: boolean, fromCache: boolean, filter: Filter,
 *   drafts: { todo: Draft, category: Draft }, warnings: string[], pending: number,
 *   notifications: boolean, notificationError: string | null,
 * }} StoreState
 * @typedef {{ key: string, at: number, title: string, body: string, todoId: any }} Occurrence
 */

/** Fields a task save may send, in the order they are sent. */
export const TODO_FIELDS = Object.freeze([
  'title', 'notes', 'category', 'priority', 'due_date', 'due_time',
  'estimated_minutes', 'completed', 'auto_complete', 'reminder_times',
]);
/** Fields a category save may send. */
export const CATEGORY_FIELDS = Object.freeze(['name', 'color', 'parent']);
/** The snapshot entry's format. */
export const CACHE_FORMAT = 1;
/** The oldest snapshot shown, in milliseconds (30 days). */
export const CACHE_LIMIT = 30 * 24 * 60 * 60 * 1000;

const ARRAYS = /** @type {const} */ (['todos', 'categories', 'events', 'invitations']);
const CACHE_MAX_CHARS = 48 * 1024 * 1024;
const CACHE_SKEW = 60 * 1000;
const REFRESH_EVERY = 15 * 1000;
const REARM_AT_MOST = 60 * 1000;
const SNAPSHOT_RENEWAL = 60 * 60 * 1000;
const MAX_PAGES = 100;
// Only the path and query of a `next` link are used; this host is never asked.
const PAGE_BASE = 'https://list-service.invalid/api/';
const NOTIFICATIONS_KEY = 'ui.list.notifications';

const SESSION_ENDED = 'Your session has ended. Sign in again.';
const SIGN_IN_FIRST = 'Sign in with Pellory first.';
const ACCOUNT_CHANGED = 'The account changed. Sign in again to refresh this window.';
const CHANGED_BEFORE = 'The account changed before that request was sent.';
const CHANGED_DURING = 'The account changed while that request was running.';
const NOT_SIGNED_IN = 'Sign in to see your tasks.';
const SIGNED_OUT = 'You are signed out.';
const SIGN_OUT_UNFINISHED = 'Tasks were cleared from this window. Sign-out could not finish: ';
const INVALID_ACCOUNT = 'The server returned an invalid account.';
const INVITATIONS_WARNING = 'Invitations could not be refreshed.';
const EVENTS_WARNING = 'Calendar events could not be refreshed.';
const NO_TASK_RIGHT = 'You do not have permission to change this task.';
const NO_LIST_RIGHT = 'Only the list owner can change this list.';
const CHOOSE_LIST = 'Choose a list you can edit.';
const NEED_TITLE = 'Give the task a title.';
const NEED_NAME = 'Give the list a name.';
const BUSY = 'Wait for the current change to finish.';
const NOT_SAVED = 'The server did not return the saved record. Refresh before trying again.';
const NOTIFICATIONS_UNAVAILABLE = 'Notifications are unavailable: ';

/** @param {unknown} value @returns {value is Record<string, any>} */
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** @param {unknown} row @returns {boolean} */
function isRow(row) {
  return isRecord(row) && row.id != null;
}

/** @param {any} value @param {string} name @returns {boolean} */
function has(value, name) {
  return isRecord(value) && Object.prototype.hasOwnProperty.call(value, name);
}

/** @param {string} message @returns {StoreError} */
function localError(message) {
  const error = /** @type {StoreError} */ (new Error(message));
  error.local = true;
  return error;
}

/** @param {any} error @returns {string} */
function messageOf(error) {
  if (error != null && typeof error.message === 'string' && error.message !== '') return error.message;
  return String(error);
}

/**
 * A failure as an error value; anything else reads as a failed call.
 * @param {any} cause @param {string} method @returns {StoreError}
 */
function normalError(cause, method) {
  if (cause instanceof Error) return cause;
  const error = apiError(0, null, method);
  error.cause = cause;
  return error;
}

/**
 * The rows of a list reply, refused as a whole when any row is unusable.
 * @param {any} value @param {string} label @returns {any[]}
 */
function asRows(value, label) {
  const rows = Array.isArray(value) ? value : isRecord(value) ? value.results : undefined;
  if (!Array.isArray(rows) || !rows.every(isRow)) throw localError(`The server returned an invalid ${label} list.`);
  return rows;
}

/**
 * The page after this reply: the base path with the `next` link's query, or
 * null when the list is complete.
 * @param {any} reply @param {string} basePath @param {string} label @returns {string | null}
 */
function nextPage(reply, basePath, label) {
  if (!isRecord(reply) || reply.next == null || reply.next === '') return null;
  const address = new URL(String(reply.next), PAGE_BASE);
  if (!address.pathname.endsWith(`/api/${basePath}`)) throw localError(`The server returned an invalid ${label} page.`);
  return basePath + address.search;
}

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

/** @param {any} value @returns {string} */
function trimmed(value) {
  return value == null ? '' : String(value).trim();
}

/**
 * Whether two JSON values are equal, member by member.
 * @param {any} a @param {any} b @returns {boolean}
 */
export function sameValue(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  // Plain loops: this runs over every record of every refresh.
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (let index = 0; index < a.length; index += 1) if (!sameValue(a[index], b[index])) return false;
    return true;
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) if (!Object.prototype.hasOwnProperty.call(b, key) || !sameValue(a[key], b[key])) return false;
  return true;
}

// The JSON text of each record written to the snapshot, kept while the record
// lives (records are replaced, never changed), so that a snapshot costs what
// changed since the last one.
/** @type {WeakMap<object, string>} */
const recordTexts = new WeakMap();

/** The JSON text of a list of records, as `JSON.stringify` writes it. @param {any} list @returns {string} */
function recordsText(list) {
  if (!Array.isArray(list)) return JSON.stringify(list) ?? 'null';
  const parts = list.map((record) => {
    if (record === null || typeof record !== 'object') return JSON.stringify(record) ?? 'null';
    let text = recordTexts.get(record);
    if (text === undefined) {
      text = JSON.stringify(record);
      recordTexts.set(record, text);
    }
    return text;
  });
  return `[${parts.join(',')}]`;
}

/**
 * Takes in rows as they arrive and gives back the record already in hand for
 * every row equal to it, so that what did not change keeps its identity and
 * the window can tell at once what did.
 * @template T
 * @param {T[]} before the records in hand @param {(row: any) => T} [shape]
 */
function keeper(before, shape = (row) => row) {
  /** @type {Map<string, T>} */
  const byId = new Map();
  for (const record of before) byId.set(String(/** @type {any} */ (record).id), record);
  return {
    /** @param {any} row @returns {T} */
    take(row) {
      const shaped = shape(row);
      const held = byId.get(String(/** @type {any} */ (shaped).id));
      return held !== undefined && sameValue(held, shaped) ? held : shaped;
    },
    /** The list in hand when the new one holds the same records in the same order. @param {T[]} rows @returns {T[]} */
    settle: (rows) => (rows.length === before.length && rows.every((row, index) => row === before[index]) ? before : rows),
  };
}

/**
 * One record per id: pages read while another device adds records can
 * repeat a row, and the later copy is the newer one, so it stays, in its
 * place. The developer console is told.
 * @template T @param {T[]} rows @param {string} label @returns {T[]}
 */
function distinctRows(rows, label) {
  /** @type {Map<string, number>} */
  const last = new Map();
  rows.forEach((row, index) => last.set(String(/** @type {any} */ (row).id), index));
  if (last.size === rows.length) return rows;
  console.warn(`The ${label} list repeated ${rows.length - last.size} record(s); the last copy of each was kept.`);
  return rows.filter((row, index) => last.get(String(/** @type {any} */ (row).id)) === index);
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
 * The snapshot's data when the entry may be shown at this time.
 * @param {any} entry @param {number} now @returns {Record<string, any> | null}
 */
function snapshotData(entry, now) {
  if (!isRecord(entry) || entry.format !== CACHE_FORMAT) return null;
  const { accountId, data } = entry;
  if (accountId == null || accountId === '' || !isRecord(data) || !isRow(data.user)) return null;
  if (String(accountId) !== String(data.user.id)) return null;
  const age = now - (typeof entry.checkedAt === 'string' ? Date.parse(entry.checkedAt) : NaN);
  if (!Number.isFinite(age) || age < -CACHE_SKEW || age > CACHE_LIMIT) return null;
  for (const name of ARRAYS) if (!Array.isArray(data[name]) || !data[name].every(isRow)) return null;
  return data;
}

/**
 * Every reminder instant of the open tasks, in task order.
 * @param {Todo[]} todos @returns {Occurrence[]}
 */
function occurrences(todos) {
  /** @type {Occurrence[]} */
  const found = [];
  for (const todo of todos) {
    if (todo.completed) continue;
    const reminders = Array.isArray(todo.reminders) ? todo.reminders : [];
    const body = todo.title == null ? '' : String(todo.title);
    if (reminders.length > 0) {
      for (const reminder of reminders) {
        if (!isRecord(reminder)) continue;
        const remindAt = reminder.remind_at;
        const label = reminder.label == null || reminder.label === '' ? 'Task reminder' : String(reminder.label);
        const at = typeof remindAt === 'string' ? Date.parse(remindAt) : NaN;
        // Keyed by the instant, not its text: one instant written two ways fires once.
        found.push({ key: `${todo.id}:${reminder.id}:${at}`, at, title: label, body, todoId: todo.id });
      }
    } else if (todo.due_date && todo.due_time) {
      const window = taskWindow(todo);
      const at = window ? window.end.getTime() : NaN;
      found.push({ key: `${todo.id}:due:${at}`, at, title: 'Task due', body, todoId: todo.id });
    }
  }
  return found;
}

/**
 * @param {import('./platform.js').Platform | Record<string, any>} platform the
 *   platform bridge, or an object with the same members
 */
export function createStore(platform) {
  const bridge = /** @type {Record<string, any>} */ (platform);
  const clock = () => (typeof bridge.now === 'function' ? bridge.now() : Date.now());
  const cache = isRecord(bridge.cache) ? bridge.cache : null;
  const keepsTags = cache !== null && typeof cache.tag === 'function';
  const canSchedule = typeof bridge.schedule === 'function';

  /** @type {StoreState} */
  const state = {
    todos: [],
    categories: [],
    events: [],
    invitations: [],
    user: null,
    loading: false,
    error: null,
    offline: false,
    needsSignIn: false,
    fromCache: false,
    filter: {
      view: 'list', categoryId: null, query: '', status: 'active', showCompleted: false,
      sort: 'due', groupBy: 'date', date: dateKey(new Date(clock())),
    },
    drafts: { todo: null, category: null },
    warnings: [],
    pending: 0,
    notifications: false,
    notificationError: null,
  };

  let generation = 0;
  let refreshNumber = 0;
  let revision = 0;
  let closed = false;
  /** @type {any} */
  let activeTag = null;
  /** @type {Promise<boolean> | null} */
  let starting = null;
  /** @type {any} */
  let refreshTimer = null;
  /** @type {((state: StoreState) => void)[]} */
  let listeners = [];
  /** @type {Set<string>} */
  const busy = new Set();
  /** @type {Promise<void>} */
  let writing = Promise.resolve();
  let notificationsSince = clock();
  // When the snapshot was last sent for writing.
  let snapshotSince = -Infinity;
  /** @type {Set<string>} */
  const fired = new Set();
  /** @type {any} */
  let reminderTimer = null;

  function emit() {
    for (const listener of [...listeners]) {
      try {
        listener(state);
      } catch (error) {
        console.error('A store listener failed:', error);
      }
    }
  }

  /** @param {number} epoch */
  const current = (epoch) => epoch === generation && !closed;

  function readTag() {
    return keepsTags ? /** @type {any} */ (cache).tag() : Promise.resolve(null);
  }

  /** @param {any} timer */
  function cancel(timer) {
    if (timer !== null && typeof bridge.cancelSchedule === 'function') bridge.cancelSchedule(timer);
  }

  // ----- the offline snapshot -----

  /**
   * Runs snapshot writes and removals one after another. A snapshot that cannot
   * be stored or removed must never disturb the window, so failures end here.
   * @param {() => Promise<any>} operation @returns {Promise<void>}
   */
  function cacheQueue(operation) {
    const run = writing.then(operation).then(
      () => undefined,
      (error) => console.warn('Offline snapshot operation failed:', error),
    );
    writing = run;
    return run;
  }

  function queueCacheRemoval() {
    if (cache === null || typeof cache.clear !== 'function') return writing;
    return cacheQueue(() => cache.clear());
  }

  /** @param {number} epoch @param {any} expectedTag */
  async function saveCache(epoch, expectedTag) {
    if (cache === null || typeof cache.write !== 'function') return;
    if (!current(epoch) || state.needsSignIn || !isRow(state.user)) return;
    const head = JSON.stringify({
      format: CACHE_FORMAT,
      accountId: String(state.user.id),
      checkedAt: new Date(clock()).toISOString(),
    });
    const text = `${head.slice(0, -1)},"data":{"user":${JSON.stringify(state.user)},"todos":${recordsText(state.todos)},`
      + `"categories":${recordsText(state.categories)},"events":${recordsText(state.events)},`
      + `"invitations":${recordsText(state.invitations)}}}`;
    if (text.length > CACHE_MAX_CHARS) return;
    snapshotSince = clock();
    await cacheQueue(async () => {
      if (!current(epoch) || state.needsSignIn) return;
      if (keepsTags && (await cache.tag()) !== expectedTag) return;
      if (!current(epoch)) return;
      await cache.write(text, expectedTag);
    });
  }

  /** @param {number} epoch @param {any} expectedTag */
  async function restoreCache(epoch, expectedTag) {
    if (cache === null || typeof cache.read !== 'function') return;
    let data;
    try {
      const text = await cache.read();
      if (!current(epoch) || typeof text !== 'string' || text === '' || text.length > CACHE_MAX_CHARS) return;
      data = snapshotData(JSON.parse(text), clock());
      if (!data) return;
      if (keepsTags && (await cache.tag()) !== expectedTag) return;
    } catch (error) {
      console.warn('Offline snapshot not restored:', error);
      return;
    }
    if (!current(epoch)) return;
    state.todos = data.todos.map(normaliseTodo);
    state.categories = data.categories;
    state.events = data.events;
    state.invitations = data.invitations;
    state.user = data.user;
    state.fromCache = true;
    armReminders();
    emit();
  }

  // ----- reminders and notifications -----

  function stopReminders() {
    cancel(reminderTimer);
    reminderTimer = null;
  }

  function armReminders() {
    stopReminders();
    if (!state.notifications || typeof bridge.notify !== 'function' || !canSchedule) return;
    if (closed || state.needsSignIn || !state.user) return;
    const epoch = generation;
    const now = clock();
    let delay = REARM_AT_MOST;
    let kept = 0;
    for (const occurrence of occurrences(state.todos)) {
      if (!Number.isFinite(occurrence.at) || occurrence.at <= notificationsSince || fired.has(occurrence.key)) continue;
      kept += 1;
      if (occurrence.at <= now) {
        fired.add(occurrence.key);
        void notify(occurrence.title, occurrence.body, epoch, occurrence.todoId);
      } else {
        delay = Math.min(delay, occurrence.at - now);
      }
    }
    if (kept === 0) return;
    reminderTimer = bridge.schedule(() => {
      reminderTimer = null;
      if (current(epoch)) armReminders();
    }, Math.max(1, delay));
  }

  /** @param {any} cause */
  function notificationFailure(cause) {
    const message = NOTIFICATIONS_UNAVAILABLE + messageOf(cause);
    const previous = state.notificationError;
    state.warnings = [...state.warnings.filter((warning) => warning !== previous), message];
    state.notificationError = message;
    emit();
  }

  /**
   * Asks for one desktop notification for the session of the epoch; never
   * fails. A notice about one open task names it, for the task's actions.
   * @param {string} title @param {string} body @param {number} [epoch] @param {any} [todoId]
   */
  async function notify(title, body, epoch = generation, todoId = null) {
    if (!state.notifications || typeof bridge.notify !== 'function' || !current(epoch) || state.needsSignIn) return;
    try {
      if (keepsTags && (await cache.tag()) !== activeTag) return;
      if (!current(epoch)) return;
      await bridge.notify(title, body, todoId);
    } catch (error) {
      if (current(epoch)) notificationFailure(error);
    }
  }

  /** @param {any} change */
  function settingChanged(change) {
    if (!isRecord(change) || change.key !== NOTIFICATIONS_KEY) return;
    state.notifications = change.value === true;
    notificationsSince = clock();
    armReminders();
    emit();
  }

  // ----- session -----

  function cancelRefresh() {
    cancel(refreshTimer);
    refreshTimer = null;
  }

  function clearData() {
    stopReminders();
    cancelRefresh();
    fired.clear();
    notificationsSince = clock();
    for (const name of ARRAYS) state[name] = [];
    state.user = null;
    state.drafts = { todo: null, category: null };
    state.fromCache = false;
    state.warnings = [];
    state.notificationError = null;
    state.pending = 0;
    snapshotSince = -Infinity;
    busy.clear();
  }

  /** @param {string} [message] */
  function invalidateSession(message = SESSION_ENDED) {
    generation += 1;
    refreshNumber += 1;
    activeTag = null;
    clearData();
    state.loading = false;
    state.offline = false;
    state.needsSignIn = true;
    state.error = message;
    void queueCacheRemoval();
    emit();
  }

  /** @param {StoreError} error @param {number} epoch */
  function report(error, epoch) {
    if (!current(epoch)) return;
    if (error.status === 401) {
      invalidateSession(messageOf(error));
      return;
    }
    state.error = messageOf(error);
    state.offline = Boolean(error.offline || (error.status == null && !error.local));
    emit();
  }

  /** @param {string} callerMessage */
  async function checkTag(callerMessage) {
    if (!keepsTags || activeTag === null) return;
    if ((await readTag()) !== activeTag) {
      invalidateSession(ACCOUNT_CHANGED);
      throw localError(callerMessage);
    }
  }

  /**
   * One list-service request on behalf of the data in hand.
   * @param {string} method @param {string} path @param {any} [body]
   */
  async function request(method, path, body = null) {
    const epoch = generation;
    const verb = String(method).toUpperCase();
    if (closed || state.needsSignIn) throw apiError(401, { detail: SIGN_IN_FIRST }, verb);
    if (verb !== 'GET') revision += 1;
    try {
      await checkTag(CHANGED_BEFORE);
      const reply = await bridge.request(verb, path, body);
      if (!current(epoch)) throw localError(CHANGED_DURING);
      await checkTag(CHANGED_DURING);
      return reply;
    } catch (failure) {
      const error = normalError(failure, verb);
      report(error, epoch);
      throw error;
    }
  }

  /**
   * Every page of a list, following `next` links only within the same list,
   * each row taken in as it arrives.
   * @param {string} path @param {string} label @param {(row: any) => any} [take]
   * @returns {Promise<any[]>}
   */
  async function readRows(path, label, take = (/** @type {any} */ row) => row) {
    const basePath = path.split('?')[0];
    const asked = new Set();
    /** @type {any[]} */
    const rows = [];
    /** @type {string | null} */
    let page = path;
    while (page !== null) {
      if (asked.has(page) || asked.size >= MAX_PAGES) throw localError(`The ${label} list has too many pages.`);
      asked.add(page);
      const reply = await bridge.request('GET', page, null);
      for (const row of asRows(reply, label)) rows.push(take(row));
      page = nextPage(reply, basePath, label);
    }
    return distinctRows(rows, label);
  }

  function armRefresh() {
    cancelRefresh();
    if (!canSchedule || closed || state.needsSignIn || !state.user) return;
    const epoch = generation;
    refreshTimer = bridge.schedule(() => {
      refreshTimer = null;
      if (!current(epoch)) return;
      const hidden = typeof bridge.isHidden === 'function' && bridge.isHidden();
      if (hidden || state.pending > 0) armRefresh();
      else void refresh();
    }, REFRESH_EVERY);
  }

  /** @param {any} reply */
  function eventRows(reply) {
    return asRows(has(reply, 'events') ? reply.events : reply, 'calendar event');
  }

  /** @returns {Promise<boolean>} */
  async function refresh() {
    if (closed || state.needsSignIn) return false;
    const epoch = generation;
    const sequence = ++refreshNumber;
    const startRevision = revision;
    const latest = () => current(epoch) && sequence === refreshNumber;
    state.loading = true;
    emit();
    try {
      const tag = await readTag();
      if (!latest()) return false;
      if (activeTag !== null && tag !== activeTag) {
        // Another window of the suite signed in as someone else: show that
        // account's data, never a mix of the two.
        generation += 1;
        clearData();
        state.loading = false;
        state.needsSignIn = false;
        activeTag = tag;
        emit();
        starting = null;
        return await load();
      }
      activeTag = tag;
      const user = await bridge.request('GET', 'auth/me/', null);
      if (!isRow(user)) throw localError(INVALID_ACCOUNT);
      if (!latest()) return false;
      if (state.user && !sameId(state.user.id, user.id)) {
        clearData();
        emit();
      }
      const anchor = startOfWeek(state.filter.date || new Date(clock()), 0) || startOfWeek(new Date(clock()), 0);
      const from = dateKey(addDays(anchor, -7));
      const to = dateKey(addDays(anchor, 35));
      const kept = {
        todos: keeper(state.todos, normaliseTodo),
        categories: keeper(state.categories),
        invitations: keeper(state.invitations),
        events: keeper(state.events),
      };
      const [todos, categories, invitations, events] = await Promise.allSettled([
        readRows('todos/?scope=all', 'task', kept.todos.take),
        readRows('categories/', 'category', kept.categories.take),
        readRows('invitations/', 'invitation', kept.invitations.take),
        bridge.request('GET', `calendar-events/?from=${from}&to=${to}`, null),
      ]);
      if (!latest() || revision !== startRevision) return false;
      const tagAfter = await readTag();
      if (!latest() || revision !== startRevision) return false;
      if (tagAfter !== tag) {
        invalidateSession(ACCOUNT_CHANGED);
        return false;
      }
      const signedOut = [todos, categories, invitations, events].find(
        (outcome) => outcome.status === 'rejected' && outcome.reason != null && outcome.reason.status === 401,
      );
      if (signedOut) throw /** @type {PromiseRejectedResult} */ (signedOut).reason;
      if (todos.status === 'rejected') throw todos.reason;
      if (categories.status === 'rejected') throw categories.reason;

      // What did not change keeps its identity; a refresh that brings
      // nothing new changes nothing and tells no one.
      const before = { ...state };
      if (!sameValue(state.user, user)) state.user = user;
      state.todos = kept.todos.settle(todos.value);
      state.categories = kept.categories.settle(categories.value);
      const warnings = state.notificationError === null ? [] : [state.notificationError];
      if (invitations.status === 'fulfilled') state.invitations = kept.invitations.settle(invitations.value);
      else warnings.push(INVITATIONS_WARNING);
      if (events.status !== 'fulfilled') warnings.push(EVENTS_WARNING);
      if (!sameValue(state.warnings, warnings)) state.warnings = warnings;
      if (events.status === 'fulfilled') state.events = kept.events.settle(eventRows(events.value).map(kept.events.take));
      state.error = null;
      state.offline = false;
      state.fromCache = false;
      const changed = ['user', 'todos', 'categories', 'invitations', 'events', 'warnings', 'error', 'offline', 'fromCache']
        .some((name) => state[name] !== before[name]);
      if (!changed) {
        // The snapshot's date still moves on now and then, so that it does
        // not age out while the window stays open on unchanged data.
        if (clock() - snapshotSince >= SNAPSHOT_RENEWAL) await saveCache(epoch, tag);
        return true;
      }
      armReminders();
      emit();

      if (state.todos !== before.todos) {
        const openBefore = new Set(before.todos.filter((todo) => !todo.completed).map((todo) => String(todo.id)));
        for (const todo of state.todos) {
          if (todo.completed && todo.auto_complete && openBefore.has(String(todo.id))) {
            await notify('Task completed automatically', String(todo.title), epoch);
          }
        }
      }
      await saveCache(epoch, tag);
      return true;
    } catch (failure) {
      if (latest()) report(normalError(failure, 'GET'), epoch);
      return false;
    } finally {
      if (latest()) {
        state.loading = false;
        armRefresh();
        emit();
      }
    }
  }

  /** @param {number} epoch */
  async function readNotificationSwitch(epoch) {
    if (typeof bridge.getSetting !== 'function') return;
    try {
      const value = await bridge.getSetting(NOTIFICATIONS_KEY);
      if (current(epoch)) state.notifications = value === true;
    } catch (error) {
      if (current(epoch)) notificationFailure(error);
    }
  }

  /** @returns {Promise<boolean>} */
  async function runLoad() {
    closed = false;
    generation += 1;
    const epoch = generation;
    refreshNumber += 1;
    clearData();
    state.loading = true;
    state.error = null;
    emit();
    try {
      const signedIn = typeof bridge.signedIn === 'function' ? await bridge.signedIn() : true;
      if (!current(epoch)) return false;
      if (!signedIn) {
        invalidateSession(NOT_SIGNED_IN);
        return false;
      }
      state.needsSignIn = false;
      activeTag = await readTag();
      if (!current(epoch)) return false;
      await readNotificationSwitch(epoch);
      if (!current(epoch)) return false;
      await restoreCache(epoch, activeTag);
      if (!current(epoch)) return false;
      return await refresh();
    } catch (failure) {
      report(normalError(failure, 'GET'), epoch);
      return false;
    } finally {
      if (current(epoch)) {
        state.loading = false;
        emit();
      }
    }
  }

  /** @returns {Promise<boolean>} */
  function load() {
    if (starting) return starting;
    const run = runLoad();
    starting = run;
    void run.then(() => {
      if (starting === run) starting = null;
    });
    return run;
  }

  /** @returns {Promise<boolean>} */
  async function signIn() {
    closed = false;
    generation += 1;
    refreshNumber += 1;
    clearData();
    state.needsSignIn = true;
    state.error = null;
    emit();
    await queueCacheRemoval();
    const epoch = generation;
    try {
      await bridge.signIn();
      if (!current(epoch)) return false;
      starting = null;
      return await load();
    } catch (failure) {
      const error = normalError(failure, 'GET');
      report(error, epoch);
      throw error;
    }
  }

  async function signOut() {
    invalidateSession(SIGNED_OUT);
    closed = true;
    await writing;
    try {
      await bridge.signOut();
    } catch (failure) {
      state.error = SIGN_OUT_UNFINISHED + messageOf(failure);
      emit();
      throw failure;
    }
  }

  // ----- mutations -----

  /**
   * @param {{ kind: 'todo' | 'category', id: any, fields: Record<string, any> | null,
   *   method: string, path: string, body: any, apply: (answer: any) => void }} write
   */
  async function mutate({ kind, id, fields, method, path, body, apply }) {
    const epoch = generation;
    const key = `${kind}:${id == null ? 'new' : String(id)}`;
    const loaded = kind === 'todo' && id != null ? state.todos.find((todo) => sameId(todo.id, id)) : undefined;
    const wasOpen = loaded !== undefined && !loaded.completed;
    if (busy.has(key)) throw localError(BUSY);
    busy.add(key);
    state.pending += 1;
    state.error = null;
    if (fields) state.drafts = { ...state.drafts, [kind]: { id: id ?? null, fields: structuredClone(fields) } };
    emit();
    try {
      const answer = await request(method, path, body);
      if (!current(epoch)) throw localError(CHANGED_DURING);
      revision += 1;
      apply(answer);
      armReminders();
      if (fields) state.drafts = { ...state.drafts, [kind]: null };
      state.error = null;
      state.offline = false;
      emit();
      await refresh();
      if (kind === 'todo' && fields && fields.completed === true && wasOpen && isRecord(answer) && answer.completed === true) {
        await notify('Task completed', answer.title ? String(answer.title) : 'Task', epoch);
      }
      return answer;
    } catch (failure) {
      const error = normalError(failure, 'POST');
      report(error, epoch);
      throw error;
    } finally {
      if (current(epoch)) {
        busy.delete(key);
        state.pending = Math.max(0, state.pending - 1);
        emit();
      }
    }
  }

  /** @param {any} id */
  const loadedTodo = (id) => (id == null ? undefined : state.todos.find((todo) => sameId(todo.id, id)));
  /** @param {any} id */
  const loadedCategory = (id) => (id == null ? undefined : state.categories.find((category) => sameId(category.id, id)));

  /**
   * Creates a task (no id) or updates one.
   * @param {Record<string, any>} fields @param {any} [id]
   */
  async function saveTodo(fields, id) {
    const creating = id == null;
    if (!creating && !canEdit(loadedTodo(id))) throw localError(NO_TASK_RIGHT);
    if (creating && has(fields, 'category') && fields.category != null && !canEdit(loadedCategory(fields.category))) {
      throw localError(CHOOSE_LIST);
    }
    const body = pick(fields, TODO_FIELDS);
    if (has(body, 'title')) body.title = trimmed(body.title);
    if ((creating || has(body, 'title')) && !body.title) throw localError(NEED_TITLE);
    return mutate({
      kind: 'todo',
      id,
      fields,
      method: creating ? 'POST' : 'PATCH',
      path: creating ? 'todos/' : `todos/${encodeId(id)}/`,
      body,
      apply: (answer) => {
        state.todos = replace(state.todos, answer, normaliseTodo);
      },
    });
  }

  /** @param {Todo} todo */
  async function toggleTodo(todo) {
    const loaded = loadedTodo(todo == null ? null : todo.id);
    if (!loaded || !canEdit(loaded)) throw localError(NO_TASK_RIGHT);
    return saveTodo({ completed: !loaded.completed }, loaded.id);
  }

  /** The task as the service holds it now. @param {any} id */
  const readTodo = (id) => request('GET', `todos/${encodeId(id)}/`);

  /** @param {any} id */
  async function deleteTodo(id) {
    if (!canEdit(loadedTodo(id))) throw localError(NO_TASK_RIGHT);
    return mutate({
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
   * @param {Record<string, any>} fields @param {any} [id]
   */
  async function saveCategory(fields, id) {
    const creating = id == null;
    if (!creating && !canEditCategory(loadedCategory(id))) throw localError(NO_LIST_RIGHT);
    const body = pick(fields, CATEGORY_FIELDS);
    if (has(body, 'name')) body.name = trimmed(body.name);
    if ((creating || has(body, 'name')) && !body.name) throw localError(NEED_NAME);
    return mutate({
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

  /** @param {any} id */
  async function deleteCategory(id) {
    if (!canEditCategory(loadedCategory(id))) throw localError(NO_LIST_RIGHT);
    return mutate({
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

  // ----- window events -----

  /** @type {(() => void)[]} */
  const disconnect = [];
  if (typeof bridge.onOnline === 'function') {
    disconnect.push(bridge.onOnline(() => {
      if (!closed && !state.needsSignIn) void refresh();
    }));
  }
  if (typeof bridge.onVisible === 'function') {
    disconnect.push(bridge.onVisible(() => {
      if (closed || state.needsSignIn) return;
      armReminders();
      void refresh();
    }));
  }
  if (typeof bridge.onSettings === 'function') disconnect.push(bridge.onSettings(settingChanged));

  return {
    state,
    platform,
    /** @param {(state: StoreState) => void} fn */
    subscribe(fn) {
      if (typeof fn !== 'function') throw new TypeError('A subscriber must be a function.');
      listeners.push(fn);
      return () => {
        const index = listeners.indexOf(fn);
        if (index >= 0) listeners.splice(index, 1);
      };
    },
    get visibleTodos() {
      return filterTodos(state.todos, state.categories, state.filter, new Date(clock()));
    },
    /** @param {Partial<Filter>} patch */
    setFilter(patch) {
      state.filter = { ...state.filter, ...patch };
      emit();
    },
    request,
    load,
    refresh,
    signIn,
    signOut,
    dispose() {
      closed = true;
      generation += 1;
      stopReminders();
      cancelRefresh();
      for (const remove of disconnect.splice(0)) remove();
      listeners = [];
    },
    saveTodo,
    readTodo,
    deleteTodo,
    toggleTodo,
    saveCategory,
    deleteCategory,
  };
}
