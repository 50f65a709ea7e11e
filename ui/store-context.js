// The record every part of the store works on: the one state the window
// reads, the one emit that tells it, the platform bridge, the guards that
// tell a stale answer from a current one, and each part's bookkeeping.
import { dateKey } from './model.js';
import { isRecord } from './store-records.js';
import { emptySync } from './store-sync.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./model.js').Category} Category
 * @typedef {import('./model.js').Filter} Filter
 * @typedef {{ id: any, fields: Record<string, any> } | null} Draft
 * @typedef {{
 *   todos: Todo[], categories: Category[], events: any[], invitations: any[],
 *   user: any, loading: boolean, error: string | null, offline: boolean,
 *   needsSignIn: boolean, fromCache: boolean, filter: Filter,
 *   drafts: { todo: Draft, category: Draft }, warnings: string[], pending: number,
 *   notifications: boolean, notificationError: string | null,
 * }} StoreState
 * @typedef {{
 *   generation: number, refreshNumber: number, revision: number, closed: boolean, tag: any,
 *   current: (epoch: number) => boolean,
 * }} Guards
 *   `generation` names the session an answer belongs to, `refreshNumber` the
 *   latest refresh, `revision` counts writes (a refresh that saw one drops its
 *   answer), `tag` is the account tag of the data in hand.
 * @typedef {{
 *   state: StoreState, emit: () => void, listeners: ((state: StoreState) => void)[],
 *   bridge: Record<string, any>, cache: Record<string, any> | null, keepsTags: boolean,
 *   canSchedule: boolean, clock: () => number, guards: Guards,
 *   timers: { refresh: any, reminder: any }, starting: Promise<boolean> | null, busy: Set<string>,
 *   snapshot: { writing: Promise<void>, since: number },
 *   reminders: { since: number, fired: Set<string> },
 *   sync: import('./store-sync.js').SyncMemory,
 * }} StoreContext
 */

/** The state's lists of account data. */
export const DATA_LISTS = /** @type {const} */ (['todos', 'categories', 'events', 'invitations']);

/** @returns {Guards} */
function createGuards() {
  /** @type {Guards} */
  const guards = {
    generation: 0,
    refreshNumber: 0,
    revision: 0,
    closed: false,
    tag: null,
    current: (epoch) => epoch === guards.generation && !guards.closed,
  };
  return guards;
}

/** @param {() => number} clock @returns {StoreState} */
function initialState(clock) {
  return {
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
}

/**
 * @param {import('./platform.js').Platform | Record<string, any>} platform
 * @returns {StoreContext}
 */
export function createContext(platform) {
  const bridge = /** @type {Record<string, any>} */ (platform);
  const clock = () => (typeof bridge.now === 'function' ? bridge.now() : Date.now());
  const cache = isRecord(bridge.cache) ? bridge.cache : null;
  /** @type {StoreContext} */
  const context = {
    state: initialState(clock),
    emit() {
      for (const listener of [...context.listeners]) {
        try {
          listener(context.state);
        } catch (error) {
          console.error('A store listener failed:', error);
        }
      }
    },
    listeners: [],
    bridge,
    cache,
    keepsTags: cache !== null && typeof cache.tag === 'function',
    canSchedule: typeof bridge.schedule === 'function',
    clock,
    guards: createGuards(),
    timers: { refresh: null, reminder: null },
    starting: null,
    busy: new Set(),
    // `since`: when the snapshot was last sent for writing.
    snapshot: { writing: Promise.resolve(), since: -Infinity },
    reminders: { since: clock(), fired: new Set() },
    sync: emptySync(),
  };
  return context;
}

/** The account tag the snapshot file holds now, or null where none is kept. @param {StoreContext} context */
export function readTag(context) {
  return context.keepsTags ? /** @type {any} */ (context.cache).tag() : Promise.resolve(null);
}

/** @param {StoreContext} context @param {'refresh' | 'reminder'} name */
export function stopTimer(context, name) {
  const timer = context.timers[name];
  if (timer !== null && typeof context.bridge.cancelSchedule === 'function') context.bridge.cancelSchedule(timer);
  context.timers[name] = null;
}
