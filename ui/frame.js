// The window's frame: keeps the frame's own choices and the update loop,
// and brings the window up to date at most once an animation frame. What
// each part does lives in its own module, given this context: drawing
// (frame-draw), what is worked out (frame-derive), the actions (actions,
// frame-ops), the fold-outs, the events, the settings.
import { ACTIONS } from './actions.js';
import { iconStyles } from './markup.js';
import { keepPlace } from './focus-return.js';
import { canvasIn, draw, drawCopy } from './frame-draw.js';
import { mountAppMenu, refreshOpenRowMenu } from './fold-outs.js';
import { createOps, dispatch, setView } from './frame-ops.js';
import { connectEvents } from './frame-events.js';
import { applyTheme, readSettings } from './frame-settings.js';
import { clockOf, initialFrame } from './frame-state.js';
import { createSearchPrep } from './search-prep.js';
import { withdrawToast } from './undo-notice.js';
import { messageOf } from './messages.js';

/**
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
 * What every part of the frame works from.
 * @typedef {{
 *   win: any, doc: Document, root: Element, platform: any, store: any,
 *   dialogs: Record<string, DialogOpener>,
 *   frame: import('./frame-state.js').FrameState, live: import('./frame-draw.js').Canvas,
 *   now: () => Date, render: () => void, flush: () => void, update: () => void,
 *   dispatch: (action: string, control?: Element | null, taskId?: string | null) => Promise<void>,
 *   listen: (target: EventTarget, type: string, listener: (event: any) => void, capture?: boolean) => void,
 *   cleanups: (() => void)[], opening: Set<string>,
 *   menu: { host: Element | null, remove: (() => void) | null, initials: string },
 *   timers: { toast: number }, ops: import('./frame-ops.js').FrameOps, handle: FrameHandle,
 * }} FrameContext
 */

const TICK = 60_000;
const NO_ROOT = 'Vantrel needs a root element.';
/** Actions that open an editor or a dialog through the dialog openers. */
export const DIALOG_ACTIONS = new Set(ACTIONS.filter((action) => action.dialog).map((action) => action.id));

/**
 * The frame's context in its root element, its drawing not yet begun.
 * @param {any} win @param {Document} doc @param {BootOverrides} overrides @param {(() => void)[]} cleanups
 * @param {{ createPlatform: (win: any) => any, createStore: (platform: any) => any, dialogs: Record<string, DialogOpener> }} parts
 * @returns {FrameContext}
 */
function createContext(win, doc, overrides, cleanups, parts) {
  const root = doc.getElementById('root');
  if (!root) throw new Error(NO_ROOT);
  const platform = overrides.platform ?? parts.createPlatform(win);
  let store = overrides.store;
  if (!store) {
    store = parts.createStore(platform);
    store.setFilter({ status: 'all', showCompleted: true });
  }
  const now = clockOf(overrides);
  // Its update loop, operations and handle join it as they are made.
  const ctx = /** @type {FrameContext} */ (/** @type {unknown} */ ({
    win, doc, root, platform, store, now, cleanups,
    dialogs: overrides.dialogs ?? parts.dialogs,
    frame: initialFrame(win, now()),
    // The actions whose dialog is opening, so that a second press while its
    // module still loads opens nothing more.
    opening: new Set(),
    menu: { host: null, remove: null, initials: '' },
    timers: { toast: 0 },
  }));
  ctx.live = canvasIn(root, false, () => refreshOpenRowMenu(ctx));
  ctx.listen = (target, type, listener, capture = false) => {
    target.addEventListener(type, listener, capture);
    cleanups.push(() => target.removeEventListener(type, listener, capture));
  };
  ctx.dispatch = (action, control, taskId) => dispatch(ctx, action, control, taskId);
  ctx.ops = createOps(ctx);
  return ctx;
}

/**
 * The update loop: an update asked for runs at the next animation frame,
 * at most once; `flush` runs one asked for at once, so that what a person
 * did shows without waiting. A menu or a field the person is using stays
 * as it is across an update: nothing here folds the application menu or
 * moves the focus.
 * @param {FrameContext} ctx
 */
function startUpdates(ctx) {
  const { win, root, frame } = ctx;
  let scheduled = 0;
  let firstTasksMarked = false;
  ctx.update = () => {
    if (frame.stopped) return;
    const restoreFocus = keepPlace(root);
    draw(ctx, ctx.live);
    frame.shownLoading = ctx.store.state.loading;
    mountAppMenu(ctx);
    restoreFocus();
    if (!firstTasksMarked && root.querySelector('.task-row') !== null) {
      firstTasksMarked = true;
      // For timing the start: the frame after the one that drew the first tasks shows them.
      win.requestAnimationFrame(() => win.performance?.mark?.('vantrel:first-tasks'));
    }
  };
  ctx.render = () => {
    if (frame.stopped || scheduled || !frame.settingsRead) return;
    scheduled = win.requestAnimationFrame(() => {
      scheduled = 0;
      ctx.update();
    });
  };
  ctx.flush = () => {
    if (!scheduled) return;
    win.cancelAnimationFrame(scheduled);
    scheduled = 0;
    ctx.update();
  };
  ctx.cleanups.push(() => {
    if (scheduled) win.cancelAnimationFrame(scheduled);
  });
}

/** The handle the window is driven by. @param {FrameContext} ctx @returns {FrameHandle} */
function handleOf(ctx) {
  const { frame, store } = ctx;
  return {
    store,
    platform: ctx.platform,
    render: () => ctx.render(),
    setView: (value) => setView(ctx, value),
    applyTheme: (value) => applyTheme(ctx, value),
    run: (action, control) => ctx.dispatch(action, control),
    destroy() {
      if (frame.stopped) return;
      frame.stopped = true;
      withdrawToast(ctx);
      ctx.menu.remove?.();
      ctx.menu.remove = null;
      ctx.live.area?.destroy();
      for (const cleanup of ctx.cleanups.splice(0).reverse()) cleanup();
      store.dispose();
    },
    drawCopy: (element) => drawCopy(ctx, element),
  };
}

/**
 * Starts the frame in its root element: draws at once, reads the settings,
 * loads the store, and from then on follows the store and the clock.
 * @param {any} win @param {Document} doc @param {BootOverrides} overrides
 * @param {(() => void)[]} cleanups filled with every teardown step as it is set up
 * @param {{ createPlatform: (win: any) => any, createStore: (platform: any) => any, dialogs: Record<string, DialogOpener> }} parts
 * @returns {Promise<FrameHandle>}
 */
export async function startFrame(win, doc, overrides, cleanups, parts) {
  const ctx = createContext(win, doc, overrides, cleanups, parts);
  const { frame, store } = ctx;
  startUpdates(ctx);
  ctx.handle = handleOf(ctx);

  const icons = doc.createElement('style');
  icons.textContent = iconStyles();
  doc.head.append(icons);
  cleanups.push(() => icons.remove());
  const searchPrep = createSearchPrep(ctx);
  cleanups.push(searchPrep.stop);
  connectEvents(ctx, searchPrep.soon);

  applyTheme(ctx, frame.theme);
  // The store asks the host its start's questions while the settings are
  // read; the start-up screen stays until the settings say which view and
  // theme to draw in, so the first drawing is in them.
  const settingsRead = readSettings(ctx);
  const loading = store.load();
  await settingsRead;
  frame.settingsRead = true;
  ctx.render();
  try {
    await loading;
  } catch (failure) {
    frame.localError = messageOf(failure);
  }
  frame.ready = true;
  // Drawn by the time the boot is over.
  ctx.render();
  ctx.flush();

  if (!overrides.noTimer) {
    // The minute tick: overdue marks, the now line and the focus clock follow the time.
    const timer = win.setInterval(() => {
      if (!doc.hidden && !doc.querySelector('dialog[open]')) ctx.render();
    }, TICK);
    cleanups.push(() => win.clearInterval(timer));
  }
  return ctx.handle;
}
