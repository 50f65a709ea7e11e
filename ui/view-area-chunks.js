// The chunks of a long view: filling one with its rows, so that rows whose
// markup did not change keep their elements, and emptying one to stand in
// at a height for them.
import { parseElements, patchTo } from './patch.js';

/**
 * @typedef {{ key: string, html: () => string }} RowItem
 * @typedef {{
 *   key: string, section: string, rows: RowItem[], first: number, size: number,
 *   element: HTMLElement | null, filled: boolean, measured: boolean,
 * }} Chunk
 * @typedef {{ onDrawn?: () => void, drawAll?: boolean }} ViewHooks
 * What the view area holds between draws: the rows in the document by key
 * (their element and the markup it shows), the chunks by key and in order,
 * the view shown and its markup without rows, and the height of one row
 * and its gap, as last measured.
 * @typedef {{
 *   area: HTMLElement, hooks: ViewHooks,
 *   drawn: Map<string, { element: Element, html: string }>,
 *   chunks: Map<string, Chunk>, order: string[],
 *   shownKey: string, skeleton: string,
 *   stride: number, strideMeasured: boolean, whole: boolean,
 *   fillObserver: IntersectionObserver, emptyObserver: IntersectionObserver,
 * }} ViewState
 */

/** @param {ViewState} state @param {Element} element @returns {Chunk | undefined} */
export const chunkOf = (state, element) => state.chunks.get(/** @type {HTMLElement} */ (element).dataset.chunk ?? '');

/**
 * Gives the chunk's element its rows, reusing every row element whose
 * markup did not change and patching in place those whose markup did, so
 * that a focused control in a row keeps its focus.
 * @param {ViewState} state @param {Chunk} chunk
 */
export function fill(state, chunk) {
  const { drawn } = state;
  const element = /** @type {HTMLElement} */ (chunk.element);
  element.classList.remove('is-pending');
  // The height it stood in at is its only style.
  element.removeAttribute('style');
  const markups = chunk.rows.map((item) => item.html());
  // Rows new or changed are parsed together; unchanged ones are left alone.
  const doc = /** @type {Document} */ (state.area.ownerDocument);
  const parsed = parseElements(doc, markups.filter((html, index) => drawn.get(chunk.rows[index].key)?.html !== html));
  let cursor = element.firstElementChild;
  chunk.rows.forEach((item, index) => {
    const html = markups[index];
    const held = drawn.get(item.key);
    let row;
    if (held !== undefined && held.html === html) row = held.element;
    else {
      const next = /** @type {Element} */ (parsed.shift());
      row = held === undefined ? next : patchTo(held.element, next);
    }
    drawn.set(item.key, { element: row, html });
    if (row === cursor) cursor = cursor.nextElementSibling;
    else element.insertBefore(row, cursor);
    placeInList(row, chunk.first + index + 1, chunk.size);
  });
  while (cursor) {
    const next = cursor.nextElementSibling;
    cursor.remove();
    cursor = next;
  }
  chunk.filled = true;
  state.fillObserver.unobserve(element);
  state.emptyObserver.observe(element);
}

/**
 * Tells assistive technology where the row stands in its section, touching
 * only what changed.
 * @param {Element} row @param {number} place @param {number} count
 */
function placeInList(row, place, count) {
  const position = String(place);
  const size = String(count);
  if (row.getAttribute('role') !== 'listitem') row.setAttribute('role', 'listitem');
  if (row.getAttribute('aria-posinset') !== position) row.setAttribute('aria-posinset', position);
  if (row.getAttribute('aria-setsize') !== size) row.setAttribute('aria-setsize', size);
}

/**
 * Lets the chunk stand in at a height for its rows, without them: the
 * height they were measured at, else a guess from the rows measured so far.
 * @param {ViewState} state @param {Chunk} chunk @param {number} [height]
 */
export function empty(state, chunk, height) {
  const element = /** @type {HTMLElement} */ (chunk.element);
  for (const item of chunk.rows) {
    const held = state.drawn.get(item.key);
    if (held !== undefined && held.element.parentNode === element) state.drawn.delete(item.key);
  }
  element.replaceChildren();
  element.classList.add('is-pending');
  chunk.measured = height !== undefined;
  if (height === undefined) standIn(state, chunk);
  else standAt(element, height);
  chunk.filled = false;
  state.emptyObserver.unobserve(element);
  state.fillObserver.observe(element);
}

/** Gives an empty chunk the height guessed for its rows. @param {ViewState} state @param {Chunk} chunk */
export const standIn = (state, chunk) => standAt(/** @type {HTMLElement} */ (chunk.element), chunk.rows.length * state.stride);

/**
 * The height an empty chunk stands at, its only style. Set and read as the
 * attribute: an engine may put back an empty style attribute when the
 * style is read through the object model after the attribute was removed.
 * @param {HTMLElement} element @param {number} height
 */
function standAt(element, height) {
  const style = `height:${Math.round(height)}px`;
  if (element.getAttribute('style') !== style) element.setAttribute('style', style);
}

/** @param {ViewState} state @param {number} height a filled chunk's height @param {Chunk} chunk */
export function measureStride(state, height, chunk) {
  state.stride = height / chunk.rows.length;
  state.strideMeasured = true;
}
