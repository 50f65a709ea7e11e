// The window's composition root: creates the platform bridge and the store
// and starts the frame in the document's root element.

import { createPlatform } from './platform.js';
import { createStore } from './store.js';
import { escapeHTML } from './markup.js';
import { DIALOG_ACTIONS, startFrame } from './frame.js';
import { messageOf } from './messages.js';

/**
 * @typedef {import('./frame.js').BootOverrides} BootOverrides
 * @typedef {import('./frame.js').FrameHandle} FrameHandle
 * @typedef {import('./frame.js').DialogOpener} DialogOpener
 * @typedef {import('./frame.js').DialogRequest} DialogRequest
 * @typedef {import('./frame.js').ViewContext} ViewContext
 */

// The editors and dialogs load on first use, so they cost the window's start nothing.
/** @type {Record<string, DialogOpener>} */
const viewsOpeners = Object.fromEntries([...DIALOG_ACTIONS].map((action) => [action, async (/** @type {DialogRequest} */ request) => {
  const { dialogOpeners } = await import('./views.js');
  return dialogOpeners[action](request);
}]));

/** @param {any} doc @param {unknown} failure */
function showBootFailure(doc, failure) {
  const host = doc.getElementById('root') ?? doc.body;
  if (!host) return;
  host.innerHTML = `<main class="boot-screen boot-failed" role="alert">
    <img class="boot-mark" src="./mark.svg" width="48" height="48" alt="">
    <h1 class="boot-title">Vantrel could not open</h1>
    <p class="boot-line">${escapeHTML(messageOf(failure))}</p>
    <button type="button" class="button primary boot-retry">Try again</button>
  </main>`;
  const retry = host.querySelector('.boot-retry');
  if (retry) retry.addEventListener('click', () => doc.defaultView?.location.reload());
}

/**
 * Starts the frame in a window.
 * @param {any} [win] @param {BootOverrides} [overrides]
 * @returns {Promise<FrameHandle>}
 */
export async function boot(win = globalThis.window, overrides = {}) {
  const doc = win.document;
  /** @type {(() => void)[]} */
  const cleanups = [];
  try {
    return await startFrame(win, doc, overrides, cleanups, { createPlatform, createStore, dialogs: viewsOpeners });
  } catch (failure) {
    for (const cleanup of cleanups.splice(0).reverse()) cleanup();
    showBootFailure(doc, failure);
    throw failure;
  }
}

if (typeof window !== 'undefined' && !(/** @type {any} */ (window)).__VANTREL_NO_AUTOBOOT__) {
  boot(window).catch((failure) => console.error('[vantrel] boot failed:', failure));
}
