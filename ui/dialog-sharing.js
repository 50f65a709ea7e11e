// The Sharing dialog of a task or group: the people invited to it, with
// their access, and its public link. Only the owner manages either.

import { button, createDialog, field, input, node, refreshAfter, rows, section, select } from './dialog-kit.js';
import { isRecord, present } from './dialog-records.js';
import { accessLabel, fillList, linkRow, rowText, sayWhenEmpty } from './dialog-rows.js';
import { loadLink, publicLinkSection } from './dialog-public-link.js';
import { owned, textOf } from './model.js';

/**
 * @typedef {import('./dialog-kit.js').Dialog} Dialog
 * @typedef {'todo' | 'category'} TargetKind
 * @typedef {{
 *   item: any, kind: TargetKind, id: any, noun: string, query: string, body: Record<string, any>,
 * }} SharingTarget
 * @typedef {{ dialog: Dialog, store: any, share: SharingTarget }} SharingContext
 * @typedef {SharingContext & { list: HTMLElement }} PeopleContext
 */

const NO_TARGET = 'Choose a saved task or group to share.';
const BAD_EMAIL = 'Enter a valid email address.';
const NO_PEOPLE = 'No invitations or collaborators yet.';
const EMAIL_LIMIT = 254;
const ACCESS_CHOICES = /** @type {const} */ ([['read', 'View only'], ['write', 'Can edit']]);
const KIND_NOUNS = /** @type {Record<TargetKind, string>} */ ({ todo: 'task', category: 'group' });

/** @param {unknown} id @returns {boolean} */
const isSavedId = (id) => id != null && id !== '' && id !== 0 && id !== '0';

/**
 * What a Sharing dialog is about, from a task, a group, or a record wrapping
 * either (`todo`, `category`, with an optional `kind`).
 * @param {any} value @returns {SharingTarget}
 */
export function sharingTarget(value) {
  const source = isRecord(value) ? value : {};
  /** @type {any} */
  let item = value;
  /** @type {TargetKind | null} */
  let wrapped = null;
  if (isRecord(source.todo)) {
    item = source.todo;
    wrapped = 'todo';
  } else if (isRecord(source.category)) {
    item = source.category;
    wrapped = 'category';
  }
  const record = isRecord(item) ? item : {};
  const kind = source.kind ?? wrapped ?? (record.title != null ? 'todo' : 'category');
  const id = record.id;
  if (!isSavedId(id) || (kind !== 'todo' && kind !== 'category')) throw new Error(NO_TARGET);
  return {
    item: record,
    kind,
    id,
    noun: KIND_NOUNS[/** @type {TargetKind} */ (kind)],
    query: `${kind}=${encodeURIComponent(String(id))}`,
    body: { [kind]: id },
  };
}

/**
 * The web view's own e-mail check. The field itself cannot be asked while
 * an action runs: a disabled field always counts as valid.
 * @param {string} address @returns {boolean}
 */
const isEmailAddress = (address) => input('email', address, { maxLength: EMAIL_LIMIT }).checkValidity();

/**
 * Opens the Sharing dialog of a task or group.
 * @param {any} store @param {any} target a task, a group, or a record wrapping one
 * @returns {Promise<any>} null, or `accountChanged`
 */
export async function showSharing(store, target) {
  const share = sharingTarget(target);
  const { item } = share;
  const hint = textOf(item.title) || textOf(item.name);
  const dialog = createDialog('Sharing', hint || null, store);

  if (!owned(item)) {
    const owner = textOf(item.owner_name) || 'the owner';
    dialog.body.append(node('p',
      `Shared by ${owner}. Your access: ${accessLabel(item.access)}. Only the owner can manage sharing.`,
      'list-sharing-readonly'));
    return dialog.result;
  }

  /** @type {SharingContext} */
  const context = { dialog, store, share };
  const people = peopleSection(context);
  const link = publicLinkSection(context);
  const loadAll = async () => {
    await loadPeople(people);
    await loadLink(link);
  };
  dialog.action('Reload sharing', loadAll);
  void dialog.run(loadAll);
  return dialog.result;
}

/**
 * The People section: the list of shares and the invitation fields.
 * @param {SharingContext} context @returns {PeopleContext}
 */
function peopleSection(context) {
  const { dialog } = context;
  const people = section(dialog.body, 'People', 'Invited people receive access after they accept.');
  const list = node('div', null, 'list-rows list-share-list');
  const pair = node('div', null, 'list-field-pair');
  const email = field(pair, 'Email address', input('email', '', { maxLength: EMAIL_LIMIT, autocomplete: 'email' }));
  const access = field(pair, 'Access', select(ACCESS_CHOICES, 'read'));
  people.append(list, pair);
  const withList = { ...context, list };
  people.append(button('Invite person', () => dialog.run(() => invite(withList, email, access)), 'list-primary'));
  return withList;
}

/** @param {PeopleContext} context */
async function loadPeople(context) {
  const { dialog, store, share } = context;
  const shares = rows(await store.request('GET', `shares/?${share.query}`));
  /** @type {HTMLElement[]} */
  const items = [];
  for (const entry of shares) {
    const row = shareRow(context, entry);
    items.push(row);
    if (entry.status === 'waiting' && present(entry.invite_url)) {
      const link = linkRow(dialog, store, 'Invitation link', entry.invite_url);
      link.classList.add('list-invite-link');
      items.push(link);
    }
  }
  fillList(context.list, items, NO_PEOPLE);
}

/** @param {PeopleContext} context @param {any} entry @returns {HTMLElement} */
function shareRow(context, entry) {
  const row = node('div', null, 'list-row list-share-row');
  const who = textOf(entry.person) || textOf(entry.email);
  const address = textOf(entry.email);
  const choice = accessChoice(context, entry, address || who);
  const remove = removeButton(context, entry, address || who, row);
  row.append(rowText(who, `${address} · ${textOf(entry.status) || 'Invited'}`), choice, remove);
  return row;
}

/**
 * The access of one share; a refused change puts the former access back.
 * @param {PeopleContext} context @param {any} entry @param {string} name
 * @returns {HTMLSelectElement}
 */
function accessChoice({ dialog, store }, entry, name) {
  const choice = select(ACCESS_CHOICES, entry.access);
  choice.setAttribute('aria-label', `Access for ${name}`);
  let current = textOf(entry.access);
  choice.addEventListener('change', () => dialog.run(async () => {
    const wanted = choice.value;
    try {
      await store.request('PATCH', `shares/${entry.id}/`, { access: wanted });
    } catch (failure) {
      choice.value = current;
      throw failure;
    }
    current = wanted;
    dialog.dirty = false;
    await refreshAfter(store, dialog);
  }));
  return choice;
}

/**
 * Removes a share, after asking, with the invitation link shown beneath it.
 * @param {PeopleContext} context @param {any} entry @param {string} name @param {HTMLElement} row
 * @returns {HTMLButtonElement}
 */
function removeButton({ dialog, store, share, list }, entry, name, row) {
  return button('Remove access', () => dialog.run(async () => {
    const yes = await dialog.confirm('Remove access?', `Remove ${name} from this ${share.noun}?`, 'Remove access');
    if (!yes) return;
    await store.request('DELETE', `shares/${entry.id}/`);
    const link = row.nextElementSibling;
    if (link !== null && link.classList.contains('list-invite-link')) link.remove();
    row.remove();
    sayWhenEmpty(list, NO_PEOPLE);
    await refreshAfter(store, dialog);
  }), 'list-danger list-small');
}

/**
 * @param {PeopleContext} context @param {HTMLInputElement} email @param {HTMLSelectElement} access
 */
async function invite(context, email, access) {
  const { dialog, store, share } = context;
  const address = email.value.trim();
  if (address === '' || !isEmailAddress(address)) throw new Error(BAD_EMAIL);
  await store.request('POST', 'shares/', { ...share.body, email: address, access: access.value });
  email.value = '';
  dialog.dirty = false;
  await loadPeople(context);
  dialog.notice('Invitation created.');
  await refreshAfter(store, dialog);
}
