// List-service requests through the native host, checked before they leave:
// only the service's own resources, by the methods it knows.
import { apiError, unwrapReply } from './platform-replies.js';

/**
 * @typedef {(command: string, args?: Record<string, any>) => Promise<any>} Invoke
 * @typedef {{ ifMatch?: string | null, ifNoneMatch?: string | null }} Conditions
 *   the entity tags a request names: the version a write was made from, the version a read has
 */

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'];
const API_PREFIXES = [
  'todos/', 'categories/', 'shares/', 'invitations/', 'public-links/',
  'calendar-events/', 'attachments/', 'auth/me/',
];
const FORBIDDEN_IN_PATH = /[\\#\s]/;
const REFUSED_REQUEST = 'Vantrel refused an invalid API request.';

/**
 * Whether a method and path may be sent to the list service.
 * @param {string} verb @param {unknown} path @returns {boolean}
 */
function isAllowedRequest(verb, path) {
  if (!METHODS.includes(verb) || typeof path !== 'string') return false;
  if (!API_PREFIXES.some((prefix) => path.startsWith(prefix))) return false;
  if (FORBIDDEN_IN_PATH.test(path)) return false;
  const segments = path.split('?')[0].split('/');
  return !segments.includes('..') && !segments.includes('.');
}

/**
 * The entity tags a request names, each only when it is a text.
 * @param {Conditions} conditions @returns {Record<string, string>}
 */
function tagsOf(conditions) {
  /** @type {Record<string, string>} */
  const tags = {};
  if (typeof conditions.ifMatch === 'string') tags.ifMatch = conditions.ifMatch;
  if (typeof conditions.ifNoneMatch === 'string') tags.ifNoneMatch = conditions.ifNoneMatch;
  return tags;
}

/**
 * Sends a request to the list service and gives its reply record. A host
 * that could not deliver it gives an offline error; one that carries a
 * service status is passed on as it is.
 * @param {Invoke} invoke @param {string} verb @param {unknown} path @param {any} body @param {Conditions} conditions
 * @returns {Promise<any>}
 */
async function send(invoke, verb, path, body, conditions) {
  if (!isAllowedRequest(verb, path)) throw new Error(REFUSED_REQUEST);
  try {
    return await invoke('list_request', { method: verb, path, body: body === undefined ? null : body, ...tagsOf(conditions) });
  } catch (/** @type {any} */ failure) {
    if (failure !== null && typeof failure === 'object' && failure.status != null && failure.status !== 0) throw failure;
    const error = apiError(0, null, verb);
    error.cause = failure;
    throw error;
  }
}

/**
 * Sends a request to the list service and answers its reply's body; a write
 * may name the version it was made from (`ifMatch`).
 * @param {Invoke} invoke @param {string} method @param {string} path @param {any} [body] @param {Conditions} [conditions]
 * @returns {Promise<any>}
 */
export async function listRequest(invoke, method, path, body = null, conditions = {}) {
  const verb = typeof method === 'string' ? method.toUpperCase() : '';
  return unwrapReply(await send(invoke, verb, path, body, { ifMatch: conditions.ifMatch }), verb);
}

/**
 * Reads a resource, naming the version in hand (its entity tag, or null for
 * none): `changed` is false when the service answers that it still holds
 * that version, and `etag` names the version given back, when it has one.
 * @param {Invoke} invoke @param {string} path @param {string | null} etag
 * @returns {Promise<{ changed: boolean, body: any, etag: string | null }>}
 */
export async function listRead(invoke, path, etag) {
  const reply = await send(invoke, 'GET', path, null, { ifNoneMatch: etag });
  const tag = reply !== null && typeof reply === 'object' && typeof reply.etag === 'string' ? reply.etag : null;
  if (typeof etag === 'string' && reply !== null && typeof reply === 'object' && reply.status === 304) {
    return { changed: false, body: null, etag: tag ?? etag };
  }
  return { changed: true, body: unwrapReply(reply, 'GET'), etag: tag };
}
