// The dialog kit: element builders that only ever create text nodes, a modal
// dialog that locks itself while its action runs and never outlives the
// account it was opened for, a confirmation, and readable text for failures.

import { sameId } from './model.js';
import { focusReturn } from './focus-return.js';

/**
 * @typedef {HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement} Control
 * @typedef {HTMLButtonElement | HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement | HTMLFieldSetElement} Lockable
 * @typedef {{ state: { user: any }, subscribe: (fn: (state: any) => void) => () => void, refresh?: () => Promise<any> }} DialogStore
 * @typedef {{
 *   element: HTMLDialogElement, form: HTMLFormElement, body: HTMLDivElement, actions: HTMLDivElement,
 *   result: Promise<any>, dirty: boolean, busy: boolean, value: any, readonly hasAccount: boolean,
 *   confirm: (title: string, detail: string, accept?: string) => Promise<boolean>,
 *   notice: (text: string, isError?: boolean) => void,
 *   close: (value?: any) => void,
 *   run: <T>(task: () => T | Promise<T>) => Promise<T | undefined>,
 *   action: (text: string, task: () => any, className?: string) => HTMLButtonElement,
 *   submit: (text: string, task: () => any) => HTMLButtonElement,
 * }} Dialog
 */

const FALLBACK = 'The request could not be completed.';
const LOCKABLE = 'input, select, textarea, button, fieldset';

let counter = 0;

/**
 * A fresh element id from the counter every dialog of the window shares.
 * @param {string} prefix @returns {string}
 */
export function uniqueId(prefix) {
  counter += 1;
  return `${prefix}-${counter}`;
}

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag @param {string | null} [text] @param {string} [className]
 * @returns {HTMLElementTagNameMap[K]}
 */
export function node(tag, text, className) {
  const element = document.createElement(tag);
  if (text != null) element.textContent = String(text);
  if (className) element.className = className;
  return element;
}

/**
 * @param {string} text @param {(event: MouseEvent) => unknown} [action] @param {string} [className]
 * @returns {HTMLButtonElement}
 */
export function button(text, action, className) {
  const element = node('button', text, className);
  element.type = 'button';
  if (action) element.addEventListener('click', (event) => void action(event));
  return element;
}

/**
 * @param {string} type @param {unknown} [value] @param {Record<string, any>} [extras]
 * @returns {HTMLInputElement}
 */
export function input(type, value, extras = {}) {
  const element = document.createElement('input');
  element.type = type;
  element.value = value == null ? '' : String(value);
  Object.assign(element, extras);
  return element;
}

/**
 * @param {readonly (readonly [unknown, string])[]} options pairs of value and label
 * @param {unknown} [value]
 * @returns {HTMLSelectElement}
 */
export function select(options, value) {
  const element = document.createElement('select');
  for (const [optionValue, label] of options) {
    const option = node('option', label);
    option.value = optionValue == null ? '' : String(optionValue);
    element.append(option);
  }
  element.value = value == null ? '' : String(value);
  return element;
}

/** @param {Control} control */
function identify(control) {
  if (!control.id) control.id = uniqueId('list-field');
  if (!control.name) control.name = control.id;
}

/** @param {HTMLElement} wrapper @param {Control} control @param {string | undefined} hint */
function describe(wrapper, control, hint) {
  if (!hint) return;
  const paragraph = node('p', hint, 'list-hint');
  paragraph.id = `${control.id}-hint`;
  control.setAttribute('aria-describedby', paragraph.id);
  wrapper.append(paragraph);
}

/**
 * @template {Control} C
 * @param {Element} parent @param {string} label @param {C} control @param {string} [hint]
 * @returns {C}
 */
export function field(parent, label, control, hint) {
  identify(control);
  const wrapper = node('div', null, 'list-field');
  const caption = node('label', label);
  caption.htmlFor = control.id;
  wrapper.append(caption, control);
  describe(wrapper, control, hint);
  parent.append(wrapper);
  return control;
}

/**
 * @param {Element} parent @param {string} label @param {boolean} checked @param {string} [hint]
 * @returns {HTMLInputElement}
 */
export function checkbox(parent, label, checked, hint) {
  const box = input('checkbox', null, { checked: Boolean(checked) });
  identify(box);
  const wrapper = node('div', null, 'list-field list-check');
  const caption = node('label');
  caption.htmlFor = box.id;
  caption.append(box, node('span', label));
  wrapper.append(caption);
  describe(wrapper, box, hint);
  parent.append(wrapper);
  return box;
}

/**
 * @param {Element} parent @param {string} title @param {string} [hint]
 * @returns {HTMLElement}
 */
export function section(parent, title, hint) {
  const element = node('section', null, 'list-dialog-section');
  element.append(node('h3', title));
  if (hint) element.append(node('p', hint, 'list-hint'));
  parent.append(element);
  return element;
}

/** @param {unknown} value @returns {any[]} */
export function rows(value) {
  if (Array.isArray(value)) return value;
  const results = value != null && typeof value === 'object' ? /** @type {any} */ (value).results : undefined;
  return Array.isArray(results) ? results : [];
}

/**
 * An id as the service spells it: digits become a number, unless the number
 * could not hold them exactly.
 * @param {unknown} value @returns {any}
 */
export function idOf(value) {
  if (value == null || value === '') return null;
  if (typeof value === 'string' && /^\d+$/.test(value)) {
    const number = Number(value);
    if (Number.isSafeInteger(number)) return number;
  }
  return value;
}

/** @param {unknown} value @returns {value is Record<string, unknown>} */
function isRecord(value) {
  if (value === null || typeof value !== 'object') return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/** @param {unknown} value @returns {string} */
function flatten(value) {
  if (value == null) return FALLBACK;
  if (Array.isArray(value)) return value.map(flatten).join(' ');
  if (isRecord(value)) {
    return Object.entries(value)
      .map(([name, inner]) => (name === 'detail' || name === 'non_field_errors' ? flatten(inner) : `${name}: ${flatten(inner)}`))
      .join(' ');
  }
  return String(value);
}

/**
 * Readable text for any failure: the service's answer with the names of the
 * fields it refused, else the failure's message, else the failure itself.
 * @param {unknown} error @returns {string}
 */
export function errorText(error) {
  const source = /** @type {any} */ (error);
  const holder = source !== null && (typeof source === 'object' || typeof source === 'function') ? source : {};
  const chosen = [holder.body, holder.data, holder.message, error].find((value) => value != null);
  const text = flatten(chosen);
  return text === '' ? FALLBACK : text;
}

/**
 * Refreshes the store after a save; a failed refresh is shown in the dialog.
 * @param {DialogStore} store @param {Dialog} dialog
 */
export async function refreshAfter(store, dialog) {
  /** @param {unknown} failure */
  const show = (failure) => dialog.notice(`Saved. Refresh failed: ${errorText(failure)}`, true);
  try {
    const refreshed = await store.refresh?.();
    const failure = /** @type {any} */ (store.state).error;
    if (refreshed === false && failure != null) show(failure);
  } catch (failure) {
    show(failure);
  }
}

/**
 * Close listeners of open dialogs, so that their confirmations go with them.
 * @type {WeakMap<object, Set<() => void>>}
 */
const closeListeners = new WeakMap();

/**
 * Keys pressed in a dialog stay there: the window's shortcuts never see them.
 * @param {HTMLDialogElement} element @param {() => void} onEscape
 */
function keepKeys(element, onEscape) {
  element.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key !== 'Escape') return;
    event.preventDefault();
    onEscape();
  });
  element.addEventListener('cancel', (event) => {
    event.preventDefault();
    onEscape();
  });
}

/**
 * The web view closes a modal dialog by force when Escape is pressed again
 * without other input in between; such a close counts as one more Escape.
 * @param {HTMLDialogElement} element @param {() => boolean} isOpen @param {() => void} onEscape
 */
function resistForcedClose(element, isOpen, onEscape) {
  element.addEventListener('close', () => {
    if (!isOpen() || !element.isConnected) return;
    element.showModal();
    onEscape();
  });
}

/**
 * What an open dialog keeps to itself: its parts, the account it was opened
 * for, whether it has finished, the listeners of its confirmations and the
 * task its submit button runs.
 * @typedef {{
 *   element: HTMLDialogElement, form: HTMLFormElement, message: HTMLParagraphElement, actions: HTMLDivElement,
 *   accountChanged: () => boolean, restoreFocus: () => void, settle: (value: any) => void,
 *   listeners: Set<() => void>, finished: boolean, asking: boolean,
 *   submitTask: () => any, hasSubmit: boolean, unsubscribe: () => void,
 * }} DialogSession
 */

/**
 * The dialog element with its header, and the form holding the body, the
 * message line and the actions row; nothing is wired or shown yet.
 * @param {string} title @param {string | null | undefined} hint @param {string} headingId
 */
function dialogParts(title, hint, headingId) {
  const element = node('dialog', null, 'list-dialog');
  element.setAttribute('aria-labelledby', headingId);
  const header = node('header', null, 'list-dialog-header');
  const heading = node('h2', title);
  heading.id = headingId;
  const form = node('form', null, 'list-dialog-form');
  form.noValidate = true;
  const body = node('div', null, 'list-dialog-body');
  if (hint) body.append(node('p', hint, 'list-hint list-dialog-hint'));
  const message = node('p', null, 'list-dialog-message');
  message.setAttribute('role', 'alert');
  message.setAttribute('aria-live', 'polite');
  message.hidden = true;
  const actions = node('div', null, 'list-dialog-actions');
  form.append(body, message, actions);
  return { element, header, heading, form, body, message, actions };
}

/** @param {HTMLParagraphElement} message @param {string} text @param {boolean} isError */
function showNotice(message, text, isError) {
  message.textContent = text ?? '';
  message.hidden = !text;
  message.classList.toggle('is-error', Boolean(text) && isError);
}

/** @param {Dialog} dialog @param {DialogSession} session @param {any} value */
function closeDialog(dialog, session, value) {
  if (session.finished) return;
  session.finished = true;
  dialog.dirty = false;
  dialog.value = value;
  session.unsubscribe();
  for (const listener of [...session.listeners]) listener();
  session.listeners.clear();
  if (session.element.open) session.element.close();
  session.element.remove();
  session.restoreFocus();
  session.settle(dialog.value);
}

/**
 * Runs an action with every control locked, unless one already runs, the
 * dialog has closed or its account changed; a failure is shown as text.
 * @template T
 * @param {Dialog} dialog @param {DialogSession} session @param {() => T | Promise<T>} task
 * @returns {Promise<T | undefined>}
 */
async function runLocked(dialog, session, task) {
  const { element } = session;
  if (dialog.busy || session.finished || !element.isConnected) return undefined;
  if (session.accountChanged()) {
    dialog.close({ accountChanged: true });
    return undefined;
  }
  dialog.busy = true;
  dialog.notice('');
  element.setAttribute('aria-busy', 'true');
  const focused = element.contains(document.activeElement) ? /** @type {HTMLElement} */ (document.activeElement) : null;
  const controls = /** @type {Lockable[]} */ ([...element.querySelectorAll(LOCKABLE)]);
  const before = controls.map((control) => control.disabled);
  for (const control of controls) control.disabled = true;
  // Disabling drops the focus; keep it, and the keys, inside the dialog.
  if (focused) element.focus();
  try {
    return await task();
  } catch (failure) {
    if (session.finished) console.error('A dialog action failed after its dialog closed:', failure);
    else dialog.notice(errorText(failure), true);
    return undefined;
  } finally {
    controls.forEach((control, index) => {
      control.disabled = before[index];
    });
    element.removeAttribute('aria-busy');
    dialog.busy = false;
    if (focused && !session.finished && element.contains(focused) && document.activeElement !== focused) focused.focus();
  }
}

/** @param {DialogSession} session @param {string} text @param {() => any} task */
function addSubmit(session, text, task) {
  const control = node('button', text, 'list-primary');
  control.type = 'submit';
  session.submitTask = task;
  session.hasSubmit = true;
  session.actions.append(control);
  return control;
}

/** Closes the dialog unless it is busy, or has unsaved changes the user keeps. @param {Dialog} dialog @param {DialogSession} session */
async function requestClose(dialog, session) {
  if (dialog.busy || session.asking || session.finished) return;
  if (dialog.dirty) {
    session.asking = true;
    let discard = false;
    try {
      discard = await dialog.confirm('Discard unsaved changes?', 'Your unsaved changes in this window will be lost.', 'Discard changes');
    } finally {
      session.asking = false;
    }
    if (!discard) return;
  }
  dialog.close(null);
}

/**
 * Checks the form's constraints; the first failing control says why.
 * @param {Dialog} dialog @returns {boolean}
 */
function constraintsHold(dialog) {
  const invalid = /** @type {Control | null} */ (
    [...dialog.form.elements].find((control) => 'checkValidity' in control && !(/** @type {Control} */ (control)).checkValidity()) ?? null
  );
  if (invalid === null) return true;
  dialog.notice(invalid.validationMessage, true);
  invalid.focus();
  return false;
}

/**
 * Edits make the dialog dirty; submitting checks the form and runs the task.
 * @param {Dialog} dialog @param {DialogSession} session
 */
function wireForm(dialog, session) {
  const markDirty = () => {
    dialog.dirty = true;
  };
  session.form.addEventListener('input', markDirty);
  session.form.addEventListener('change', markDirty);
  session.form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!session.hasSubmit || dialog.busy || session.finished) return;
    if (!constraintsHold(dialog)) return;
    void dialog.run(session.submitTask);
  });
}

/**
 * A modal dialog with a header, a form holding the body, a message line and
 * the actions row, already shown.
 * @param {string} title @param {string | null} [hint] @param {DialogStore | null} [store]
 * @returns {Dialog}
 */
export function createDialog(title, hint, store) {
  const headingId = uniqueId('list-dialog');
  const restoreFocus = focusReturn(document);
  const { element, header, heading, form, body, message, actions } = dialogParts(title, hint, headingId);
  const account = store?.state?.user?.id ?? null;
  /** @type {(value: any) => void} */
  let settle = () => {};
  const result = new Promise((resolve) => {
    settle = resolve;
  });
  /** @type {DialogSession} */
  const session = {
    element, form, message, actions, restoreFocus, settle,
    accountChanged: () => account !== null && !sameId(store?.state?.user?.id ?? null, account),
    listeners: new Set(), finished: false, asking: false,
    submitTask: () => undefined, hasSubmit: false, unsubscribe: () => {},
  };

  /** @type {Dialog} */
  const dialog = {
    element, form, body, actions, result, dirty: false, busy: false, value: null,
    get hasAccount() {
      return !session.finished && !session.accountChanged();
    },
    confirm: (confirmTitle, detail, accept) => confirmAction(confirmTitle, detail, accept, dialog),
    notice: (text, isError = false) => showNotice(message, text, isError),
    close: (value = null) => closeDialog(dialog, session, value),
    run: (task) => runLocked(dialog, session, task),
    action(text, task, className) {
      const control = button(text, () => dialog.run(task), className);
      actions.append(control);
      return control;
    },
    submit: (text, task) => addSubmit(session, text, task),
  };
  closeListeners.set(dialog, session.listeners);

  wireForm(dialog, session);
  keepKeys(element, () => void requestClose(dialog, session));
  resistForcedClose(element, () => !session.finished, () => void requestClose(dialog, session));
  element.tabIndex = -1;
  header.append(heading, button('Close', () => requestClose(dialog, session), 'list-dialog-close'));
  actions.append(button('Cancel', () => requestClose(dialog, session)));
  element.append(header, form);

  document.body.append(element);
  element.showModal();
  if (store && typeof store.subscribe === 'function') {
    session.unsubscribe = store.subscribe(() => {
      if (session.accountChanged()) dialog.close({ accountChanged: true });
    });
  }
  return dialog;
}

/**
 * A small confirmation above everything; true only when its accept button
 * closed it and its owner, if any, is still open for the same account.
 * @param {string} title @param {string} detail @param {string} [accept]
 * @param {Dialog | null} [owner]
 * @returns {Promise<boolean>}
 */
export function confirmAction(title, detail, accept = 'Delete', owner = null) {
  return new Promise((resolve) => {
    const headingId = uniqueId('list-confirm');
    const restoreFocus = focusReturn(document);
    const element = node('dialog', null, 'list-dialog list-confirm');
    element.setAttribute('role', 'alertdialog');
    element.setAttribute('aria-labelledby', headingId);
    const heading = node('h2', title);
    heading.id = headingId;
    const detailText = node('p', detail, 'list-confirm-detail');
    detailText.id = `${headingId}-detail`;
    element.setAttribute('aria-describedby', detailText.id);
    const cancel = button('Cancel', () => finish(false));
    const acceptButton = button(accept ?? 'Delete', () => finish(true), 'list-danger');
    const actions = node('div', null, 'list-dialog-actions');
    actions.append(cancel, acceptButton);
    element.append(heading, detailText, actions);

    const ownerListeners = owner ? closeListeners.get(owner) : undefined;
    let done = false;
    const onOwnerClose = () => finish(false);
    /** @param {boolean} accepted */
    function finish(accepted) {
      if (done) return;
      done = true;
      ownerListeners?.delete(onOwnerClose);
      if (element.open) element.close();
      element.remove();
      restoreFocus();
      resolve(accepted && (owner == null || owner.hasAccount));
    }

    keepKeys(element, () => finish(false));
    element.addEventListener('close', () => finish(false));
    document.body.append(element);
    element.showModal();
    cancel.focus();
    if (owner && !owner.hasAccount) finish(false);
    else ownerListeners?.add(onOwnerClose);
  });
}
