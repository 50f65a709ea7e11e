// The window's frame: keeps the frame's own choices, derives the scene from
// them and the store's state, and brings the window up to date at most once
// an animation frame, each part from its own inputs; turns every click, menu
// command and key into an action of one dispatcher.
import { addDays, canEdit, dateKey, filterTodos, parseDate, prepareSearch, sameGroup, sameId, sortTodos } from './model.js';
import { iconStyles } from './markup.js';
import { focus, listSections, rowMenuList, timelineSections, empty } from './task-views.js';
import { MINUTE_HEIGHT, calendarSections, dropTime } from './grid.js';
import { DEFAULT_WORKING_HOURS, WORKING_HOURS_KEY, workingHoursOf } from './daily-load.js';
import { SINGLE_KEYS_KEY, connectKeyboard, mountMenu, openShortcuts } from './app-menu.js';
import { allowed } from './actions.js';
import { csvOf, exportName, exportRows, viewTasks } from './csv-export.js';
import { CHANGED_SINCE, GONE_SINCE, UNDO_WINDOW, additionOffer, changeOffer, unchangedSince } from './undo.js';
import { keepPlace } from './focus-return.js';
import { menuEntries, moveInMenu, openByArrow } from './menu-keys.js';
import { parseElements, patch, patchTo } from './patch.js';
import { createViewArea } from './view-area.js';
import {
  QUICK_ADD_LIMIT, VIEWS, automaticView, composeShell, displayName, initialsOf, shellParts,
} from './regions.js';

/**
 * @typedef {import('./regions.js').ViewName} ViewName
 * @typedef {import('./regions.js').Scene} Scene
 * @typedef {import('./task-views.js').ViewContext} ViewContext
 * @typedef {{
 *   action: string, id: string | null, control: Element | null,
 *   store: any, platform: any, frame: FrameHandle,
 * }} DialogRequest
 * @typedef {(request: DialogRequest) => unknown} DialogOpener
 * @typedef {{
 *   platform?: any, store?: any, now?: Date | number | string | (() => Date | number),
 *   noTimer?: boolean, dialogs?: Record<string, DialogOpener>,
 * }} BootOverrides
 * @typedef {{
 *   store: any, platform: any, render: () => void, setView: (value: any) => void,
 *   applyTheme: (value: any) => void, run: (action: string, control?: Element | null) => Promise<void>,
 *   destroy: () => void, drawCopy: (element: Element) => void,
 * }} FrameHandle
 */

const STORED_VIEW = 'list.view';
const DRAG_TYPE = 'application/x-vantrel-todo';
const TICK = 60_000;
const SIGN_IN_ERRORS = ['Sign in to see your tasks.', 'You are signed out.'];
const NO_ROOT = 'Vantrel needs a root element.';
const OFFLINE_NEWS = 'Offline. You are reading the last saved copy.';
const ONLINE_NEWS = 'Back online.';
/** Actions that open an editor or a dialog through the dialog openers. */
export const DIALOG_ACTIONS = new Set([
  'new-todo', 'new-category', 'open-todo', 'attachments', 'share-todo', 'share-category', 'edit-category',
  'settings', 'invitations', 'about',
]);

/** @param {unknown} value @returns {value is ViewName | 'auto'} */
export const isViewChoice = (value) => value === 'auto' || VIEWS.includes(/** @type {any} */ (value));

/** @param {unknown} failure @returns {string} */
export function messageOf(failure) {
  if (failure instanceof Error && failure.message) return failure.message;
  if (typeof failure === 'string' && failure !== '') return failure;
  if (failure !== null && typeof failure === 'object' && typeof (/** @type {any} */ (failure)).message === 'string') {
    return /** @type {any} */ (failure).message;
  }
  return 'Something went wrong.';
}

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
 * }} Canvas
 */

/** @param {Element} host @param {boolean} drawAll @returns {Canvas} */
const canvasIn = (host, drawAll) => ({
  host, parts: null, area: null, scroller: null, derived: derivations(), rowCache: new WeakMap(), drawAll,
});

/**
 * Starts the frame in its root element.
 * @param {any} win @param {Document} doc @param {BootOverrides} overrides
 * @param {(() => void)[]} cleanups filled with every teardown step as it is set up
 * @param {{ createPlatform: (win: any) => any, createStore: (platform: any) => any, dialogs: Record<string, DialogOpener> }} parts
 * @returns {Promise<FrameHandle>}
 */
export async function startFrame(win, doc, overrides, cleanups, parts) {
  const found = doc.getElementById('root');
  if (!found) throw new Error(NO_ROOT);
  const root = found;
  const platform = overrides.platform ?? parts.createPlatform(win);
  let store = overrides.store;
  if (!store) {
    store = parts.createStore(platform);
    store.setFilter({ status: 'all', showCompleted: true });
  }
  const dialogs = overrides.dialogs ?? parts.dialogs;

  /** @returns {Date} */
  function now() {
    const source = overrides.now;
    if (source == null) return new Date();
    const value = typeof source === 'function' ? source() : source;
    return new Date(value instanceof Date ? value.getTime() : value);
  }

  const frame = {
    /** @type {ViewName | 'auto'} */
    view: readStoredView(),
    selectedDate: dateKey(now()),
    /** @type {any} */
    selectedTodo: null,
    sidebarOpen: false,
    sort: 'due',
    /** @type {'date' | 'category' | 'none'} */
    grouping: /** @type {'date' | 'category' | 'none'} */ ('none'),
    theme: 'system',
    workingHours: DEFAULT_WORKING_HOURS,
    // Keys without a modifier (N, T, /, ?) act as shortcuts.
    singleKeys: true,
    // The stored default view; the Settings dialog shows List when none is stored.
    /** @type {ViewName | 'auto'} */
    defaultView: /** @type {ViewName | 'auto'} */ ('list'),
    // What a screen reader is told of the connection: only its changes that matter.
    connectionNews: '',
    quickDraft: '',
    /** @type {Set<string>} */
    collapsed: new Set(),
    busy: false,
    localError: '',
    // What an action that ended well says for a while.
    /** @type {import('./regions.js').Toast | null} */
    toast: null,
    ready: false,
    stopped: false,
  };
  /** @type {any} */
  let lastUserId = null;
  /** @type {(() => void) | null} */
  let removeMenu = null;
  /** @type {Element | null} */
  let menuHost = null;
  let menuInitials = '';
  let scheduled = 0;
  let toastTimer = 0;
  let firstTasksMarked = false;
  // The actions whose dialog is opening, so that a second press while its
  // module still loads opens nothing more.
  /** @type {Set<string>} */
  const opening = new Set();

  /** @returns {ViewName | 'auto'} */
  function readStoredView() {
    try {
      const value = win.localStorage.getItem(STORED_VIEW);
      return isViewChoice(value) ? value : 'list';
    } catch {
      return 'list';
    }
  }

  // ----- derived values -----

  const state = () => store.state;
  const activeCategory = () => {
    const id = state().filter.categoryId;
    return id == null ? null : state().categories.find((/** @type {any} */ category) => sameId(category.id, id)) ?? null;
  };
  const signedIn = () => state().user != null;
  const writable = () => {
    const category = activeCategory();
    return signedIn() && !state().offline && (category === null || canEdit(category));
  };
  /** @param {any} [todo] @returns {import('./actions.js').ActionContext} */
  const rules = (todo) => ({
    signedIn: signedIn(), online: !state().offline, writable: writable(), busy: frame.busy, loading: state().loading, todo,
  });
  /** @param {Derivations} [derived] */
  const visible = (derived = live.derived) => {
    const at = now();
    // Only the "overdue" status looks at the time itself; the rest at the day.
    const time = state().filter.status === 'overdue' ? at.getTime() : (parseDate(dateKey(at)) ?? at).getTime();
    return derived.filtered(state().todos, state().categories, state().filter, frame.sort, time);
  };
  /** @param {any[]} tasks @returns {ViewName} */
  const resolvedView = (tasks) => (frame.view === 'auto' ? automaticView(tasks, now()) : frame.view);
  /** @param {any} id */
  const loadedTodo = (id) => (id == null ? undefined : state().todos.find((/** @type {any} */ todo) => sameId(todo.id, id)));

  /** @param {Canvas} [canvas] the one drawn into, whose row markup it keeps @returns {ViewContext} */
  function viewContext(canvas = live) {
    const time = now();
    return {
      rowCache: canvas.rowCache,
      state: state(),
      now: time,
      today: dateKey(time),
      selectedDate: frame.selectedDate,
      selectedTodo: frame.selectedTodo,
      grouping: frame.grouping,
      busy: frame.busy,
      writable: writable(),
      workingHours: frame.workingHours,
    };
  }

  function errorToShow() {
    if (frame.localError) return frame.localError;
    const error = state().error;
    if (!error) return '';
    if (state().needsSignIn && SIGN_IN_ERRORS.includes(error)) return '';
    return String(error);
  }

  const signInDue = () => frame.ready && !signedIn() && !state().loading && state().todos.length === 0;

  // ----- drawing -----

  /** Asks for one update of the window at the next animation frame. */
  function render() {
    if (frame.stopped || scheduled) return;
    scheduled = win.requestAnimationFrame(() => {
      scheduled = 0;
      update();
    });
  }

  /** What a person did shows at once: an update asked for meanwhile runs now. */
  function flush() {
    if (!scheduled) return;
    win.cancelAnimationFrame(scheduled);
    scheduled = 0;
    update();
  }

  const live = canvasIn(root, false);

  // A menu or a field the person is using stays as it is across an update:
  // nothing here folds the application menu or moves the focus.
  function update() {
    if (frame.stopped) return;
    const restoreFocus = keepPlace(root);
    draw(live);
    mountAppMenu();
    restoreFocus();
    if (!firstTasksMarked && root.querySelector('.task-row') !== null) {
      firstTasksMarked = true;
      // For timing the start: the frame after the one that drew the first tasks shows them.
      win.requestAnimationFrame(() => win.performance?.mark?.('vantrel:first-tasks'));
    }
  }

  /**
   * Brings the canvas up to the current state, changing only what changed
   * since it was drawn last.
   * @param {Canvas} canvas
   */
  function draw(canvas) {
    const tasks = visible(canvas.derived);
    const shown = resolvedView(tasks);
    const time = now();
    /** @type {Scene} */
    const scene = {
      state: state(),
      frame,
      now: time,
      tally: canvas.derived.tally(state().todos, dateKey(time)),
      shown,
      visibleCount: tasks.length,
      category: activeCategory(),
      rules: rules(),
      error: errorToShow(),
      signIn: signInDue(),
      groupCounts: canvas.derived.groupCounts(state().todos),
    };
    drawShell(canvas, shellParts(scene));
    const content = /** @type {HTMLElement | null} */ (canvas.host.querySelector('#view-content'));
    if (content === null) {
      canvas.area?.destroy();
      canvas.area = null;
      return;
    }
    if (canvas.area === null) {
      canvas.area = createViewArea(content, { onDrawn: canvas === live ? refreshOpenRowMenu : undefined, drawAll: canvas.drawAll });
    }
    drawView(canvas, shown, tasks);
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
      const parsed = parseElements(doc, changed.map((name) => parts.regions[name]));
      elements.forEach((element, index) => patchTo(/** @type {Element} */ (element), parsed[index]));
    }
    canvas.parts = parts;
  }

  /** @param {Canvas} canvas @param {ViewName} shown @param {any[]} tasks */
  function drawView(canvas, shown, tasks) {
    const view = /** @type {NonNullable<Canvas['area']>} */ (canvas.area);
    if (!frame.ready && state().loading) {
      view.show('loading', '<p class="loading-line" role="status">Loading your tasks…</p>');
      return;
    }
    const ctx = viewContext(canvas);
    if (shown === 'week' || shown === 'day') {
      view.show(shown, calendarSections(tasks, shown === 'day', ctx));
      const scroller = /** @type {HTMLElement | null} */ (canvas.host.querySelector('.calendar-scroll'));
      if (scroller !== null && scroller !== canvas.scroller) {
        scroller.scrollTop = Number(scroller.dataset.openingMinute ?? 480) * MINUTE_HEIGHT;
      }
      canvas.scroller = scroller;
      return;
    }
    canvas.scroller = null;
    if (shown === 'focus') view.show('focus', focus(tasks, ctx));
    else if (shown === 'timeline') view.show('timeline', timelineSections(tasks, ctx));
    else view.show('list', listSections(tasks, ctx) ?? empty(ctx));
  }

  /**
   * Draws the window as it stands into an empty element, from scratch and
   * with every row of a long view: what the incremental window must look
   * like. The fold-outs the person opened (the options panel, a row's menu)
   * are opened in the copy too, so that their content can be compared.
   * @param {Element} element
   */
  function drawCopy(element) {
    const copy = canvasIn(element, true);
    element.replaceChildren();
    draw(copy);
    /** @param {Element | null | undefined} details */
    const open = (details) => {
      details?.setAttribute('open', '');
      details?.querySelector(':scope > summary')?.setAttribute('aria-expanded', 'true');
    };
    if (root.querySelector('.view-options[open]') !== null) open(element.querySelector('.view-options'));
    for (const menu of root.querySelectorAll('.row-menu[open]')) {
      const id = menu.querySelector('summary')?.getAttribute('data-id') ?? '';
      const twin = element.querySelector(`.row-menu-button[data-id="${win.CSS.escape(id)}"]`)?.parentElement;
      const todo = loadedTodo(id);
      if (!twin || todo === undefined) continue;
      open(twin);
      twin.insertAdjacentHTML('beforeend', rowMenuList(todo, viewContext(copy)));
      if (menu.querySelector('.row-menu-move[open]') !== null) open(twin.querySelector('.row-menu-move'));
    }
    copy.area?.destroy();
  }

  /** An open row menu shows what its task allows now. */
  function refreshOpenRowMenu() {
    const menu = /** @type {HTMLDetailsElement | null} */ (root.querySelector('.row-menu[open]'));
    if (menu === null) return;
    const todo = loadedTodo(menu.querySelector('summary')?.getAttribute('data-id'));
    if (todo === undefined) {
      menu.open = false;
      return;
    }
    const list = menu.querySelector('.row-menu-list');
    const markup = rowMenuList(todo, viewContext());
    if (list === null) menu.insertAdjacentHTML('beforeend', markup);
    else patch(menu, /** @type {HTMLElement} */ (menu.querySelector('summary')).outerHTML + markup);
  }

  function mountAppMenu() {
    const host = doc.getElementById('app-menu-host');
    if (host !== menuHost) {
      removeMenu?.();
      removeMenu = null;
      menuHost = host;
      if (host !== null) {
        /** @param {string} id */
        const enabled = (id) => allowed(id, rules());
        removeMenu = mountMenu(doc, host, (id) => run(id), enabled, () => frame.singleKeys);
        menuInitials = '';
      }
    }
    const summary = /** @type {HTMLElement | null} */ (host?.querySelector('summary') ?? null);
    const initials = initialsOf(displayName(state().user));
    if (summary !== null && initials !== menuInitials) {
      summary.dataset.initials = initials;
      menuInitials = initials;
    }
  }

  // ----- actions -----

  /** @param {() => Promise<unknown> | unknown} work */
  async function perform(work) {
    if (frame.busy || frame.stopped) return;
    frame.busy = true;
    frame.localError = '';
    render();
    try {
      await work();
    } catch (failure) {
      frame.localError = messageOf(failure);
    } finally {
      frame.busy = false;
      render();
    }
  }

  /**
   * @param {string} action @param {string | null} id @param {Element | null} control
   * @returns {Promise<any>} what the dialog closed with
   */
  async function openDialog(action, id, control) {
    const opener = dialogs[action];
    if (typeof opener !== 'function' || opening.has(action)) return null;
    opening.add(action);
    try {
      return await opener({ action, id, control, store, platform, frame: handle });
    } catch (failure) {
      frame.localError = messageOf(failure);
      render();
      return null;
    } finally {
      opening.delete(action);
    }
  }

  /**
   * Shows a short notice for a while, in place of any earlier one; with an
   * offer, the notice carries its Undo.
   * @param {string} text @param {import('./undo.js').UndoOffer | null} [offer]
   */
  function showToast(text, offer = null) {
    withdrawToast();
    frame.toast = { text, offer };
    toastTimer = win.setTimeout(() => {
      toastTimer = 0;
      withdrawToast();
      render();
    }, UNDO_WINDOW);
    render();
  }

  /** @param {import('./undo.js').UndoOffer} offer */
  const offerUndo = (offer) => showToast(offer.text, offer);

  function withdrawToast() {
    if (toastTimer) win.clearTimeout(toastTimer);
    toastTimer = 0;
    frame.toast = null;
  }

  /**
   * Writes back what the offered change replaced, as one more save, unless
   * the service holds something else for the task by now. An added task is
   * deleted, after asking only when it was changed since.
   */
  async function undo() {
    const offer = frame.toast?.offer ?? null;
    if (offer === null || frame.busy) return;
    const fromButton = doc.activeElement?.classList.contains('undo-button') === true;
    withdrawToast();
    await perform(async () => {
      let current;
      try {
        current = await store.readTodo(offer.todoId);
      } catch (failure) {
        if (/** @type {any} */ (failure)?.status !== 404) throw failure;
        await store.refresh();
        throw new Error(GONE_SINCE);
      }
      const unchanged = unchangedSince(offer, current);
      if (offer.restore === null) {
        if (!unchanged && !win.confirm(`Delete “${offer.title}”? It was changed after it was added.`)) return;
        await store.deleteTodo(offer.todoId);
        return;
      }
      if (!unchanged) {
        await store.refresh();
        throw new Error(CHANGED_SINCE);
      }
      await store.saveTodo(offer.restore, offer.todoId);
    });
    // The button went with the notice: the keyboard goes on from the task.
    if (fromButton) {
      flush();
      /** @type {HTMLElement | null} */ (root.querySelector(`.task-check[data-id="${win.CSS.escape(String(offer.todoId))}"]`))?.focus();
    }
  }

  /** @param {Partial<Record<string, any>>} patchOfFilter */
  function filterBy(patchOfFilter) {
    frame.sidebarOpen = false;
    store.setFilter(patchOfFilter);
  }

  function openSearch() {
    update();
    const panel = /** @type {HTMLDetailsElement | null} */ (root.querySelector('.view-options'));
    if (panel) panel.open = true;
    const field = /** @type {HTMLInputElement | null} */ (doc.getElementById('search-field'));
    if (field) {
      field.focus();
      field.select();
    }
  }

  /**
   * The one dispatcher of clicks, menu commands and keys; `taskId` names the
   * task when no control does (a notification's action).
   * @param {string} action @param {Element | null} [control] @param {string | null} [taskId]
   */
  async function run(action, control = null, taskId = null) {
    if (frame.stopped) return;
    const data = control instanceof win.HTMLElement ? /** @type {HTMLElement} */ (control).dataset : {};
    const id = data.id ?? taskId;
    const todo = loadedTodo(id);
    if (!allowed(action, rules(todo))) return;
    switch (action) {
      case 'search': return openSearch();
      case 'shortcuts':
        openShortcuts(doc, { singleKeys: frame.singleKeys });
        return;
      case 'sidebar':
        frame.sidebarOpen = !frame.sidebarOpen;
        return render();
      case 'all-tasks': return filterBy({ categoryId: null, status: 'active', showCompleted: false });
      case 'filter-status':
      case 'status': {
        const status = data.status ?? 'all';
        const change = { status, showCompleted: status === 'all' };
        return filterBy(action === 'status' ? { ...change, categoryId: null } : change);
      }
      case 'category': {
        if (id === null) return;
        const number = Number(id);
        return filterBy({ categoryId: id.trim() !== '' && Number.isFinite(number) ? number : id });
      }
      case 'fold-group':
        if (id === null) return;
        if (frame.collapsed.has(id)) frame.collapsed.delete(id);
        else frame.collapsed.add(id);
        return render();
      case 'auto-view': return setView('auto');
      case 'choose-day':
        chooseView('day');
        return navigateDate(data.date);
      case 'previous-date':
      case 'next-date': {
        const step = resolvedView(visible()) === 'week' ? 7 : 1;
        return navigateDate(addDays(frame.selectedDate, action === 'next-date' ? step : -step));
      }
      case 'today': return navigateDate(now());
      case 'open-todo': {
        if (id === null) return;
        frame.selectedTodo = todo?.id ?? id;
        render();
        const saved = await openDialog(action, id, control);
        // Only a saved task that went to another group moved; a dialog that
        // closed for any other reason answers with something else.
        const savedTask = saved != null && typeof saved === 'object' && todo !== undefined && sameId(saved.id, todo.id) && !saved.deleted;
        if (savedTask && !sameGroup(saved.category, todo.category)) {
          offerUndo(changeOffer('Task moved', todo, { category: saved.category }, saved));
        }
        return;
      }
      case 'refresh': return perform(() => store.refresh());
      case 'sign-in': return perform(() => store.signIn());
      case 'sign-out':
        if (!win.confirm('Sign out of Vantrel on this computer?')) return;
        return perform(() => store.signOut());
      case 'toggle-todo':
      case 'complete-focus':
        return perform(async () => {
          const answer = await store.toggleTodo(todo);
          offerUndo(changeOffer(answer?.completed ? 'Task completed' : 'Task reopened', todo, { completed: !todo.completed }, answer));
        });
      case 'move-to': {
        if (todo === undefined || !data.date) return;
        return moveTodo(todo, data.date, todo.due_time ?? null);
      }
      case 'undo': return undo();
      case 'export': return exportTasks();
      case 'delete-todo':
        if (!win.confirm(`Delete “${todo.title ?? ''}”? This cannot be undone.`)) return;
        return perform(() => store.deleteTodo(todo.id));
      default:
        if (DIALOG_ACTIONS.has(action)) await openDialog(action, id, control);
    }
  }

  /** @param {any} value @returns {boolean} whether the value was a view */
  function chooseView(value) {
    if (!isViewChoice(value)) return false;
    const panel = /** @type {HTMLDetailsElement | null} */ (root.querySelector('.view-options'));
    if (panel) panel.open = false;
    frame.view = value;
    try {
      win.localStorage.setItem(STORED_VIEW, value);
    } catch {
      // Without local storage the choice lasts for this window only.
    }
    return true;
  }

  /** @param {any} value */
  function setView(value) {
    if (frame.stopped || !chooseView(value)) return;
    store.setFilter({ view: frame.view, date: frame.selectedDate });
  }

  /** @param {any} value */
  async function navigateDate(value) {
    if (frame.stopped) return;
    frame.selectedDate = dateKey(parseDate(value)) || dateKey(now());
    store.setFilter({ date: frame.selectedDate, view: frame.view });
    if (state().offline) return;
    try {
      await store.refresh();
    } catch (failure) {
      frame.localError = messageOf(failure);
      render();
    }
  }

  /** The quick-add draft, in the frame and in its field. @param {string} text */
  function setDraft(text) {
    frame.quickDraft = text;
    const field = /** @type {HTMLInputElement | null} */ (doc.getElementById('quick-add-field'));
    if (field !== null && field.value !== text) field.value = text;
  }

  /**
   * Saves the tasks of the shown view, in its order, where the person
   * chooses, and says for a while where they went.
   */
  async function exportTasks() {
    const tasks = visible();
    const rows = exportRows(viewTasks(resolvedView(tasks), tasks, viewContext()), state().categories);
    let path;
    try {
      path = await platform.saveTextFile(exportName(now()), csvOf(rows));
    } catch (failure) {
      frame.localError = `Could not export the tasks: ${messageOf(failure)}`;
      render();
      return;
    }
    if (path === null) return;
    const count = rows.length - 1;
    frame.localError = '';
    showToast(`Exported ${count} task${count === 1 ? '' : 's'} to ${path}`);
  }

  async function quickAdd() {
    const title = frame.quickDraft.trim();
    if (title === '' || !allowed('quick-add', rules()) || frame.busy) return;
    const category = state().filter.categoryId ?? null;
    await perform(async () => {
      const created = await store.saveTodo({ title, category });
      setDraft('');
      offerUndo(additionOffer(created));
    });
  }

  /** @param {any} value */
  function applyTheme(value) {
    frame.theme = value === 'dark' || value === 'light' ? value : 'system';
    doc.documentElement.setAttribute('data-theme', frame.theme);
  }

  // ----- event handlers -----

  /** @param {Event} event */
  function onClick(event) {
    const target = /** @type {Element} */ (event.target);
    const control = target.closest('[data-action], [data-view]');
    if (!control || !root.contains(control)) return;
    if (/** @type {any} */ (control).disabled || control.getAttribute('aria-disabled') === 'true') return;
    const view = control.getAttribute('data-view');
    if (view !== null && !control.hasAttribute('data-action')) {
      setView(view);
      return;
    }
    void run(control.getAttribute('data-action') ?? '', control);
  }

  /**
   * Any click outside an open fold-out (the options panel, a row's menu) folds
   * it away; choosing an entry of a row's menu folds that menu too, and the
   * keys go on from the menu's button, as after any menu.
   * @param {Event} event
   */
  function onDocumentClick(event) {
    const target = /** @type {Element} */ (event.target);
    for (const open of /** @type {NodeListOf<HTMLDetailsElement>} */ (root.querySelectorAll('.view-options[open], .row-menu[open]'))) {
      const chosen = open.classList.contains('row-menu') && open.contains(target) && target.closest('.row-menu-item') !== null;
      if (open.contains(target) && !chosen) continue;
      const wasInside = open.contains(doc.activeElement);
      open.open = false;
      if (chosen && wasInside) /** @type {HTMLElement | null} */ (open.querySelector('summary'))?.focus({ preventScroll: true });
    }
  }

  /** A row's menu is built as it opens, and only one stays open. @param {Event} event */
  function onToggle(event) {
    const menu = /** @type {HTMLDetailsElement} */ (event.target);
    sayOpen(menu);
    if (!menu.classList?.contains('row-menu')) return;
    if (!menu.open) {
      menu.querySelector('.row-menu-list')?.remove();
      return;
    }
    foldOtherRowMenus(menu);
    refreshOpenRowMenu();
  }

  /** Only one row's menu stays open. @param {HTMLDetailsElement} menu */
  function foldOtherRowMenus(menu) {
    for (const other of /** @type {NodeListOf<HTMLDetailsElement>} */ (root.querySelectorAll('.row-menu[open]'))) {
      if (other !== menu) other.open = false;
    }
  }

  /**
   * A row's menu by keys: an arrow on its button opens it onto an entry; in
   * it the arrows, Home and End move, Right opens "Move to…" and Left folds
   * it again; Escape folds the menu and gives the focus back to its button.
   * @param {KeyboardEvent} event
   */
  function onKeyDown(event) {
    const target = /** @type {Element} */ (event.target);
    const menu = /** @type {HTMLDetailsElement | null} */ (target.closest?.('.row-menu') ?? null);
    if (menu === null) return;
    const summary = /** @type {HTMLElement} */ (menu.querySelector('summary'));
    if (target === summary && !menu.open) {
      openByArrow(event, menu, () => {
        foldOtherRowMenus(menu);
        refreshOpenRowMenu();
      });
      return;
    }
    if (!menu.open) return;
    const move = /** @type {HTMLDetailsElement | null} */ (menu.querySelector('.row-menu-move'));
    if (event.key === 'Escape') {
      menu.open = false;
      summary.focus();
    } else if (event.key === 'ArrowRight' && move !== null && target === move.querySelector('summary')) {
      event.preventDefault();
      move.open = true;
      /** @type {HTMLElement | undefined} */ (menuEntries(/** @type {Element} */ (move.querySelector('.row-menu-days')))[0])?.focus();
    } else if (event.key === 'ArrowLeft' && move !== null && target.closest('.row-menu-days') !== null) {
      event.preventDefault();
      move.open = false;
      /** @type {HTMLElement | null} */ (move.querySelector('summary'))?.focus();
    } else {
      const list = menu.querySelector('.row-menu-list');
      if (list !== null) moveInMenu(event, list);
    }
  }

  /** A fold-out's opener says whether it is open. @param {HTMLDetailsElement} details */
  function sayOpen(details) {
    const summary = details.querySelector(':scope > summary');
    if (summary?.hasAttribute('aria-expanded')) summary.setAttribute('aria-expanded', String(details.open));
  }

  /** @param {Event} event */
  function onInput(event) {
    const target = /** @type {HTMLInputElement} */ (event.target);
    if (target.id === 'search-field') store.setFilter({ query: target.value });
    else if (target.id === 'quick-add-field') frame.quickDraft = target.value.slice(0, QUICK_ADD_LIMIT);
  }

  /** @param {Event} event */
  function onChange(event) {
    const target = /** @type {HTMLInputElement} */ (event.target);
    if (target.id === 'sort-select') {
      frame.sort = target.value;
      render();
    } else if (target.id === 'group-select') {
      frame.grouping = /** @type {any} */ (target.value);
      render();
    } else if (target.id === 'calendar-date') {
      void navigateDate(target.value === '' ? now() : target.value);
    }
  }

  /** @param {Event} event */
  function onSubmit(event) {
    const form = /** @type {Element} */ (event.target);
    if (form.id !== 'quick-add') return;
    event.preventDefault();
    void quickAdd();
  }

  /** @param {DragEvent} event */
  function onDragStart(event) {
    const source = /** @type {Element} */ (event.target).closest?.('[data-todo-id]');
    if (!source) return;
    const todo = loadedTodo(source.getAttribute('data-todo-id'));
    if (!event.dataTransfer || todo === undefined || !allowed('toggle-todo', rules(todo))) {
      event.preventDefault();
      return;
    }
    event.dataTransfer.setData(DRAG_TYPE, String(todo.id));
    event.dataTransfer.effectAllowed = 'move';
  }

  /** @type {Element | null} */
  let dropTarget = null;

  /** Marks where a dragged task would land, and only there. @param {Element | null} target */
  function markDropTarget(target) {
    if (dropTarget === target) return;
    dropTarget?.classList.remove('is-drop-target');
    dropTarget = target;
    dropTarget?.classList.add('is-drop-target');
  }

  /** @param {DragEvent} event */
  function onDragOver(event) {
    const target = /** @type {Element} */ (event.target).closest?.('[data-drop-date]');
    if (!target || !event.dataTransfer || !Array.from(event.dataTransfer.types).includes(DRAG_TYPE)) {
      markDropTarget(null);
      return;
    }
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    markDropTarget(target);
  }

  /** @param {DragEvent} event */
  function onDragLeave(event) {
    if (!root.contains(/** @type {Node | null} */ (event.relatedTarget))) markDropTarget(null);
  }

  /** @param {DragEvent} event */
  function onDrop(event) {
    markDropTarget(null);
    const target = /** @type {HTMLElement | null} */ (/** @type {Element} */ (event.target).closest?.('[data-drop-date]'));
    if (!target || !event.dataTransfer) return;
    const id = event.dataTransfer.getData(DRAG_TYPE);
    if (id === '') return;
    event.preventDefault();
    const todo = loadedTodo(id);
    const date = dateKey(target.dataset.dropDate);
    if (todo === undefined || !allowed('toggle-todo', rules(todo)) || date === '') return;
    const dueTime = target.classList.contains('day-column')
      ? dropTime(event.clientY - target.getBoundingClientRect().top)
      : null;
    void moveTodo(todo, date, dueTime);
  }

  /**
   * Plans a task on a day, at a time of day or without one: a drop on the
   * grids and the row menu's "Move to…" both end here.
   * @param {any} todo @param {string} date @param {string | null} dueTime
   */
  function moveTodo(todo, date, dueTime) {
    return perform(async () => {
      const fields = { due_date: date, due_time: dueTime };
      offerUndo(changeOffer('Task moved', todo, fields, await store.saveTodo(fields, todo.id)));
    });
  }

  /**
   * The stored default view, as the Settings dialog shows it, changed: the
   * window goes there. Saving the same default again leaves the view alone.
   * @param {any} value
   */
  function followDefaultView(value) {
    if (!isViewChoice(value) || value === frame.defaultView) return;
    frame.defaultView = value;
    setView(value);
  }

  /** @param {any} detail */
  function onSettingsChange(detail) {
    if (detail == null || typeof detail !== 'object') return;
    if (detail.key === 'uiTheme') applyTheme(detail.value);
    if (detail.key === 'ui.list.view') followDefaultView(detail.value);
    if (detail.key === SINGLE_KEYS_KEY) frame.singleKeys = detail.value !== false;
    if (detail.key === WORKING_HOURS_KEY) {
      frame.workingHours = workingHoursOf(detail.value);
      render();
    }
    if ('theme' in detail) applyTheme(detail.theme);
    if ('defaultView' in detail) followDefaultView(detail.defaultView);
  }

  /** @param {Event} event */
  const onSettingsEvent = (event) => onSettingsChange(/** @type {CustomEvent} */ (event).detail);
  /** @param {Event} event */
  const onThemeEvent = (event) => {
    const detail = /** @type {CustomEvent} */ (event).detail;
    if (detail != null && typeof detail === 'object') applyTheme(detail.theme ?? detail.value);
    else applyTheme(detail);
  };
  // A task notification's action, chosen at the desktop: complete the task as
  // a tick would, only while it is open, or open its editor.
  /** @param {Event} event */
  const onNotificationAction = (event) => {
    const detail = /** @type {CustomEvent} */ (event).detail ?? {};
    const id = typeof detail.todoId === 'string' ? detail.todoId : null;
    if (detail.action === 'complete') return run('complete-focus', null, id);
    if (detail.action === 'open') return run('open-todo', null, id);
  };

  // The search text of new task records is worked out in small slices
  // between other work, ready for the first key of a search.
  const SEARCH_SLICE = 250;
  /** @type {any[] | null} */
  let searchReady = null;
  let searchTimer = 0;
  function prepareSearchSoon() {
    const todos = state().todos;
    if (todos === searchReady || searchTimer) return;
    let next = 0;
    const slice = () => {
      searchTimer = 0;
      if (frame.stopped || state().todos !== todos) {
        prepareSearchSoon();
        return;
      }
      prepareSearch(todos, next, next + SEARCH_SLICE);
      next += SEARCH_SLICE;
      if (next < todos.length) searchTimer = win.setTimeout(slice, 0);
      else searchReady = todos;
    };
    searchTimer = win.setTimeout(slice, 0);
  }

  function onStoreChange() {
    prepareSearchSoon();
    noteConnection();
    const id = state().user?.id ?? null;
    if (lastUserId !== null && !sameId(lastUserId, id)) {
      setDraft('');
      withdrawToast();
      frame.selectedTodo = null;
      frame.localError = '';
      frame.collapsed.clear();
    }
    lastUserId = id;
    render();
  }

  let wasOffline = false;
  /** Going offline and coming back are told; refreshing, every 15 seconds, is not. */
  function noteConnection() {
    const offline = state().offline === true;
    if (offline === wasOffline) return;
    wasOffline = offline;
    frame.connectionNews = offline ? OFFLINE_NEWS : ONLINE_NEWS;
  }

  /**
   * @param {EventTarget} target @param {string} type @param {(event: any) => void} listener
   * @param {boolean} [capture]
   */
  function listen(target, type, listener, capture = false) {
    target.addEventListener(type, listener, capture);
    cleanups.push(() => target.removeEventListener(type, listener, capture));
  }

  function destroy() {
    if (frame.stopped) return;
    frame.stopped = true;
    if (scheduled) win.cancelAnimationFrame(scheduled);
    if (searchTimer) win.clearTimeout(searchTimer);
    withdrawToast();
    removeMenu?.();
    removeMenu = null;
    live.area?.destroy();
    for (const cleanup of cleanups.splice(0).reverse()) cleanup();
    store.dispose();
  }

  /** @type {FrameHandle} */
  const handle = { store, platform, render, setView, applyTheme, run, destroy, drawCopy };

  const icons = doc.createElement('style');
  icons.textContent = iconStyles();
  doc.head.append(icons);
  cleanups.push(() => icons.remove());

  /** @template {any[]} A @param {(...args: A) => any} handler @returns {(...args: A) => any} */
  const thenFlush = (handler) => (...args) => {
    const result = handler(...args);
    flush();
    return result;
  };
  listen(root, 'click', thenFlush(onClick));
  listen(root, 'input', thenFlush(onInput));
  listen(root, 'change', thenFlush(onChange));
  listen(root, 'submit', thenFlush(onSubmit));
  listen(root, 'toggle', onToggle, true);
  listen(root, 'dragstart', onDragStart);
  listen(root, 'dragover', onDragOver);
  listen(root, 'drop', thenFlush(onDrop));
  listen(root, 'dragleave', onDragLeave);
  listen(root, 'dragend', () => markDropTarget(null));
  listen(root, 'keydown', onKeyDown);
  listen(doc, 'click', onDocumentClick);
  listen(win, 'list-settings-changed', thenFlush(onSettingsEvent));
  listen(win, 'vantrel-settings-change', thenFlush(onSettingsEvent));
  listen(win, 'vantrel-theme-change', onThemeEvent);
  listen(win, 'vantrel-notification-action', thenFlush(onNotificationAction));
  cleanups.push(connectKeyboard(doc, {
    run: thenFlush((/** @type {string} */ id) => run(id)),
    setView: thenFlush(setView),
    singleKeys: () => frame.singleKeys,
    fail: (failure) => {
      frame.localError = messageOf(failure);
      render();
    },
  }));
  cleanups.push(store.subscribe(onStoreChange));

  applyTheme(frame.theme);
  update();

  if (typeof platform.getSetting === 'function') {
    // Each setting that cannot be read keeps its default; the store reports
    // native failures itself when it loads.
    const [theme, view, hours, singleKeys] = (await Promise.allSettled([
      platform.getSetting('uiTheme'), platform.getSetting('ui.list.view'), platform.getSetting(WORKING_HOURS_KEY),
      platform.getSetting(SINGLE_KEYS_KEY),
    ])).map((read) => (read.status === 'fulfilled' ? read.value : null));
    frame.workingHours = workingHoursOf(hours);
    frame.singleKeys = singleKeys !== false;
    applyTheme(theme);
    if (isViewChoice(view)) {
      frame.view = view;
      frame.defaultView = view;
    }
  }

  try {
    await store.load();
  } catch (failure) {
    frame.localError = messageOf(failure);
  }
  frame.ready = true;
  render();

  if (!overrides.noTimer) {
    const timer = win.setInterval(() => {
      if (!doc.hidden && !doc.querySelector('dialog[open]')) render();
    }, TICK);
    cleanups.push(() => win.clearInterval(timer));
  }
  return handle;
}
