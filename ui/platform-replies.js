// What a list-service reply means to the UI: the body of a success, or an
// error that says what went wrong and whether the change may have happened.

/** @typedef {Error & { status: number, data: any, offline: boolean, uncertain: boolean, cause?: any }} ApiError */
/** @typedef {{ status?: any, body?: any, data?: any, etag?: any }} ReplyRecord */

const GATEWAY_FAILURES = [502, 503, 504];
const STATUS_MESSAGES = /** @type {Record<number, string>} */ ({
  401: 'Your session has ended. Sign in again.',
  403: 'You do not have permission to do that.',
  404: 'That could not be found.',
  409: 'That changed elsewhere. Refresh and try again.',
  412: 'That changed elsewhere. Refresh and try again.',
});
const READ_FAILED = 'Could not load data from the server.';
const WRITE_UNCONFIRMED = 'Could not confirm the change. Refresh before trying again.';

/** @param {any} method @returns {string} */
function verbOf(method) {
  return method == null ? 'GET' : String(method).toUpperCase();
}

/**
 * Texts found in a reply body, depth first; markup pages say nothing useful.
 * @param {any} value @param {string[]} found @returns {string[]}
 */
function collectMessages(value, found) {
  if (typeof value === 'string') {
    if (value.trim() !== '' && !/^\s*</.test(value)) found.push(value);
  } else if (Array.isArray(value)) {
    for (const item of value) collectMessages(item, found);
  } else if (value !== null && typeof value === 'object') {
    for (const item of Object.values(value)) collectMessages(item, found);
  }
  return found;
}

/**
 * The error value of a failed list-service call.
 * @param {any} status @param {any} [data] @param {any} [method]
 * @returns {ApiError}
 */
export function apiError(status, data = null, method = 'GET') {
  const code = typeof status === 'number' && Number.isFinite(status) ? status : 0;
  const verb = verbOf(method);
  const body = data === undefined ? null : data;
  const message =
    collectMessages(body, []).join(' ') ||
    STATUS_MESSAGES[code] ||
    (verb === 'GET' ? READ_FAILED : WRITE_UNCONFIRMED);
  const offline = code === 0 || GATEWAY_FAILURES.includes(code);
  const error = /** @type {ApiError} */ (new Error(message));
  error.name = 'ApiError';
  error.status = code;
  error.data = body;
  error.offline = offline;
  error.uncertain = offline && verb !== 'GET';
  return error;
}

/**
 * The body of a successful reply record; any other reply is an API error.
 * @param {ReplyRecord | null | undefined} reply @param {string} [method]
 * @returns {any}
 */
export function unwrapReply(reply, method = 'GET') {
  if (reply === null || typeof reply !== 'object' || typeof reply.status !== 'number' || !Number.isFinite(reply.status)) {
    throw apiError(0, null, method);
  }
  const body = Object.prototype.hasOwnProperty.call(reply, 'body') ? reply.body : reply.data;
  const value = body === undefined ? null : body;
  if (reply.status < 200 || reply.status >= 300) throw apiError(reply.status, value, method);
  return value;
}
