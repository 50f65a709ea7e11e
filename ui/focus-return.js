// Where the keyboard focus goes when what held it leaves. When a dialog
// closes: back to the control that opened it. The window redraws while a
// dialog is open, so the control is also remembered by what it does (its
// action and task, its command, its id) and by the menu it sat in; the first
// of those still shown takes the focus, else the first control of the main
// content. When an update of the window takes the focused control away or
// disables it: the control that now does the same, else the same control of
// a neighbouring task, never the page.

const KEYS = ['data-action', 'data-id', 'data-command', 'data-view', 'data-date', 'data-status'];
const FOCUSABLE = 'button, summary, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';
// The view's own content first, then the rest of the main column.
const MAIN = ['#view-content', 'main'];

/**
 * @typedef {{ element: Element, selectors: string[] }} Origin
 */

const TASK = '[data-todo-id]';
// The tasks on either side of a focused one that may take its place.
const NEIGHBOURS = 3;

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
 * sits in, innermost first (where the person was), and its own likeness,
 * first or last.
 * @param {Element} element @param {boolean} [ownFirst] @returns {Origin}
 */
function originOf(element, ownFirst = false) {
  const selectors = [];
  let menu = element.parentElement?.closest('details') ?? null;
  while (menu !== null) {
    const summary = menu.querySelector(':scope > summary');
    const selector = summary === null || summary === element ? null : stableSelector(summary);
    if (selector !== null) selectors.push(selector);
    menu = menu.parentElement?.closest('details') ?? null;
  }
  const own = stableSelector(element);
  if (own !== null) {
    if (ownFirst) selectors.unshift(own);
    else selectors.push(own);
  }
  return { element, selectors };
}

/** Inside a folded menu only its summary shows. @param {Element} element @returns {boolean} */
export function folded(element) {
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

/**
 * The first control that can take the focus: of the selectors in order, else
 * of the main content.
 * @param {Document} doc @param {string[]} selectors @returns {HTMLElement | null}
 */
function firstFocusable(doc, selectors) {
  for (const selector of selectors) {
    const match = [...doc.querySelectorAll(selector)].find(canFocus);
    if (match !== undefined) return match;
  }
  for (const selector of MAIN) {
    const first = [...doc.querySelector(selector)?.querySelectorAll(FOCUSABLE) ?? []].find(canFocus);
    if (first !== undefined) return first;
  }
  return null;
}

/** The focus is nowhere a person can use it. @param {Document} doc */
const focusLost = (doc) => doc.activeElement === null || doc.activeElement === doc.body || !canFocus(doc.activeElement);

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
  const target = () => (canFocus(found.element) ? found.element : firstFocusable(doc, found.selectors));
  // The engine may hand the focus back itself, to a control now hidden; when
  // the focus is elsewhere (a stacked dialog, or the engine's own hand back),
  // it stays there.
  const settle = () => {
    if (focusLost(doc)) target()?.focus();
  };
  return () => {
    settle();
    // The redraw of what the dialog changed comes with the next frame.
    doc.defaultView?.requestAnimationFrame(settle);
  };
}

/**
 * Notes where the focus is inside the element before an update of it; the
 * function it gives puts the focus back when the update took it away: on the
 * same control, on the control that now does the same, or on the same kind
 * of control of the nearest task still shown.
 * @param {Element} element @returns {() => void}
 */
export function keepPlace(element) {
  const doc = element.ownerDocument;
  const active = doc.activeElement;
  if (active === null || active === doc.body || !element.contains(active)) return () => {};
  const { selectors } = originOf(active, true);
  const task = active.closest(TASK);
  if (task !== null) selectors.push(...neighbourSelectors(element, task, active));
  return () => {
    if (!focusLost(doc)) return;
    (canFocus(active) ? /** @type {HTMLElement} */ (active) : firstFocusable(doc, selectors))?.focus({ preventScroll: true });
  };
}

/**
 * The same control, and else the task's first control, on the tasks around
 * this one, nearest first, those after it before those before it.
 * @param {Element} element @param {Element} task @param {Element} control @returns {string[]}
 */
function neighbourSelectors(element, task, control) {
  const tasks = [...element.querySelectorAll(TASK)];
  const at = tasks.indexOf(task);
  const near = [...tasks.slice(at + 1, at + 1 + NEIGHBOURS), ...tasks.slice(Math.max(0, at - NEIGHBOURS), at).reverse()];
  const kind = control.getAttribute('data-action') !== null
    ? `${control.tagName.toLowerCase()}[data-action="${CSS.escape(control.getAttribute('data-action') ?? '')}"]`
    : `${control.tagName.toLowerCase()}.${CSS.escape(control.classList[0] ?? '')}`;
  /** @param {Element} each */
  const taskOf = (each) => `[data-todo-id="${CSS.escape(each.getAttribute('data-todo-id') ?? '')}"]`;
  // A block or a chip is itself the task's one control.
  if (control === task) return near.map((other) => `${kind}${taskOf(other)}`);
  return [`${taskOf(task)} :is(${FOCUSABLE})`, ...near.map((other) => `${taskOf(other)} ${kind}`)];
}
