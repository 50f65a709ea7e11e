// A day's load on the time grid: the planned work of its open tasks against
// the free time of the working window that its timed events leave.
import { dateKey, parseDate, taskWindow } from './model.js';
import { duration, parseInstant } from './markup.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {{ start: string, end: string }} WorkingHours
 * @typedef {{
 *   plannedMinutes: number, freeMinutes: number, taskCount: number,
 *   assumedCount: number, overcommitted: boolean,
 * }} DailyLoad
 */

export const WORKING_HOURS_KEY = 'ui.list.workingHours';
/** @type {Readonly<WorkingHours>} */
export const DEFAULT_WORKING_HOURS = Object.freeze({ start: '08:00', end: '18:00' });

const CLOCK = /^([01]\d|2[0-3]):([0-5]\d)$/;
const MISSING_HOURS = 'Enter when the working day starts and ends.';
const BACKWARD_HOURS = 'The working day must end after it starts.';

/** @param {unknown} value @returns {number | null} minutes after midnight */
function clockMinute(value) {
  const match = typeof value === 'string' ? CLOCK.exec(value) : null;
  return match ? Number(match[1]) * 60 + Number(match[2]) : null;
}

/**
 * Why a working day from `start` to `end` (HH:MM) cannot be used, or empty
 * text when it can.
 * @param {string} start @param {string} end @returns {string}
 */
export function workingHoursProblem(start, end) {
  const from = clockMinute(start);
  const until = clockMinute(end);
  if (from === null || until === null) return MISSING_HOURS;
  return until > from ? '' : BACKWARD_HOURS;
}

/**
 * The working day a stored value names, or the default one when the value
 * is not a usable working day.
 * @param {unknown} value @returns {WorkingHours}
 */
export function workingHoursOf(value) {
  if (value === null || typeof value !== 'object') return DEFAULT_WORKING_HOURS;
  const { start, end } = /** @type {Record<string, unknown>} */ (value);
  if (typeof start !== 'string' || typeof end !== 'string' || workingHoursProblem(start, end)) return DEFAULT_WORKING_HOURS;
  return { start, end };
}

/** @param {Date} day @param {string} clock @returns {number} */
function at(day, clock) {
  const minute = /** @type {number} */ (clockMinute(clock));
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), Math.floor(minute / 60), minute % 60).getTime();
}

/**
 * The milliseconds of [from, until) that the timed events cover, each
 * moment counted once however many events overlap there.
 * @param {any[]} events @param {number} from @param {number} until @returns {number}
 */
function busyTime(events, from, until) {
  /** @type {[number, number][]} */
  const spans = [];
  for (const event of events) {
    if (event == null || typeof event !== 'object' || event.all_day) continue;
    const start = parseInstant(event.starts_at)?.getTime();
    const end = parseInstant(event.ends_at)?.getTime();
    if (start === undefined || end === undefined) continue;
    const clippedStart = Math.max(start, from);
    const clippedEnd = Math.min(end, until);
    if (clippedEnd > clippedStart) spans.push([clippedStart, clippedEnd]);
  }
  spans.sort((a, b) => a[0] - b[0]);
  let busy = 0;
  let reached = -Infinity;
  for (const [start, end] of spans) {
    if (end <= reached) continue;
    busy += end - Math.max(start, reached);
    reached = end;
  }
  return busy;
}

/**
 * The load of one day: the open tasks due that day, each at its estimate or
 * 30 minutes without one, against the working window less its timed events.
 * Tasks whose time is unreadable count nowhere, as the grid shows them nowhere.
 * @param {Todo[]} tasks @param {any[]} events @param {unknown} day a date key or a date
 * @param {WorkingHours} [workingHours]
 * @returns {DailyLoad}
 */
export function dailyLoad(tasks, events, day, workingHours = DEFAULT_WORKING_HOURS) {
  const key = dateKey(day);
  const date = parseDate(key);
  let planned = 0;
  let taskCount = 0;
  let assumedCount = 0;
  for (const todo of Array.isArray(tasks) ? tasks : []) {
    if (todo == null || todo.completed || todo.due_date !== key) continue;
    const window = taskWindow(todo);
    if (!window) continue;
    planned += window.minutes;
    taskCount += 1;
    if (window.assumed_length) assumedCount += 1;
  }
  let free = 0;
  if (date) {
    const hours = workingHoursOf(workingHours);
    const from = at(date, hours.start);
    const until = at(date, hours.end);
    free = (until - from - busyTime(Array.isArray(events) ? events : [], from, until)) / 60000;
  }
  const plannedMinutes = Math.round(planned);
  const freeMinutes = Math.round(free);
  return { plannedMinutes, freeMinutes, taskCount, assumedCount, overcommitted: plannedMinutes > freeMinutes };
}

/**
 * Minutes as the app writes a duration, "0m" for none.
 * @param {number} minutes @returns {string}
 */
export function minutesText(minutes) {
  return duration(minutes) || '0m';
}

/**
 * The load in words, for the tooltip and for screen readers.
 * @param {DailyLoad} load @returns {string}
 */
export function loadSummary(load) {
  const count = load.taskCount === 1 ? '1 task' : `${load.taskCount || 'no'} tasks`;
  const assumed = load.assumedCount
    ? `, ${load.assumedCount} without an estimate counted as 30m`
    : '';
  const summary = `Planned ${minutesText(load.plannedMinutes)} of ${minutesText(load.freeMinutes)} free (${count}${assumed})`;
  return load.overcommitted
    ? `${summary}. Overcommitted by ${minutesText(load.plannedMinutes - load.freeMinutes)}`
    : summary;
}
