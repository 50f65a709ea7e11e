// The shared task row and the three views without a time grid: the list,
// the timeline and the focus card. Each returns markup for the view area.
import { addDays, canDelete, canEdit, dateKey, isOverdue, parseDate, sameId, sortTodos, taskWindow, textOf } from './model.js';
import { colour, dayFormatter, duration, durationWords, escapeHTML, fmtDay, fmtTime, icon, parseInstant } from './markup.js';
import { actionContext, allowed, lockOf } from './actions.js';

/**
 * @typedef {import('./model.js').Todo} Todo
 * @typedef {{
 *   state: any,
 *   now: Date,
 *   today: string,
 *   selectedDate: string,
 *   selectedTodo: any,
 *   grouping: 'date' | 'category' | 'none',
 *   busy: boolean,
 *   writable: boolean,
 *   workingHours?: import('./daily-load.js').WorkingHours,
 *   rowCache?: RowCache,
 * }} ViewContext
 * @typedef {WeakMap<object, { signature: string, group: any, html: string }>} RowCache
 *   each task's row markup as last drawn, kept by whoever draws the rows
 */

const PRIORITIES = /** @type {Record<number, string>} */ ({ 1: 'Low', 2: 'Medium', 3: 'High' });
const UP_NEXT_ROWS = 8;
const fmtDue = dayFormatter(new Intl.DateTimeFormat('en-GB', { month: 'short', day: 'numeric' }));
const fmtMoveDay = dayFormatter(new Intl.DateTimeFormat('en-GB', { weekday: 'long', day: 'numeric', month: 'short' }));
// Today, tomorrow and the five days after: the keyboard's way to what a drag
// onto the week does.
const MOVE_DAYS = 7;

/** @type {WeakMap<object, Map<string, any>>} */
const groupIndexes = new WeakMap();

/**
 * The task's group when it is among the loaded categories; the first of
 * equal ids wins. The index lives as long as the store's category list.
 * @param {Todo} todo @param {ViewContext} ctx
 */
function loadedGroup(todo, ctx) {
  const categories = ctx.state?.categories;
  if (todo.category == null || !Array.isArray(categories)) return undefined;
  let index = groupIndexes.get(categories);
  if (!index) {
    index = new Map();
    for (const category of categories) {
      if (category && category.id != null && !index.has(String(category.id))) index.set(String(category.id), category);
    }
    groupIndexes.set(categories, index);
  }
  return index.get(String(todo.category));
}

/** The task may be dragged where it may be moved. @param {Todo} todo @param {ViewContext} ctx */
export const canDrag = (todo, ctx) => allowed('move-to', actionContext(ctx.state, ctx, todo));

/** @param {Todo} todo @returns {number} */
function priorityLevel(todo) {
  return todo.priority === 1 || todo.priority === 3 ? todo.priority : 2;
}

/** The priority's word, as a row shows it. @param {Todo} todo @returns {string} */
export const priorityLabel = (todo) => PRIORITIES[priorityLevel(todo)];

/**
 * The due date as a row shows it: day and month, and the time when there is one.
 * @param {Todo} todo @returns {string}
 */
function dueText(todo) {
  const day = fmtDue(todo.due_date) || textOf(todo.due_date);
  return todo.due_time ? `${day} · ${textOf(todo.due_time).slice(0, 5)}` : day;
}

/**
 * What the row's main button says to assistive technology: the row's facts
 * in words, each set apart, from the task itself rather than from what is
 * drawn.
 * @param {Todo} todo @param {ViewContext} ctx @param {boolean} late @returns {string}
 */
export function rowName(todo, ctx, late) {
  const parts = [textOf(todo.title)];
  if (todo.completed) parts.push('completed');
  parts.push(`${PRIORITIES[priorityLevel(todo)].toLowerCase()} priority`);
  if (todo.due_date) parts.push(`due ${dueText(todo).replace(' · ', ' ')}`);
  if (late) parts.push('late');
  const estimate = durationWords(todo.estimated_minutes);
  if (estimate) parts.push(`estimate ${estimate}`);
  const group = groupName(todo, ctx);
  if (group !== null) parts.push(`group ${group}`);
  if (todo.notes) parts.push('has notes');
  if (todo.owner_name) parts.push(`shared by ${textOf(todo.owner_name)}`);
  else if (todo.is_shared) parts.push('shared');
  if (todo.access === 'read') parts.push('view only');
  return parts.join(', ');
}

/** The name of the task's group, loaded or as the task carries it; null without one. @param {Todo} todo @param {ViewContext} ctx */
function groupName(todo, ctx) {
  const group = loadedGroup(todo, ctx);
  if (group) return textOf(group.name);
  return todo.category_name ? textOf(todo.category_name) : null;
}

/** @param {Todo} todo @param {ViewContext} ctx @param {boolean} late @returns {string} */
function metaLine(todo, ctx, late) {
  const items = [];
  const level = priorityLevel(todo);
  items.push(`<span class="meta-item priority priority-${level}"><span class="priority-dot" aria-hidden="true"></span>${PRIORITIES[level]}</span>`);

  if (todo.due_date) {
    let due = dueText(todo);
    if (late) due += ' · late';
    items.push(`<span class="meta-item due${late ? ' is-late' : ''}">${icon('calendar')}${escapeHTML(due)}</span>`);
  }

  const estimate = duration(todo.estimated_minutes);
  if (estimate) items.push(`<span class="meta-item estimate">${icon('estimate')}${escapeHTML(estimate)}</span>`);

  const group = loadedGroup(todo, ctx);
  const name = groupName(todo, ctx);
  if (name !== null) {
    const tint = colour(group ? group.color : todo.category_color);
    items.push(`<span class="meta-item group"><span class="meta-dot" style="background:${tint}" aria-hidden="true"></span>${escapeHTML(name)}</span>`);
  }

  if (todo.notes) {
    items.push(`<span class="meta-item notes" title="${escapeHTML(todo.notes)}">${icon('notes')}<span class="sr-only">Notes</span></span>`);
  }

  if (todo.owner_name) {
    items.push(`<span class="meta-item sharing">${icon('person')}${escapeHTML(todo.owner_name)}</span>`);
  } else if (todo.is_shared) {
    items.push(`<span class="meta-item sharing">${icon('share')}Shared</span>`);
  }

  if (todo.access === 'read') {
    items.push(`<span class="meta-item view-only" title="View only">${icon('eye')}<span class="sr-only">View only</span></span>`);
  }
  return `<span class="task-meta">${items.join('')}</span>`;
}

/**
 * One task: its check box, its title and meta line, and the button of its
 * menu; the menu itself is built when it opens (`rowMenuList`).
 * @param {Todo} todo @param {ViewContext} ctx @param {boolean} [compact]
 * @returns {string}
 */
export function taskRow(todo, ctx, compact = false) {
  const late = isOverdue(todo, ctx.now);
  const selected = sameId(todo.id, ctx.selectedTodo);
  const checkLock = lockOf('toggle-todo', actionContext(ctx.state, ctx, todo));
  const draggable = canDrag(todo, ctx);
  const group = loadedGroup(todo, ctx);
  // A row is drawn again only when its task or one of these changed.
  const signature = `${compact}|${late}|${selected}|${checkLock}|${draggable}`;
  const kept = ctx.rowCache?.get(todo);
  if (kept !== undefined && kept.signature === signature && kept.group === group) return kept.html;

  const id = escapeHTML(todo.id);
  const title = escapeHTML(todo.title);
  const done = Boolean(todo.completed);
  const classes = ['task-row'];
  if (done) classes.push('is-complete');
  if (late) classes.push('is-overdue');
  if (selected) classes.push('is-selected');
  if (compact) classes.push('is-compact');
  const html = `<article class="${classes.join(' ')}" data-key="${id}" data-todo-id="${id}" aria-label="${title}"${draggable ? ' draggable="true"' : ''}>`
    + `<button type="button" class="task-check" role="checkbox" aria-checked="${done}" aria-label="${done ? 'Reopen' : 'Complete'} ${title}" data-action="toggle-todo" data-id="${id}"${checkLock}>`
    + `${icon('check')}</button>`
    + `<button type="button" class="task-main" data-action="open-todo" data-id="${id}" aria-label="${escapeHTML(rowName(todo, ctx, late))}">`
    + `<span class="task-title">${title}</span>${metaLine(todo, ctx, late)}</button>`
    + '<details class="row-menu">'
    + `<summary class="row-menu-button" role="button" aria-expanded="false" aria-label="Actions for ${title}" title="Actions" data-id="${id}">···</summary>`
    + '</details></article>';
  ctx.rowCache?.set(todo, { signature, group, html });
  return html;
}

/**
 * The entries of a task's menu, as the menu opens. The list belongs to the
 * open menu, not to the row's markup, so an update of the row leaves it in
 * place; each entry is keyed so that a focused one stays itself.
 * @param {Todo} todo @param {ViewContext} ctx @returns {string}
 */
export function rowMenuList(todo, ctx) {
  const id = escapeHTML(todo.id);
  const files = Array.isArray(todo.attachments) ? todo.attachments.length : 0;
  const remove = canDelete(todo)
    ? `<button type="button" class="row-menu-item is-danger" role="menuitem" data-key="delete" data-action="delete-todo" data-id="${id}"${lockOf('delete-todo', actionContext(ctx.state, ctx, todo))}>Delete task…</button>`
    : '';
  return `<div class="row-menu-list" data-local role="menu" aria-label="Actions for ${escapeHTML(todo.title)}">`
    + `<button type="button" class="row-menu-item" role="menuitem" data-key="open" data-action="open-todo" data-id="${id}">${canEdit(todo) ? 'Edit task' : 'View task'}</button>`
    + `<button type="button" class="row-menu-item" role="menuitem" data-key="files" data-action="attachments" data-id="${id}">Files (${files})</button>`
    + `<button type="button" class="row-menu-item" role="menuitem" data-key="share" data-action="share-todo" data-id="${id}">Sharing</button>`
    + moveChoices(todo, ctx)
    + remove
    + '</div>';
}

/**
 * "Move to…" in a task's menu, folded open onto the next days; only for a
 * task the user may move now.
 * @param {Todo} todo @param {ViewContext} ctx @returns {string}
 */
function moveChoices(todo, ctx) {
  const context = actionContext(ctx.state, ctx, todo);
  if (!allowed('move-to', context)) return '';
  const id = escapeHTML(todo.id);
  const locked = lockOf('move-to', context);
  const days = [];
  for (let offset = 0; offset < MOVE_DAYS; offset += 1) {
    const key = dateKey(addDays(ctx.today, offset));
    if (key === '') continue;
    const label = offset === 0 ? 'Today' : offset === 1 ? 'Tomorrow' : fmtMoveDay(key);
    days.push(`<button type="button" class="row-menu-item" role="menuitem" data-key="m${key}" data-action="move-to" data-id="${id}" data-date="${key}"${locked}>${escapeHTML(label)}</button>`);
  }
  return '<details class="row-menu-move" data-key="move">'
    + '<summary class="row-menu-move-button" role="menuitem" aria-expanded="false">Move to…</summary>'
    + `<div class="row-menu-days" role="menu" aria-label="Move to">${days.join('')}</div>`
    + '</details>';
}

/**
 * The empty state of a view.
 * @param {ViewContext} ctx @param {string} [heading] @param {string} [detail]
 * @returns {string}
 */
export function empty(ctx, heading = 'No tasks in this view', detail = 'Add a task, or change your filters.') {
  return '<div class="empty-state">'
    + '<div class="empty-mark" aria-hidden="true">✓</div>'
    + `<h2 class="empty-heading">${escapeHTML(heading)}</h2>`
    + `<p class="empty-detail">${escapeHTML(detail)}</p>`
    + `<button type="button" class="button primary empty-action" data-action="new-todo"${lockOf('new-todo', actionContext(ctx.state, ctx))}>+ New task</button>`
    + '</div>';
}

/** @param {Todo} todo @param {ViewContext} ctx @returns {string} */
function dateSection(todo, ctx) {
  if (todo.completed) return 'Completed';
  if (isOverdue(todo, ctx.now)) return 'Overdue';
  if (!todo.due_date) return 'No date';
  if (todo.due_date === ctx.today) return 'Today';
  return fmtDay(todo.due_date) || textOf(todo.due_date);
}

/** @param {Todo} todo @param {ViewContext} ctx @returns {string} */
function groupSection(todo, ctx) {
  const group = loadedGroup(todo, ctx);
  if (!group) return 'No group';
  return textOf(group.name) || 'Untitled group';
}

/**
 * A part of a view whose rows a long list may draw only in part: the markup
 * around its rows, and the rows in order, each with its key and markup.
 * @typedef {{ key: string, open: string, close: string, rows: { key: string, html: () => string }[] }} RowSection
 * @typedef {{ open: string, close: string, sections: RowSection[] }} SectionedView
 */

/** @param {Todo} todo @param {ViewContext} ctx @param {boolean} [compact] */
function rowItem(todo, ctx, compact = false) {
  return { key: `t${String(todo.id)}`, html: () => taskRow(todo, ctx, compact) };
}

/**
 * The whole markup of a sectioned view, every row drawn.
 * @param {SectionedView} view @returns {string}
 */
export function drawSections(view) {
  const parts = view.sections.map((section) => section.open + section.rows.map((row) => row.html()).join('') + section.close);
  return view.open + parts.join('') + view.close;
}

/**
 * The visible tasks in sections by date, by group or in one list; null when
 * there are none.
 * @param {Todo[]} tasks @param {ViewContext} ctx @returns {SectionedView | null}
 */
export function listSections(tasks, ctx) {
  if (!tasks.length) return null;
  const label = ctx.grouping === 'date' ? dateSection : ctx.grouping === 'category' ? groupSection : () => '';
  /** @type {Map<string, Todo[]>} */
  const sections = new Map();
  for (const todo of tasks) {
    const name = label(todo, ctx);
    const rows = sections.get(name);
    if (rows) rows.push(todo);
    else sections.set(name, [todo]);
  }
  const headed = ctx.grouping === 'date' || ctx.grouping === 'category';
  return {
    open: '<div class="list-view">',
    close: '</div>',
    sections: [...sections].map(([name, rows]) => ({
      key: `s${name}`,
      open: `<section class="task-section" data-key="s${escapeHTML(name)}">${headed
        ? `<header class="section-head"><h2 class="section-title">${escapeHTML(name)}</h2><span class="section-count">${rows.length}</span></header>`
        : ''}<div class="section-rows" role="list">`,
      close: '</div></section>',
      rows: rows.map((todo) => rowItem(todo, ctx)),
    })),
  };
}

/**
 * The visible tasks in sections by date, by group or in one list.
 * @param {Todo[]} tasks @param {ViewContext} ctx @returns {string}
 */
export function listView(tasks, ctx) {
  const view = listSections(tasks, ctx);
  return view === null ? empty(ctx) : drawSections(view);
}

/**
 * @typedef {{ kind: 'task', todo: Todo, moment: Date, start: Date | null, end: Date | null, timed: boolean }
 *   | { kind: 'event', event: any, moment: Date | null, start: Date | null, end: Date | null }} TimelineEntry
 */

/** @param {TimelineEntry} entry @returns {string} */
function timelineClock(entry) {
  const start = entry.start ?? entry.moment;
  if ((entry.kind === 'task' && !entry.timed) || !start) {
    return '<div class="timeline-clock is-untimed"><span class="clock-start">No time</span></div>';
  }
  const until = entry.end ? `<span class="clock-end">to ${fmtTime(entry.end)}</span>` : '';
  return `<div class="timeline-clock"><span class="clock-start">${fmtTime(start)}</span>${until}</div>`;
}

/** @param {any} event @returns {string} */
function eventPlace(event) {
  return [textOf(event.location), textOf(event.feed_name)].filter(Boolean).join(' · ');
}

/** @param {any} event @returns {string} */
function eventCard(event) {
  const place = eventPlace(event);
  return `<div class="event-card" style="--event-colour:${colour(event.colour)}">`
    + '<span class="event-overline">Calendar · view only</span>'
    + `<strong class="event-title">${escapeHTML(textOf(event.summary) || 'Busy')}</strong>`
    + (place ? `<span class="event-place">${escapeHTML(place)}</span>` : '')
    + '</div>';
}

/** @param {TimelineEntry} entry @returns {string} */
function entryKey(entry) {
  return entry.kind === 'task' ? `t${String(entry.todo.id)}` : `e${String(entry.event.id)}`;
}

/** @param {TimelineEntry} entry @param {ViewContext} ctx */
function timelineItem(entry, ctx) {
  const key = entryKey(entry);
  return {
    key,
    html: () => {
      const body = entry.kind === 'task' ? taskRow(entry.todo, ctx) : eventCard(entry.event);
      return `<div class="timeline-entry is-${entry.kind}" data-key="${escapeHTML(key)}">${timelineClock(entry)}<div class="timeline-body">${body}</div></div>`;
    },
  };
}

/**
 * Dated tasks and every calendar event in time order, by day; the empty
 * state's markup when there is nothing to place.
 * @param {Todo[]} tasks @param {ViewContext} ctx @returns {SectionedView | string}
 */
export function timelineSections(tasks, ctx) {
  /** @type {TimelineEntry[]} */
  const entries = [];
  /** @type {Todo[]} */
  const undated = [];
  for (const todo of tasks) {
    const day = todo.due_date ? parseDate(todo.due_date) : null;
    if (!day) {
      undated.push(todo);
      continue;
    }
    const window = taskWindow(todo);
    entries.push(window
      ? { kind: 'task', todo, moment: window.end, start: window.start, end: window.end, timed: !window.assumed_time }
      : { kind: 'task', todo, moment: day, start: null, end: null, timed: false });
  }
  const events = Array.isArray(ctx.state?.events) ? ctx.state.events : [];
  for (const event of events) {
    if (event == null || typeof event !== 'object') continue;
    const start = parseInstant(event.starts_at);
    entries.push({ kind: 'event', event, moment: start, start, end: parseInstant(event.ends_at) });
  }
  if (!entries.length) return empty(ctx, 'Nothing scheduled', 'Give a task a date to include it in your timeline.');

  // Events whose start cannot be read have no place in time; they close the
  // timeline beside the undated tasks rather than getting an invented one.
  const placed = entries.filter((entry) => entry.moment !== null);
  const unplaced = entries.filter((entry) => entry.moment === null);
  placed.sort((a, b) => /** @type {Date} */ (a.moment).getTime() - /** @type {Date} */ (b.moment).getTime());

  /** @type {RowSection[]} */
  const sections = [];
  /** @type {RowSection | null} */
  let day = null;
  for (const entry of placed) {
    const key = dateKey(entry.moment);
    if (day === null || day.key !== `d${key}`) {
      const today = key === ctx.today;
      day = {
        key: `d${key}`,
        open: `<section class="timeline-day${today ? ' is-today' : ''}" data-key="d${key}"><h2 class="timeline-heading">${escapeHTML(fmtDay(entry.moment))}</h2><div class="timeline-entries" role="list">`,
        close: '</div></section>',
        rows: [],
      };
      sections.push(day);
    }
    day.rows.push(timelineItem(entry, ctx));
  }
  if (undated.length || unplaced.length) {
    sections.push({
      key: 'undated',
      open: '<section class="timeline-day is-undated" data-key="undated"><h2 class="timeline-heading">No date</h2><div class="timeline-entries" role="list">',
      close: '</div></section>',
      rows: [
        ...unplaced.map((entry) => timelineItem(entry, ctx)),
        ...undated.map((todo) => ({
          key: `t${String(todo.id)}`,
          html: () => `<div class="timeline-entry is-task is-undated" data-key="t${escapeHTML(todo.id)}"><div class="timeline-body">${taskRow(todo, ctx)}</div></div>`,
        })),
      ],
    });
  }
  return { open: '<div class="timeline-view">', close: '</div>', sections };
}

/**
 * Dated tasks and every calendar event in time order, by day.
 * @param {Todo[]} tasks @param {ViewContext} ctx @returns {string}
 */
export function timeline(tasks, ctx) {
  const view = timelineSections(tasks, ctx);
  return typeof view === 'string' ? view : drawSections(view);
}

/**
 * The focus card's task and the open tasks after it, in their order; the
 * tasks whose time window runs now, and the rule that says so.
 * @param {Todo[]} tasks @param {ViewContext} ctx
 * @returns {{ chosen: Todo | undefined, running: Todo[], rest: Todo[], runs: (todo: Todo) => boolean }}
 */
export function focusPlan(tasks, ctx) {
  const now = ctx.now.getTime();
  const open = tasks.filter((todo) => !todo.completed);
  /** @param {Todo} todo */
  const runs = (todo) => {
    const window = taskWindow(todo);
    return window !== null && window.start.getTime() <= now && window.end.getTime() > now;
  };
  const running = open.filter(runs);
  const chosen = open.find((todo) => sameId(todo.id, ctx.selectedTodo))
    ?? sortTodos(running, 'due')[0]
    ?? sortTodos(open, 'due')[0];
  return { chosen, running, rest: open.filter((todo) => todo !== chosen), runs };
}

/**
 * One task to work on now, and what comes after it.
 * @param {Todo[]} tasks @param {ViewContext} ctx @returns {string}
 */
export function focus(tasks, ctx) {
  const now = ctx.now.getTime();
  const { chosen, running, rest, runs } = focusPlan(tasks, ctx);
  if (!chosen) return empty(ctx, 'No open tasks', 'Change your filters, or add a task.');

  const id = escapeHTML(chosen.id);
  const active = runs(chosen);
  const deadline = chosen.due_date
    ? (fmtDay(chosen.due_date) || textOf(chosen.due_date)) + (chosen.due_time ? ` · ${textOf(chosen.due_time).slice(0, 5)}` : '')
    : 'No deadline';
  const estimate = duration(chosen.estimated_minutes);
  const window = taskWindow(chosen);
  const left = active && window ? Math.max(0, Math.ceil((window.end.getTime() - now) / 60000)) : null;
  const lock = lockOf('complete-focus', actionContext(ctx.state, ctx, chosen));
  const others = running.filter((todo) => todo !== chosen).length;

  const card = `<article class="focus-card${active ? ' is-running' : ''}">`
    + '<div class="focus-main">'
    + `<span class="focus-overline">${active ? 'Time to work on' : 'Your next task'}</span>`
    + `<h2 class="focus-title">${escapeHTML(chosen.title)}</h2>`
    + (chosen.notes ? `<p class="focus-notes">${escapeHTML(chosen.notes)}</p>` : '')
    + '<div class="focus-facts">'
    + `<span class="focus-fact">${icon('calendar')}${escapeHTML(deadline)}</span>`
    + (estimate ? `<span class="focus-fact">${icon('estimate')}${escapeHTML(estimate)} estimated</span>` : '')
    + '</div>'
    + '<div class="focus-actions">'
    + `<button type="button" class="button primary" data-action="complete-focus" data-id="${id}"${lock}>✓ Mark complete</button>`
    + `<button type="button" class="button" data-action="open-todo" data-id="${id}">Open task</button>`
    + '</div>'
    + (running.length > 1 ? `<p class="focus-others">${others} other task${others > 1 ? 's' : ''} scheduled now.</p>` : '')
    + '</div>'
    + (left !== null ? `<div class="focus-clock"><span class="focus-minutes">${left}</span><span class="focus-minutes-label">minutes to deadline</span></div>` : '')
    + '</article>';

  const next = rest.length
    ? `<div class="section-rows" role="list">${rest.slice(0, UP_NEXT_ROWS).map((todo) => `<div role="listitem" data-key="t${escapeHTML(todo.id)}">${taskRow(todo, ctx, true)}</div>`).join('')}</div>`
    : '<p class="quiet-note">No other tasks in this view.</p>';
  return `<div class="focus-view">${card}`
    + `<section class="task-section up-next"><header class="section-head"><h2 class="section-title">Up next</h2><span class="section-count">${rest.length}</span></header>${next}</section>`
    + '</div>';
}
