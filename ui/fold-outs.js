// The window's fold-outs: the options panel, each task's menu and the
// application menu. A row's menu is built as it opens, only one stays open,
// and the keys move in it as in a desktop menu; a click outside folds them.
import { allowed } from './actions.js';
import { mountMenu } from './app-menu.js';
import { foldAway, foldByEscape, menuEntries, moveInMenu, openByArrow } from './menu-keys.js';
import { patch } from './patch.js';
import { displayName, initialsOf } from './regions.js';
import { rowMenuList } from './task-views.js';
import { loadedTodo, rulesOf, viewContext } from './frame-derive.js';

/** @typedef {import('./frame.js').FrameContext} FrameContext */

/** An open row menu shows what its task allows now. @param {FrameContext} ctx */
export function refreshOpenRowMenu(ctx) {
  const menu = /** @type {HTMLDetailsElement | null} */ (ctx.root.querySelector('.row-menu[open]'));
  if (menu === null) return;
  const todo = loadedTodo(ctx, menu.querySelector('summary')?.getAttribute('data-id'));
  if (todo === undefined) {
    menu.open = false;
    return;
  }
  const list = menu.querySelector('.row-menu-list');
  const markup = rowMenuList(todo, viewContext(ctx));
  if (list === null) menu.insertAdjacentHTML('beforeend', markup);
  else patch(menu, /** @type {HTMLElement} */ (menu.querySelector('summary')).outerHTML + markup);
}

/** Only one row's menu stays open. @param {FrameContext} ctx @param {HTMLDetailsElement} menu */
function foldOtherRowMenus(ctx, menu) {
  for (const other of /** @type {NodeListOf<HTMLDetailsElement>} */ (ctx.root.querySelectorAll('.row-menu[open]'))) {
    if (other !== menu) other.open = false;
  }
}

/** A fold-out's opener says whether it is open. @param {HTMLDetailsElement} details */
function sayOpen(details) {
  const summary = details.querySelector(':scope > summary');
  if (summary?.hasAttribute('aria-expanded')) summary.setAttribute('aria-expanded', String(details.open));
}

/**
 * Any click outside an open fold-out (the options panel, a row's menu) folds
 * it away; choosing an entry of a row's menu folds that menu too, and the
 * keys go on from the menu's button, as after any menu.
 * @param {FrameContext} ctx @param {Event} event
 */
export function onDocumentClick(ctx, event) {
  const target = /** @type {Element} */ (event.target);
  for (const open of /** @type {NodeListOf<HTMLDetailsElement>} */ (ctx.root.querySelectorAll('.view-options[open], .row-menu[open]'))) {
    const chosen = open.classList.contains('row-menu') && open.contains(target) && target.closest('.row-menu-item') !== null;
    if (open.contains(target) && !chosen) continue;
    foldAway(open);
  }
}

/** A row's menu is built as it opens, and only one stays open. @param {FrameContext} ctx @param {Event} event */
export function onToggle(ctx, event) {
  const menu = /** @type {HTMLDetailsElement} */ (event.target);
  sayOpen(menu);
  if (!menu.classList?.contains('row-menu')) return;
  if (!menu.open) {
    menu.querySelector('.row-menu-list')?.remove();
    return;
  }
  foldOtherRowMenus(ctx, menu);
  refreshOpenRowMenu(ctx);
}

/**
 * Escape in the open options panel folds it and gives the focus back to its
 * button, as in a menu.
 * @param {KeyboardEvent} event
 */
export function onPanelKey(event) {
  const panel = /** @type {HTMLDetailsElement | null} */ (/** @type {Element} */ (event.target).closest?.('.view-options') ?? null);
  if (panel !== null) foldByEscape(event, panel);
}

/**
 * A row's menu by keys: an arrow on its button opens it onto an entry; in
 * it the arrows, Home and End move, Right opens "Move to…" and Left folds
 * it again; Escape folds the menu and gives the focus back to its button.
 * @param {FrameContext} ctx @param {KeyboardEvent} event
 */
export function onRowMenuKey(ctx, event) {
  const target = /** @type {Element} */ (event.target);
  const menu = /** @type {HTMLDetailsElement | null} */ (target.closest?.('.row-menu') ?? null);
  if (menu === null) return;
  const summary = /** @type {HTMLElement} */ (menu.querySelector('summary'));
  if (target === summary && !menu.open) {
    openByArrow(event, menu, () => {
      foldOtherRowMenus(ctx, menu);
      refreshOpenRowMenu(ctx);
    });
    return;
  }
  if (!menu.open) return;
  const move = /** @type {HTMLDetailsElement | null} */ (menu.querySelector('.row-menu-move'));
  if (foldByEscape(event, menu)) return;
  if (event.key === 'ArrowRight' && move !== null && target === move.querySelector('summary')) {
    event.preventDefault();
    move.open = true;
    menuEntries(/** @type {Element} */ (move.querySelector('.row-menu-days')))[0]?.focus();
  } else if (event.key === 'ArrowLeft' && move !== null && target.closest('.row-menu-days') !== null) {
    event.preventDefault();
    move.open = false;
    /** @type {HTMLElement | null} */ (move.querySelector('summary'))?.focus();
  } else {
    const list = menu.querySelector('.row-menu-list');
    if (list !== null) moveInMenu(event, list);
  }
}

/**
 * The application menu in the header's host, mounted again only when the
 * host is new; its button shows the account's initials.
 * @param {FrameContext} ctx
 */
export function mountAppMenu(ctx) {
  const { menu } = ctx;
  const host = ctx.doc.getElementById('app-menu-host');
  if (host !== menu.host) {
    menu.remove?.();
    menu.remove = null;
    menu.host = host;
    if (host !== null) {
      /** @param {string} id */
      const enabled = (id) => allowed(id, rulesOf(ctx));
      menu.remove = mountMenu(ctx.doc, host, (id) => ctx.dispatch(id), enabled, () => ctx.frame.singleKeys);
      menu.initials = '';
    }
  }
  const summary = /** @type {HTMLElement | null} */ (host?.querySelector('summary') ?? null);
  const initials = initialsOf(displayName(ctx.store.state.user));
  if (summary !== null && initials !== menu.initials) {
    summary.dataset.initials = initials;
    menu.initials = initials;
  }
}
