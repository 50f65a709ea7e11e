// Where the keyboard focus goes when a dialog closes: back to the control
// that opened it. The window redraws while a dialog is open, so the control
// is also remembered by what it does (its action and task, its command, its
// id) and by the menu it sat in; the first of those still shown takes the
// focus, else the first control of the main content.

const KEYS = ['data-action', 'data-id', 'data-command', 'data-view', 'data-date', 'data-status'];
const FOCUSABLE = 'button, summary, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';
// The view's own content first, then the rest of the main column.
const MAIN = ['#view-content', 'main'];

/**
 * @typedef {{ element: Element, selectors: string[] }} Origin
 */

/** @type {WeakMap<Document, Origin>} */
const lastFocused = new WeakMap();

/**
 * A selector that finds the element again after a redraw, or null when it
 * carries nothing stable: its id, its action and task (or command, view,
 * date), or else a class no other element has.
 * @param {Element} element @returns {string | null}
 */
function stableSelector(element) {
  const escape = (/** @type {string} */ value) => value.replace(/["\\]/g, '\\$&');
  if (element.id) return `[id="${escape(element.id)}"]`;
  const tag = element.tagName.toLowerCase();
  const parts = KEYS.filter((name) => element.hasAttribute(name))
    .map((name) => `[${name}="${escape(element.getAttribute(name) ?? '')}"]`);
  if (parts.length > 0) return tag + parts.join('');
  const parent = element.parentElement;
  const own = element.classList.length > 0 ? `${tag}.${CSS.escape(element.classList[0])}` : null;
  const inParent = parent !== null && parent.classList.length > 0 ? `.${CSS.escape(parent.classList[0])} > ${tag}` : null;
  return [own, inParent].find((selector) => selector !== null && element.ownerDocument.querySelectorAll(selector).length === 1) ?? null;
}

/**
 * The element and the ways to find its stand-in: the button of each menu it
 * sits in, innermost first (where the person was), then its own likeness.
 * @param {Element} element @returns {Origin}
 */
function originOf(element) {
  const selectors = [];
  let menu = element.parentElement?.closest('details') ?? null;
  while (menu !== null) {
    const summary = menu.querySelector(':scope > summary');
    const selector = summary === null || summary === element ? null : stableSelector(summary);
    if (selector !== null) selectors.push(selector);
    menu = menu.parentElement?.closest('details') ?? null;
  }
  const own = stableSelector(element);
  if (own !== null) selectors.push(own);
  return { element, selectors };
}

/** Inside a folded menu only its summary shows. @param {Element} element @returns {boolean} */
function folded(element) {
  for (let menu = element.closest('details:not([open])'); menu !== null; menu = menu.parentElement?.closest('details:not([open])') ?? null) {
    if (!menu.querySelector(':scope > summary')?.contains(element)) return true;
  }
  return false;
}

/** @param {Element} element @returns {element is HTMLElement} */
function canFocus(element) {
  const control = /** @type {HTMLElement} */ (element);
  return element.isConnected && typeof control.focus === 'function' && !(/** @type {any} */ (control).disabled)
    && element.closest('[inert], dialog:not([open])') === null && !folded(element) && element.getClientRects().length > 0;
}

/** Remembers the last control to take the focus in the document. @param {Document} doc */
function watch(doc) {
  doc.addEventListener('focusin', (event) => {
    const target = /** @type {Element} */ (event.target);
    // Controls of dialogs go with their dialog; only the window's are kept.
    if (target.nodeType === 1 && target !== doc.body && target.closest('dialog') === null) lastFocused.set(doc, originOf(target));
  }, true);
}

if (typeof document !== 'undefined') watch(document);

/**
 * Notes the control a dialog opens from; the function it gives puts the
 * focus back there (or on its stand-in) once the dialog has gone. When the
 * focus had already left a control that vanished (a menu folding as its
 * entry was chosen), that control counts as the opener.
 * @param {Document} doc @returns {() => void}
 */
export function focusReturn(doc) {
  const active = doc.activeElement;
  const last = lastFocused.get(doc);
  /** @type {Origin | null} */
  let origin = null;
  if (active !== null && active !== doc.body) origin = originOf(active);
  else if (last !== undefined && !canFocus(last.element)) origin = last;
  if (origin === null) return () => {};
  const found = /** @type {Origin} */ (origin);

  /** @returns {HTMLElement | null} */
  const target = () => {
    if (canFocus(found.element)) return found.element;
    for (const selector of found.selectors) {
      const match = [...doc.querySelectorAll(selector)].find(canFocus);
      if (match !== undefined) return match;
    }
    for (const selector of MAIN) {
      const first = [...doc.querySelector(selector)?.querySelectorAll(FOCUSABLE) ?? []].find(canFocus);
      if (first !== undefined) return first;
    }
    return null;
  };
  // The engine may hand the focus back itself, to a control now hidden.
  const lost = () => doc.activeElement === null || doc.activeElement === doc.body || !canFocus(doc.activeElement);
  // When the focus is elsewhere (a stacked dialog, or the engine's own hand
  // back), it stays there.
  const settle = () => {
    if (lost()) target()?.focus();
  };
  return () => {
    settle();
    // The redraw of what the dialog changed comes with the next frame.
    doc.defaultView?.requestAnimationFrame(settle);
  };
}
