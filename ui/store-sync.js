// What the store remembers of the service's answers between refreshes, so
// that a refresh costs what changed: the version of each page and reply it
// read (its entity tag and what it held), and the service's change marker
// with the lists that were complete as of it. It belongs to one account tag
// and goes with the data.
import { localError } from './store-errors.js';
import { isRecord } from './store-records.js';

/**
 * @typedef {{ etag: string, rows: any[], next: string | null }} KeptPage
 * @typedef {{ etag: string, body: any }} KeptReply
 * @typedef {{ todos: any[] | null, categories: any[] | null, invitations: any[] | null }} SyncedLists
 *   each list as of the marker, or null when it could not be read in full
 * @typedef {{
 *   tag: any,
 *   pages: Map<string, KeptPage>,
 *   replies: Map<string, KeptReply>,
 *   marker: string | null,
 *   lists: SyncedLists | null,
 * }} SyncMemory
 *   `marker` is the service's change marker that `lists` were read after;
 *   both are set together, when a refresh is taken in.
 */

// Calendar replies are kept per range; a few cover moving back and forth.
const KEPT_REPLIES = 8;

/** @param {any} [tag] @returns {SyncMemory} */
export function emptySync(tag = null) {
  return { tag, pages: new Map(), replies: new Map(), marker: null, lists: null };
}

/**
 * The memory of the account with this tag, started afresh when it held
 * another account's answers.
 * @param {{ sync: SyncMemory }} context @param {any} tag @returns {SyncMemory}
 */
export function syncFor(context, tag) {
  if (context.sync.tag !== tag) context.sync = emptySync(tag);
  return context.sync;
}

/** A change marker: any text but the empty one. @param {unknown} value @returns {string | null} */
export const markerText = (value) => (typeof value === 'string' && value !== '' ? value : null);

/** The service's change marker in a user record, or null where it keeps none. @param {any} user @returns {string | null} */
export const markerOf = (user) => (isRecord(user) ? markerText(user.sync_marker) : null);

/**
 * Reads one reply, naming the version kept of it; the service's "not
 * modified" gives back what was kept. A bridge that cannot name versions
 * reads it plainly.
 * @param {Record<string, any>} bridge @param {SyncMemory} sync @param {string} path
 * @returns {Promise<any>}
 */
export async function readKept(bridge, sync, path) {
  if (typeof bridge.read !== 'function') return bridge.request('GET', path, null);
  const kept = sync.replies.get(path);
  const reply = await bridge.read(path, kept === undefined ? null : kept.etag);
  if (!reply.changed && kept !== undefined) return kept.body;
  sync.replies.delete(path);
  if (typeof reply.etag === 'string') {
    sync.replies.set(path, { etag: reply.etag, body: reply.body });
    for (const oldest of sync.replies.keys()) {
      if (sync.replies.size <= KEPT_REPLIES) break;
      sync.replies.delete(oldest);
    }
  }
  return reply.body;
}

/**
 * Reads one page of a list, naming the version kept of it: the rows of a
 * page that did not change come back as they were taken in before, so they
 * are neither checked nor shaped again. "Not modified" for a page never
 * read is no page at all.
 * @param {Record<string, any>} bridge @param {Map<string, KeptPage> | null} pages @param {string} path
 * @param {(reply: any) => { rows: any[], next: string | null }} takePage @param {string} label
 * @returns {Promise<{ rows: any[], next: string | null }>}
 */
export async function readPage(bridge, pages, path, takePage, label) {
  if (pages === null || typeof bridge.read !== 'function') return takePage(await bridge.request('GET', path, null));
  const kept = pages.get(path);
  const reply = await bridge.read(path, kept === undefined ? null : kept.etag).catch((/** @type {any} */ error) => {
    throw kept === undefined && error?.status === 304 ? localError(`The server returned an invalid ${label} page.`) : error;
  });
  if (!reply.changed && kept !== undefined) return kept;
  const page = takePage(reply.body);
  if (typeof reply.etag === 'string') pages.set(path, { etag: reply.etag, ...page });
  else pages.delete(path);
  return page;
}

/** Forgets the pages of one list, once another way of reading it took over. @param {SyncMemory} sync @param {string} basePath */
export function forgetPages(sync, basePath) {
  for (const path of [...sync.pages.keys()]) if (path.split('?')[0] === basePath) sync.pages.delete(path);
}
