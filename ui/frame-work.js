// How the frame runs what takes a while: a frame action holds the window
// busy and puts its failure where the error notice shows it; a dialog opens
// once however often its control is pressed while its module loads.
import { messageOf } from './messages.js';

/** @typedef {import('./frame.js').FrameContext} FrameContext */

/**
 * Runs the work as a frame action: ignored while another runs; the window
 * is drawn busy at the start and again at the end.
 * @param {FrameContext} ctx @param {() => Promise<unknown> | unknown} work
 */
export async function perform(ctx, work) {
  const { frame } = ctx;
  if (frame.busy || frame.stopped) return;
  frame.busy = true;
  frame.localError = '';
  ctx.render();
  try {
    await work();
  } catch (failure) {
    frame.localError = messageOf(failure);
  } finally {
    frame.busy = false;
    ctx.render();
  }
}

/**
 * Opens the action's dialog; gives what it closed with.
 * @param {FrameContext} ctx @param {string} action @param {string | null} id @param {Element | null} control
 * @returns {Promise<any>}
 */
export async function openDialog(ctx, action, id, control) {
  const opener = ctx.dialogs[action];
  if (typeof opener !== 'function' || ctx.opening.has(action)) return null;
  ctx.opening.add(action);
  try {
    return await opener({ action, id, control, store: ctx.store, platform: ctx.platform, frame: ctx.handle });
  } catch (failure) {
    ctx.frame.localError = messageOf(failure);
    ctx.render();
    return null;
  } finally {
    ctx.opening.delete(action);
  }
}
