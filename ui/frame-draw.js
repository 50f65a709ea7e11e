// Drawing the window: a canvas is where it is drawn, with what was drawn
// there last; a draw brings the canvas up to the store's state and the
// frame's choices, changing only what changed, region by region and row by
// row. A copy drawn from scratch shows what the live window must look like.
import { dateKey, filterTodos, sortTodos } from './model.js';
import { empty, focus, listSections, rowMenuList, timelineSections } from './task-views.js';
import { MINUTE_HEIGHT, calendarSections } from './grid.js';
import { parseElements, patch, patchTo } from './patch.js';
import { createViewArea } from './view-area.js';
import { composeShell, shellParts } from './regions.js';
import {
  activeCategory, errorToShow, loadedTodo, quickReading, resolvedView, rulesOf, signInDue, viewContext, visible, writable,
} from './frame-derive.js';

/**
 * @typedef {import('./frame.js').FrameContext} FrameContext
 * @typedef {import('./regions.js').ViewName} ViewName
 * @typedef {import('./regions.js').Scene} Scene
 */

/**
 * Remembers the last result of a function of a few values, and gives it
 * again while they stay the same objects.
 * @template {any[]} A @template R
 * @param {(...args: A) => R} compute @returns {(...args: A) => R}
 */
function lastOf(compute) {
  /** @type {A | null} */
  let inputs = null;
  /** @type {R} */
  let result;
  return (...args) => {
    if (inputs === null || args.length !== inputs.length || args.some((value, index) => value !== /** @type {A} */ (inputs)[index])) {
      result = compute(...args);
      inputs = args;
    }
    return result;
  };
}

/**
 * The tally of the footer, the header and the sidebar.
 * @param {any[]} todos @param {string} today
 */
function tallyOf(todos, today) {
  let open = 0;
  let dueToday = 0;
  let completed = 0;
  for (const todo of todos) {
    if (todo.completed) completed += 1;
    else {
      open += 1;
      if (todo.due_date === today) dueToday += 1;
    }
  }
  return { all: todos.length, open, dueToday, completed };
}

/** @param {any[]} todos @returns {Map<string, number>} tasks per group id */
function groupCountsOf(todos) {
  /** @type {Map<string, number>} */
  const counts = new Map();
  for (const todo of todos) {
    if (todo.category == null) continue;
    const key = String(todo.category);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

/**
 * The values the window derives from the store's state, each kept while its
 * inputs stay the same objects.
 */
function derivations() {
  const sortedAll = lastOf((/** @type {any[]} */ todos, /** @type {string} */ sort) => sortTodos(todos, sort));
  return {
    // A search re-filters the list sorted once; sorting what is already in order costs little.
    filtered: lastOf((/** @type {any[]} */ todos, /** @type {any[]} */ categories, /** @type {any} */ filter,
      /** @type {string} */ sort, /** @type {number} */ time) =>
      filterTodos(sortedAll(todos, sort), categories, { ...filter, sort }, time)),
    tally: lastOf(tallyOf),
    groupCounts: lastOf(groupCountsOf),
  };
}

/**
 * @typedef {ReturnType<typeof derivations>} Derivations
 * Where the window is drawn, what was drawn there last, and what was derived
 * and marked up for it; `drawAll` holds every row of a long view.
 * @typedef {{
 *   host: Element, parts: ReturnType<typeof shellParts> | null,
 *   area: ReturnType<typeof createViewArea> | null, scroller: Element | null,
 *   derived: Derivations, rowCache: import('./task-views.js').RowCache, drawAll: boolean,
 *   onDrawn?: () => void, viewInputs: any[] | null,
 * }} Canvas
 *   `viewInputs` are what the view area was last drawn from.
 */

/**
 * @param {Element} host @param {boolean} drawAll
 * @param {() => void} [onDrawn] runs after every change of the view's rows
 * @returns {Canvas}
 */
export const canvasIn = (host, drawAll, onDrawn) => ({
  host, parts: null, area: null, scroller: null, derived: derivations(), rowCache: new WeakMap(), drawAll, onDrawn,
  viewInputs: null,
});

/**
 * Brings the canvas up to the current state, changing only what changed
 * since it was drawn last.
 * @param {FrameContext} ctx @param {Canvas} canvas
 */
export function draw(ctx, canvas) {
  const { state } = ctx.store;
  const tasks = visible(ctx, canvas.derived);
  const shown = resolvedView(ctx, tasks);
  const time = ctx.now();
  /** @type {Scene} */
  const scene = {
    state,
    frame: ctx.frame,
    now: time,
    tally: canvas.derived.tally(state.todos, dateKey(time)),
    shown,
    visibleCount: tasks.length,
    category: activeCategory(ctx),
    rules: rulesOf(ctx),
    error: errorToShow(ctx),
    signIn: signInDue(ctx),
    groupCounts: canvas.derived.groupCounts(state.todos),
    quick: quickReading(ctx),
  };
  drawShell(canvas, shellParts(scene));
  const content = /** @type {HTMLElement | null} */ (canvas.host.querySelector('#view-content'));
  if (content === null) {
    canvas.area?.destroy();
    canvas.area = null;
    return;
  }
  if (canvas.area === null) {
    canvas.area = createViewArea(content, { onDrawn: canvas.onDrawn, drawAll: canvas.drawAll });
    canvas.viewInputs = null;
  }
  drawView(ctx, canvas, shown, tasks);
}

/**
 * The regions whose markup changed, each on its own; the whole shell only
 * when regions come or go or the shell's own class changes.
 * @param {Canvas} canvas @param {ReturnType<typeof shellParts>} parts
 */
function drawShell(canvas, parts) {
  const before = canvas.parts;
  const names = Object.keys(parts.regions);
  const sameLayout = before !== null && before.shellClass === parts.shellClass
    && names.every((name) => (before.regions[name] === '') === (parts.regions[name] === ''));
  const changed = sameLayout ? names.filter((name) => parts.regions[name] !== before.regions[name]) : [];
  const elements = changed.map((name) => canvas.host.querySelector(`[data-region="${name}"]`));
  if (!sameLayout || elements.includes(null)) {
    patch(canvas.host, composeShell(parts));
  } else {
    const parsed = parseElements(/** @type {Document} */ (canvas.host.ownerDocument), changed.map((name) => parts.regions[name]));
    elements.forEach((element, index) => patchTo(/** @type {Element} */ (element), parsed[index]));
  }
  canvas.parts = parts;
}

/**
 * Everything the view area's markup is made from: the views read no more
 * of the state and the frame than this. The time counts by the minute.
 * @param {FrameContext} ctx @param {ViewName} shown @param {any[]} tasks @param {boolean} waiting @returns {any[]}
 */
function viewInputsOf(ctx, shown, tasks, waiting) {
  const { state } = ctx.store;
  const { frame } = ctx;
  const time = ctx.now();
  return [
    waiting, shown, tasks, state.todos, state.categories, state.events, state.user, state.offline, state.fromCache,
    Math.floor(time.getTime() / 60000), dateKey(time), frame.selectedDate, frame.selectedTodo, frame.grouping,
    frame.busy, frame.workingHours, writable(ctx),
  ];
}

/**
 * Draws the view area, unless it was drawn from the same inputs last time:
 * an update that changed only the window's chrome (the connection line
 * while a refresh runs) leaves the rows alone.
 * @param {FrameContext} ctx @param {Canvas} canvas @param {ViewName} shown @param {any[]} tasks
 */
function drawView(ctx, canvas, shown, tasks) {
  // A saved copy is shown at once; only a first start with none waits.
  const waiting = !ctx.frame.ready && ctx.store.state.loading && !ctx.store.state.fromCache;
  const inputs = viewInputsOf(ctx, shown, tasks, waiting);
  const before = canvas.viewInputs;
  if (before !== null && inputs.every((value, index) => value === before[index])) return;
  canvas.viewInputs = inputs;
  drawViewArea(ctx, canvas, shown, tasks, waiting);
}

/** @param {FrameContext} ctx @param {Canvas} canvas @param {ViewName} shown @param {any[]} tasks @param {boolean} waiting */
function drawViewArea(ctx, canvas, shown, tasks, waiting) {
  const view = /** @type {NonNullable<Canvas['area']>} */ (canvas.area);
  if (waiting) {
    view.show('loading', '<p class="loading-line" role="status">Loading your tasks…</p>');
    return;
  }
  const views = viewContext(ctx, canvas);
  if (shown === 'week' || shown === 'day') {
    view.show(shown, calendarSections(tasks, shown === 'day', views));
    const scroller = /** @type {HTMLElement | null} */ (canvas.host.querySelector('.calendar-scroll'));
    if (scroller !== null && scroller !== canvas.scroller) {
      scroller.scrollTop = Number(scroller.dataset.openingMinute ?? 480) * MINUTE_HEIGHT;
    }
    canvas.scroller = scroller;
    return;
  }
  canvas.scroller = null;
  if (shown === 'focus') view.show('focus', focus(tasks, views));
  else if (shown === 'timeline') view.show('timeline', timelineSections(tasks, views));
  else view.show('list', listSections(tasks, views) ?? empty(views));
}

/**
 * Draws the window as it stands into an empty element, from scratch and
 * with every row of a long view: what the incremental window must look
 * like. The fold-outs the person opened (the options panel, a row's menu)
 * are opened in the copy too, so that their content can be compared.
 * @param {FrameContext} ctx @param {Element} element
 */
export function drawCopy(ctx, element) {
  const copy = canvasIn(element, true);
  element.replaceChildren();
  draw(ctx, copy);
  /** @param {Element | null | undefined} details */
  const open = (details) => {
    details?.setAttribute('open', '');
    details?.querySelector(':scope > summary')?.setAttribute('aria-expanded', 'true');
  };
  if (ctx.root.querySelector('.view-options[open]') !== null) open(element.querySelector('.view-options'));
  for (const menu of ctx.root.querySelectorAll('.row-menu[open]')) {
    const id = menu.querySelector('summary')?.getAttribute('data-id') ?? '';
    const twin = element.querySelector(`.row-menu-button[data-id="${ctx.win.CSS.escape(id)}"]`)?.parentElement;
    const todo = loadedTodo(ctx, id);
    if (!twin || todo === undefined) continue;
    open(twin);
    twin.insertAdjacentHTML('beforeend', rowMenuList(todo, viewContext(ctx, copy)));
    if (menu.querySelector('.row-menu-move[open]') !== null) open(twin.querySelector('.row-menu-move'));
  }
  copy.area?.destroy();
}
