// Brings a part of the document up to new markup by changing only what
// differs, so that the elements a person is using survive the update: the
// focused control keeps its focus, caret and composition, an open fold-out
// stays open, a scrolled box keeps its place.

/**
 * An element's identity among its siblings: its `data-key`, else its id.
 * @param {Node} node @returns {string | null}
 */
function keyOf(node) {
  if (node.nodeType !== 1) return null;
  const element = /** @type {Element} */ (node);
  const key = element.getAttribute('data-key');
  if (key !== null) return `k:${key}`;
  return element.id ? `#${element.id}` : null;
}

/** @param {Element} element @returns {string} the first of its classes: what kind of part it is */
const role = (element) => (element.getAttribute('class') ?? '').trim().split(/\s/, 1)[0];

/**
 * Whether one node can become the other: the same tag, type and first class,
 * so that a part that appears before another never takes over that one.
 * @param {Node} a @param {Node} b @returns {boolean}
 */
function sameKind(a, b) {
  if (a.nodeType !== b.nodeType) return false;
  if (a.nodeType !== 1) return true;
  const first = /** @type {Element} */ (a);
  const second = /** @type {Element} */ (b);
  return first.tagName === second.tagName && first.getAttribute('type') === second.getAttribute('type')
    && role(first) === role(second);
}

// What a person changes in a control or a fold-out belongs to them: it
// follows the markup only when the markup itself says something new.
const LIVE = new Set(['value', 'checked', 'selected']);

/**
 * @param {Element} from @param {Element} to
 */
function patchAttributes(from, to) {
  for (const { name, value } of Array.from(to.attributes)) {
    const before = from.getAttribute(name);
    if (before === value) continue;
    // The opener of an open fold-out keeps saying it is open.
    if (name === 'aria-expanded' && opensOpenFoldOut(from)) continue;
    from.setAttribute(name, value);
    if (LIVE.has(name) && name in from) {
      const control = /** @type {any} */ (from);
      if (name === 'value') {
        if (control.value !== value) control.value = value;
      } else {
        control[name] = true;
      }
    }
  }
  for (const { name } of Array.from(from.attributes)) {
    if (to.hasAttribute(name)) continue;
    // An open fold-out stays open until the person or the window folds it.
    if (name === 'open' && from.tagName === 'DETAILS') continue;
    from.removeAttribute(name);
    if (LIVE.has(name) && name !== 'value' && name in from) /** @type {any} */ (from)[name] = false;
  }
}

/** @param {Element} element */
const opensOpenFoldOut = (element) => element.tagName === 'SUMMARY' && element.parentElement?.tagName === 'DETAILS'
  && element.parentElement.hasAttribute('open');

/**
 * @param {Node} from @param {Node} to
 */
function patchNode(from, to) {
  if (from.nodeType !== 1) {
    if (from.nodeValue !== to.nodeValue) from.nodeValue = to.nodeValue;
    return;
  }
  const element = /** @type {Element} */ (from);
  patchAttributes(element, /** @type {Element} */ (to));
  // A part of the document that another piece of code fills is left to it.
  if (element.hasAttribute('data-managed')) return;
  if (element.hasAttribute('data-qx-caption-host')) patchCaptionRow(element, to);
  else patchChildNodes(element, to);
}

/**
 * The row that carries the window's caption also holds the caption's buttons,
 * which the title bar script put there: they keep their place at the row's
 * start or end while the row's own content follows the markup.
 * @param {Element} row @param {Node} to
 */
function patchCaptionRow(row, to) {
  const guests = Array.from(row.children).filter((child) => child.classList.contains('qx-caption-buttons'));
  const leading = guests.filter((guest) => guest.classList.contains('qx-caption-start'));
  for (const guest of guests) guest.remove();
  patchChildNodes(row, to);
  row.prepend(...leading);
  row.append(...guests.filter((guest) => !leading.includes(guest)));
}

/**
 * Makes the children of `from` equal to those of `to`, reusing what it can:
 * keyed children by key wherever they stand, others in order when they are
 * of the same kind. Children of `to` that are not reused move over.
 * @param {Node} from @param {Node} to
 */
function patchChildNodes(from, to) {
  /** @type {Map<string, Node>} */
  const keyed = new Map();
  for (let child = from.firstChild; child; child = child.nextSibling) {
    const key = keyOf(child);
    if (key !== null) keyed.set(key, child);
  }
  let cursor = from.firstChild;
  let next = to.firstChild;
  while (next) {
    const following = next.nextSibling;
    const key = keyOf(next);
    /** @type {Node | null} */
    let match = null;
    if (key !== null) {
      match = keyed.get(key) ?? null;
      if (match !== null) keyed.delete(key);
      if (match !== null && !sameKind(match, next)) match = null;
    } else if (next.nodeType !== 1) {
      if (cursor !== null && sameKind(cursor, next)) match = cursor;
    } else {
      // The first old element of the same kind from here on; what stands
      // before it has no counterpart here and goes to the end, where it is
      // reused by key or removed, so that the match keeps its place.
      let candidate = cursor;
      while (candidate !== null && (keyOf(candidate) !== null || !sameKind(candidate, next))) candidate = candidate.nextSibling;
      if (candidate !== null) {
        while (cursor !== candidate) {
          const stale = /** @type {Node} */ (cursor);
          cursor = stale.nextSibling;
          from.appendChild(stale);
        }
        match = candidate;
      }
    }
    if (match === null) {
      from.insertBefore(next, cursor);
    } else {
      if (match === cursor) cursor = cursor.nextSibling;
      else from.insertBefore(match, cursor);
      patchNode(match, next);
    }
    next = following;
  }
  while (cursor) {
    const after = cursor.nextSibling;
    if (!isLocal(cursor)) from.removeChild(cursor);
    cursor = after;
  }
}

/**
 * A part that the window's own code put in as the person opened something
 * (a menu's entries), which the markup does not describe: it stays until
 * that code takes it away.
 * @param {Node} node
 */
const isLocal = (node) => node.nodeType === 1 && /** @type {Element} */ (node).hasAttribute('data-local');

/**
 * Brings the children of the element up to the markup.
 * @param {Element} element @param {string} html
 */
export function patch(element, html) {
  const template = /** @type {HTMLTemplateElement} */ (element.ownerDocument.createElement('template'));
  template.innerHTML = html;
  patchChildNodes(element, template.content);
}

/**
 * The elements of several pieces of markup, one each, parsed in one go:
 * parsing each on its own costs several times more.
 * @param {Document} doc @param {string[]} markups @returns {Element[]}
 */
export function parseElements(doc, markups) {
  if (!markups.length) return [];
  const template = /** @type {HTMLTemplateElement} */ (doc.createElement('template'));
  template.innerHTML = markups.join('');
  const elements = [...template.content.children];
  if (elements.length !== markups.length) throw new Error('Each piece of markup must hold exactly one element.');
  return elements;
}

/**
 * Brings the element itself, its attributes and its children, up to a
 * parsed element of the same kind; anything else takes its place.
 * @param {Element} element @param {Element} next @returns {Element} the element now in its place
 */
export function patchTo(element, next) {
  if (!sameKind(element, next)) {
    element.replaceWith(next);
    return next;
  }
  patchNode(element, next);
  return element;
}
