// What fills and empties the chunks of a long view between draws: chunks
// coming near the visible part fill, those far from it empty, and the
// chunks around the focus fill so that Tab reaches their rows.
import { chunkOf, empty, fill, measureStride } from './view-area-chunks.js';

/**
 * @typedef {import('./view-area-chunks.js').ViewState} ViewState
 */

// Chunks fill this far beyond the visible part, and empty beyond the second.
export const FILL_MARGIN = '100% 0px';
export const EMPTY_MARGIN = '300% 0px';

/** @param {ViewState} state @param {IntersectionObserverEntry[]} entries */
export function onNear(state, entries) {
  let changed = false;
  for (const entry of entries) {
    const chunk = chunkOf(state, entry.target);
    if (!entry.isIntersecting || chunk === undefined || chunk.filled || chunk.element !== entry.target) continue;
    // A chunk filled above the visible part keeps what is visible in place.
    const above = entry.rootBounds !== null && entry.boundingClientRect.bottom <= entry.rootBounds.top;
    const before = above ? chunk.element.offsetHeight : 0;
    fill(state, chunk);
    if (above) state.area.scrollTop += chunk.element.offsetHeight - before;
    changed = true;
  }
  if (changed) state.hooks.onDrawn?.();
}

/** @param {ViewState} state @param {IntersectionObserverEntry[]} entries */
export function onFar(state, entries) {
  for (const entry of entries) {
    const chunk = chunkOf(state, entry.target);
    if (chunk === undefined || !chunk.filled || chunk.element !== entry.target || chunk.rows.length === 0) continue;
    const height = entry.boundingClientRect.height;
    if (height > 0) measureStride(state, height, chunk);
    if (!entry.isIntersecting && !state.whole && !holdsAttention(entry.target)) empty(state, chunk, height);
  }
}

/** @param {Element} element */
const holdsAttention = (element) => element.contains(/** @type {Document} */ (element.ownerDocument).activeElement)
  || element.querySelector('.row-menu[open]') !== null;

/**
 * The chunks on either side of the one holding the focus hold their rows,
 * so that Tab reaches them.
 * @param {ViewState} state @param {FocusEvent} event
 */
export function onFocusIn(state, event) {
  const at = /** @type {Element} */ (event.target).closest?.('.row-chunk');
  const chunk = at ? chunkOf(state, at) : undefined;
  if (chunk === undefined) return;
  const index = state.order.indexOf(chunk.key);
  let changed = false;
  for (const neighbour of [state.order[index - 1], state.order[index + 1]]) {
    const other = neighbour === undefined ? undefined : state.chunks.get(neighbour);
    if (other !== undefined && !other.filled) {
      fill(state, other);
      changed = true;
    }
  }
  if (changed) state.hooks.onDrawn?.();
}
