// The session the data in hand belongs to: clearing it, ending it, telling
// the window of a failure, and the one path every list-service request takes
// so that an answer for an ended session or another account is never used.
import { apiError } from './platform.js';
import { messageOf } from './messages.js';
import { DATA_LISTS, readTag, stopTimer } from './store-context.js';
import { localError, normalError } from './store-errors.js';
import { removeSnapshot } from './store-snapshot.js';
import { emptySync } from './store-sync.js';
import { stopReminders } from './store-reminders.js';

/**
 * @typedef {import('./store-context.js').StoreContext} StoreContext
 * @typedef {import('./store-errors.js').StoreError} StoreError
 */

export const ACCOUNT_CHANGED = 'The account changed. Sign in again to refresh this window.';
export const CHANGED_DURING = 'The account changed while that request was running.';
const SESSION_ENDED = 'Your session has ended. Sign in again.';
const SIGN_IN_FIRST = 'Sign in with Pellory first.';
const CHANGED_BEFORE = 'The account changed before that request was sent.';

/** Drops the account's data and everything armed for it. @param {StoreContext} context */
export function clearData(context) {
  const { state } = context;
  stopReminders(context);
  stopTimer(context, 'refresh');
  context.reminders.fired.clear();
  context.reminders.since = context.clock();
  for (const name of DATA_LISTS) state[name] = [];
  state.user = null;
  state.drafts = { todo: null, category: null };
  state.fromCache = false;
  state.warnings = [];
  state.notificationError = null;
  state.pending = 0;
  context.snapshot.since = -Infinity;
  context.sync = emptySync();
  context.busy.clear();
}

/**
 * Ends the session: every answer still on its way is dropped, the data and
 * the snapshot go, and the window asks for a sign-in.
 * @param {StoreContext} context @param {string} [message]
 */
export function invalidateSession(context, message = SESSION_ENDED) {
  const { state, guards } = context;
  guards.generation += 1;
  guards.refreshNumber += 1;
  guards.tag = null;
  clearData(context);
  state.loading = false;
  state.offline = false;
  state.needsSignIn = true;
  state.error = message;
  void removeSnapshot(context);
  context.emit();
}

/**
 * Shows a failure of the session of the epoch; a 401 ends the session.
 * @param {StoreContext} context @param {StoreError} error @param {number} epoch
 */
export function report(context, error, epoch) {
  const { state } = context;
  if (!context.guards.current(epoch)) return;
  // A failure with no text of its own is shown as it is.
  const message = messageOf(error, String);
  if (error.status === 401) {
    invalidateSession(context, message);
    return;
  }
  state.error = message;
  state.offline = Boolean(error.offline || (error.status == null && !error.local));
  context.emit();
}

/**
 * Ends the session and refuses with the caller's message when another
 * account signed in since the data in hand was read.
 * @param {StoreContext} context @param {string} callerMessage
 */
async function checkTag(context, callerMessage) {
  const { guards } = context;
  if (!context.keepsTags || guards.tag === null) return;
  if ((await readTag(context)) !== guards.tag) {
    invalidateSession(context, ACCOUNT_CHANGED);
    throw localError(callerMessage);
  }
}

/**
 * One list-service exchange on behalf of the data in hand: refused while
 * signed out, and its answer dropped when the session or the account
 * changed around it. Its failure is shown in the window unless `quiet`
 * (a read the person did not ask for).
 * @template T
 * @param {StoreContext} context @param {string} verb @param {() => Promise<T>} send @param {boolean} [quiet]
 * @returns {Promise<T>}
 */
async function checked(context, verb, send, quiet = false) {
  const { state, guards } = context;
  const epoch = guards.generation;
  if (guards.closed || state.needsSignIn) throw apiError(401, { detail: SIGN_IN_FIRST }, verb);
  if (verb !== 'GET') guards.revision += 1;
  try {
    await checkTag(context, CHANGED_BEFORE);
    const reply = await send();
    if (!guards.current(epoch)) throw localError(CHANGED_DURING);
    await checkTag(context, CHANGED_DURING);
    return reply;
  } catch (failure) {
    const error = normalError(failure, verb);
    if (!quiet) report(context, error, epoch);
    throw error;
  }
}

/**
 * One list-service request on behalf of the data in hand; a write may name
 * the version it was made from.
 * @param {StoreContext} context @param {string} method @param {string} path @param {any} [body]
 * @param {import('./platform-requests.js').Conditions} [conditions]
 */
export function request(context, method, path, body = null, conditions = {}) {
  const verb = String(method).toUpperCase();
  return checked(context, verb, () => context.bridge.request(verb, path, body, conditions));
}

/**
 * A record as the service holds it now, with the entity tag of that version
 * (null where the service gives none). A failure reaches only the caller.
 * @param {StoreContext} context @param {string} path @returns {Promise<{ body: any, etag: string | null }>}
 */
export function readVersion(context, path) {
  const { bridge } = context;
  return checked(context, 'GET', async () => {
    if (typeof bridge.read !== 'function') return { body: await bridge.request('GET', path, null), etag: null };
    const { body, etag } = await bridge.read(path, null);
    return { body, etag };
  }, true);
}
