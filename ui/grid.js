// The day and week time grid: packing overlapping blocks into lanes, the
// grid's markup, and the time a drop on a day's column stands for.
import { addDays, dateKey, isOverdue, parseDate, startOfWeek, taskWindow, textOf } from './model.js';
import { colour, durationWords, escapeHTML, fmtTime, icon, parseInstant } from './markup.js';
import { dailyLoad, loadSummary, minutesText } from './daily-load.js';
import { canDrag, drawSections, taskRow } from './task-views.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {import('./task-views.js').ViewContext} ViewContext
 * @typedef {{
 *   todo?: Todo, event?: any, start: Date, end: Date, title: string,
 *   lane: number, lanes: number, minute: number, minutes: number,
 * }} DayEntry
 */

export const HOUR_HEIGHT = 56;
export const MINUTE_HEIGHT = HOUR_HEIGHT / 60;

const DAY_MINUTES = 24 * 60;
const LAST_MINUTE = DAY_MINUTES - 1;
const DROP_STEP = 15;
const OPENING_LEAD = 15;
const DEFAULT_OPENING = 8 * 60;
const MIN_BLOCK = 24;
const COMPACT_BLOCK = 34;
// A block's padding, time line and title lines in pixels, so that a title
// shows only the lines that fit whole.
const BLOCK_CHROME = 24;
const TITLE_LINE = 15.6;
const HEAD_FORMAT = new Intl.DateTimeFormat('en-GB', { weekday: 'short', day: 'numeric' });

/** @param {number} value @returns {number} */
function px(value) {
  return Math.round(value * 100) / 100;
}

/** @param {Date} date @returns {number} */
function wallMinute(date) {
  return date.getHours() * 60 + date.getMinutes();
}

/** @param {number} minute @returns {string} */
function clock(minute) {
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

/**
 * The timed tasks and events of one local day, each with its lane in its
 * overlap group and its clipped place on the day, sorted by start then end.
 * @param {Todo[]} tasks @param {any[]} events @param {unknown} day a date key or a date
 * @returns {DayEntry[]}
 */
export function layoutDay(tasks, events, day) {
  const from = parseDate(dateKey(day));
  const until = addDays(from, 1);
  if (!from || !until) return [];
  const dayStart = from.getTime();
  const dayEnd = until.getTime();
  /** @param {Date} start @param {Date} end */
  const overlaps = (start, end) => start.getTime() < dayEnd && end.getTime() > dayStart;

  /** @type {Omit<DayEntry, 'lane' | 'lanes' | 'minute' | 'minutes'>[]} */
  const found = [];
  for (const todo of Array.isArray(tasks) ? tasks : []) {
    if (todo == null || todo.due_time == null || todo.due_time === '') continue;
    const window = taskWindow(todo);
    if (window && overlaps(window.start, window.end)) {
      found.push({ todo, start: window.start, end: window.end, title: textOf(todo.title) });
    }
  }
  for (const event of Array.isArray(events) ? events : []) {
    if (event == null || typeof event !== 'object' || event.all_day) continue;
    const start = parseInstant(event.starts_at);
    const end = parseInstant(event.ends_at);
    if (start && end && overlaps(start, end)) {
      found.push({ event, start, end, title: textOf(event.summary) || 'Busy' });
    }
  }
  const entries = found.filter((entry) => entry.end.getTime() > entry.start.getTime());
  entries.sort((a, b) => a.start.getTime() - b.start.getTime() || a.end.getTime() - b.end.getTime());

  /** @type {DayEntry[]} */
  const laidOut = [];
  /** @type {DayEntry[]} */
  let group = [];
  let groupEnd = -Infinity;
  /** @type {number[]} */
  let laneEnds = [];
  const closeGroup = () => {
    for (const entry of group) entry.lanes = laneEnds.length;
    group = [];
    laneEnds = [];
  };
  for (const entry of entries) {
    const start = entry.start.getTime();
    const end = entry.end.getTime();
    if (group.length && start >= groupEnd) closeGroup();
    if (!group.length) groupEnd = end;
    groupEnd = Math.max(groupEnd, end);
    let lane = laneEnds.findIndex((laneEnd) => laneEnd <= start);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = end;
    const clippedStart = Math.max(start, dayStart);
    const placed = {
      ...entry,
      lane,
      lanes: 1,
      minute: wallMinute(new Date(clippedStart)),
      minutes: (Math.min(end, dayEnd) - clippedStart) / 60000,
    };
    group.push(placed);
    laidOut.push(placed);
  }
  closeGroup();
  return laidOut;
}

/**
 * The deadline a drop stands for, from its distance below a column's top:
 * to the nearest 15 minutes, never past 23:59.
 * @param {number} offsetPixels @returns {string}
 */
export function dropTime(offsetPixels) {
  const raw = Number.isFinite(offsetPixels) ? offsetPixels / MINUTE_HEIGHT : 0;
  const minute = Math.min(LAST_MINUTE, Math.max(0, raw));
  return clock(Math.min(LAST_MINUTE, Math.round(minute / DROP_STEP) * DROP_STEP));
}

/**
 * The minute the grid opens at: a little before the earliest block shown.
 * @param {DayEntry[][]} days @returns {number}
 */
function openingMinute(days) {
  const minutes = days.flat().map((entry) => entry.minute);
  return minutes.length ? Math.max(0, Math.min(...minutes) - OPENING_LEAD) : DEFAULT_OPENING;
}

/**
 * The dates a grid shows: the selected day alone, or its week from the
 * user's first weekday, weekends only when the user asks for them.
 * @param {boolean} oneDay @param {ViewContext} ctx @returns {Date[]}
 */
function shownDays(oneDay, ctx) {
  const selected = parseDate(ctx.selectedDate) ?? parseDate(ctx.today) ?? parseDate(dateKey(ctx.now));
  if (!selected) return [];
  if (oneDay) return [selected];
  const user = ctx.state?.user ?? {};
  const first = startOfWeek(selected, user.week_starts_on ?? 0);
  /** @type {Date[]} */
  const days = [];
  for (let offset = 0; offset < 7; offset += 1) {
    const date = addDays(first, offset);
    if (!date) continue;
    const weekend = date.getDay() === 0 || date.getDay() === 6;
    if (!weekend || user.show_weekend === true) days.push(date);
  }
  return days;
}

/**
 * A day's head: opens the day, and shows its planned work against its free
 * working time, marked when the work does not fit.
 * @param {Date} date @param {import('./daily-load.js').DailyLoad} load @param {ViewContext} ctx @returns {string}
 */
function dayHead(date, load, ctx) {
  const key = dateKey(date);
  const today = key === ctx.today;
  const parts = HEAD_FORMAT.formatToParts(date);
  const weekday = parts.find((part) => part.type === 'weekday')?.value ?? '';
  const number = parts.find((part) => part.type === 'day')?.value ?? '';
  const summary = loadSummary(load);
  const name = `${weekday} ${number}, ${summary.charAt(0).toLowerCase()}${summary.slice(1)}`;
  const marks = `${today ? ' is-today' : ''}${load.overcommitted ? ' is-overcommitted' : ''}`;
  return `<button type="button" class="day-head${marks}" data-key="h${key}" data-action="choose-day" data-date="${key}" title="Open ${escapeHTML(HEAD_FORMAT.format(date))} in the day view. ${escapeHTML(summary)}" aria-label="${escapeHTML(name)}"${today ? ' aria-current="date"' : ''}>`
    + `<span class="day-name">${escapeHTML(weekday)}</span> <span class="day-number">${escapeHTML(number)}</span>`
    + `<span class="day-load" aria-hidden="true">${load.overcommitted ? icon('overload') : ''}`
    + `<span>${minutesText(load.plannedMinutes)}</span> <span>/ ${minutesText(load.freeMinutes)}</span></span></button>`;
}

/**
 * An event's key among its day's blocks, when it has an id to key by.
 * @param {any} event @returns {string} the attribute, or nothing
 */
function eventKey(event) {
  return event.id == null ? '' : ` data-key="e${escapeHTML(event.id)}"`;
}

/** @param {any} event @returns {string} */
function eventTooltip(event) {
  return [textOf(event.summary) || 'Busy', textOf(event.location), textOf(event.feed_name)].filter(Boolean).join(' · ');
}

/** A task of the day's "No time" row. @param {Todo} todo @param {string} key the day */
const untimedOn = (todo, key) => todo.due_date === key && (todo.due_time == null || todo.due_time === '');

/** A task of the undated panel. @param {Todo} todo */
const openUndated = (todo) => !todo.due_date && !todo.completed;

/** @param {Date} date @param {Todo[]} tasks @param {any[]} events @param {ViewContext} ctx @returns {string} */
function noTimeCell(date, tasks, events, ctx) {
  const key = dateKey(date);
  const dayStart = date.getTime();
  const dayEnd = /** @type {Date} */ (addDays(date, 1)).getTime();
  const chips = [];
  for (const todo of tasks) {
    if (!untimedOn(todo, key)) continue;
    const id = escapeHTML(todo.id);
    chips.push(`<button type="button" class="no-time-task${todo.completed ? ' is-complete' : ''}${isOverdue(todo, ctx.now) ? ' is-overdue' : ''}" data-key="t${id}" data-action="open-todo" data-id="${id}" data-todo-id="${id}"${canDrag(todo, ctx) ? ' draggable="true"' : ''} title="${escapeHTML(todo.title)}" style="--block-colour:${colour(todo.category_color)}">${escapeHTML(todo.title)}</button>`);
  }
  for (const event of events) {
    if (event == null || typeof event !== 'object' || !event.all_day) continue;
    const start = parseInstant(event.starts_at);
    const end = parseInstant(event.ends_at);
    if (!start || !end || start.getTime() >= dayEnd || end.getTime() <= dayStart) continue;
    chips.push(`<span class="all-day-event"${eventKey(event)} title="${escapeHTML(eventTooltip(event))}" style="--block-colour:${colour(event.colour)}">${escapeHTML(textOf(event.summary) || 'Busy')}</span>`);
  }
  return `<div class="no-time-cell" data-key="n${key}" data-drop-date="${key}">${chips.join('')}</div>`;
}

/** @param {DayEntry} entry @param {ViewContext} ctx @returns {string} */
function block(entry, ctx) {
  const height = Math.max(MIN_BLOCK, entry.minutes * MINUTE_HEIGHT);
  const compact = height < COMPACT_BLOCK;
  const share = 100 / entry.lanes;
  const lines = Math.max(1, Math.floor((height - BLOCK_CHROME) / TITLE_LINE));
  const style = `top:${px(entry.minute * MINUTE_HEIGHT)}px;height:${px(height)}px;--title-lines:${lines};`
    + `left:calc(${px(entry.lane * share)}% + 3px);width:calc(${px(share)}% - 6px)`;
  const span = `${fmtTime(entry.start)}–${fmtTime(entry.end)}`;
  const spoken = `${fmtTime(entry.start)} to ${fmtTime(entry.end)}`;
  // Drawn for the eye, and left out of a compact block; the block's name
  // says it all in words.
  const time = compact ? '' : `<span class="block-time" aria-hidden="true">${span}</span>`;
  const title = `<span class="block-title" aria-hidden="true">${escapeHTML(entry.title)}</span>`;
  const size = compact ? ' is-compact' : '';
  if (entry.event) {
    const event = entry.event;
    const name = `${entry.title}, ${spoken}, calendar, view only`;
    return `<div class="time-block is-event${size}"${eventKey(event)} role="group" aria-label="${escapeHTML(name)}" title="${escapeHTML(eventTooltip(event))}" style="${style};--block-colour:${colour(event.colour)}">`
      + `${time}${title}</div>`;
  }
  const todo = /** @type {Todo} */ (entry.todo);
  const id = escapeHTML(todo.id);
  const late = isOverdue(todo, ctx.now);
  const marks = `${late ? ' is-overdue' : ''}${todo.completed ? ' is-complete' : ''}`;
  const estimate = durationWords(todo.estimated_minutes);
  const name = [entry.title, todo.completed ? 'completed' : '', spoken, estimate ? `estimate ${estimate}` : '30 minutes assumed', late ? 'late' : '']
    .filter(Boolean).join(', ');
  return `<button type="button" class="time-block is-task${size}${marks}" data-key="t${id}" data-action="open-todo" data-id="${id}" data-todo-id="${id}"${canDrag(todo, ctx) ? ' draggable="true"' : ''} title="${escapeHTML(entry.title)}" aria-label="${escapeHTML(name)}" style="${style};--block-colour:${colour(todo.category_color)}">`
    + `${time}${title}</button>`;
}

/**
 * The tasks that may touch the shown days: due on them or the day after,
 * or due later with more than a day's work. Saves placing every task of a
 * large account on every day; `layoutDay` decides exactly.
 * @param {Todo[]} tasks @param {Date[]} days @returns {Todo[]}
 */
function dueAround(tasks, days) {
  if (!days.length) return [];
  const first = dateKey(days[0]);
  const after = dateKey(addDays(days[days.length - 1], 1));
  return tasks.filter((todo) => typeof todo.due_date === 'string' && todo.due_date >= first
    && (todo.due_date <= after || (typeof todo.estimated_minutes === 'number' && todo.estimated_minutes > DAY_MINUTES)));
}

/**
 * The tasks of each due date, in their order.
 * @param {Todo[]} tasks dated tasks @returns {Map<string, Todo[]>}
 */
function byDueDate(tasks) {
  /** @type {Map<string, Todo[]>} */
  const days = new Map();
  for (const todo of tasks) {
    const key = String(todo.due_date);
    const day = days.get(key);
    if (day) day.push(todo);
    else days.set(key, [todo]);
  }
  return days;
}

/**
 * Every loaded task due on each shown day: a day's load is its work,
 * whatever the search or the filter shows.
 * @param {Todo[]} tasks @param {Date[]} days @returns {Map<string, Todo[]>}
 */
function workOfDays(tasks, days) {
  const keys = new Set(days.map((date) => dateKey(date)));
  return byDueDate(tasks.filter((todo) => keys.has(String(todo.due_date))));
}

/**
 * The undated panel: its open undated tasks in a long list.
 * @param {Todo[]} tasks @param {ViewContext} ctx @returns {import('./task-views.js').RowSection}
 */
function undatedPanel(tasks, ctx) {
  const undated = tasks.filter(openUndated);
  const head = '<aside class="undated-panel" aria-label="Undated tasks">'
    + `<header class="section-head"><h2 class="section-title">Undated</h2><span class="section-count">${undated.length}</span></header>`;
  if (!undated.length) return { key: 'undated', open: `${head}<p class="quiet-note">Everything has a date.</p></aside>`, close: '', rows: [] };
  return {
    key: 'undated',
    open: `${head}<div class="section-rows" role="list">`,
    close: '</div></aside>',
    rows: undated.map((todo) => ({ key: `t${String(todo.id)}`, html: () => taskRow(todo, ctx, true) })),
  };
}

/**
 * The week or day grid with its "No time" row, and the undated panel as
 * the view's one section of rows.
 * @param {Todo[]} tasks the visible tasks @param {boolean} oneDay @param {ViewContext} ctx
 * @returns {import('./task-views.js').SectionedView}
 */
export function calendarSections(tasks, oneDay, ctx) {
  const days = shownDays(oneDay, ctx);
  const events = Array.isArray(ctx.state?.events) ? ctx.state.events : [];
  const near = dueAround(tasks, days);
  const due = byDueDate(near);
  /** @param {Date} date */
  const dueOn = (date) => due.get(dateKey(date)) ?? [];
  const work = workOfDays(ctx.state?.todos ?? tasks, days);
  const layouts = days.map((date) => layoutDay(near, events, date));
  const heads = days.map((date) => dayHead(date, dailyLoad(work.get(dateKey(date)) ?? [], events, date, ctx.workingHours), ctx));
  const ruler = Array.from({ length: 24 }, (_, hour) => `<span class="hour-label" style="top:${hour * HOUR_HEIGHT}px">${clock(hour * 60)}</span>`).join('');
  const columns = days.map((date, index) => {
    const key = dateKey(date);
    const today = key === ctx.today;
    const now = today ? `<div class="now-line" style="top:${px(wallMinute(ctx.now) * MINUTE_HEIGHT)}px"></div>` : '';
    const blocks = layouts[index].map((entry) => block(entry, ctx)).join('');
    return `<div class="day-column${today ? ' is-today' : ''}" data-key="c${key}" data-drop-date="${key}">${blocks}${now}</div>`;
  }).join('');

  return {
    open: `<div class="calendar-view ${oneDay ? 'is-day' : 'is-week'}" style="--days:${days.length}">`
      + '<div class="calendar-frame">'
      + `<div class="calendar-scroll" data-opening-minute="${openingMinute(layouts)}">`
      + '<div class="calendar-grid">'
      + '<div class="calendar-top">'
      + `<div class="calendar-row calendar-head"><div class="ruler-cell">Time</div>${heads.join('')}</div>`
      + `<div class="calendar-row no-time-row"><div class="ruler-cell">No time</div>${days.map((date) => noTimeCell(date, dueOn(date), events, ctx)).join('')}</div>`
      + '</div>'
      + `<div class="calendar-row calendar-body" style="height:${24 * HOUR_HEIGHT}px"><div class="hour-ruler" aria-hidden="true">${ruler}</div>${columns}</div>`
      + '</div></div></div>',
    close: '</div>',
    sections: [undatedPanel(tasks, ctx)],
  };
}

/**
 * The week or day grid with its "No time" row and the undated panel.
 * @param {Todo[]} tasks the visible tasks @param {boolean} oneDay @param {ViewContext} ctx
 * @returns {string}
 */
export function calendar(tasks, oneDay, ctx) {
  return drawSections(calendarSections(tasks, oneDay, ctx));
}

/**
 * The tasks a grid shows, in the order it draws them: day by day, each day's
 * "No time" row before its blocks, then the undated panel. A block that runs
 * across midnight counts on its first day only.
 * @param {Todo[]} tasks the visible tasks @param {boolean} oneDay @param {ViewContext} ctx
 * @returns {Todo[]}
 */
export function calendarTasks(tasks, oneDay, ctx) {
  const days = shownDays(oneDay, ctx);
  const near = dueAround(tasks, days);
  const due = byDueDate(near);
  /** @type {Set<Todo>} */
  const shown = new Set();
  for (const date of days) {
    const key = dateKey(date);
    for (const todo of due.get(key) ?? []) if (untimedOn(todo, key)) shown.add(todo);
    // Events take lanes but never change the order of the tasks.
    for (const entry of layoutDay(near, [], date)) if (entry.todo) shown.add(entry.todo);
  }
  for (const todo of tasks) if (openUndated(todo)) shown.add(todo);
  return [...shown];
}
