// Reading a whole list from the service page by page, and taking its rows in
// so that records that did not change keep their identity.
import { has, isRecord, isRow, sameValue } from './store-records.js';
import { localError } from './store-errors.js';
import { readPage } from './store-sync.js';

const MAX_PAGES = 100;
// Only the path and query of a `next` link are used; this host is never asked.
const PAGE_BASE = 'https://list-service.invalid/api/';

/**
 * The rows of a list reply, refused as a whole when any row is unusable.
 * @param {any} value @param {string} label @returns {any[]}
 */
function asRows(value, label) {
  const rows = Array.isArray(value) ? value : isRecord(value) ? value.results : undefined;
  if (!Array.isArray(rows) || !rows.every(isRow)) throw localError(`The server returned an invalid ${label} list.`);
  return rows;
}

/**
 * The page after this reply: the base path with the `next` link's query, or
 * null when the list is complete.
 * @param {any} reply @param {string} basePath @param {string} label @returns {string | null}
 */
function nextPage(reply, basePath, label) {
  if (!isRecord(reply) || reply.next == null || reply.next === '') return null;
  const address = new URL(String(reply.next), PAGE_BASE);
  if (!address.pathname.endsWith(`/api/${basePath}`)) throw localError(`The server returned an invalid ${label} page.`);
  return basePath + address.search;
}

/**
 * One record per id: pages read while another device adds records can
 * repeat a row, and the later copy is the newer one, so it stays, in its
 * place. The developer console is told.
 * @template T @param {T[]} rows @param {string} label @returns {T[]}
 */
function distinctRows(rows, label) {
  /** @type {Map<string, number>} */
  const last = new Map();
  rows.forEach((row, index) => last.set(String(/** @type {any} */ (row).id), index));
  if (last.size === rows.length) return rows;
  console.warn(`The ${label} list repeated ${rows.length - last.size} record(s); the last copy of each was kept.`);
  return rows.filter((row, index) => last.get(String(/** @type {any} */ (row).id)) === index);
}

/**
 * Every page of a list, following `next` links only within the same list,
 * each row taken in as it arrives. With kept pages, each page names the
 * version kept of it, and one the service still holds is not read again.
 * @param {Record<string, any>} bridge @param {string} path @param {string} label
 * @param {(row: any) => any} [take] @param {Map<string, import('./store-sync.js').KeptPage> | null} [pages]
 * @returns {Promise<any[]>}
 */
export async function readRows(bridge, path, label, take = (/** @type {any} */ row) => row, pages = null) {
  const basePath = path.split('?')[0];
  const takePage = (/** @type {any} */ reply) => ({ rows: asRows(reply, label).map(take), next: nextPage(reply, basePath, label) });
  const asked = new Set();
  /** @type {any[]} */
  const rows = [];
  /** @type {string | null} */
  let page = path;
  while (page !== null) {
    if (asked.has(page) || asked.size >= MAX_PAGES) throw localError(`The ${label} list has too many pages.`);
    asked.add(page);
    const read = await readPage(bridge, pages, page, takePage, label);
    for (const row of read.rows) rows.push(row);
    page = read.next;
  }
  return distinctRows(rows, label);
}

/**
 * The list as it stands now, from the service's changes since the marker:
 * the ids of every record in the list, in order, and the records that
 * changed. Null when the service cannot answer that way (it no longer
 * keeps those changes, or reads the whole list instead) or when an id names
 * a record neither in hand nor among the changes; the list must then be
 * read in full.
 * @param {Record<string, any>} bridge @param {string} path @param {string} label @param {string} marker
 * @param {any[]} before the list as of the marker @param {(row: any) => any} take
 * @returns {Promise<any[] | null>}
 */
export async function readChanges(bridge, path, label, marker, before, take) {
  let reply;
  try {
    reply = await bridge.request('GET', `${path}&changed_since=${encodeURIComponent(marker)}`, null);
  } catch (/** @type {any} */ failure) {
    if (failure !== null && typeof failure === 'object' && failure.status === 410) return null;
    throw failure;
  }
  if (!isRecord(reply) || !Array.isArray(reply.ids)) return null;
  /** @type {Map<string, any>} */
  const known = new Map();
  for (const record of before) known.set(String(record.id), record);
  for (const row of asRows(reply, label)) known.set(String(row.id), take(row));
  const rows = [];
  for (const id of reply.ids) {
    const record = (typeof id === 'string' || typeof id === 'number') ? known.get(String(id)) : undefined;
    if (record === undefined) return null;
    rows.push(record);
  }
  return distinctRows(rows, label);
}

/** The rows of a calendar reply, bare or under `events`. @param {any} reply */
export function eventRows(reply) {
  return asRows(has(reply, 'events') ? reply.events : reply, 'calendar event');
}

/**
 * Takes in rows as they arrive and gives back the record already in hand for
 * every row equal to it, so that what did not change keeps its identity and
 * the window can tell at once what did.
 * @template T
 * @param {T[]} before the records in hand @param {(row: any) => T} [shape]
 */
export function keeper(before, shape = (row) => row) {
  /** @type {Map<string, T>} */
  const byId = new Map();
  for (const record of before) byId.set(String(/** @type {any} */ (record).id), record);
  return {
    /** @param {any} row @returns {T} */
    take(row) {
      const shaped = shape(row);
      const held = byId.get(String(/** @type {any} */ (shaped).id));
      return held !== undefined && sameValue(held, shaped) ? held : shaped;
    },
    /** The list in hand when the new one holds the same records in the same order. @param {T[]} rows @returns {T[]} */
    settle: (rows) => (rows.length === before.length && rows.every((row, index) => row === before[index]) ? before : rows),
  };
}
