// The window's dialogs beyond the editors: Invitations and About, and
// Sharing, Attachments and Settings from their own modules. Every
// list-service request goes through the store's checked request, so a
// dialog can never act for an account other than the one it was opened for.

import { textOf } from './model.js';
import { button, createDialog, errorText, node, refreshAfter, rows } from './dialog-kit.js';
import { accessLabel, fillList, rowText, sayWhenEmpty } from './dialog-rows.js';
import { openPanel } from './app-menu.js';

export { sharingTarget, showSharing } from './dialog-sharing.js';
export { showAttachments } from './dialog-attachments.js';
export { showSettings } from './dialog-settings.js';

const ABOUT_HEADING = 'Vantrel';
const ABOUT_LINE = 'Part of Pellory. Your tasks and groups use the same account as Vantrel on your phone.';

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
    const from = textOf(invitation.from_name) || textOf(invitation.from_email);
    const accept = button('Accept', () => dialog.run(async () => {
      await store.request('POST', `invitations/${invitation.id}/accept/`);
      row.remove();
      sayWhenEmpty(list, 'No pending invitations.');
      await refreshAfter(store, dialog);
      dialog.notice('Invitation accepted.');
    }), 'list-primary list-small');
    const decline = button('Decline', () => dialog.run(async () => {
      const yes = await dialog.confirm('Decline invitation?',
        `Decline the invitation to “${textOf(invitation.target_name)}”?`, 'Decline');
      if (!yes) return;
      await store.request('POST', `invitations/${invitation.id}/decline/`);
      row.remove();
      sayWhenEmpty(list, 'No pending invitations.');
      await refreshAfter(store, dialog);
      dialog.notice('Invitation declined.');
    }), 'list-small');
    const choices = node('div', null, 'list-button-row');
    choices.append(accept, decline);
    row.append(rowText(textOf(invitation.target_name), `From ${from}. ${accessLabel(invitation.access)}.`), choices);
    return row;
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
