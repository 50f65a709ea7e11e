// The window's dialogs beyond the editors: Sharing, Invitations,
// Attachments, Settings and About. Every list-service request goes through
// the store's checked request, so a dialog can never act for an account
// other than the one it was opened for.

import {
  button, checkbox, createDialog, errorText, field, input, node, refreshAfter, rows, section, select, uniqueId,
} from './dialog-kit.js';
import { SINGLE_KEYS_KEY, openPanel } from './app-menu.js';
import { editable, owned } from './model.js';
import { DEFAULT_WORKING_HOURS, WORKING_HOURS_KEY, workingHoursOf, workingHoursProblem } from './daily-load.js';

/**
 * @typedef {import('./dialog-kit.js').Dialog} Dialog
 * @typedef {'todo' | 'category'} TargetKind
 * @typedef {{
 *   item: any, kind: TargetKind, id: any, noun: string, query: string, body: Record<string, any>,
 * }} SharingTarget
 */

const ABOUT_HEADING = 'Vantrel';
const ABOUT_LINE = 'Part of Pellory. Your tasks and groups use the same account as Vantrel on your phone.';
const NO_TARGET = 'Choose a saved task or group to share.';
const UNSAVED_TASK = 'Save the task before adding attachments.';
const BAD_EMAIL = 'Enter a valid email address.';
const NO_LINK = 'There is no link to copy.';
const NO_CLIPBOARD = 'Select the link and copy it using your keyboard.';
const NO_DOWNLOAD = 'Attachment downloads require the desktop app.';
const NO_UPLOAD = 'Adding attachments requires the desktop app.';
const BAD_ZONE = 'Choose a valid time zone, such as Europe/London.';
// Used when no address of the account site is stored.
const ACCOUNT_SITE = 'https://account.pellory.app';
const EMAIL_LIMIT = 254;
const ACCESS_CHOICES = /** @type {const} */ ([['read', 'View only'], ['write', 'Can edit']]);
const KIND_NOUNS = /** @type {Record<TargetKind, string>} */ ({ todo: 'task', category: 'group' });
const FALLBACK_ZONES = ['UTC', 'Europe/London', 'America/Chicago'];
const THEMES = /** @type {const} */ ([['system', 'System'], ['light', 'Light'], ['dark', 'Dark']]);
const VIEW_CHOICES = /** @type {const} */ ([
  ['list', 'List'], ['week', 'Week'], ['day', 'Day'], ['timeline', 'Timeline'], ['focus', 'Focus'],
]);
const SETTINGS_EVENT = 'vantrel-settings-change';

/** A time field's value as HH:MM, whether or not the engine adds seconds. @param {HTMLInputElement} control */
const clockOf = (control) => control.value.slice(0, 5);

/** @param {unknown} value @returns {value is Record<string, any>} */
const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/** @param {unknown} value @returns {string} */
const text = (value) => (value == null ? '' : String(value));

/** @param {unknown} value @returns {boolean} */
const present = (value) => value != null && value !== '';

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

/** @param {any} store @returns {any} the platform bridge the store talks through */
const platformOf = (store) => (store != null && store.platform != null ? store.platform : {});

/** @param {any} access @returns {string} */
const accessLabel = (access) => (access === 'write' ? 'Can edit' : 'View only');

/**
 * Replaces a list's rows, or says that there are none.
 * @param {HTMLElement} list @param {HTMLElement[]} items @param {string} emptyText
 */
function fillList(list, items, emptyText) {
  list.replaceChildren(...(items.length > 0 ? items : [node('p', emptyText, 'list-hint list-empty')]));
}

/** @param {HTMLElement} list @param {string} emptyText */
function sayWhenEmpty(list, emptyText) {
  if (list.childElementCount === 0) fillList(list, [], emptyText);
}

/**
 * Writes a link to the clipboard through the bridge, else the page's own.
 * @param {any} store @param {string} address
 */
async function copyLink(store, address) {
  if (address === '') throw new Error(NO_LINK);
  const platform = platformOf(store);
  if (typeof platform.copyText === 'function') {
    await platform.copyText(address);
    return;
  }
  const clipboard = globalThis.navigator?.clipboard;
  if (clipboard == null || typeof clipboard.writeText !== 'function') throw new Error(NO_CLIPBOARD);
  await clipboard.writeText(address);
}

/**
 * A read-only address with its label and a "Copy link" button.
 * @param {Dialog} dialog @param {any} store @param {string} label @param {unknown} address
 * @returns {HTMLElement}
 */
function linkRow(dialog, store, label, address) {
  const row = node('div', null, 'list-link-row');
  const shown = field(row, label, input('text', address, { readOnly: true }));
  shown.addEventListener('focus', () => shown.select());
  row.append(button('Copy link', () => dialog.run(async () => {
    await copyLink(store, text(address));
    dialog.notice('Link copied.');
  }), 'list-small'));
  return row;
}

/**
 * A text of who or what with a muted line beneath it.
 * @param {string} title @param {string} detail @returns {HTMLElement}
 */
function rowText(title, detail) {
  const wrapper = node('div', null, 'list-row-text');
  wrapper.append(node('strong', title), node('span', detail, 'list-hint'));
  return wrapper;
}

// ----- Sharing -----

/**
 * Opens the Sharing dialog of a task or group.
 * @param {any} store @param {any} target a task, a group, or a record wrapping one
 * @returns {Promise<any>} null, or `accountChanged`
 */
export async function showSharing(store, target) {
  const share = sharingTarget(target);
  const { item, noun } = share;
  const hint = text(item.title) || text(item.name);
  const dialog = createDialog('Sharing', hint || null, store);

  if (!owned(item)) {
    const owner = text(item.owner_name) || 'the owner';
    dialog.body.append(node('p',
      `Shared by ${owner}. Your access: ${accessLabel(item.access)}. Only the owner can manage sharing.`,
      'list-sharing-readonly'));
    return dialog.result;
  }

  const people = section(dialog.body, 'People', 'Invited people receive access after they accept.');
  const shareList = node('div', null, 'list-rows list-share-list');
  const pair = node('div', null, 'list-field-pair');
  const email = field(pair, 'Email address', input('email', '', { maxLength: EMAIL_LIMIT, autocomplete: 'email' }));
  const access = field(pair, 'Access', select(ACCESS_CHOICES, 'read'));
  people.append(shareList, pair);
  people.append(button('Invite person', () => dialog.run(invite), 'list-primary'));

  const publicSection = section(dialog.body, 'Public link', 'Anyone with this link can view the published task or group.');
  const linkArea = node('div', null, 'list-public-link');
  publicSection.append(linkArea);

  dialog.action('Reload sharing', loadAll);
  void dialog.run(loadAll);
  return dialog.result;

  async function loadAll() {
    await loadPeople();
    await loadLink();
  }

  async function loadPeople() {
    const shares = rows(await store.request('GET', `shares/?${share.query}`));
    /** @type {HTMLElement[]} */
    const items = [];
    for (const entry of shares) {
      const row = shareRow(entry);
      items.push(row);
      if (entry.status === 'waiting' && present(entry.invite_url)) {
        const link = linkRow(dialog, store, 'Invitation link', entry.invite_url);
        link.classList.add('list-invite-link');
        items.push(link);
      }
    }
    fillList(shareList, items, 'No invitations or collaborators yet.');
  }

  /** @param {any} entry @returns {HTMLElement} */
  function shareRow(entry) {
    const row = node('div', null, 'list-row list-share-row');
    const who = text(entry.person) || text(entry.email);
    const address = text(entry.email);
    const choice = select(ACCESS_CHOICES, entry.access);
    choice.setAttribute('aria-label', `Access for ${address || who}`);
    let current = text(entry.access);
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
    const remove = button('Remove access', () => dialog.run(async () => {
      const yes = await dialog.confirm('Remove access?', `Remove ${address || who} from this ${noun}?`, 'Remove access');
      if (!yes) return;
      await store.request('DELETE', `shares/${entry.id}/`);
      const link = row.nextElementSibling;
      if (link !== null && link.classList.contains('list-invite-link')) link.remove();
      row.remove();
      sayWhenEmpty(shareList, 'No invitations or collaborators yet.');
      await refreshAfter(store, dialog);
    }), 'list-danger list-small');
    row.append(rowText(who, `${address} · ${text(entry.status) || 'Invited'}`), choice, remove);
    return row;
  }

  async function invite() {
    const address = email.value.trim();
    if (address === '' || !isEmailAddress(address)) throw new Error(BAD_EMAIL);
    await store.request('POST', 'shares/', { ...share.body, email: address, access: access.value });
    email.value = '';
    dialog.dirty = false;
    await loadPeople();
    dialog.notice('Invitation created.');
    await refreshAfter(store, dialog);
  }

  async function loadLink() {
    const links = rows(await store.request('GET', `public-links/?${share.query}`));
    showLink(links.find((link) => isRecord(link) && link.is_active !== false) ?? null);
  }

  /** @param {any} link */
  function showLink(link) {
    if (!isRecord(link)) {
      linkArea.replaceChildren(
        node('p', 'No active public link.', 'list-hint'),
        button('Publish public link', () => dialog.run(async () => {
          const yes = await dialog.confirm('Publish a public link?',
            `Anyone with the link will be able to view this ${noun} and its published details.`, 'Publish link');
          if (!yes) return;
          showLink(await store.request('POST', 'public-links/', { ...share.body }));
          await refreshAfter(store, dialog);
        }), 'list-primary'),
      );
      return;
    }
    linkArea.replaceChildren(linkRow(dialog, store, 'Public link', link.url));
    let completed = link.show_completed === true;
    const box = checkbox(linkArea, 'Include completed tasks', completed);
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
    const buttons = node('div', null, 'list-button-row');
    buttons.append(
      button('Replace link', () => dialog.run(async () => {
        const yes = await dialog.confirm('Replace public link?', 'Existing copies of this link will stop working.', 'Replace link');
        if (!yes) return;
        showLink(await store.request('POST', `public-links/${link.id}/rotate/`));
      })),
      button('Stop publishing', () => dialog.run(async () => {
        const yes = await dialog.confirm('Stop publishing?', 'The public link will stop working.', 'Stop publishing');
        if (!yes) return;
        await store.request('DELETE', `public-links/${link.id}/`);
        showLink(null);
        await refreshAfter(store, dialog);
      }), 'list-danger'),
    );
    linkArea.append(buttons);
  }
}

// ----- Invitations -----

/**
 * Opens the Invitations dialog.
 * @param {any} store @returns {Promise<any>} null, or `accountChanged`
 */
export async function showInvitations(store) {
  const dialog = createDialog('Invitations',
    'Review invitations before giving a shared task or group a place in your lists.', store);
  const list = node('div', null, 'list-rows list-invitation-list');
  dialog.body.append(list);
  dialog.action('Reload invitations', load);
  void dialog.run(load);
  return dialog.result;

  async function load() {
    const invitations = rows(await store.request('GET', 'invitations/'));
    fillList(list, invitations.map(invitationRow), 'No pending invitations.');
  }

  /** @param {any} invitation @returns {HTMLElement} */
  function invitationRow(invitation) {
    const row = node('div', null, 'list-row list-invitation-row');
    const from = text(invitation.from_name) || text(invitation.from_email);
    const accept = button('Accept', () => dialog.run(async () => {
      await store.request('POST', `invitations/${invitation.id}/accept/`);
      row.remove();
      sayWhenEmpty(list, 'No pending invitations.');
      await refreshAfter(store, dialog);
      dialog.notice('Invitation accepted.');
    }), 'list-primary list-small');
    const decline = button('Decline', () => dialog.run(async () => {
      const yes = await dialog.confirm('Decline invitation?',
        `Decline the invitation to “${text(invitation.target_name)}”?`, 'Decline');
      if (!yes) return;
      await store.request('POST', `invitations/${invitation.id}/decline/`);
      row.remove();
      sayWhenEmpty(list, 'No pending invitations.');
      await refreshAfter(store, dialog);
      dialog.notice('Invitation declined.');
    }), 'list-small');
    const choices = node('div', null, 'list-button-row');
    choices.append(accept, decline);
    row.append(rowText(text(invitation.target_name), `From ${from}. ${accessLabel(invitation.access)}.`), choices);
    return row;
  }
}

// ----- Attachments -----

/** @param {any} storage @param {string} name @returns {string} */
function storageFigure(storage, name) {
  const record = isRecord(storage) ? storage : {};
  if (present(record[`${name}_label`])) return text(record[`${name}_label`]);
  if (present(record[name])) return text(record[name]);
  return '0';
}

/**
 * Opens the Attachments dialog of one task.
 * @param {any} store @param {any} todo @returns {Promise<any>} null, or `accountChanged`
 */
export async function showAttachments(store, todo) {
  if (!isRecord(todo) || !present(todo.id)) throw new Error(UNSAVED_TASK);
  const platform = platformOf(store);
  const mayEdit = editable(todo);
  const dialog = createDialog('Attachments', text(todo.title) || null, store);
  const usage = node('p', null, 'list-hint list-storage');
  const list = node('div', null, 'list-rows list-attachment-list');
  dialog.body.append(usage, list);
  if (mayEdit) dialog.action('Add attachment', add, 'list-primary');
  dialog.action('Reload attachments', load);
  void dialog.run(load);
  return dialog.result;

  async function load() {
    const attachments = rows(await store.request('GET', `todos/${todo.id}/attachments/`));
    fillList(list, attachments.map(attachmentRow), 'No attachments yet.');
    if (!mayEdit) return;
    try {
      const storage = await store.request('GET', `attachments/storage/?todo=${encodeURIComponent(String(todo.id))}`);
      const [used, quota, free] = ['used', 'quota', 'free'].map((name) => storageFigure(storage, name));
      usage.textContent = `${used} used of ${quota}. ${free} available.`;
    } catch (failure) {
      usage.textContent = `Storage information unavailable: ${errorText(failure)}`;
    }
  }

  /** @param {any} attachment @returns {HTMLElement} */
  function attachmentRow(attachment) {
    const row = node('div', null, 'list-row list-attachment-row');
    const size = present(attachment.size_label)
      ? text(attachment.size_label)
      : `${text(attachment.size_bytes ?? 0)} bytes`;
    const buttons = node('div', null, 'list-button-row');
    buttons.append(button('Download', () => dialog.run(async () => {
      if (typeof platform.downloadAttachment !== 'function' || platform.isDesktop === false) throw new Error(NO_DOWNLOAD);
      const saved = await platform.downloadAttachment(attachment);
      if (present(saved)) dialog.notice('Attachment saved.');
    }), 'list-small'));
    if (mayEdit) {
      buttons.append(button('Remove attachment', () => dialog.run(async () => {
        const yes = await dialog.confirm('Remove attachment?',
          `Remove “${text(attachment.name)}” from this task? This cannot be undone.`, 'Remove attachment');
        if (!yes) return;
        await store.request('DELETE', `attachments/${attachment.id}/`);
        row.remove();
        await refreshAfter(store, dialog);
        await load();
      }), 'list-danger list-small'));
    }
    row.append(rowText(text(attachment.name), size), buttons);
    return row;
  }

  async function add() {
    if (typeof platform.uploadAttachment !== 'function' || platform.isDesktop === false) throw new Error(NO_UPLOAD);
    const uploaded = await platform.uploadAttachment(todo.id);
    if (uploaded == null) return;
    if (isRecord(uploaded) && typeof uploaded.status === 'number' && uploaded.status >= 400) throw uploaded;
    await refreshAfter(store, dialog);
    await load();
    dialog.notice('Attachment added.');
  }
}

// ----- Settings -----

/** @returns {string[]} the time-zone names the web view knows */
function knownZones() {
  const intl = /** @type {any} */ (Intl);
  try {
    if (typeof intl.supportedValuesOf === 'function') {
      const zones = intl.supportedValuesOf('timeZone');
      if (Array.isArray(zones) && zones.length > 0) return zones;
    }
  } catch {
    // A web view that cannot list its zones still gets the common ones.
  }
  return FALLBACK_ZONES;
}

/** @param {string} zone @returns {boolean} */
function isUsableZone(zone) {
  try {
    new Intl.DateTimeFormat('en-GB', { timeZone: zone }).format(new Date());
    return true;
  } catch {
    return false;
  }
}

/** @param {readonly (readonly [string, string])[]} choices @param {unknown} value */
const isChoice = (choices, value) => choices.some(([choice]) => choice === value);

/**
 * Opens the Settings dialog.
 * @param {any} store
 * @returns {Promise<any>} the updated user record (or true) after saving,
 *   `signedOut` after signing out, null when closed
 */
export async function showSettings(store) {
  const platform = platformOf(store);
  const doc = document;
  const user = store.state.user;
  const dialog = createDialog('Settings', null, store);
  dialog.element.classList.add('list-settings');

  const account = section(dialog.body, 'Pellory account');
  account.append(
    node('p', text(user?.email) || 'Signed out', 'list-settings-email'),
    node('p', 'Manage your name, email and password in your Pellory account.', 'list-hint'),
    button('Manage account', () => dialog.run(async () => {
      const site = await platform.getSetting('accountSite');
      await platform.openExternal(typeof site === 'string' && site.startsWith('https://') ? site : ACCOUNT_SITE);
    })),
  );

  const calendar = section(dialog.body, 'Calendar');
  const weekStart = field(calendar, 'Week starts on', select([[0, 'Monday'], [6, 'Sunday']], user?.week_starts_on ?? 0));
  const weekends = checkbox(calendar, 'Show weekends', user?.show_weekend === true);
  const zone = field(calendar, 'Account time zone',
    input('text', text(user?.timezone) || 'UTC', { required: true, maxLength: 64, autocomplete: 'off' }),
    'Used for automatic completion and deadlines, e.g. Europe/London.');
  const zones = node('datalist');
  zones.id = uniqueId('list-zones');
  for (const name of knownZones()) {
    const option = node('option');
    option.value = name;
    zones.append(option);
  }
  zone.setAttribute('list', zones.id);
  calendar.append(zones);
  const hoursPair = node('div', null, 'list-field-pair');
  const dayStarts = field(hoursPair, 'Working day starts', input('time', DEFAULT_WORKING_HOURS.start, { required: true }));
  const dayEnds = field(hoursPair, 'Working day ends', input('time', DEFAULT_WORKING_HOURS.end, { required: true }));
  const hoursHint = node('p', 'The week and day views weigh each day’s tasks against these hours, less its events.', 'list-hint');
  hoursHint.id = uniqueId('list-hours-hint');
  for (const control of [dayStarts, dayEnds]) {
    control.setAttribute('aria-describedby', hoursHint.id);
    control.addEventListener('input', checkHours);
  }
  calendar.append(hoursPair, hoursHint);

  const appearance = section(dialog.body, 'Appearance');
  const mark = doc.documentElement.getAttribute('data-theme');
  const theme = field(appearance, 'Theme', select(THEMES, isChoice(THEMES, mark) ? mark : 'system'));
  const view = field(appearance, 'Default view', select(VIEW_CHOICES, 'list'));
  const notifications = checkbox(appearance, 'Enable task notifications while Vantrel is open', false,
    'Shows reminders and automatic-completion notifications while this app is running.');

  const keyboard = section(dialog.body, 'Keyboard');
  const singleKeys = checkbox(keyboard, 'Single-key shortcuts', true,
    'N, T, / and ? act without Ctrl or Alt. Turn off if you use speech input or type into the window by accident.');

  dialog.submit('Save settings', save);
  dialog.action('Sign out', signOut, 'list-danger');

  void dialog.run(async () => {
    const [storedTheme, storedView, storedNotifications, storedWorkingHours, storedSingleKeys] = await Promise.all([
      platform.getSetting('uiTheme'), platform.getSetting('ui.list.view'), platform.getSetting('ui.list.notifications'),
      platform.getSetting(WORKING_HOURS_KEY), platform.getSetting(SINGLE_KEYS_KEY),
    ]);
    if (isChoice(THEMES, storedTheme)) theme.value = storedTheme;
    if (isChoice(VIEW_CHOICES, storedView)) view.value = storedView;
    notifications.checked = storedNotifications === true;
    singleKeys.checked = storedSingleKeys !== false;
    const storedHours = workingHoursOf(storedWorkingHours);
    dayStarts.value = storedHours.start;
    dayEnds.value = storedHours.end;
    checkHours();
  });
  return dialog.result;

  async function save() {
    const timezone = zone.value.trim();
    if (!isUsableZone(timezone)) throw new Error(BAD_ZONE);
    const updated = await store.request('PATCH', 'auth/me/', {
      week_starts_on: Number(weekStart.value),
      show_weekend: weekends.checked,
      timezone,
    });
    // The frame reads the user at its next draw; the refresh below follows.
    if (isRecord(updated)) store.state.user = updated;
    await platform.setSetting('uiTheme', theme.value);
    await platform.setSetting('ui.list.view', view.value);
    await platform.setSetting('ui.list.notifications', notifications.checked);
    await platform.setSetting(WORKING_HOURS_KEY, { start: clockOf(dayStarts), end: clockOf(dayEnds) });
    await platform.setSetting(SINGLE_KEYS_KEY, singleKeys.checked);
    if (theme.value === 'system') doc.documentElement.removeAttribute('data-theme');
    else doc.documentElement.setAttribute('data-theme', theme.value);
    doc.defaultView?.dispatchEvent(new CustomEvent(SETTINGS_EVENT, {
      detail: { theme: theme.value, defaultView: view.value },
    }));
    dialog.dirty = false;
    await refreshAfter(store, dialog);
    dialog.close(isRecord(updated) ? updated : true);
  }

  /** A working day that ends before it starts is the end field's error, shown on saving. */
  function checkHours() {
    const start = clockOf(dayStarts);
    const end = clockOf(dayEnds);
    const problem = start && end ? workingHoursProblem(start, end) : '';
    dayEnds.setCustomValidity(problem);
    if (problem) dayEnds.setAttribute('aria-invalid', 'true');
    else dayEnds.removeAttribute('aria-invalid');
  }

  async function signOut() {
    const yes = await dialog.confirm('Sign out?', 'Sign out of Vantrel on this computer?', 'Sign out');
    if (!yes) return;
    // Closed first: signing out changes the account, which would otherwise
    // close this dialog as taken over by another account.
    dialog.close({ signedOut: true });
    await store.signOut();
  }
}

// ----- About -----

/**
 * Opens the About dialog and lets the suite's About script fill it; resolves
 * with the dialog once filled. The dialog leaves the document when it closes.
 * @param {Document} [doc] @returns {Promise<HTMLDialogElement>}
 */
export async function showAbout(doc = document) {
  const body = doc.createElement('div');
  body.className = 'about-body';
  const heading = doc.createElement('h2');
  heading.textContent = ABOUT_HEADING;
  const line = doc.createElement('p');
  line.textContent = ABOUT_LINE;
  body.append(heading, line);
  const dialog = openPanel(doc, 'shortcut-dialog about-dialog', 'About Vantrel', [body]);

  const about = /** @type {any} */ (doc.defaultView)?.CorvaneAbout;
  if (about == null || typeof about.fill !== 'function') return dialog;
  try {
    await about.fill(body);
  } catch (failure) {
    body.textContent = failure instanceof Error ? failure.message : errorText(failure);
  }
  return dialog;
}
