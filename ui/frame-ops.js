// What the frame's actions do, and the one dispatcher of clicks, menu
// commands and keys: it finds the action's record, asks whether it may run
// now, and hands it the frame's operations.
import { actionOf, allowed, handlerOf } from './actions.js';
import { openShortcuts } from './app-menu.js';
import { foldAway } from './menu-keys.js';
import { addDays, dateKey, parseDate, sameGroup, sameId } from './model.js';
import { messageOf } from './messages.js';
import { additionOffer, changeOffer } from './undo.js';
import { isViewChoice, STORED_VIEW } from './frame-state.js';
import { loadedTodo, quickReading, resolvedView, rulesOf, visible } from './frame-derive.js';
import { openDialog, perform } from './frame-work.js';
import { offerUndo, undo } from './undo-notice.js';
import { exportTasks } from './export-tasks.js';
import { loadDateParser } from './quick-add-dates.js';

/** @typedef {import('./frame.js').FrameContext} FrameContext */

/**
 * The one dispatcher; `taskId` names the task when no control does (a
 * notification's action).
 * @param {FrameContext} ctx @param {string} action @param {Element | null} [control] @param {string | null} [taskId]
 */
export async function dispatch(ctx, action, control = null, taskId = null) {
  const record = actionOf(action);
  if (ctx.frame.stopped || record === undefined) return;
  const data = control instanceof ctx.win.HTMLElement ? { .../** @type {HTMLElement} */ (control).dataset } : {};
  const id = data.id ?? taskId;
  const todo = loadedTodo(ctx, id);
  if (!allowed(action, rulesOf(ctx, todo))) return;
  await handlerOf(record)?.(ctx.ops, { action, id, data, control, todo });
}

/**
 * Chooses the view, folding the options panel, and remembers it in this
 * window; false for a value that is no view.
 * @param {FrameContext} ctx @param {any} value @returns {boolean}
 */
export function chooseView(ctx, value) {
  if (!isViewChoice(value)) return false;
  const panel = /** @type {HTMLDetailsElement | null} */ (ctx.root.querySelector('.view-options'));
  if (panel) foldAway(panel);
  ctx.frame.view = value;
  try {
    ctx.win.localStorage.setItem(STORED_VIEW, value);
  } catch {
    // Without local storage the choice lasts for this window only.
  }
  return true;
}

/** @param {FrameContext} ctx @param {any} value */
export function setView(ctx, value) {
  if (ctx.frame.stopped || !chooseView(ctx, value)) return;
  ctx.store.setFilter({ view: ctx.frame.view, date: ctx.frame.selectedDate });
}

/**
 * Goes to the date (today for one that is none) and reads the events
 * around it.
 * @param {FrameContext} ctx @param {any} value
 */
export async function navigateDate(ctx, value) {
  const { frame, store } = ctx;
  if (frame.stopped) return;
  frame.selectedDate = dateKey(parseDate(value)) || dateKey(ctx.now());
  store.setFilter({ date: frame.selectedDate, view: frame.view });
  if (store.state.offline) return;
  try {
    await store.refresh();
  } catch (failure) {
    frame.localError = messageOf(failure);
    ctx.render();
  }
}

/** The quick-add draft, in the frame and in its field; a new draft keeps none of its words literal. @param {FrameContext} ctx @param {string} text */
export function setDraft(ctx, text) {
  ctx.frame.quickDraft = text;
  if (text === '') ctx.frame.quickKept = new Set();
  ctx.render();
  const field = /** @type {HTMLInputElement | null} */ (ctx.doc.getElementById('quick-add-field'));
  if (field !== null && field.value !== text) field.value = text;
}

/** @param {FrameContext} ctx */
function openSearch(ctx) {
  ctx.update();
  const panel = /** @type {HTMLDetailsElement | null} */ (ctx.root.querySelector('.view-options'));
  if (panel) panel.open = true;
  const field = /** @type {HTMLInputElement | null} */ (ctx.doc.getElementById('search-field'));
  if (field) {
    field.focus();
    field.select();
  }
}

/** @param {FrameContext} ctx */
async function quickAdd(ctx) {
  const { frame, store } = ctx;
  if (frame.quickDraft.trim() === '' || !allowed('quick-add', rulesOf(ctx)) || frame.busy) return;
  await perform(ctx, async () => {
    await loadDateParser();
    const { title, fields } = quickReading(ctx);
    const created = await store.saveTodo({ title, category: store.state.filter.categoryId ?? null, ...fields });
    setDraft(ctx, '');
    offerUndo(ctx, additionOffer(created));
  });
}

/**
 * Keeps the words of an understood part in the title, and the person in the
 * field they were typing in.
 * @param {FrameContext} ctx @param {string | undefined} key
 */
function keepInTitle(ctx, key) {
  if (key === undefined) return;
  ctx.frame.quickKept = new Set([...ctx.frame.quickKept, key]);
  ctx.update();
  /** @type {HTMLInputElement | null} */ (ctx.doc.getElementById('quick-add-field'))?.focus();
}

/**
 * Plans a task on a day, at a time of day or without one: a drop on the
 * grids and the row menu's "Move to…" both end here.
 * @param {FrameContext} ctx @param {any} todo @param {string} date @param {string | null} dueTime
 */
export function moveTodo(ctx, todo, date, dueTime) {
  return perform(ctx, async () => {
    const fields = { due_date: date, due_time: dueTime };
    offerUndo(ctx, changeOffer('Task moved', todo, fields, await ctx.store.saveTodo(fields, todo.id)));
  });
}

/** @param {FrameContext} ctx @param {any} todo */
function toggle(ctx, todo) {
  return perform(ctx, async () => {
    const answer = await ctx.store.toggleTodo(todo);
    offerUndo(ctx, changeOffer(answer?.completed ? 'Task completed' : 'Task reopened', todo, { completed: !todo.completed }, answer));
  });
}

/**
 * Selects the task and opens its editor; a save that took it to another
 * group offers its Undo. A dialog that closed for any other reason answers
 * with something else.
 * @param {FrameContext} ctx @param {string} id @param {Element | null} control @param {any} todo
 */
async function openTodo(ctx, id, control, todo) {
  ctx.frame.selectedTodo = todo?.id ?? id;
  ctx.render();
  const saved = await openDialog(ctx, 'open-todo', id, control);
  const savedTask = saved != null && typeof saved === 'object' && todo !== undefined && sameId(saved.id, todo.id) && !saved.deleted;
  if (savedTask && !sameGroup(saved.category, todo.category)) {
    offerUndo(ctx, changeOffer('Task moved', todo, { category: saved.category }, saved));
  }
}

/**
 * The operations the actions' handlers work with.
 * @param {FrameContext} ctx
 */
export function createOps(ctx) {
  const { frame, store } = ctx;
  return {
    store,
    now: ctx.now,
    /** @param {string} question */
    confirm: (question) => ctx.win.confirm(question),
    /** @param {() => Promise<unknown> | unknown} work */
    perform: (work) => perform(ctx, work),
    /** @param {string} action @param {string | null} id @param {Element | null} control */
    openDialog: (action, id, control) => openDialog(ctx, action, id, control),
    openSearch: () => openSearch(ctx),
    openShortcuts: () => {
      openShortcuts(ctx.doc, { singleKeys: frame.singleKeys });
    },
    exportTasks: () => exportTasks(ctx),
    undo: () => undo(ctx),
    quickAdd: () => quickAdd(ctx),
    /** @param {string | undefined} key */
    keepInTitle: (key) => keepInTitle(ctx, key),
    toggleSidebar: () => {
      frame.sidebarOpen = !frame.sidebarOpen;
      ctx.render();
    },
    /** @param {Partial<Record<string, any>>} change */
    filterBy: (change) => {
      frame.sidebarOpen = false;
      store.setFilter(change);
    },
    /** @param {string} id */
    toggleFold: (id) => {
      if (!frame.collapsed.delete(id)) frame.collapsed.add(id);
      ctx.render();
    },
    /** @param {any} value */
    setView: (value) => setView(ctx, value),
    /** @param {any} date */
    chooseDay: (date) => {
      chooseView(ctx, 'day');
      return navigateDate(ctx, date);
    },
    /** By a week where the week is shown, else by a day. @param {number} direction */
    stepDate: (direction) => {
      const step = resolvedView(ctx, visible(ctx)) === 'week' ? 7 : 1;
      return navigateDate(ctx, addDays(frame.selectedDate, direction * step));
    },
    /** @param {any} value */
    navigateDate: (value) => navigateDate(ctx, value),
    /** @param {string} id @param {Element | null} control @param {any} todo */
    openTodo: (id, control, todo) => openTodo(ctx, id, control, todo),
    /** @param {any} todo */
    toggle: (todo) => toggle(ctx, todo),
    /** @param {any} todo @param {string} date @param {string | null} dueTime */
    moveTodo: (todo, date, dueTime) => moveTodo(ctx, todo, date, dueTime),
  };
}

/** @typedef {ReturnType<typeof createOps>} FrameOps */
