// Signing in and out through the platform. Either way the data in hand and
// the snapshot go first, so that no account's tasks outlive its session.
import { messageOf } from './messages.js';
import { normalError } from './store-errors.js';
import { removeSnapshot } from './store-snapshot.js';
import { clearData, invalidateSession, report } from './store-session.js';
import { load } from './store-load.js';

/** @typedef {import('./store-context.js').StoreContext} StoreContext */

const SIGNED_OUT = 'You are signed out.';
const SIGN_OUT_UNFINISHED = 'Tasks were cleared from this window. Sign-out could not finish: ';

/**
 * Asks the platform for a sign-in, then loads the new account's data.
 * @param {StoreContext} context @returns {Promise<boolean>}
 */
export async function signIn(context) {
  const { state, guards } = context;
  guards.closed = false;
  guards.generation += 1;
  guards.refreshNumber += 1;
  clearData(context);
  state.needsSignIn = true;
  state.error = null;
  context.emit();
  await removeSnapshot(context);
  const epoch = guards.generation;
  try {
    await context.bridge.signIn();
    if (!guards.current(epoch)) return false;
    context.starting = null;
    return await load(context);
  } catch (failure) {
    const error = normalError(failure, 'GET');
    report(context, error, epoch);
    throw error;
  }
}

/**
 * Ends the session at once, then asks the platform to sign out once the
 * snapshot's last write or removal is done.
 * @param {StoreContext} context
 */
export async function signOut(context) {
  invalidateSession(context, SIGNED_OUT);
  context.guards.closed = true;
  await context.snapshot.writing;
  try {
    await context.bridge.signOut();
  } catch (failure) {
    // A failure with no text of its own is shown as it is.
    context.state.error = SIGN_OUT_UNFINISHED + messageOf(failure, String);
    context.emit();
    throw failure;
  }
}
