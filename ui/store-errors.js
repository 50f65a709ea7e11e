// The store's failures: its own refusals, and anything a call threw, as one
// kind of error value.
import { apiError } from './platform.js';

/** @typedef {Error & { local?: boolean, status?: number, offline?: boolean, cause?: any }} StoreError */

/** A refusal of the store's own, never a failed call. @param {string} message @returns {StoreError} */
export function localError(message) {
  const error = /** @type {StoreError} */ (new Error(message));
  error.local = true;
  return error;
}

/**
 * A failure as an error value; anything else reads as a failed call.
 * @param {any} cause @param {string} method @returns {StoreError}
 */
export function normalError(cause, method) {
  if (cause instanceof Error) return cause;
  const error = apiError(0, null, method);
  error.cause = cause;
  return error;
}
