// The view area: draws the shown view and keeps it up to date by changing
// only what changed. A view's rows are drawn in chunks; in a long view only
// the chunks near what the person sees hold their rows, the others stand in
// at their measured or estimated height, so that the scroll height stays
// right and the cost of the window follows what is on screen, not the size
// of the account.
import { patch } from './patch.js';
import { empty, fill, measureStride, standIn } from './view-area-chunks.js';
import { attendedRow, CHUNK_ROWS, distinctKeys, layChunks, skeletonOf } from './view-area-layout.js';
import { EMPTY_MARGIN, FILL_MARGIN, onFar, onFocusIn, onNear } from './view-area-watch.js';

/**
 * @typedef {import('./task-views.js').SectionedView} SectionedView
 * @typedef {import('./view-area-chunks.js').ViewHooks} ViewHooks
 * @typedef {import('./view-area-chunks.js').ViewState} ViewState
 */

// A view with no more rows than this is drawn whole.
const WHOLE_VIEW = 60;
const ROW_GUESS = 66;

/**
 * @param {HTMLElement} area the scrolling element the view is drawn into
 * @param {ViewHooks} [hooks] `onDrawn` runs after every change of rows;
 *   `drawAll` holds every row of a long view too
 */
export function createViewArea(area, hooks = {}) {
  const win = /** @type {Window & typeof globalThis} */ (/** @type {Document} */ (area.ownerDocument).defaultView);
  /** @type {ViewState} */
  const state = {
    area, hooks, drawn: new Map(), chunks: new Map(), order: [], shownKey: '', skeleton: '',
    stride: ROW_GUESS, strideMeasured: false, whole: true,
    fillObserver: new win.IntersectionObserver((entries) => onNear(state, entries), { root: area, rootMargin: FILL_MARGIN }),
    emptyObserver: new win.IntersectionObserver((entries) => onFar(state, entries), { root: area, rootMargin: EMPTY_MARGIN }),
  };
  /** @param {FocusEvent} event */
  const focusIn = (event) => onFocusIn(state, event);
  area.addEventListener('focusin', focusIn);
  return {
    /**
     * Shows the view: `key` names it (a new key starts afresh, at the top);
     * `content` is its markup, or its sections of rows.
     * @param {string} key @param {string | SectionedView} content
     */
    show(key, content) {
      show(state, key, content);
    },
    destroy() {
      forget(state);
      area.removeEventListener('focusin', focusIn);
    },
  };
}

/** @param {ViewState} state @param {string} key @param {string | SectionedView} content */
function show(state, key, content) {
  const doc = /** @type {Document} */ (state.area.ownerDocument);
  // A focused row that moves, to another section or chunk, takes the
  // focus along; one the person could see stays in sight, as a list
  // follows the item it has selected.
  const focused = state.area.contains(doc.activeElement) ? /** @type {HTMLElement} */ (doc.activeElement) : null;
  const seen = focused !== null && inSight(state.area, focused);
  draw(state, key, content);
  if (focused !== null && focused.isConnected) {
    if (doc.activeElement !== focused) focused.focus({ preventScroll: true });
    if (seen && !inSight(state.area, focused)) focused.scrollIntoView({ block: 'center' });
  }
  state.hooks.onDrawn?.();
}

/** Whether the element shows within the area's visible part. @param {Element} area @param {Element} element */
function inSight(area, element) {
  const box = area.getBoundingClientRect();
  const place = element.getBoundingClientRect();
  return place.height > 0 && place.bottom > box.top && place.top < box.bottom;
}

/** @param {ViewState} state @param {string} key @param {string | SectionedView} content */
function draw(state, key, content) {
  if (key !== state.shownKey) {
    forget(state);
    state.area.replaceChildren();
    state.area.scrollTop = 0;
    state.shownKey = key;
  }
  if (typeof content === 'string') {
    if (state.chunks.size) forget(state);
    drawSkeleton(state, content);
  } else {
    showSections(state, content);
  }
}

/** @param {ViewState} state @param {string} markup */
function drawSkeleton(state, markup) {
  if (markup === state.skeleton) return;
  patch(state.area, markup);
  state.skeleton = markup;
}

/** @param {ViewState} state */
function forget(state) {
  state.fillObserver.disconnect();
  state.emptyObserver.disconnect();
  state.drawn.clear();
  state.chunks = new Map();
  state.order = [];
  state.skeleton = '';
}

/** @param {ViewState} state @param {SectionedView} view */
function showSections(state, view) {
  const { area } = state;
  const total = view.sections.reduce((sum, section) => sum + section.rows.length, 0);
  state.whole = state.hooks.drawAll === true || total <= WHOLE_VIEW;
  const keyed = distinctKeys(view.sections);
  // The row the person is on (focused, or with its menu open) is drawn
  // wherever it moves, so that it stays theirs: noted before the sections
  // themselves change, which may take it out of the document for a while.
  const attended = attendedRow(state);
  drawSkeleton(state, skeletonOf(view));

  // A view drawn afresh fills the chunks that cover the visible part.
  const win = /** @type {Window} */ (/** @type {Document} */ (area.ownerDocument).defaultView);
  const firstChunks = Math.ceil((area.clientHeight || win.innerHeight) / (state.stride * CHUNK_ROWS)) + 1;
  // Chunks already standing empty stay so, observed as they are; only a
  // guessed height, or one for another number of rows, changes.
  const { chunks, order, standing } = layChunks(state, view.sections, keyed, { attended, firstChunks });
  for (const [key, chunk] of state.chunks) {
    if (!chunks.has(key) && chunk.element) {
      state.fillObserver.unobserve(chunk.element);
      state.emptyObserver.unobserve(chunk.element);
    }
  }
  state.chunks = chunks;
  state.order = order;
  for (const chunk of chunks.values()) if (chunk.filled) fill(state, chunk);
  // Before anything is measured, the first rows drawn tell how tall the others will be.
  if (!state.strideMeasured && !state.whole) {
    const sample = [...chunks.values()].find((chunk) => chunk.filled && chunk.rows.length > 0);
    if (sample?.element) measureStride(state, sample.element.offsetHeight, sample);
  }
  for (const chunk of chunks.values()) {
    if (chunk.filled) continue;
    if (!standing.has(chunk)) empty(state, chunk);
    else if (!chunk.measured) standIn(state, chunk);
  }
  // Rows that left the view, or stand only in emptied chunks, are forgotten.
  for (const [key, held] of state.drawn) {
    if (!held.element.isConnected) state.drawn.delete(key);
  }
}
