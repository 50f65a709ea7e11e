// The markup of the window around the view: header, sidebar, page heading,
// notices, toolbar with its options panel, calendar navigation, sign-in
// card, footer. Pure functions of the scene the frame derives from its
// state; text from the service is escaped where it is put in.
import { addDays, categoryDescendants, categoryPath, dateKey, sameId, startOfWeek } from './model.js';
import { colour, escapeHTML, icon } from './markup.js';
import { allowed, lockOf } from './actions.js';

/**
 * @typedef {'list' | 'week' | 'day' | 'timeline' | 'focus'} ViewName
 * @typedef {{ all: number, open: number, dueToday: number, completed: number }} Tally
 * @typedef {{ text: string, offer: import('./undo.js').UndoOffer | null }} Toast
 * @typedef {{
 *   view: ViewName | 'auto', selectedDate: string, sidebarOpen: boolean, sort: string,
 *   grouping: 'date' | 'category' | 'none', quickDraft: string, collapsed: Set<string>, busy: boolean,
 *   toast: Toast | null, connectionNews: string, singleKeys: boolean,
 * }} FrameChoices
 * @typedef {{
 *   state: any, frame: FrameChoices, now: Date, tally: Tally, shown: ViewName, visibleCount: number,
 *   category: any, rules: import('./actions.js').ActionContext, error: string, signIn: boolean,
 *   groupCounts: Map<string, number>, quick: import('./quick-add.js').QuickReading,
 * }} Scene
 */

/** @type {readonly ViewName[]} */
export const VIEWS = Object.freeze(['list', 'week', 'day', 'timeline', 'focus']);

/** @type {Readonly<Record<ViewName, string>>} */
export const VIEW_LABELS = Object.freeze({ list: 'List', week: 'Week', day: 'Day', timeline: 'Timeline', focus: 'Focus' });

const QUICK_ADD_LIMIT = 500;
const DEEPEST_LEVEL = 12;
const STATUSES = /** @type {const} */ ([
  ['all', 'All tasks', 'All', 'inbox'],
  ['today', 'Today', 'Today', 'today'],
  ['active', 'Active', 'Active', 'active'],
  ['completed', 'Completed', 'Completed', 'completed'],
]);
const SORTS = [['due', 'Deadline'], ['priority', 'Priority'], ['title', 'Title']];
const GROUPINGS = [['date', 'Date'], ['category', 'Group'], ['none', 'None']];

const byName = new Intl.Collator('en-GB', { sensitivity: 'base' });
const longToday = new Intl.DateTimeFormat('en-GB', { weekday: 'long', day: 'numeric', month: 'short' });

export { QUICK_ADD_LIMIT };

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
export const initialsOf = (name) => Array.from(name).slice(0, 2).join('').toUpperCase();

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
function groupTree(categories) {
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
export const kbd = (label) => `<kbd aria-hidden="true">${escapeHTML(label)}</kbd>`;

/** @param {boolean} on */
const disabledIf = (on) => (on ? ' disabled' : '');

/** @param {Scene} scene @param {string} action */
const lock = (scene, action) => lockOf(action, scene.rules);

/** @param {Scene} scene */
function connectionState(scene) {
  const { state } = scene;
  let text = 'Your tasks, together';
  if (state.offline) text = 'Offline copy';
  else if (state.fromCache) text = state.loading ? 'Saved copy · updating…' : 'Saved copy';
  else if (state.loading) text = 'Refreshing…';
  else if (scene.rules.signedIn) text = 'Up to date';
  return { className: state.offline ? 'connection is-offline' : 'connection', text };
}

/** @param {Scene} scene @returns {string} */
function headerMarkup(scene) {
  const title = scene.category?.name ?? 'My Todos';
  const connection = connectionState(scene);
  return `<header class="app-header" data-region="header" data-qx-caption-host>
      <button type="button" class="nav-toggle" data-action="sidebar" aria-label="Toggle navigation" aria-expanded="${scene.frame.sidebarOpen}">☰</button>
      <div class="narrow-heading">
        <strong class="narrow-title">${escapeHTML(title)}</strong>
        <span class="narrow-count">${scene.tally.open} open · ${scene.tally.completed} done</span>
      </div>
      <div class="${connection.className}"><span class="connection-dot" aria-hidden="true"></span><span class="connection-text">${escapeHTML(connection.text)}</span></div>
      <span class="sr-only" role="status">${escapeHTML(scene.frame.connectionNews)}</span>
      <div class="header-space" data-qx-caption-drag></div>
      <div id="app-menu-host" class="app-menu-host" data-managed></div>
    </header>`;
}

/** @param {Scene} scene @returns {string} */
function sidebarMarkup(scene) {
  const { state, tally } = scene;
  const filter = state.filter;
  const amounts = { all: tally.all, today: tally.dueToday, active: tally.open, completed: tally.completed };
  const statuses = STATUSES.map(([status, label, , glyph]) => {
    const active = filter.status === status && filter.categoryId == null;
    const amount = amounts[status];
    return `<button type="button" class="nav-item${active ? ' is-active' : ''}" data-action="status" data-status="${status}" aria-label="${counted(label, amount)}"${active ? ' aria-current="page"' : ''}>
        ${icon(glyph)}<span class="nav-label">${label}</span>${amount > 0 ? ` <span class="nav-count">${amount}</span>` : ''}
      </button>`;
  }).join('');
  const user = state.user;
  const name = displayName(user);
  const email = user && typeof user.email === 'string' && user.email !== '' ? user.email : 'Pellory account';
  const invitations = Array.isArray(state.invitations) ? state.invitations.length : 0;
  return `<aside class="sidebar" id="sidebar" data-region="sidebar" aria-label="Navigation">
      <button type="button" class="brand" data-action="all-tasks">
        <img src="./assets/vantrel-mark.png" width="30" height="30" alt="">
        <span class="brand-name">Vantrel <small>tasks</small></span>
      </button>
      <nav class="status-lists" aria-label="Status">${statuses}</nav>
      <section class="groups" aria-label="Groups">
        <div class="groups-head">
          <h2>Groups</h2>
          <button type="button" class="icon-button small" data-action="new-category" aria-label="New group" title="New group"${lock(scene, 'new-category')}>+</button>
        </div>
        ${groupTreeMarkup(scene)}
      </section>
      <div class="sidebar-bottom">
        <button type="button" class="nav-item" data-action="invitations" aria-label="${counted('Invitations', invitations)}">
          ${icon('invitations')}<span class="nav-label">Invitations</span>${invitations > 0 ? ` <span class="nav-count">${invitations}</span>` : ''}
        </button>
        <div class="account-row">
          <span class="account-badge" aria-hidden="true">${escapeHTML(initialsOf(name))}</span>
          <span class="account-text">
            <strong>${escapeHTML(user ? name : 'Welcome to Vantrel')}</strong>
            <small>${escapeHTML(user ? email : 'Use your Pellory account')}</small>
          </span>
          <button type="button" class="icon-button" data-action="settings" aria-label="Settings" title="Settings">${icon('settings')}</button>
          ${user
            ? `<button type="button" class="icon-button danger" data-action="sign-out" aria-label="Sign out" title="Sign out"${lock(scene, 'sign-out')}>${icon('logout')}</button>`
            : `<button type="button" class="button small" data-action="sign-in"${lock(scene, 'sign-in')}>Sign in</button>`}
        </div>
      </div>
    </aside>`;
}

/** @param {Scene} scene @returns {string} */
function groupTreeMarkup(scene) {
  const categories = scene.state.categories;
  const tree = groupTree(categories);
  const activeId = scene.state.filter.categoryId;
  /** @param {TreeNode[]} nodes */
  const entries = (nodes) => {
    let foldedAt = Infinity;
    let html = '';
    for (const node of nodes) {
      if (node.level > foldedAt) continue;
      foldedAt = Infinity;
      const { category } = node;
      const id = String(category.id);
      const folded = scene.frame.collapsed.has(id);
      if (folded && node.children > 0) foldedAt = node.level;
      let amount = 0;
      for (const member of categoryDescendants(categories, category.id)) amount += scene.groupCounts.get(member) ?? 0;
      const name = String(category.name ?? '');
      const fold = node.children > 0
        ? `<button type="button" class="group-fold" data-action="fold-group" data-id="${escapeHTML(id)}" aria-expanded="${!folded}" aria-label="${folded ? 'Expand' : 'Collapse'} ${escapeHTML(name)}">${folded ? '›' : '⌄'}</button>`
        : '<span class="group-fold" aria-hidden="true"></span>';
      const active = sameId(activeId, category.id);
      const spoken = [counted(escapeHTML(name), amount), sharingLabel(category).toLowerCase()].filter(Boolean).join(', ');
      html += `<div class="group-entry${active ? ' is-active' : ''}" data-key="g${escapeHTML(id)}" style="--level:${Math.min(node.level, DEEPEST_LEVEL)}" title="${escapeHTML(categoryPath(categories, category.id))}">
          ${fold}<button type="button" class="group-link" data-action="category" data-id="${escapeHTML(id)}" aria-label="${spoken}"${active ? ' aria-current="page"' : ''}>
            <span class="group-dot" style="background:${escapeHTML(colour(category.color))}"></span>
            <span class="group-name">${escapeHTML(name)}</span>${sharingBadge(category)}${amount > 0 ? ` <span class="group-count">${amount}</span>` : ''}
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

/** How a group is shared, in the badge's words; empty when it is not. @param {any} category @returns {string} */
function sharingLabel(category) {
  if (category.access !== 'owner') return category.access === 'read' ? 'View only' : 'Shared with you';
  return category.is_shared ? 'Shared' : '';
}

/** @param {any} category */
function sharingBadge(category) {
  const label = sharingLabel(category);
  if (label === '') return '';
  const glyph = category.access !== 'owner' ? (category.access === 'read' ? 'eye' : 'person') : 'share';
  return `<span class="group-badge" title="${label}" aria-hidden="true">${icon(glyph)}</span>`;
}

/**
 * A control's name with its count set apart (drawn, the two stand apart by
 * their layout alone), the count only when above 0. Takes and gives
 * markup-safe text.
 * @param {string} label @param {number} amount @returns {string}
 */
const counted = (label, amount) => (amount > 0 ? `${label}, ${amount}` : label);

/** @param {Scene} scene @returns {string} */
function pageHeadingMarkup(scene) {
  const { category } = scene;
  const title = category?.name ?? 'My todos';
  let line = longToday.format(scene.now);
  if (category != null && category.access === 'read') {
    const owner = typeof category.owner_name === 'string' && category.owner_name.trim() !== '' ? category.owner_name : 'another account';
    line = `Shared by ${owner} · view only`;
  }
  const groupButtons = category == null ? '' : `
      <button type="button" class="button ghost" data-action="share-category">${icon('share')}<span>Sharing</span></button>
      <button type="button" class="button ghost" data-action="edit-category">${icon('settings')}<span>Group options</span></button>`;
  return `<div class="page-heading" data-region="heading">
      <div class="page-title">
        <h1>${escapeHTML(title)}</h1>
        <p>${escapeHTML(line)}</p>
      </div>
      <div class="page-actions">${groupButtons}
        <button type="button" class="button primary pill new-task" data-action="new-todo"${lock(scene, 'new-todo')}>+ New task</button>
      </div>
    </div>`;
}

/** @param {Scene} scene @returns {string} */
function noticesMarkup(scene) {
  let html = '';
  if (scene.error) {
    html += `<div class="notice is-error" role="alert"><span>${escapeHTML(scene.error)}</span><button type="button" class="button small" data-action="refresh"${lock(scene, 'refresh')}>Try again</button></div>`;
  }
  for (const warning of scene.state.warnings ?? []) {
    html += `<div class="notice is-error" role="alert"><span>${escapeHTML(warning)}</span></div>`;
  }
  if (scene.state.offline) {
    html += '<div class="notice is-offline"><span>You are reading the last saved copy. Reconnect and refresh to make changes.</span></div>';
  }
  return html === '' ? '' : `<div class="notices" data-region="notices">${html}</div>`;
}

/**
 * The short notice at the foot of the window, with its Undo when it offers
 * one. The live region stays in the window while empty, so that a screen
 * reader hears the notice when it appears.
 * @param {Scene} scene @returns {string}
 */
function toastMarkup(scene) {
  const toast = scene.frame.toast;
  let content = '';
  if (toast) content += `<span>${escapeHTML(toast.text)}</span>`;
  if (toast?.offer) {
    content += '<span aria-hidden="true">·</span>'
      + `<button type="button" class="undo-button" data-action="undo" aria-keyshortcuts="Control+Z"${lock(scene, 'undo')}>Undo</button>`;
  }
  return `<div class="toast${toast ? ' is-shown' : ''}" data-region="toast" role="status">${content}</div>`;
}

/** @param {Scene} scene @returns {string} */
function toolbarMarkup(scene) {
  const filter = scene.state.filter;
  const view = scene.frame.view;
  const pills = STATUSES.map(([status, , label]) =>
    `<button type="button" class="pill-toggle" data-action="filter-status" data-status="${status}" aria-pressed="${filter.status === status}">${label}</button>`).join('');
  const tabs = VIEWS.map((name) =>
    `<button type="button" class="view-tab" data-view="${name}" aria-pressed="${view === name}">${icon(name)}<span>${VIEW_LABELS[name]}</span></button>`).join('');
  const automatic = view === 'auto';
  return `<div class="view-toolbar" data-region="toolbar">
      <div class="status-pills" role="group" aria-label="Status">${pills}</div>
      <span class="toolbar-divider" aria-hidden="true"></span>
      <button type="button" class="pill-toggle auto-view" data-action="auto-view" aria-pressed="${automatic}">Automatic${automatic ? `<span class="auto-resolved">${VIEW_LABELS[scene.shown]}</span>` : ''}</button>
      <div class="view-tabs" role="group" aria-label="Views">${tabs}</div>
      ${panelMarkup(scene)}
    </div>`;
}

const QUICK_KINDS = { date: 'Due', group: 'Group', priority: 'Priority', estimate: 'Estimate' };

/**
 * What the quick-add line says, as chips under the field: each names its
 * field and what it gives it, and its × keeps its words in the title.
 * Named by the field, so a screen reader reads them with it.
 * @param {Scene} scene @returns {string}
 */
function quickPartsMarkup({ quick }) {
  const chips = quick.parts.map((part) => `<li class="quick-chip quick-chip-${part.kind}">`
    + `<span class="quick-chip-label"><span class="sr-only">${QUICK_KINDS[part.kind]}: </span>${escapeHTML(part.label)}</span>`
    + `<button type="button" class="quick-chip-keep" data-action="quick-keep" data-part="${escapeHTML(part.key)}" `
    + `aria-label="Keep “${escapeHTML(part.text)}” in the title" title="Keep “${escapeHTML(part.text)}” in the title">×</button></li>`).join('');
  const title = quick.parts.length ? `<li class="quick-title"><span class="sr-only">Title: </span>${escapeHTML(quick.title)}</li>` : '';
  return `<ul id="quick-add-parts" class="quick-parts" aria-label="Understood">${chips}${title}</ul>`;
}

/** @param {Scene} scene @returns {string} */
function panelMarkup(scene) {
  const { frame } = scene;
  const options = (/** @type {string[][]} */ list, /** @type {string} */ chosen) => list.map(([value, label]) =>
    `<option value="${value}"${value === chosen ? ' selected' : ''}>${label}</option>`).join('');
  const grouping = scene.shown === 'list'
    ? `<label class="field-label">Group<select id="group-select" class="select">${options(GROUPINGS, frame.grouping)}</select></label>`
    : '';
  return `<details class="view-options">
      <summary class="round-button" role="button" aria-expanded="false" aria-label="Search and view options" title="Search and view options">${icon('settings')}</summary>
      <div class="options-panel">
        <label class="search-field">${icon('search')}
          <input id="search-field" type="search" placeholder="Search tasks…" aria-label="Search tasks" aria-keyshortcuts="Control+K" value="${escapeHTML(scene.state.filter.query ?? '')}" autocomplete="off">
          ${kbd('Ctrl+K')}
        </label>
        <div class="options-row">
          <label class="field-label">Sort<select id="sort-select" class="select">${options(SORTS, frame.sort)}</select></label>
          ${grouping}
          <span id="result-count" class="result-count" role="status">${scene.visibleCount} shown</span>
        </div>
        <form id="quick-add" class="quick-add">
          <span class="quick-add-mark" aria-hidden="true">+</span>
          <input id="quick-add-field" type="text" placeholder="Add a task…" aria-label="Add a task" aria-describedby="quick-add-parts" maxlength="${QUICK_ADD_LIMIT}" value="${escapeHTML(frame.quickDraft)}" autocomplete="off"${disabledIf(!allowed('quick-add', scene.rules))}>
          <button type="submit" class="button primary"${lock(scene, 'quick-add')}>Add task ${kbd('↵')}</button>
        </form>
        ${quickPartsMarkup(scene)}
        <button type="button" class="button ghost" data-action="refresh"${lock(scene, 'refresh')}>Refresh</button>
      </div>
    </details>`;
}

/** @param {Scene} scene @returns {string} */
function calendarNavMarkup(scene) {
  return `<div class="calendar-nav" data-region="nav">
      <button type="button" class="icon-button" data-action="previous-date" aria-label="Previous period" title="Previous period">‹</button>
      <button type="button" class="button ghost" data-action="today">Today</button>
      <input id="calendar-date" class="date-field" type="date" aria-label="Date" value="${escapeHTML(scene.frame.selectedDate)}">
      <button type="button" class="icon-button" data-action="next-date" aria-label="Next period" title="Next period">›</button>
    </div>`;
}

/** @param {Scene} scene @returns {string} */
function signInCardMarkup(scene) {
  return `<section class="sign-in-card" data-region="main">
      <img src="./assets/vantrel-mark.png" width="56" height="56" alt="">
      <h2>Sign in to Vantrel</h2>
      <p>Sign in to see the same tasks and groups you use on your phone.</p>
      <button type="button" class="button primary" data-action="sign-in"${lock(scene, 'sign-in')}>Sign in with Pellory</button>
    </section>`;
}

/** @param {Scene} scene @returns {string} */
function footerMarkup(scene) {
  const { tally } = scene;
  return `<footer class="app-footer" data-region="footer">
      <span>${tally.all} total · ${tally.dueToday} due today · ${tally.completed} done</span>
      <button type="button" class="link-button" data-action="shortcuts"${scene.frame.singleKeys ? ` aria-keyshortcuts="?">Keyboard shortcuts ${kbd('?')}` : '>Keyboard shortcuts'}</button>
    </footer>`;
}

/**
 * The window around the view in its regions, each its own markup, so that
 * an update touches only the regions whose markup changed. The view's area
 * and the menu's host are left empty, marked as filled by other code.
 * @param {Scene} scene
 * @returns {{ shellClass: string, regions: Record<string, string> }}
 */
export function shellParts(scene) {
  const calendarShown = !scene.signIn && (scene.shown === 'week' || scene.shown === 'day');
  const shellClass = ['app-shell', scene.frame.sidebarOpen ? 'sidebar-open' : '', `shows-${scene.shown}`].filter(Boolean).join(' ');
  return {
    shellClass,
    regions: {
      header: headerMarkup(scene),
      sidebar: sidebarMarkup(scene),
      heading: pageHeadingMarkup(scene),
      notices: noticesMarkup(scene),
      toolbar: scene.signIn ? '' : toolbarMarkup(scene),
      nav: calendarShown ? calendarNavMarkup(scene) : '',
      main: scene.signIn
        ? signInCardMarkup(scene)
        : `<section id="view-content" class="view-content view-${scene.shown}" data-region="main" data-managed></section>`,
      footer: footerMarkup(scene),
      fab: `<button type="button" class="fab" data-region="fab" data-action="new-todo" aria-label="New task" title="New task"${lock(scene, 'new-todo')}>+</button>`,
      toast: toastMarkup(scene),
    },
  };
}

/**
 * The whole window around the view, from its regions.
 * @param {ReturnType<typeof shellParts>} parts @returns {string}
 */
export function composeShell({ shellClass, regions }) {
  return `<div class="${shellClass}">${regions.header}${regions.sidebar}`
    + '<div class="sidebar-scrim" data-action="sidebar" aria-hidden="true"></div>'
    + `<main class="content">${regions.heading}${regions.notices}${regions.toolbar}${regions.nav}${regions.main}${regions.footer}</main>`
    + `${regions.fab}${regions.toast}</div>`;
}
