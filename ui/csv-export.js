// The tasks of the shown view as comma-separated values for a spreadsheet:
// which tasks, in the order the view draws them, and their text as RFC 4180
// with CR LF line ends. Pure; the frame saves the text through the host.
import { categoryPath, dateKey, textOf } from './model.js';
import { focusPlan, listSections, priorityLabel, timelineSections } from './task-views.js';
import { calendarTasks } from './grid.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./task-views.js').ViewContext} ViewContext
 * @typedef {import('./task-views.js').SectionedView} SectionedView
 */

export const HEADER = Object.freeze(['Title', 'Notes', 'Group', 'Priority', 'Due date', 'Due time', 'Estimate (minutes)', 'Completed']);

// A spreadsheet reads a cell that starts like this as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\r\n]/;

/**
 * One cell as it is written: text that a spreadsheet would run as a formula
 * gets a leading apostrophe, then quotes where RFC 4180 needs them.
 * @param {unknown} value @returns {string}
 */
export function cellOf(value) {
  const raw = textOf(value);
  const safe = FORMULA_START.test(raw) ? `'${raw}` : raw;
  return NEEDS_QUOTES.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe;
}

/**
 * The file's text: every record ends with CR LF, the last one too.
 * @param {readonly (readonly unknown[])[]} rows @returns {string}
 */
export function csvOf(rows) {
  return rows.map((row) => `${row.map(cellOf).join(',')}\r\n`).join('');
}

/**
 * The tasks of the rows of sectioned views, by their keys: the sections hold
 * markup, and the key is what names the task.
 * @param {Todo[]} tasks @param {SectionedView | string | null} view @returns {Todo[]}
 */
function tasksOfSections(tasks, view) {
  if (view === null || typeof view === 'string') return [];
  const byKey = new Map(tasks.map((todo) => [`t${String(todo.id)}`, todo]));
  /** @type {Todo[]} */
  const found = [];
  for (const section of view.sections) {
    for (const row of section.rows) {
      const todo = byKey.get(row.key);
      if (todo !== undefined) found.push(todo);
    }
  }
  return found;
}

/**
 * The tasks a view shows, in its order, worked out by the functions that
 * draw it; a long view draws only some of its rows, so the window cannot say.
 * The focus view gives its card's task and then all of "Up next", of which
 * it draws the first few.
 * @param {'list' | 'week' | 'day' | 'timeline' | 'focus'} view
 * @param {Todo[]} tasks the visible tasks, in the filter's order @param {ViewContext} ctx
 * @returns {Todo[]}
 */
export function viewTasks(view, tasks, ctx) {
  if (view === 'week' || view === 'day') return calendarTasks(tasks, view === 'day', ctx);
  if (view === 'timeline') return tasksOfSections(tasks, timelineSections(tasks, ctx));
  if (view === 'focus') {
    const { chosen, rest } = focusPlan(tasks, ctx);
    return chosen === undefined ? [] : [chosen, ...rest];
  }
  return tasksOfSections(tasks, listSections(tasks, ctx));
}

/**
 * The header and one record a task. A group that is not loaded is named as
 * the service reported it.
 * @param {Todo[]} tasks @param {any[]} categories @returns {string[][]}
 */
export function exportRows(tasks, categories) {
  const groups = Array.isArray(categories) ? categories : [];
  /** @type {Map<string, string>} */
  const paths = new Map();
  /** @param {Todo} todo */
  const groupOf = (todo) => {
    if (todo.category == null) return textOf(todo.category_name);
    const key = String(todo.category);
    let path = paths.get(key);
    if (path === undefined) {
      path = categoryPath(groups, todo.category);
      paths.set(key, path);
    }
    return path || textOf(todo.category_name);
  };
  const records = tasks.map((todo) => [
    textOf(todo.title),
    textOf(todo.notes),
    groupOf(todo),
    priorityLabel(todo),
    textOf(todo.due_date),
    textOf(todo.due_time).slice(0, 5),
    typeof todo.estimated_minutes === 'number' && Number.isFinite(todo.estimated_minutes) ? String(todo.estimated_minutes) : '',
    todo.completed ? 'true' : 'false',
  ]);
  return [[...HEADER], ...records];
}

/**
 * The name the save dialog suggests: the local day of the export.
 * @param {Date} now @returns {string}
 */
export function exportName(now) {
  return `tasks-${dateKey(now)}.csv`;
}
