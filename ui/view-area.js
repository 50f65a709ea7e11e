// The view area: draws the shown view and keeps it up to date by changing
// only what changed. A view's rows are drawn in chunks; in a long view only
// the chunks near what the person sees hold their rows, the others stand in
// at their measured or estimated height, so that the scroll height stays
// right and the cost of the window follows what is on screen, not the size
// of the account.
import { parseElements, patch, patchTo } from './patch.js';
import { escapeHTML } from './markup.js';

/**
 * @typedef {import('./task-views.js').SectionedView} SectionedView
 * @typedef {import('./task-views.js').RowSection} RowSection
 * @typedef {{ key: string, html: () => string }} RowItem
 * @typedef {{
 *   key: string, section: string, rows: RowItem[], first: number, size: number,
 *   element: HTMLElement | null, filled: boolean, measured: boolean,
 * }} Chunk
 */

const CHUNK_ROWS = 20;
// A view with no more rows than this is drawn whole.
const WHOLE_VIEW = 60;
// Chunks fill this far beyond the visible part, and empty beyond the second.
const FILL_MARGIN = '100% 0px';
const EMPTY_MARGIN = '300% 0px';
const ROW_GUESS = 66;

/**
 * @param {HTMLElement} area the scrolling element the view is drawn into
 * @param {{ onDrawn?: () => void, drawAll?: boolean }} [hooks] `onDrawn` runs
 *   after every change of rows; `drawAll` holds every row of a long view too
 */
export function createViewArea(area, hooks = {}) {
  const doc = /** @type {Document} */ (area.ownerDocument);
  const win = /** @type {Window & typeof globalThis} */ (doc.defaultView);
  /** The rows in the document, by key: their element and the markup it shows. */
  const drawn = /** @type {Map<string, { element: Element, html: string }>} */ (new Map());
  /** @type {Map<string, Chunk>} */
  let chunks = new Map();
  /** @type {string[]} */
  let order = [];
  let shownKey = '';
  let skeleton = '';
  // The height of one row and its gap, as last measured.
  let stride = ROW_GUESS;
  let strideMeasured = false;
  let whole = true;

  const fillObserver = new win.IntersectionObserver(onNear, { root: area, rootMargin: FILL_MARGIN });
  const emptyObserver = new win.IntersectionObserver(onFar, { root: area, rootMargin: EMPTY_MARGIN });

  /** @param {Element} element @returns {Chunk | undefined} */
  const chunkOf = (element) => chunks.get(/** @type {HTMLElement} */ (element).dataset.chunk ?? '');

  /**
   * Gives the chunk's element its rows, reusing every row element whose
   * markup did not change and patching in place those whose markup did, so
   * that a focused control in a row keeps its focus.
   * @param {Chunk} chunk
   */
  function fill(chunk) {
    const element = /** @type {HTMLElement} */ (chunk.element);
    element.classList.remove('is-pending');
    // The height it stood in at is its only style.
    element.removeAttribute('style');
    const markups = chunk.rows.map((item) => item.html());
    // Rows new or changed are parsed together; unchanged ones are left alone.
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
      const position = String(chunk.first + index + 1);
      const size = String(chunk.size);
      if (row.getAttribute('role') !== 'listitem') row.setAttribute('role', 'listitem');
      if (row.getAttribute('aria-posinset') !== position) row.setAttribute('aria-posinset', position);
      if (row.getAttribute('aria-setsize') !== size) row.setAttribute('aria-setsize', size);
    });
    while (cursor) {
      const next = cursor.nextElementSibling;
      cursor.remove();
      cursor = next;
    }
    chunk.filled = true;
    fillObserver.unobserve(element);
    emptyObserver.observe(element);
  }

  /**
   * Lets the chunk stand in at a height for its rows, without them: the
   * height they were measured at, else a guess from the rows measured so far.
   * @param {Chunk} chunk @param {number} [height]
   */
  function empty(chunk, height) {
    const element = /** @type {HTMLElement} */ (chunk.element);
    for (const item of chunk.rows) {
      const held = drawn.get(item.key);
      if (held !== undefined && held.element.parentNode === element) drawn.delete(item.key);
    }
    element.replaceChildren();
    element.classList.add('is-pending');
    chunk.measured = height !== undefined;
    if (height === undefined) standIn(chunk);
    else standAt(element, height);
    chunk.filled = false;
    emptyObserver.unobserve(element);
    fillObserver.observe(element);
  }

  /** @param {Chunk} chunk */
  const guess = (chunk) => chunk.rows.length * stride;

  /** Gives an empty chunk the height guessed for its rows. @param {Chunk} chunk */
  const standIn = (chunk) => standAt(/** @type {HTMLElement} */ (chunk.element), guess(chunk));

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

  /** @param {number} height a filled chunk's height @param {Chunk} chunk */
  function measureStride(height, chunk) {
    stride = height / chunk.rows.length;
    strideMeasured = true;
  }

  /** Whether the element shows within the area's visible part. @param {Element} element */
  function inSight(element) {
    const box = area.getBoundingClientRect();
    const place = element.getBoundingClientRect();
    return place.height > 0 && place.bottom > box.top && place.top < box.bottom;
  }

  /** @param {Element} element */
  const holdsAttention = (element) => element.contains(doc.activeElement) || element.querySelector('.row-menu[open]') !== null;

  /** @param {IntersectionObserverEntry[]} entries */
  function onNear(entries) {
    let changed = false;
    for (const entry of entries) {
      const chunk = chunkOf(entry.target);
      if (!entry.isIntersecting || chunk === undefined || chunk.filled || chunk.element !== entry.target) continue;
      // A chunk filled above the visible part keeps what is visible in place.
      const above = entry.rootBounds !== null && entry.boundingClientRect.bottom <= entry.rootBounds.top;
      const before = above ? chunk.element.offsetHeight : 0;
      fill(chunk);
      if (above) area.scrollTop += chunk.element.offsetHeight - before;
      changed = true;
    }
    if (changed) hooks.onDrawn?.();
  }

  /** @param {IntersectionObserverEntry[]} entries */
  function onFar(entries) {
    for (const entry of entries) {
      const chunk = chunkOf(entry.target);
      if (chunk === undefined || !chunk.filled || chunk.element !== entry.target || chunk.rows.length === 0) continue;
      const height = entry.boundingClientRect.height;
      if (height > 0) measureStride(height, chunk);
      if (!entry.isIntersecting && !whole && !holdsAttention(entry.target)) empty(chunk, height);
    }
  }

  /** The chunks on either side of the one holding the focus hold their rows, so that Tab reaches them. */
  function onFocusIn(event) {
    const at = /** @type {Element} */ (event.target).closest?.('.row-chunk');
    const chunk = at ? chunkOf(at) : undefined;
    if (chunk === undefined) return;
    const index = order.indexOf(`${chunk.section}/${chunk.first / CHUNK_ROWS}`);
    let changed = false;
    for (const neighbour of [order[index - 1], order[index + 1]]) {
      const other = neighbour === undefined ? undefined : chunks.get(neighbour);
      if (other !== undefined && !other.filled) {
        fill(other);
        changed = true;
      }
    }
    if (changed) hooks.onDrawn?.();
  }
  area.addEventListener('focusin', onFocusIn);

  function forget() {
    fillObserver.disconnect();
    emptyObserver.disconnect();
    drawn.clear();
    chunks = new Map();
    order = [];
    skeleton = '';
  }

  /**
   * @param {SectionedView} view
   */
  function showSections(view) {
    const total = view.sections.reduce((sum, section) => sum + section.rows.length, 0);
    whole = hooks.drawAll === true || total <= WHOLE_VIEW;
    const keyed = distinctKeys(view.sections);
    // The row the person is on (focused, or with its menu open) is drawn
    // wherever it moves, so that it stays theirs: noted before the sections
    // themselves change, which may take it out of the document for a while.
    const attended = attendedRow();
    const parts = view.sections.map((section) => {
      if (!section.rows.length) return section.open + section.close;
      if (!section.open.endsWith('>')) throw new Error('A section must open with its rows container.');
      return `${section.open.slice(0, -1)} data-managed data-rows="${escapeHTML(section.key)}">${section.close}`;
    });
    const markup = view.open + parts.join('') + view.close;
    if (markup !== skeleton) {
      patch(area, markup);
      skeleton = markup;
    }

    // A view drawn afresh fills the chunks that cover the visible part.
    const firstChunks = Math.ceil((area.clientHeight || win.innerHeight) / (stride * CHUNK_ROWS)) + 1;
    /** @type {Map<string, Chunk>} */
    const next = new Map();
    /** @type {string[]} */
    const nextOrder = [];
    // Chunks already standing empty stay so, observed as they are; only a
    // guessed height, or one for another number of rows, changes.
    /** @type {Set<Chunk>} */
    const standing = new Set();
    const containers = new Map([...area.querySelectorAll('[data-rows]')].map((element) => [element.getAttribute('data-rows'), element]));
    view.sections.forEach((section, index) => {
      const container = containers.get(section.key);
      const sectionRows = keyed[index];
      if (!container || !sectionRows.length) return;
      let cursor = container.firstElementChild;
      for (let first = 0; first < sectionRows.length; first += CHUNK_ROWS) {
        const key = `${section.key}/${first / CHUNK_ROWS}`;
        const before = chunks.get(key);
        const rows = sectionRows.slice(first, first + CHUNK_ROWS);
        /** @type {Chunk} */
        const chunk = {
          key, section: section.key, first, size: sectionRows.length, rows,
          element: before?.element ?? null,
          filled: before?.filled ?? (whole || nextOrder.length < firstChunks),
          measured: before !== undefined && before.measured && before.rows.length === rows.length,
        };
        if (whole || (attended !== null && rows.some((row) => row.key === attended))) chunk.filled = true;
        if (chunk.element === null || chunk.element.parentNode !== container) {
          const element = doc.createElement('div');
          element.className = 'row-chunk';
          element.dataset.chunk = key;
          chunk.element = element;
        }
        if (chunk.element === cursor) cursor = cursor.nextElementSibling;
        else container.insertBefore(chunk.element, cursor);
        if (!chunk.filled && before !== undefined && !before.filled && before.element === chunk.element) standing.add(chunk);
        next.set(key, chunk);
        nextOrder.push(key);
      }
      while (cursor) {
        const after = cursor.nextElementSibling;
        cursor.remove();
        cursor = after;
      }
    });
    for (const [key, chunk] of chunks) {
      if (!next.has(key) && chunk.element) {
        fillObserver.unobserve(chunk.element);
        emptyObserver.unobserve(chunk.element);
      }
    }
    chunks = next;
    order = nextOrder;
    for (const chunk of chunks.values()) if (chunk.filled) fill(chunk);
    // Before anything is measured, the first rows drawn tell how tall the others will be.
    if (!strideMeasured && !whole) {
      const sample = [...chunks.values()].find((chunk) => chunk.filled && chunk.rows.length > 0);
      if (sample?.element) measureStride(sample.element.offsetHeight, sample);
    }
    for (const chunk of chunks.values()) {
      if (chunk.filled) continue;
      if (!standing.has(chunk)) empty(chunk);
      else if (!chunk.measured) standIn(chunk);
    }
    // Rows that left the view, or stand only in emptied chunks, are forgotten.
    for (const [key, held] of drawn) {
      if (!held.element.isConnected) drawn.delete(key);
    }
  }

  /** The key of the drawn row that holds the person's attention, if any. @returns {string | null} */
  function attendedRow() {
    const marks = [doc.activeElement, area.querySelector('.row-menu[open]')].filter((mark) => mark !== null && area.contains(mark));
    if (!marks.length) return null;
    for (const [key, held] of drawn) if (marks.some((mark) => held.element.contains(mark))) return key;
    return null;
  }

  /**
   * The rows of each section under keys that no other row of the view has:
   * a record that comes twice is drawn twice, as a fresh draw would.
   * @param {RowSection[]} sections @returns {RowItem[][]}
   */
  function distinctKeys(sections) {
    /** @type {Map<string, number>} */
    const seen = new Map();
    return sections.map((section) => section.rows.map((row) => {
      const count = seen.get(row.key) ?? 0;
      seen.set(row.key, count + 1);
      return count === 0 ? row : { key: `${row.key}#${count}`, html: row.html };
    }));
  }

  return {
    /**
     * Shows the view: `key` names it (a new key starts afresh, at the top);
     * `content` is its markup, or its sections of rows.
     * @param {string} key @param {string | SectionedView} content
     */
    show(key, content) {
      // A focused row that moves, to another section or chunk, takes the
      // focus along; one the person could see stays in sight, as a list
      // follows the item it has selected.
      const focused = area.contains(doc.activeElement) ? /** @type {HTMLElement} */ (doc.activeElement) : null;
      const seen = focused !== null && inSight(focused);
      draw(key, content);
      if (focused !== null && focused.isConnected) {
        if (doc.activeElement !== focused) focused.focus({ preventScroll: true });
        if (seen && !inSight(focused)) focused.scrollIntoView({ block: 'center' });
      }
      hooks.onDrawn?.();
    },
    destroy() {
      forget();
      area.removeEventListener('focusin', onFocusIn);
    },
  };

  /** @param {string} key @param {string | SectionedView} content */
  function draw(key, content) {
    if (key !== shownKey) {
      forget();
      area.replaceChildren();
      area.scrollTop = 0;
      shownKey = key;
    }
    if (typeof content === 'string') {
      if (chunks.size) forget();
      if (content !== skeleton) {
        patch(area, content);
        skeleton = content;
      }
    } else {
      showSections(content);
    }
  }
}
