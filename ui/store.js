// The UI's single state container: loads and refreshes the account's data,
// keeps the offline snapshot, runs the writes and arms the reminders. Stale
// answers are dropped by three counters and the account tag, never by locks.
// Each of those jobs is a module of its own working on one context record;
// this one joins them into the interface the window uses.

import { filterTodos } from './model.js';
import { sameValue } from './store-records.js';
import { createContext, stopTimer } from './store-context.js';
import { CACHE_FORMAT, CACHE_LIMIT } from './store-snapshot.js';
import { armReminders, settingChanged, stopReminders } from './store-reminders.js';
import { request } from './store-session.js';
import { load, refresh } from './store-load.js';
import { signIn, signOut } from './store-sign-in.js';
import {
  CATEGORY_FIELDS, TODO_FIELDS, deleteCategory, deleteTodo, readTodo, readTodoVersion, saveCategory, saveTodo, toggleTodo,
} from './store-mutations.js';

export { sameValue, CACHE_FORMAT, CACHE_LIMIT, TODO_FIELDS, CATEGORY_FIELDS };

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./model.js').Filter} Filter
 * @typedef {import('./store-context.js').StoreContext} StoreContext
 * @typedef {import('./store-context.js').StoreState} StoreState
 */

/**
 * Follows the window's events: back online or shown again, the data is
 * refreshed; a changed setting is read. Gives back what stops following.
 * @param {StoreContext} context @returns {(() => void)[]}
 */
function followWindow(context) {
  const { state, bridge, guards } = context;
  /** @type {(() => void)[]} */
  const disconnect = [];
  if (typeof bridge.onOnline === 'function') {
    disconnect.push(bridge.onOnline(() => {
      if (!guards.closed && !state.needsSignIn) void refresh(context);
    }));
  }
  if (typeof bridge.onVisible === 'function') {
    disconnect.push(bridge.onVisible(() => {
      if (guards.closed || state.needsSignIn) return;
      armReminders(context);
      void refresh(context);
    }));
  }
  if (typeof bridge.onSettings === 'function') {
    disconnect.push(bridge.onSettings((/** @type {any} */ change) => settingChanged(context, change)));
  }
  return disconnect;
}

/**
 * @param {import('./platform.js').Platform | Record<string, any>} platform the
 *   platform bridge, or an object with the same members
 */
export function createStore(platform) {
  const context = createContext(platform);
  const { state, guards } = context;
  const disconnect = followWindow(context);
  return {
    state,
    platform,
    /** @param {(state: StoreState) => void} fn */
    subscribe(fn) {
      if (typeof fn !== 'function') throw new TypeError('A subscriber must be a function.');
      context.listeners.push(fn);
      return () => {
        const index = context.listeners.indexOf(fn);
        if (index >= 0) context.listeners.splice(index, 1);
      };
    },
    get visibleTodos() {
      return filterTodos(state.todos, state.categories, state.filter, new Date(context.clock()));
    },
    /** @param {Partial<Filter>} patch */
    setFilter(patch) {
      state.filter = { ...state.filter, ...patch };
      context.emit();
    },
    /** @param {string} method @param {string} path @param {any} [body] */
    request: (method, path, body) => request(context, method, path, body),
    load: () => load(context),
    refresh: () => refresh(context),
    signIn: () => signIn(context),
    signOut: () => signOut(context),
    dispose() {
      guards.closed = true;
      guards.generation += 1;
      stopReminders(context);
      stopTimer(context, 'refresh');
      for (const remove of disconnect.splice(0)) remove();
      context.listeners = [];
    },
    /** @param {Record<string, any>} fields @param {any} [id] @param {import('./platform-requests.js').Conditions} [conditions] */
    saveTodo: (fields, id, conditions) => saveTodo(context, fields, id, conditions),
    /** @param {any} id */
    readTodo: (id) => readTodo(context, id),
    /** @param {any} id */
    readTodoVersion: (id) => readTodoVersion(context, id),
    /** @param {any} id */
    deleteTodo: (id) => deleteTodo(context, id),
    /** @param {Todo} todo */
    toggleTodo: (todo) => toggleTodo(context, todo),
    /** @param {Record<string, any>} fields @param {any} [id] */
    saveCategory: (fields, id) => saveCategory(context, fields, id),
    /** @param {any} id */
    deleteCategory: (id) => deleteCategory(context, id),
  };
}
