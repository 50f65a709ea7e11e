// The short notice at the foot of the window, and the Undo it may carry:
// Undo writes back what the offered change replaced, unless the service
// holds something else for the task by now.
import { CHANGED_SINCE, GONE_SINCE, UNDO_WINDOW, unchangedSince } from './undo.js';
import { perform } from './frame-work.js';

/** @typedef {import('./frame.js').FrameContext} FrameContext */

/**
 * Shows a short notice for a while, in place of any earlier one; with an
 * offer, the notice carries its Undo.
 * @param {FrameContext} ctx @param {string} text @param {import('./undo.js').UndoOffer | null} [offer]
 */
export function showToast(ctx, text, offer = null) {
  withdrawToast(ctx);
  ctx.frame.toast = { text, offer };
  ctx.timers.toast = ctx.win.setTimeout(() => {
    ctx.timers.toast = 0;
    withdrawToast(ctx);
    ctx.render();
  }, UNDO_WINDOW);
  ctx.render();
}

/** @param {FrameContext} ctx @param {import('./undo.js').UndoOffer} offer */
export const offerUndo = (ctx, offer) => showToast(ctx, offer.text, offer);

/** @param {FrameContext} ctx */
export function withdrawToast(ctx) {
  if (ctx.timers.toast) ctx.win.clearTimeout(ctx.timers.toast);
  ctx.timers.toast = 0;
  ctx.frame.toast = null;
}

/**
 * Undoes the offered change as one more save, or deletes an added task,
 * after asking only when it was changed since.
 * @param {FrameContext} ctx @param {import('./undo.js').UndoOffer} offer
 */
async function writeBack(ctx, offer) {
  const { store } = ctx;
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
    if (!unchanged && !ctx.win.confirm(`Delete “${offer.title}”? It was changed after it was added.`)) return;
    await store.deleteTodo(offer.todoId);
    return;
  }
  if (!unchanged) {
    await store.refresh();
    throw new Error(CHANGED_SINCE);
  }
  await store.saveTodo(offer.restore, offer.todoId);
}

/** Undoes the change the notice offers, as a frame action. @param {FrameContext} ctx */
export async function undo(ctx) {
  const offer = ctx.frame.toast?.offer ?? null;
  if (offer === null || ctx.frame.busy) return;
  const fromButton = ctx.doc.activeElement?.classList.contains('undo-button') === true;
  withdrawToast(ctx);
  await perform(ctx, () => writeBack(ctx, offer));
  // The button went with the notice: the keyboard goes on from the task.
  if (fromButton) {
    ctx.flush();
    /** @type {HTMLElement | null} */ (ctx.root.querySelector(`.task-check[data-id="${ctx.win.CSS.escape(String(offer.todoId))}"]`))?.focus();
  }
}
