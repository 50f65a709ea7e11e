// List-service requests through the native host, checked before they leave:
// only the service's own resources, by the methods it knows.
import { apiError, unwrapReply } from './platform-replies.js';

/** @typedef {(command: string, args?: Record<string, any>) => Promise<any>} Invoke */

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
 * Sends a request to the list service and answers its reply's body. A host
 * that could not deliver it gives an offline error; one that carries a
 * service status is passed on as it is.
 * @param {Invoke} invoke @param {string} method @param {string} path @param {any} [body]
 * @returns {Promise<any>}
 */
export async function listRequest(invoke, method, path, body = null) {
  const verb = typeof method === 'string' ? method.toUpperCase() : '';
  if (!isAllowedRequest(verb, path)) throw new Error(REFUSED_REQUEST);
  let reply;
  try {
    reply = await invoke('list_request', { method: verb, path, body: body === undefined ? null : body });
  } catch (/** @type {any} */ failure) {
    if (failure !== null && typeof failure === 'object' && failure.status != null && failure.status !== 0) throw failure;
    const error = apiError(0, null, verb);
    error.cause = failure;
    throw error;
  }
  return unwrapReply(reply, verb);
}
