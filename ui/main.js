// The window's frame and composition root: boots the platform bridge and the
// store, draws everything around the task views from the store's state, and
// turns every click, menu command and key into an action of one dispatcher.

import {
  addDays, canDelete, canEdit, categoryDescendants, categoryPath, dateKey, filterTodos, parseDate, sameId,
  startOfWeek,
} from './model.js';
import { createPlatform } from './platform.js';
import { createStore } from './store.js';
import { colour, escapeHTML, icon } from './markup.js';
import { focus, listView, timeline } from './task-views.js';
import { HOUR_HEIGHT, MINUTE_HEIGHT, calendar, dropTime, layoutDay } from './grid.js';
import { connectKeyboard, mountMenu, openShortcuts } from './app-menu.js';

export { layoutDay, HOUR_HEIGHT, MINUTE_HEIGHT, escapeHTML };

/**
 * @typedef {'list' | 'week' | 'day' | 'timeline' | 'focus'} ViewName
 * @typedef {{
 *   state: any, now: Date, today: string, selectedDate: string, selectedTodo: any,
 *   grouping: 'date' | 'category' | 'none', busy: boolean, writable: boolean,
 * }} ViewContext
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
 *   destroy: () => void,
 * }} FrameHandle
 */

/** @type {readonly ViewName[]} */
export const VIEWS = Object.freeze(['list', 'week', 'day', 'timeline', 'focus']);

/** @type {Readonly<Record<ViewName, string>>} */
export const VIEW_LABELS = Object.freeze({ list: 'List', week: 'Week', day: 'Day', timeline: 'Timeline', focus: 'Focus' });

const STORED_VIEW = 'list.view';
const DRAG_TYPE = 'application/x-vantrel-todo';
const TICK = 60_000;
const QUICK_ADD_LIMIT = 500;
const DEEPEST_LEVEL = 12;
const SIGN_IN_ERRORS = ['Sign in to see your tasks.', 'You are signed out.'];
const NO_ROOT = 'Vantrel needs a root element.';
const STATUSES = /** @type {const} */ ([
  ['all', 'All tasks', 'All', 'inbox'],
  ['today', 'Today', 'Today', 'today'],
  ['active', 'Active', 'Active', 'active'],
  ['completed', 'Completed', 'Completed', 'completed'],
]);
const SORTS = [['due', 'Deadline'], ['priority', 'Priority'], ['title', 'Title']];
const GROUPINGS = [['date', 'Date'], ['category', 'Group'], ['none', 'None']];
// Actions that open an editor or a dialog through the views module's openers.
const DIALOG_ACTIONS = new Set([
  'new-todo', 'new-category', 'open-todo', 'attachments', 'share-todo', 'share-category', 'edit-category',
  'settings', 'invitations', 'about',
]);

// The editors and dialogs load on first use, so they cost the window's start nothing.
/** @type {Record<string, DialogOpener>} */
const viewsOpeners = Object.fromEntries([...DIALOG_ACTIONS].map((action) => [action, async (/** @type {DialogRequest} */ request) => {
  const { dialogOpeners } = await import('./views.js');
  return dialogOpeners[action](request);
}]));

const byName = new Intl.Collator('en-GB', { sensitivity: 'base' });
const longToday = new Intl.DateTimeFormat('en-GB', { weekday: 'long', day: 'numeric', month: 'short' });

/** @param {unknown} value @returns {value is ViewName | 'auto'} */
const isViewChoice = (value) => value === 'auto' || VIEWS.includes(/** @type {any} */ (value));

/** @param {unknown} failure @returns {string} */
function messageOf(failure) {
  if (failure instanceof Error && failure.message) return failure.message;
  if (typeof failure === 'string' && failure !== '') return failure;
  if (failure !== null && typeof failure === 'object' && typeof (/** @type {any} */ (failure)).message === 'string') {
    return /** @type {any} */ (failure).message;
  }
  return 'Something went wrong.';
}

/** @param {any} user @returns {string} */
export function displayName(user) {
  if (user == null) return 'Your account';
  for (const key of ['name', 'display_name', 'username', 'email']) {
    const value = user[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return 'Your account';
}

/** @param {string} name */
const initialsOf = (name) => Array.from(name).slice(0, 2).join('').toUpperCase();

/**
 * The view the automatic choice shows for these visible tasks: a busy today
 * gets the day, a busy week the week, anything else the list.
 * @param {any[]} visible @param {Date} now @returns {ViewName}
 */
export function automaticView(visible, now) {
  const today = dateKey(now);
  const monday = dateKey(startOfWeek(now, 0));
  const nextMonday = dateKey(addDays(monday, 7));
  let dueToday = 0;
  let dueThisWeek = 0;
  for (const todo of visible) {
    if (todo.completed || !todo.due_date) continue;
    const key = String(todo.due_date);
    if (key === today) dueToday += 1;
    if (key >= monday && key < nextMonday) dueThisWeek += 1;
  }
  if (dueToday > 3) return 'day';
  if (dueThisWeek >= 7) return 'week';
  return 'list';
}

/**
 * The sidebar's group tree in drawing order: each part's top-level groups by
 * name with their subgroups below in load order; groups caught in a cycle are
 * lifted to the top level once, and no group is drawn twice.
 * @param {any[]} categories
 * @returns {{ own: TreeNode[], shared: TreeNode[] }}
 * @typedef {{ category: any, level: number, children: number }} TreeNode
 */
export function groupTree(categories) {
  const list = Array.isArray(categories) ? categories.filter((item) => item !== null && typeof item === 'object') : [];
  /** @type {Set<string>} */
  const drawn = new Set();
  /** @type {Map<string, any[]>} */
  const below = new Map();
  for (const category of list) {
    if (category.parent == null) continue;
    const key = String(category.parent);
    const kids = below.get(key);
    if (kids) kids.push(category);
    else below.set(key, [category]);
  }
  /** @param {any[]} groups */
  const inNameOrder = (groups) => [...groups].sort((a, b) => byName.compare(String(a.name ?? ''), String(b.name ?? '')));

  /** @param {any} category @param {number} level @param {TreeNode[]} into */
  function walk(category, level, into) {
    drawn.add(String(category.id));
    const node = { category, level, children: 0 };
    into.push(node);
    for (const child of below.get(String(category.id)) ?? []) {
      if (drawn.has(String(child.id))) continue;
      node.children += 1;
      walk(child, level + 1, into);
    }
  }

  /** @param {any[]} part @returns {TreeNode[]} */
  function drawPart(part) {
    const ids = new Set(part.map((category) => String(category.id)));
    /** @type {TreeNode[]} */
    const nodes = [];
    const top = part.filter((category) => category.parent == null || !ids.has(String(category.parent)));
    for (const category of inNameOrder(top)) if (!drawn.has(String(category.id))) walk(category, 0, nodes);
    for (const category of inNameOrder(part)) if (!drawn.has(String(category.id))) walk(category, 0, nodes);
    return nodes;
  }

  const own = drawPart(list.filter((category) => category.access === 'owner'));
  const shared = drawPart(list.filter((category) => category.access !== 'owner'));
  return { own, shared };
}

/** @param {string} label @returns {string} */
const kbd = (label) => `<kbd>${escapeHTML(label)}</kbd>`;

/** @param {boolean} on */
const disabledIf = (on) => (on ? ' disabled' : '');

/** @param {any} doc @param {unknown} failure */
function showBootFailure(doc, failure) {
  const host = doc.getElementById('root') ?? doc.body;
  if (!host) return;
  host.innerHTML = `<main class="boot-screen boot-failed" role="alert">
    <img class="boot-mark" src="./mark.svg" width="48" height="48" alt="">
    <h1 class="boot-title">Vantrel could not open</h1>
    <p class="boot-line">${escapeHTML(messageOf(failure))}</p>
    <button type="button" class="button primary boot-retry">Try again</button>
  </main>`;
  const retry = host.querySelector('.boot-retry');
  if (retry) retry.addEventListener('click', () => doc.defaultView?.location.reload());
}

/**
 * Starts the frame in a window.
 * @param {any} [win] @param {BootOverrides} [overrides]
 * @returns {Promise<FrameHandle>}
 */
export async function boot(win = globalThis.window, overrides = {}) {
  const doc = win.document;
  /** @type {(() => void)[]} */
  const cleanups = [];
  try {
    return await start(win, doc, overrides, cleanups);
  } catch (failure) {
    for (const cleanup of cleanups.splice(0).reverse()) cleanup();
    showBootFailure(doc, failure);
    throw failure;
  }
}

/**
 * @param {any} win @param {Document} doc @param {BootOverrides} overrides
 * @param {(() => void)[]} cleanups filled with every teardown step as it is set up
 * @returns {Promise<FrameHandle>}
 */
async function start(win, doc, overrides, cleanups) {
  const found = doc.getElementById('root');
  if (!found) throw new Error(NO_ROOT);
  const root = found;
  const platform = overrides.platform ?? createPlatform(win);
  let store = overrides.store;
  if (!store) {
    store = createStore(platform);
    store.setFilter({ status: 'all', showCompleted: true });
  }
  const dialogs = overrides.dialogs ?? viewsOpeners;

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
    grouping: 'none',
    theme: 'system',
    quickDraft: '',
    /** @type {Set<string>} */
    collapsed: new Set(),
    busy: false,
    localError: '',
    ready: false,
    stopped: false,
    updatingSearch: false,
  };
  /** @type {any} */
  let lastUserId = null;
  /** @type {(() => void) | null} */
  let removeMenu = null;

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
    return id == null ? null : state().categories.find((category) => sameId(category.id, id)) ?? null;
  };
  const signedIn = () => state().user != null;
  const writable = () => {
    const category = activeCategory();
    return signedIn() && !state().offline && (category === null || canEdit(category));
  };
  const visible = () => filterTodos(state().todos, state().categories, { ...state().filter, sort: frame.sort }, now());
  /** @param {any[]} tasks @returns {ViewName} */
  const resolvedView = (tasks) => (frame.view === 'auto' ? automaticView(tasks, now()) : frame.view);
  const loadedTodo = (id) => (id == null ? undefined : state().todos.find((todo) => sameId(todo.id, id)));
  const mayChange = (todo) => todo !== undefined && canEdit(todo) && !state().offline;

  function counts() {
    const today = dateKey(now());
    let open = 0;
    let dueToday = 0;
    let completed = 0;
    for (const todo of state().todos) {
      if (todo.completed) completed += 1;
      else {
        open += 1;
        if (todo.due_date === today) dueToday += 1;
      }
    }
    return { all: state().todos.length, open, dueToday, completed };
  }

  /** @returns {ViewContext} */
  function viewContext() {
    const time = now();
    return {
      state: state(),
      now: time,
      today: dateKey(time),
      selectedDate: frame.selectedDate,
      selectedTodo: frame.selectedTodo,
      grouping: frame.grouping,
      busy: frame.busy,
      writable: writable(),
    };
  }

  // ----- markup of the regions -----

  /** @param {ReturnType<typeof counts>} tally */
  function headerMarkup(tally) {
    const title = activeCategory()?.name ?? 'My Todos';
    const connection = connectionState();
    return `<header class="app-header" data-qx-caption-host>
      <button type="button" class="nav-toggle" data-action="sidebar" aria-label="Toggle navigation" aria-expanded="${frame.sidebarOpen}">☰</button>
      <div class="narrow-heading">
        <strong class="narrow-title">${escapeHTML(title)}</strong>
        <span class="narrow-count">${tally.open} open · ${tally.completed} done</span>
      </div>
      <div class="${connection.className}" role="status"><span class="connection-dot" aria-hidden="true"></span><span class="connection-text">${escapeHTML(connection.text)}</span></div>
      <div class="header-space" data-qx-caption-drag></div>
      <div id="app-menu-host" class="app-menu-host"></div>
    </header>`;
  }

  function connectionState() {
    const offline = state().offline;
    let text = 'Your tasks, together';
    if (offline) text = 'Offline copy';
    else if (state().loading) text = 'Refreshing…';
    else if (signedIn()) text = 'Up to date';
    return { className: offline ? 'connection is-offline' : 'connection', text };
  }

  /** @param {ReturnType<typeof counts>} tally */
  function sidebarMarkup(tally) {
    const filter = state().filter;
    const amounts = { all: tally.all, today: tally.dueToday, active: tally.open, completed: tally.completed };
    const statuses = STATUSES.map(([status, label, , glyph]) => {
      const active = filter.status === status && filter.categoryId == null;
      const amount = amounts[status];
      return `<button type="button" class="nav-item${active ? ' is-active' : ''}" data-action="status" data-status="${status}"${active ? ' aria-current="page"' : ''}>
        ${icon(glyph)}<span class="nav-label">${label}</span>${amount > 0 ? `<span class="nav-count">${amount}</span>` : ''}
      </button>`;
    }).join('');
    const user = state().user;
    const name = displayName(user);
    const email = user && typeof user.email === 'string' && user.email !== '' ? user.email : 'Pellory account';
    const invitations = Array.isArray(state().invitations) ? state().invitations.length : 0;
    const canGroup = signedIn() && !state().offline;
    return `<aside class="sidebar" id="sidebar" aria-label="Navigation">
      <button type="button" class="brand" data-action="all-tasks">
        <img src="./assets/vantrel-mark.png" width="30" height="30" alt="">
        <span class="brand-name">Vantrel<small>tasks</small></span>
      </button>
      <nav class="status-lists" aria-label="Status">${statuses}</nav>
      <section class="groups" aria-label="Groups">
        <div class="groups-head">
          <h2>Groups</h2>
          <button type="button" class="icon-button small" data-action="new-category" aria-label="New group" title="New group"${disabledIf(!canGroup)}>+</button>
        </div>
        ${groupTreeMarkup()}
      </section>
      <div class="sidebar-bottom">
        <button type="button" class="nav-item" data-action="invitations">
          ${icon('invitations')}<span class="nav-label">Invitations</span>${invitations > 0 ? `<span class="nav-count">${invitations}</span>` : ''}
        </button>
        <div class="account-row">
          <span class="account-badge" aria-hidden="true">${escapeHTML(initialsOf(name))}</span>
          <span class="account-text">
            <strong>${escapeHTML(user ? name : 'Welcome to Vantrel')}</strong>
            <small>${escapeHTML(user ? email : 'Use your Pellory account')}</small>
          </span>
          <button type="button" class="icon-button" data-action="settings" aria-label="Settings" title="Settings">${icon('settings')}</button>
          ${user
            ? `<button type="button" class="icon-button danger" data-action="sign-out" aria-label="Sign out" title="Sign out"${disabledIf(frame.busy)}>${icon('logout')}</button>`
            : `<button type="button" class="button small" data-action="sign-in"${disabledIf(frame.busy)}>Sign in</button>`}
        </div>
      </div>
    </aside>`;
  }

  function groupTreeMarkup() {
    const categories = state().categories;
    const tree = groupTree(categories);
    /** @type {Map<string, number>} */
    const perGroup = new Map();
    for (const todo of state().todos) {
      if (todo.category == null) continue;
      const key = String(todo.category);
      perGroup.set(key, (perGroup.get(key) ?? 0) + 1);
    }
    const activeId = state().filter.categoryId;
    /** @param {TreeNode[]} nodes */
    const entries = (nodes) => {
      let foldedAt = Infinity;
      let html = '';
      for (const node of nodes) {
        if (node.level > foldedAt) continue;
        foldedAt = Infinity;
        const { category } = node;
        const id = String(category.id);
        const folded = frame.collapsed.has(id);
        if (folded && node.children > 0) foldedAt = node.level;
        let amount = 0;
        for (const member of categoryDescendants(categories, category.id)) amount += perGroup.get(member) ?? 0;
        const name = String(category.name ?? '');
        const fold = node.children > 0
          ? `<button type="button" class="group-fold" data-action="fold-group" data-id="${escapeHTML(id)}" aria-expanded="${!folded}" aria-label="${folded ? 'Expand' : 'Collapse'} ${escapeHTML(name)}">${folded ? '›' : '⌄'}</button>`
          : '<span class="group-fold" aria-hidden="true"></span>';
        const active = sameId(activeId, category.id);
        html += `<div class="group-entry${active ? ' is-active' : ''}" style="--level:${Math.min(node.level, DEEPEST_LEVEL)}" title="${escapeHTML(categoryPath(categories, category.id))}">
          ${fold}<button type="button" class="group-link" data-action="category" data-id="${escapeHTML(id)}"${active ? ' aria-current="page"' : ''}>
            <span class="group-dot" style="background:${escapeHTML(colour(category.color))}"></span>
            <span class="group-name">${escapeHTML(name)}</span>${sharingBadge(category)}${amount > 0 ? `<span class="group-count">${amount}</span>` : ''}
          </button>
        </div>`;
      }
      return html;
    };
    const own = tree.own.length > 0
      ? `<div class="group-tree">${entries(tree.own)}</div>`
      : '<p class="groups-empty">No groups yet. Use + to make one.</p>';
    const shared = tree.shared.length > 0
      ? `<h3 class="groups-shared">Shared with me</h3><div class="group-tree">${entries(tree.shared)}</div>`
      : '';
    return own + shared;
  }

  /** @param {any} category */
  function sharingBadge(category) {
    if (category.access !== 'owner') {
      const viewOnly = category.access === 'read';
      const label = viewOnly ? 'View only' : 'Shared with you';
      return `<span class="group-badge" title="${label}" aria-label="${label}">${icon(viewOnly ? 'eye' : 'person')}</span>`;
    }
    return category.is_shared ? `<span class="group-badge" title="Shared" aria-label="Shared">${icon('share')}</span>` : '';
  }

  function pageHeadingMarkup() {
    const category = activeCategory();
    const title = category?.name ?? 'My todos';
    let line = longToday.format(now());
    if (category !== null && category.access === 'read') {
      const owner = typeof category.owner_name === 'string' && category.owner_name.trim() !== '' ? category.owner_name : 'another account';
      line = `Shared by ${owner} · view only`;
    }
    const groupButtons = category === null ? '' : `
      <button type="button" class="button ghost" data-action="share-category">${icon('share')}<span>Sharing</span></button>
      <button type="button" class="button ghost" data-action="edit-category">${icon('settings')}<span>Group options</span></button>`;
    return `<div class="page-heading">
      <div class="page-title">
        <h1>${escapeHTML(title)}</h1>
        <p>${escapeHTML(line)}</p>
      </div>
      <div class="page-actions">${groupButtons}
        <button type="button" class="button primary pill new-task" data-action="new-todo"${disabledIf(!writable() || frame.busy)}>+ New task</button>
      </div>
    </div>`;
  }

  /** @param {string} error */
  function noticesMarkup(error) {
    let html = '';
    if (error) {
      html += `<div class="notice is-error" role="alert"><span>${escapeHTML(error)}</span><button type="button" class="button small" data-action="refresh"${disabledIf(frame.busy)}>Try again</button></div>`;
    }
    for (const warning of state().warnings ?? []) {
      html += `<div class="notice is-error" role="alert"><span>${escapeHTML(warning)}</span></div>`;
    }
    if (state().offline) {
      html += '<div class="notice is-offline" role="status"><span>You are reading the last saved copy. Reconnect and refresh to make changes.</span></div>';
    }
    return html === '' ? '' : `<div class="notices">${html}</div>`;
  }

  /** @param {ViewName} shown @param {number} amount */
  function toolbarMarkup(shown, amount) {
    const filter = state().filter;
    const pills = STATUSES.map(([status, , label]) =>
      `<button type="button" class="pill-toggle" data-action="filter-status" data-status="${status}" aria-pressed="${filter.status === status}">${label}</button>`).join('');
    const tabs = VIEWS.map((name) =>
      `<button type="button" class="view-tab" data-view="${name}" aria-pressed="${frame.view === name}">${icon(name)}<span>${VIEW_LABELS[name]}</span></button>`).join('');
    const automatic = frame.view === 'auto';
    return `<div class="view-toolbar">
      <div class="status-pills" role="group" aria-label="Status">${pills}</div>
      <span class="toolbar-divider" aria-hidden="true"></span>
      <button type="button" class="pill-toggle auto-view" data-action="auto-view" aria-pressed="${automatic}">Automatic${automatic ? `<span class="auto-resolved">${VIEW_LABELS[shown]}</span>` : ''}</button>
      <div class="view-tabs" role="group" aria-label="Views">${tabs}</div>
      ${panelMarkup(shown, amount)}
    </div>`;
  }

  /** @param {ViewName} shown @param {number} amount */
  function panelMarkup(shown, amount) {
    const options = (list, chosen) => list.map(([value, label]) =>
      `<option value="${value}"${value === chosen ? ' selected' : ''}>${label}</option>`).join('');
    const canAdd = writable();
    const grouping = shown === 'list'
      ? `<label class="field-label">Group<select id="group-select" class="select">${options(GROUPINGS, frame.grouping)}</select></label>`
      : '';
    return `<details class="view-options">
      <summary class="round-button" aria-label="Search and view options" title="Search and view options">${icon('settings')}</summary>
      <div class="options-panel">
        <label class="search-field">${icon('search')}
          <input id="search-field" type="search" placeholder="Search tasks…" aria-label="Search tasks" value="${escapeHTML(state().filter.query ?? '')}" autocomplete="off">
          ${kbd('Ctrl+K')}
        </label>
        <div class="options-row">
          <label class="field-label">Sort<select id="sort-select" class="select">${options(SORTS, frame.sort)}</select></label>
          ${grouping}
          <span id="result-count" class="result-count">${amount} shown</span>
        </div>
        <form id="quick-add" class="quick-add">
          <span class="quick-add-mark" aria-hidden="true">+</span>
          <input id="quick-add-field" type="text" placeholder="Add a task…" aria-label="Add a task" maxlength="${QUICK_ADD_LIMIT}" value="${escapeHTML(frame.quickDraft)}" autocomplete="off"${disabledIf(!canAdd)}>
          <button type="submit" class="button primary"${disabledIf(!canAdd || frame.busy)}>Add task ${kbd('↵')}</button>
        </form>
        <button type="button" class="button ghost" data-action="refresh"${disabledIf(state().loading || frame.busy)}>Refresh</button>
      </div>
    </details>`;
  }

  function calendarNavMarkup() {
    return `<div class="calendar-nav">
      <button type="button" class="icon-button" data-action="previous-date" aria-label="Previous period" title="Previous period">‹</button>
      <button type="button" class="button ghost" data-action="today">Today</button>
      <input id="calendar-date" class="date-field" type="date" aria-label="Date" value="${escapeHTML(frame.selectedDate)}">
      <button type="button" class="icon-button" data-action="next-date" aria-label="Next period" title="Next period">›</button>
    </div>`;
  }

  function signInCardMarkup() {
    return `<section class="sign-in-card">
      <img src="./assets/vantrel-mark.png" width="56" height="56" alt="">
      <h2>Sign in to Vantrel</h2>
      <p>Sign in to see the same tasks and groups you use on your phone.</p>
      <button type="button" class="button primary" data-action="sign-in"${disabledIf(frame.busy)}>Sign in with Pellory</button>
    </section>`;
  }

  /** @param {ViewName} shown @param {any[]} tasks */
  function viewMarkup(shown, tasks) {
    if (!frame.ready && state().loading) return '<p class="loading-line" role="status">Loading your tasks…</p>';
    const ctx = viewContext();
    switch (shown) {
      case 'week': return calendar(tasks, false, ctx);
      case 'day': return calendar(tasks, true, ctx);
      case 'timeline': return timeline(tasks, ctx);
      case 'focus': return focus(tasks, ctx);
      default: return listView(tasks, ctx);
    }
  }

  /** @param {ReturnType<typeof counts>} tally */
  function footerMarkup(tally) {
    return `<footer class="app-footer">
      <span>${tally.all} total · ${tally.dueToday} due today · ${tally.completed} done</span>
      <button type="button" class="link-button" data-action="shortcuts">Keyboard shortcuts ${kbd('?')}</button>
    </footer>`;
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

  function render() {
    if (frame.stopped) return;
    const content = doc.getElementById('view-content');
    if (frame.updatingSearch && content) drawSearchOnly(content);
    else drawAll();
  }

  /** @param {HTMLElement} content */
  function drawSearchOnly(content) {
    const tasks = visible();
    const scroller = content.querySelector('.calendar-scroll');
    const calendarTop = scroller ? scroller.scrollTop : null;
    content.innerHTML = viewMarkup(resolvedView(tasks), tasks);
    restoreCalendar(content, calendarTop);
    const count = doc.getElementById('result-count');
    if (count) count.textContent = `${tasks.length} shown`;
  }

  /** @param {Element} content @param {number | null} top */
  function restoreCalendar(content, top) {
    const scroller = /** @type {HTMLElement | null} */ (content.querySelector('.calendar-scroll'));
    if (!scroller) return;
    scroller.scrollTop = top ?? Number(scroller.dataset.openingMinute ?? 480) * MINUTE_HEIGHT;
  }

  function drawAll() {
    const focused = /** @type {any} */ (doc.activeElement);
    const focusId = focused && focused !== doc.body && focused.id ? focused.id : '';
    const caret = focusId && typeof focused.selectionStart === 'number'
      ? [focused.selectionStart, focused.selectionEnd]
      : null;
    const oldContent = doc.getElementById('view-content');
    const contentTop = oldContent ? oldContent.scrollTop : 0;
    const oldScroller = oldContent ? oldContent.querySelector('.calendar-scroll') : null;
    const calendarTop = oldScroller ? oldScroller.scrollTop : null;
    const panel = /** @type {HTMLDetailsElement | null} */ (root.querySelector('.view-options'));
    const panelOpen = panel !== null && panel.open;
    // A row's menu stays open across the periodic redraws; it is found again by its task.
    const openRowMenu = root.querySelector('.row-menu[open] [data-id]')?.getAttribute('data-id') ?? null;
    const oldHeader = root.querySelector('.app-header');

    if (removeMenu) {
      removeMenu();
      removeMenu = null;
    }

    const tasks = visible();
    const shown = resolvedView(tasks);
    const tally = counts();
    const signIn = signInDue();
    const calendarShown = !signIn && (shown === 'week' || shown === 'day');
    const shellClass = ['app-shell', frame.sidebarOpen ? 'sidebar-open' : '', `shows-${shown}`].filter(Boolean).join(' ');
    root.innerHTML = `<div class="${shellClass}">
      ${headerMarkup(tally)}
      ${sidebarMarkup(tally)}
      <div class="sidebar-scrim" data-action="sidebar" aria-hidden="true"></div>
      <main class="content">
        ${pageHeadingMarkup()}
        ${noticesMarkup(errorToShow())}
        ${signIn ? '' : toolbarMarkup(shown, tasks.length)}
        ${calendarShown ? calendarNavMarkup() : ''}
        ${signIn ? signInCardMarkup() : `<section id="view-content" class="view-content view-${shown}" aria-live="polite">${viewMarkup(shown, tasks)}</section>`}
        ${footerMarkup(tally)}
      </main>
      <button type="button" class="fab" data-action="new-todo" aria-label="New task" title="New task"${disabledIf(!writable() || frame.busy)}>+</button>
    </div>`;

    const newHeader = root.querySelector('.app-header');
    if (oldHeader && newHeader) {
      for (const selector of ['.connection', '.narrow-title', '.narrow-count', '.nav-toggle']) {
        const from = newHeader.querySelector(selector);
        const to = oldHeader.querySelector(selector);
        if (from && to) to.replaceWith(from);
      }
      newHeader.replaceWith(oldHeader);
    }
    if (panelOpen) {
      const reopened = /** @type {HTMLDetailsElement | null} */ (root.querySelector('.view-options'));
      if (reopened) reopened.open = true;
    }
    if (openRowMenu !== null) {
      const item = [...root.querySelectorAll('.row-menu [data-id]')].find((node) => node.getAttribute('data-id') === openRowMenu);
      const menu = /** @type {HTMLDetailsElement | null | undefined} */ (item?.closest('.row-menu'));
      if (menu) menu.open = true;
    }
    mountAppMenu();

    const content = doc.getElementById('view-content');
    if (content) {
      content.scrollTop = contentTop;
      restoreCalendar(content, calendarTop);
    }
    if (focusId) {
      const target = /** @type {any} */ (doc.getElementById(focusId));
      if (target && typeof target.focus === 'function') {
        target.focus({ preventScroll: true });
        if (caret && typeof target.setSelectionRange === 'function') {
          try {
            target.setSelectionRange(caret[0], caret[1]);
          } catch {
            // Fields without a caret (date, number) refuse a selection; the focus is what matters there.
          }
        }
      }
    }
  }

  function mountAppMenu() {
    const host = doc.getElementById('app-menu-host');
    if (!host) return;
    const online = !state().offline;
    /** @param {string} id */
    const enabled = (id) => {
      if (id === 'new-todo') return writable();
      if (id === 'new-category') return signedIn() && online;
      if (id === 'sign-out') return signedIn();
      return true;
    };
    removeMenu = mountMenu(doc, host, (id) => run(id), enabled);
    const summary = /** @type {HTMLElement | null} */ (host.querySelector('summary'));
    if (summary) summary.dataset.initials = initialsOf(displayName(state().user));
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

  /** @param {string} action @param {string | null} id @param {Element | null} control */
  async function openDialog(action, id, control) {
    const opener = dialogs[action];
    if (typeof opener !== 'function') return;
    try {
      await opener({ action, id, control, store, platform, frame: handle });
    } catch (failure) {
      frame.localError = messageOf(failure);
      render();
    }
  }

  /** @param {Partial<Record<string, any>>} patch */
  function filterBy(patch) {
    frame.sidebarOpen = false;
    store.setFilter(patch);
  }

  function openSearch() {
    const panel = /** @type {HTMLDetailsElement | null} */ (root.querySelector('.view-options'));
    if (panel) panel.open = true;
    const field = /** @type {HTMLInputElement | null} */ (doc.getElementById('search-field'));
    if (field) {
      field.focus();
      field.select();
    }
  }

  /**
   * The one dispatcher of clicks, menu commands and keys.
   * @param {string} action @param {Element | null} [control]
   */
  async function run(action, control = null) {
    if (frame.stopped) return;
    const data = control instanceof win.HTMLElement ? /** @type {HTMLElement} */ (control).dataset : {};
    const id = data.id ?? null;
    const offline = state().offline;
    switch (action) {
      case 'search': return openSearch();
      case 'shortcuts':
        openShortcuts(doc);
        return;
      case 'sidebar':
        frame.sidebarOpen = !frame.sidebarOpen;
        return render();
      case 'all-tasks': return filterBy({ categoryId: null, status: 'active', showCompleted: false });
      case 'filter-status':
      case 'status': {
        const status = data.status ?? 'all';
        const patch = { status, showCompleted: status === 'all' };
        return filterBy(action === 'status' ? { ...patch, categoryId: null } : patch);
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
      case 'new-todo':
        if (writable()) await openDialog(action, id, control);
        return;
      case 'new-category':
        if (signedIn() && !offline) await openDialog(action, id, control);
        return;
      case 'open-todo':
        if (id === null) return;
        frame.selectedTodo = loadedTodo(id)?.id ?? id;
        render();
        await openDialog(action, id, control);
        return;
      case 'refresh': return perform(() => store.refresh());
      case 'sign-in': return perform(() => store.signIn());
      case 'sign-out':
        if (!win.confirm('Sign out of Vantrel on this computer?')) return;
        return perform(() => store.signOut());
      case 'toggle-todo':
      case 'complete-focus': {
        const todo = loadedTodo(id);
        if (todo === undefined || !mayChange(todo)) return;
        if (action === 'complete-focus' && todo.completed) return;
        return perform(() => store.toggleTodo(todo));
      }
      case 'delete-todo': {
        const todo = loadedTodo(id);
        if (todo === undefined || !canDelete(todo) || offline) return;
        if (!win.confirm(`Delete “${todo.title ?? ''}”? This cannot be undone.`)) return;
        return perform(() => store.deleteTodo(todo.id));
      }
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

  async function quickAdd() {
    const title = frame.quickDraft.trim();
    if (title === '' || !writable() || frame.busy) return;
    const category = state().filter.categoryId ?? null;
    await perform(async () => {
      await store.saveTodo({ title, category });
      frame.quickDraft = '';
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
   * it away; choosing an entry of a row's menu folds that menu too.
   * @param {Event} event
   */
  function onDocumentClick(event) {
    const target = /** @type {Element} */ (event.target);
    for (const open of /** @type {NodeListOf<HTMLDetailsElement>} */ (root.querySelectorAll('.view-options[open], .row-menu[open]'))) {
      const chosen = open.classList.contains('row-menu') && open.contains(target) && target.closest('.row-menu-item') !== null;
      if (!open.contains(target) || chosen) open.open = false;
    }
  }

  /** Escape inside a row's menu folds it and gives the focus back to its button. @param {KeyboardEvent} event */
  function onKeyDown(event) {
    if (event.key !== 'Escape') return;
    const menu = /** @type {HTMLDetailsElement | null} */ (/** @type {Element} */ (event.target).closest?.('.row-menu[open]') ?? null);
    if (!menu) return;
    menu.open = false;
    /** @type {HTMLElement | null} */ (menu.querySelector('summary'))?.focus();
  }

  /** @param {Event} event */
  function onInput(event) {
    const target = /** @type {HTMLInputElement} */ (event.target);
    if (target.id === 'search-field') {
      frame.updatingSearch = true;
      try {
        store.setFilter({ query: target.value });
      } finally {
        frame.updatingSearch = false;
      }
    } else if (target.id === 'quick-add-field') {
      frame.quickDraft = target.value.slice(0, QUICK_ADD_LIMIT);
    }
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
    if (!event.dataTransfer || todo === undefined || !mayChange(todo)) {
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
    if (todo === undefined || !mayChange(todo) || date === '') return;
    const dueTime = target.classList.contains('day-column')
      ? dropTime(event.clientY - target.getBoundingClientRect().top)
      : null;
    void perform(() => store.saveTodo({ due_date: date, due_time: dueTime }, todo.id));
  }

  /** @param {any} detail */
  function onSettingsChange(detail) {
    if (detail == null || typeof detail !== 'object') return;
    if (detail.key === 'uiTheme') applyTheme(detail.value);
    if (detail.key === 'ui.list.view') setView(detail.value);
    if ('theme' in detail) applyTheme(detail.theme);
    if ('defaultView' in detail) setView(detail.defaultView);
  }

  /** @param {Event} event */
  const onSettingsEvent = (event) => onSettingsChange(/** @type {CustomEvent} */ (event).detail);
  /** @param {Event} event */
  const onThemeEvent = (event) => {
    const detail = /** @type {CustomEvent} */ (event).detail;
    if (detail != null && typeof detail === 'object') applyTheme(detail.theme ?? detail.value);
    else applyTheme(detail);
  };

  function onStoreChange() {
    const id = state().user?.id ?? null;
    if (lastUserId !== null && !sameId(lastUserId, id)) {
      frame.quickDraft = '';
      frame.selectedTodo = null;
      frame.localError = '';
      frame.collapsed.clear();
    }
    lastUserId = id;
    render();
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
    if (removeMenu) {
      removeMenu();
      removeMenu = null;
    }
    for (const cleanup of cleanups.splice(0).reverse()) cleanup();
    store.dispose();
  }

  /** @type {FrameHandle} */
  const handle = { store, platform, render, setView, applyTheme, run, destroy };

  listen(root, 'click', onClick);
  listen(root, 'input', onInput);
  listen(root, 'change', onChange);
  listen(root, 'submit', onSubmit);
  listen(root, 'dragstart', onDragStart);
  listen(root, 'dragover', onDragOver);
  listen(root, 'drop', onDrop);
  listen(root, 'dragleave', onDragLeave);
  listen(root, 'dragend', () => markDropTarget(null));
  listen(root, 'keydown', onKeyDown);
  listen(doc, 'click', onDocumentClick);
  listen(win, 'list-settings-changed', onSettingsEvent);
  listen(win, 'vantrel-settings-change', onSettingsEvent);
  listen(win, 'vantrel-theme-change', onThemeEvent);
  cleanups.push(connectKeyboard(doc, {
    run: (id) => run(id),
    setView,
    fail: (failure) => {
      frame.localError = messageOf(failure);
      render();
    },
  }));
  cleanups.push(store.subscribe(onStoreChange));

  applyTheme(frame.theme);
  render();

  if (typeof platform.getSetting === 'function') {
    try {
      const [theme, view] = await Promise.all([platform.getSetting('uiTheme'), platform.getSetting('ui.list.view')]);
      applyTheme(theme);
      if (isViewChoice(view)) frame.view = view;
    } catch {
      // The store reports native failures itself when it loads.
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

if (typeof window !== 'undefined' && !(/** @type {any} */ (window)).__VANTREL_NO_AUTOBOOT__) {
  boot(window).catch((failure) => console.error('[vantrel] boot failed:', failure));
}
