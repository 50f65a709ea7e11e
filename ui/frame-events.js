// Where the window's events go: clicks, keys and menu commands to the one
// dispatcher; typing to the search and the quick-add draft; the options'
// selects and the date field; the fold-outs; settings, notifications and
// tasks to open from outside; and the store's every change to a draw.
import { connectKeyboard } from './app-menu.js';
import { sameId } from './model.js';
import { messageOf } from './messages.js';
import { QUICK_ADD_LIMIT } from './regions.js';
import { navigateDate, setDraft, setView } from './frame-ops.js';
import { loadDateParser } from './quick-add-dates.js';
import { onDocumentClick, onPanelKey, onRowMenuKey, onToggle } from './fold-outs.js';
import { onSettingsChange, onThemeChange } from './frame-settings.js';
import { showToast, withdrawToast } from './undo-notice.js';
import { loadedTodo } from './frame-derive.js';
import { connectDragAndDrop } from './drag-drop.js';

/** @typedef {import('./frame.js').FrameContext} FrameContext */

const OFFLINE_NEWS = 'Offline. You are reading the last saved copy.';
const ONLINE_NEWS = 'Back online.';
const TASK_GONE = 'That task is no longer in your list.';

/** A press on a control with an action runs it, unless the control is locked. @param {FrameContext} ctx @param {Event} event */
function onClick(ctx, event) {
  const control = /** @type {Element} */ (event.target).closest('[data-action], [data-view]');
  if (!control || !ctx.root.contains(control)) return;
  if (/** @type {any} */ (control).disabled || control.getAttribute('aria-disabled') === 'true') return;
  const view = control.getAttribute('data-view');
  if (view !== null && !control.hasAttribute('data-action')) {
    setView(ctx, view);
    return;
  }
  void ctx.dispatch(control.getAttribute('data-action') ?? '', control);
}

/** @param {FrameContext} ctx @param {Event} event */
function onInput(ctx, event) {
  const target = /** @type {HTMLInputElement} */ (event.target);
  if (target.id === 'search-field') ctx.store.setFilter({ query: target.value });
  else if (target.id === 'quick-add-field') {
    // What the line says shows under it as it is typed; dates once their parser has loaded.
    loadDateParser(() => ctx.render());
    setDraft(ctx, target.value.slice(0, QUICK_ADD_LIMIT));
  }
}

/** @param {FrameContext} ctx @param {Event} event */
function onChange(ctx, event) {
  const target = /** @type {HTMLInputElement} */ (event.target);
  if (target.id === 'sort-select') {
    ctx.frame.sort = target.value;
    ctx.render();
  } else if (target.id === 'group-select') {
    ctx.frame.grouping = /** @type {any} */ (target.value);
    ctx.render();
  } else if (target.id === 'calendar-date') {
    void navigateDate(ctx, target.value === '' ? ctx.now() : target.value);
  }
}

/** @param {FrameContext} ctx @param {Event} event */
function onSubmit(ctx, event) {
  if (/** @type {Element} */ (event.target).id !== 'quick-add') return;
  event.preventDefault();
  void ctx.dispatch('quick-add');
}

/**
 * A task notification's action, chosen at the desktop: complete the task as
 * a tick would, only while it is open, or open its editor.
 * @param {FrameContext} ctx @param {Event} event
 */
function onNotificationAction(ctx, event) {
  const detail = /** @type {CustomEvent} */ (event).detail ?? {};
  const id = typeof detail.todoId === 'string' ? detail.todoId : null;
  if (detail.action === 'complete') return ctx.dispatch('complete-focus', null, id);
  if (detail.action === 'open') return ctx.dispatch('open-todo', null, id);
}

/**
 * Whether the store has answered its first load: the account's data is in
 * hand, or it is known that there is none to read.
 * @param {any} state
 */
export const hasLoaded = (state) => !state.loading && (state.user != null || state.needsSignIn === true || state.error != null);

/**
 * Settles once the store has loaded, at once when it has.
 * @param {any} store @returns {Promise<void>}
 */
export function whenLoaded(store) {
  return new Promise((resolve) => {
    if (hasLoaded(store.state)) {
      resolve();
      return;
    }
    const stop = store.subscribe(() => {
      if (!hasLoaded(store.state)) return;
      stop();
      resolve();
    });
  });
}

/**
 * A task another program asked to open (the desktop's search, a launch with
 * --open-task): its editor once the data is in hand, or a notice when the
 * list holds no such task.
 * @param {FrameContext} ctx @param {Event} event
 */
async function onOpenTask(ctx, event) {
  const detail = /** @type {CustomEvent} */ (event).detail ?? {};
  const id = typeof detail.todoId === 'string' ? detail.todoId : null;
  await whenLoaded(ctx.store);
  if (ctx.frame.stopped) return;
  if (id === null || loadedTodo(ctx, id) === undefined) showToast(ctx, TASK_GONE);
  else await ctx.dispatch('open-todo', null, id);
}

const SHOW_REFRESH_AFTER = 400;

/**
 * After every change of the store: another account leaves nothing of the
 * last one's behind; going offline and coming back are told (refreshing,
 * every 15 seconds, is not); the window is drawn.
 * @param {FrameContext} ctx @param {() => void} prepareSearch
 */
function followStore(ctx, prepareSearch) {
  /** @type {any} */
  let lastUserId = null;
  let wasOffline = false;
  /** @type {Record<string, any> | null} */
  let seen = null;
  let quiet = 0;
  ctx.cleanups.push(() => ctx.win.clearTimeout(quiet));
  return () => {
    const { frame, store } = ctx;
    // A refresh that brings nothing new draws nothing: its "Refreshing…"
    // shows only once it has run a while, and is taken back only if shown.
    const before = seen;
    const onlyLoading = before !== null
      && Object.entries(store.state).every(([name, value]) => name === 'loading' || value === before[name]);
    seen = { ...store.state };
    ctx.win.clearTimeout(quiet);
    quiet = 0;
    if (onlyLoading && store.state.loading && !frame.shownLoading) {
      quiet = ctx.win.setTimeout(() => {
        quiet = 0;
        ctx.render();
      }, SHOW_REFRESH_AFTER);
      return;
    }
    if (onlyLoading && !store.state.loading && !frame.shownLoading) return;
    prepareSearch();
    const offline = store.state.offline === true;
    if (offline !== wasOffline) {
      wasOffline = offline;
      frame.connectionNews = offline ? OFFLINE_NEWS : ONLINE_NEWS;
    }
    const id = store.state.user?.id ?? null;
    if (lastUserId !== null && !sameId(lastUserId, id)) {
      setDraft(ctx, '');
      withdrawToast(ctx);
      frame.selectedTodo = null;
      frame.localError = '';
      frame.collapsed.clear();
    }
    lastUserId = id;
    ctx.render();
  };
}

/**
 * Connects the window's events; every listener is taken away with the
 * frame's cleanups. What a person did shows at once.
 * @param {FrameContext} ctx @param {() => void} prepareSearch
 */
export function connectEvents(ctx, prepareSearch) {
  const { root, doc, win } = ctx;
  /** @template {any[]} A @param {(...args: A) => any} handler @returns {(...args: A) => any} */
  const thenFlush = (handler) => (...args) => {
    const result = handler(...args);
    ctx.flush();
    return result;
  };
  /** @param {(ctx: FrameContext, event: any) => unknown} handler */
  const withContext = (handler) => (/** @type {any} */ event) => handler(ctx, event);
  ctx.listen(root, 'click', thenFlush(withContext(onClick)));
  ctx.listen(root, 'input', thenFlush(withContext(onInput)));
  ctx.listen(root, 'change', thenFlush(withContext(onChange)));
  ctx.listen(root, 'submit', thenFlush(withContext(onSubmit)));
  ctx.listen(root, 'toggle', withContext(onToggle), true);
  ctx.listen(root, 'keydown', withContext(onRowMenuKey));
  ctx.listen(root, 'keydown', onPanelKey);
  ctx.listen(doc, 'click', withContext(onDocumentClick));
  connectDragAndDrop(ctx, thenFlush);
  const onSettings = thenFlush((/** @type {Event} */ event) => onSettingsChange(ctx, /** @type {CustomEvent} */ (event).detail));
  ctx.listen(win, 'list-settings-changed', onSettings);
  ctx.listen(win, 'vantrel-settings-change', onSettings);
  ctx.listen(win, 'vantrel-theme-change', (/** @type {Event} */ event) => onThemeChange(ctx, /** @type {CustomEvent} */ (event).detail));
  ctx.listen(win, 'vantrel-notification-action', thenFlush(withContext(onNotificationAction)));
  ctx.listen(win, 'vantrel-open-task', withContext(onOpenTask));
  ctx.cleanups.push(connectKeyboard(doc, {
    run: thenFlush((/** @type {string} */ id) => ctx.dispatch(id)),
    setView: thenFlush((/** @type {string} */ view) => setView(ctx, view)),
    singleKeys: () => ctx.frame.singleKeys,
    fail: (failure) => {
      ctx.frame.localError = messageOf(failure);
      ctx.render();
    },
  }));
  ctx.cleanups.push(ctx.store.subscribe(followStore(ctx, prepareSearch)));
}
