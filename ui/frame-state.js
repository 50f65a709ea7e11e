// The frame's own choices — which view, which day, which task — and the
// clock every part of the window reads.
import { dateKey } from './model.js';
import { DEFAULT_WORKING_HOURS } from './daily-load.js';
import { VIEWS } from './regions.js';

/**
 * @typedef {import('./regions.js').ViewName} ViewName
 * @typedef {{
 *   view: ViewName | 'auto', selectedDate: string, selectedTodo: any, sidebarOpen: boolean,
 *   sort: string, grouping: 'date' | 'category' | 'none', theme: string,
 *   workingHours: import('./daily-load.js').WorkingHours, singleKeys: boolean,
 *   defaultView: ViewName | 'auto', connectionNews: string, quickDraft: string, quickKept: Set<string>, settingsRead: boolean,
 *   shownLoading: boolean,
 *   collapsed: Set<string>, busy: boolean, localError: string,
 *   toast: import('./regions.js').Toast | null, ready: boolean, stopped: boolean,
 * }} FrameState
 */

export const STORED_VIEW = 'list.view';

/** @param {unknown} value @returns {value is ViewName | 'auto'} */
export const isViewChoice = (value) => value === 'auto' || VIEWS.includes(/** @type {any} */ (value));

/**
 * The current time: the overrides' time (a value, or a function giving one)
 * when they have one, else the system's.
 * @param {{ now?: Date | number | string | (() => Date | number) }} overrides @returns {() => Date}
 */
export function clockOf(overrides) {
  return () => {
    const source = overrides.now;
    if (source == null) return new Date();
    const value = typeof source === 'function' ? source() : source;
    return new Date(value instanceof Date ? value.getTime() : value);
  };
}

/**
 * The view chosen in this window before, from local storage; List when
 * there is none or storage cannot be read.
 * @param {any} win @returns {ViewName | 'auto'}
 */
function readStoredView(win) {
  try {
    const value = win.localStorage.getItem(STORED_VIEW);
    return isViewChoice(value) ? value : 'list';
  } catch {
    return 'list';
  }
}

/** @param {any} win @param {Date} today @returns {FrameState} */
export function initialFrame(win, today) {
  return {
    view: readStoredView(win),
    selectedDate: dateKey(today),
    selectedTodo: null,
    sidebarOpen: false,
    sort: 'due',
    grouping: 'none',
    theme: 'system',
    workingHours: DEFAULT_WORKING_HOURS,
    // Keys without a modifier (N, T, /, ?) act as shortcuts.
    singleKeys: true,
    // The stored default view; the Settings dialog shows List when none is stored.
    defaultView: 'list',
    // What a screen reader is told of the connection: only its changes that matter.
    connectionNews: '',
    quickDraft: '',
    quickKept: new Set(),
    settingsRead: false,
    shownLoading: false,
    collapsed: new Set(),
    busy: false,
    localError: '',
    // What an action that ended well says for a while.
    toast: null,
    ready: false,
    stopped: false,
  };
}
