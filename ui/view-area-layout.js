// How a sectioned view is laid out in the view area: its markup without
// rows, its rows under keys of their own, and its rows cut into chunks that
// take over the chunk elements already in the document.
import { escapeHTML } from './markup.js';

/**
 * @typedef {import('./task-views.js').SectionedView} SectionedView
 * @typedef {import('./task-views.js').RowSection} RowSection
 * @typedef {import('./view-area-chunks.js').RowItem} RowItem
 * @typedef {import('./view-area-chunks.js').Chunk} Chunk
 * @typedef {import('./view-area-chunks.js').ViewState} ViewState
 * The chunks of a view in order, and those of them that stood empty and
 * stay so.
 * @typedef {{ chunks: Map<string, Chunk>, order: string[], standing: Set<Chunk> }} Layout
 * Which chunks start out filled: those holding the row the person is on,
 * and the first so many of a view drawn afresh.
 * @typedef {{ attended: string | null, firstChunks: number }} Filling
 */

export const CHUNK_ROWS = 20;

/**
 * The view's markup with each section's rows container empty and marked
 * as the one its rows are drawn into.
 * @param {SectionedView} view @returns {string}
 */
export function skeletonOf(view) {
  const parts = view.sections.map((section) => {
    if (!section.rows.length) return section.open + section.close;
    if (!section.open.endsWith('>')) throw new Error('A section must open with its rows container.');
    return `${section.open.slice(0, -1)} data-managed data-rows="${escapeHTML(section.key)}">${section.close}`;
  });
  return view.open + parts.join('') + view.close;
}

/**
 * The rows of each section under keys that no other row of the view has:
 * a record that comes twice is drawn twice, as a fresh draw would.
 * @param {RowSection[]} sections @returns {RowItem[][]}
 */
export function distinctKeys(sections) {
  /** @type {Map<string, number>} */
  const seen = new Map();
  return sections.map((section) => section.rows.map((row) => {
    const count = seen.get(row.key) ?? 0;
    seen.set(row.key, count + 1);
    return count === 0 ? row : { key: `${row.key}#${count}`, html: row.html };
  }));
}

/** The key of the drawn row that holds the person's attention, if any. @param {ViewState} state @returns {string | null} */
export function attendedRow(state) {
  const { area } = state;
  const doc = /** @type {Document} */ (area.ownerDocument);
  const marks = [doc.activeElement, area.querySelector('.row-menu[open]')].filter((mark) => mark !== null && area.contains(mark));
  if (!marks.length) return null;
  for (const [key, held] of state.drawn) if (marks.some((mark) => held.element.contains(mark))) return key;
  return null;
}

/**
 * Cuts each section's rows into chunks and puts their elements in its rows
 * container, in order, keeping the element each chunk had.
 * @param {ViewState} state @param {RowSection[]} sections @param {RowItem[][]} keyed
 * @param {Filling} filling @returns {Layout}
 */
export function layChunks(state, sections, keyed, filling) {
  /** @type {Layout} */
  const layout = { chunks: new Map(), order: [], standing: new Set() };
  const containers = new Map([...state.area.querySelectorAll('[data-rows]')].map((element) => [element.getAttribute('data-rows'), element]));
  sections.forEach((section, index) => {
    const container = containers.get(section.key);
    const sectionRows = keyed[index];
    if (!container || !sectionRows.length) return;
    let cursor = container.firstElementChild;
    for (let first = 0; first < sectionRows.length; first += CHUNK_ROWS) {
      const chunk = chunkAt(state, section.key, sectionRows, first, filling, layout);
      if (chunk.element === null || chunk.element.parentNode !== container) chunk.element = chunkElement(container, chunk.key);
      if (chunk.element === cursor) cursor = cursor.nextElementSibling;
      else container.insertBefore(chunk.element, cursor);
      const before = state.chunks.get(chunk.key);
      if (!chunk.filled && before !== undefined && !before.filled && before.element === chunk.element) layout.standing.add(chunk);
      layout.chunks.set(chunk.key, chunk);
      layout.order.push(chunk.key);
    }
    while (cursor) {
      const after = cursor.nextElementSibling;
      cursor.remove();
      cursor = after;
    }
  });
  return layout;
}

/**
 * The chunk of the section's rows from `first` on, taking over what the
 * chunk of the same key was, and whether it starts filled.
 * @param {ViewState} state @param {string} section @param {RowItem[]} sectionRows @param {number} first
 * @param {Filling} filling @param {Layout} layout the chunks laid so far
 * @returns {Chunk}
 */
function chunkAt(state, section, sectionRows, first, filling, layout) {
  const key = `${section}/${first / CHUNK_ROWS}`;
  const before = state.chunks.get(key);
  const rows = sectionRows.slice(first, first + CHUNK_ROWS);
  /** @type {Chunk} */
  const chunk = {
    key, section, first, size: sectionRows.length, rows,
    element: before?.element ?? null,
    filled: before?.filled ?? (state.whole || layout.order.length < filling.firstChunks),
    measured: before !== undefined && before.measured && before.rows.length === rows.length,
  };
  const { attended } = filling;
  if (state.whole || (attended !== null && rows.some((row) => row.key === attended))) chunk.filled = true;
  return chunk;
}

/** @param {Element} container @param {string} key @returns {HTMLElement} */
function chunkElement(container, key) {
  const element = /** @type {Document} */ (container.ownerDocument).createElement('div');
  element.className = 'row-chunk';
  element.dataset.chunk = key;
  return element;
}
