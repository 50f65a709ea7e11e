// The Public link section of the Sharing dialog: publishing a read-only link,
// whether it shows completed tasks, replacing it and taking it down.

import { button, checkbox, node, refreshAfter, rows, section } from './dialog-kit.js';
import { isRecord } from './dialog-records.js';
import { linkRow } from './dialog-rows.js';

/**
 * @typedef {import('./dialog-sharing.js').SharingContext} SharingContext
 * @typedef {SharingContext & { area: HTMLElement }} LinkContext
 */

/**
 * Adds the section, empty until the link is loaded.
 * @param {SharingContext} context @returns {LinkContext}
 */
export function publicLinkSection(context) {
  const publicSection = section(context.dialog.body, 'Public link', 'Anyone with this link can view the published task or group.');
  const area = node('div', null, 'list-public-link');
  publicSection.append(area);
  return { ...context, area };
}

/** @param {LinkContext} context */
export async function loadLink(context) {
  const links = rows(await context.store.request('GET', `public-links/?${context.share.query}`));
  showLink(context, links.find((link) => isRecord(link) && link.is_active !== false) ?? null);
}

/** @param {LinkContext} context @param {any} link */
function showLink(context, link) {
  const { dialog, store, area } = context;
  if (!isRecord(link)) {
    area.replaceChildren(node('p', 'No active public link.', 'list-hint'), publishButton(context));
    return;
  }
  area.replaceChildren(linkRow(dialog, store, 'Public link', link.url));
  completedChoice(context, link);
  const buttons = node('div', null, 'list-button-row');
  buttons.append(replaceButton(context, link), stopButton(context, link));
  area.append(buttons);
}

/** @param {LinkContext} context @returns {HTMLButtonElement} */
function publishButton(context) {
  const { dialog, store, share } = context;
  return button('Publish public link', () => dialog.run(async () => {
    const yes = await dialog.confirm('Publish a public link?',
      `Anyone with the link will be able to view this ${share.noun} and its published details.`, 'Publish link');
    if (!yes) return;
    showLink(context, await store.request('POST', 'public-links/', { ...share.body }));
    await refreshAfter(store, dialog);
  }), 'list-primary');
}

/**
 * Whether the link shows completed tasks; a refused change is undone.
 * @param {LinkContext} context @param {any} link
 */
function completedChoice({ dialog, store, area }, link) {
  let completed = link.show_completed === true;
  const box = checkbox(area, 'Include completed tasks', completed);
  box.addEventListener('change', () => dialog.run(async () => {
    const wanted = box.checked;
    try {
      await store.request('PATCH', `public-links/${link.id}/`, { show_completed: wanted });
    } catch (failure) {
      box.checked = completed;
      throw failure;
    }
    completed = wanted;
    dialog.dirty = false;
  }));
}

/** @param {LinkContext} context @param {any} link @returns {HTMLButtonElement} */
function replaceButton(context, link) {
  const { dialog, store } = context;
  return button('Replace link', () => dialog.run(async () => {
    const yes = await dialog.confirm('Replace public link?', 'Existing copies of this link will stop working.', 'Replace link');
    if (!yes) return;
    showLink(context, await store.request('POST', `public-links/${link.id}/rotate/`));
  }));
}

/** @param {LinkContext} context @param {any} link @returns {HTMLButtonElement} */
function stopButton(context, link) {
  const { dialog, store } = context;
  return button('Stop publishing', () => dialog.run(async () => {
    const yes = await dialog.confirm('Stop publishing?', 'The public link will stop working.', 'Stop publishing');
    if (!yes) return;
    await store.request('DELETE', `public-links/${link.id}/`);
    showLink(context, null);
    await refreshAfter(store, dialog);
  }), 'list-danger');
}
