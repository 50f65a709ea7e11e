// The settings the window follows: the theme, the default view, the working
// day and single-key shortcuts, read at the start and taken up when they
// change.
import { SINGLE_KEYS_KEY } from './app-menu.js';
import { WORKING_HOURS_KEY, workingHoursOf } from './daily-load.js';
import { isViewChoice } from './frame-state.js';
import { setView } from './frame-ops.js';

/** @typedef {import('./frame.js').FrameContext} FrameContext */

/** @param {FrameContext} ctx @param {any} value */
export function applyTheme(ctx, value) {
  ctx.frame.theme = value === 'dark' || value === 'light' ? value : 'system';
  ctx.doc.documentElement.setAttribute('data-theme', ctx.frame.theme);
}

/**
 * The stored default view, as the Settings dialog shows it, changed: the
 * window goes there. Saving the same default again leaves the view alone.
 * @param {FrameContext} ctx @param {any} value
 */
function followDefaultView(ctx, value) {
  if (!isViewChoice(value) || value === ctx.frame.defaultView) return;
  ctx.frame.defaultView = value;
  setView(ctx, value);
}

/** A setting changed, in this window or by the Settings dialog. @param {FrameContext} ctx @param {any} detail */
export function onSettingsChange(ctx, detail) {
  if (detail == null || typeof detail !== 'object') return;
  if (detail.key === 'uiTheme') applyTheme(ctx, detail.value);
  if (detail.key === 'ui.list.view') followDefaultView(ctx, detail.value);
  if (detail.key === SINGLE_KEYS_KEY) ctx.frame.singleKeys = detail.value !== false;
  if (detail.key === WORKING_HOURS_KEY) {
    ctx.frame.workingHours = workingHoursOf(detail.value);
    ctx.render();
  }
  if ('theme' in detail) applyTheme(ctx, detail.theme);
  if ('defaultView' in detail) followDefaultView(ctx, detail.defaultView);
}

/** A theme announced by the suite's other scripts. @param {FrameContext} ctx @param {any} detail */
export function onThemeChange(ctx, detail) {
  if (detail != null && typeof detail === 'object') applyTheme(ctx, detail.theme ?? detail.value);
  else applyTheme(ctx, detail);
}

/**
 * Reads the stored settings at the start. Each that cannot be read keeps its
 * default; the store reports native failures itself when it loads. A stored
 * view wins over this window's own last choice.
 * @param {FrameContext} ctx
 */
export async function readSettings(ctx) {
  const { platform, frame } = ctx;
  if (typeof platform.getSetting !== 'function') return;
  const [theme, view, hours, singleKeys] = (await Promise.allSettled([
    platform.getSetting('uiTheme'), platform.getSetting('ui.list.view'), platform.getSetting(WORKING_HOURS_KEY),
    platform.getSetting(SINGLE_KEYS_KEY),
  ])).map((read) => (read.status === 'fulfilled' ? read.value : null));
  frame.workingHours = workingHoursOf(hours);
  frame.singleKeys = singleKeys !== false;
  applyTheme(ctx, theme);
  if (isViewChoice(view)) {
    frame.view = view;
    frame.defaultView = view;
  }
}
