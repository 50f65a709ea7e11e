// The window's dialogs beyond the editors: Sharing, Invitations,
// Attachments, Settings and About.

const ABOUT_HEADING = 'Vantrel';
const ABOUT_LINE = 'Part of Pellory. Your tasks and groups use the same account as Vantrel on your phone.';

/** @param {unknown} failure @returns {string} */
function failureMessage(failure) {
  if (failure instanceof Error) return failure.message;
  if (failure !== null && typeof failure === 'object' && typeof (/** @type {any} */ (failure)).message === 'string') {
    return /** @type {any} */ (failure).message;
  }
  return failure == null ? '' : String(failure);
}

/**
 * Opens the About dialog and lets the suite's About script fill it; resolves
 * with the dialog once filled. The dialog leaves the document when it closes.
 * @param {Document} [doc] @returns {Promise<HTMLDialogElement>}
 */
export async function showAbout(doc = document) {
  const dialog = doc.createElement('dialog');
  dialog.className = 'shortcut-dialog about-dialog';
  dialog.setAttribute('aria-label', 'About Vantrel');

  const close = doc.createElement('button');
  close.type = 'button';
  close.className = 'shortcut-close';
  close.textContent = '×';
  close.setAttribute('aria-label', 'Close');
  close.addEventListener('click', () => dialog.close());

  const body = doc.createElement('div');
  body.className = 'about-body';
  const heading = doc.createElement('h2');
  heading.textContent = ABOUT_HEADING;
  const line = doc.createElement('p');
  line.textContent = ABOUT_LINE;
  body.append(heading, line);

  dialog.append(close, body);
  dialog.addEventListener('close', () => dialog.remove());
  doc.body.append(dialog);
  dialog.showModal();

  const about = /** @type {any} */ (doc.defaultView)?.CorvaneAbout;
  if (about == null || typeof about.fill !== 'function') return dialog;
  try {
    await about.fill(body);
  } catch (failure) {
    body.textContent = failureMessage(failure);
  }
  return dialog;
}
