// The offline snapshot: the account's data written after each change, read
// back at start while the service has not answered yet. Writes and removals
// run one after another, and none of them may ever disturb the window.
import { normaliseTodo } from './model.js';
import { isRecord, isRow } from './store-records.js';
import { DATA_LISTS, readTag } from './store-context.js';
import { emptySync, markerText } from './store-sync.js';

/** @typedef {import('./store-context.js').StoreContext} StoreContext */

/** The snapshot entry's format. */
export const CACHE_FORMAT = 1;
/** The oldest snapshot shown, in milliseconds (30 days). */
export const CACHE_LIMIT = 30 * 24 * 60 * 60 * 1000;

const CACHE_MAX_CHARS = 48 * 1024 * 1024;
const CACHE_SKEW = 60 * 1000;

// The JSON text of each record written to the snapshot, kept while the record
// lives (records are replaced, never changed), so that a snapshot costs what
// changed since the last one.
/** @type {WeakMap<object, string>} */
const recordTexts = new WeakMap();

/** The JSON text of a list of records, as `JSON.stringify` writes it. @param {any} list @returns {string} */
function recordsText(list) {
  if (!Array.isArray(list)) return JSON.stringify(list) ?? 'null';
  const parts = list.map((record) => {
    if (record === null || typeof record !== 'object') return JSON.stringify(record) ?? 'null';
    let text = recordTexts.get(record);
    if (text === undefined) {
      text = JSON.stringify(record);
      recordTexts.set(record, text);
    }
    return text;
  });
  return `[${parts.join(',')}]`;
}

/**
 * The snapshot's data when the entry may be shown at this time.
 * @param {any} entry @param {number} now @returns {Record<string, any> | null}
 */
function snapshotData(entry, now) {
  if (!isRecord(entry) || entry.format !== CACHE_FORMAT) return null;
  const { accountId, data } = entry;
  if (accountId == null || accountId === '' || !isRecord(data) || !isRow(data.user)) return null;
  if (String(accountId) !== String(data.user.id)) return null;
  const age = now - (typeof entry.checkedAt === 'string' ? Date.parse(entry.checkedAt) : NaN);
  if (!Number.isFinite(age) || age < -CACHE_SKEW || age > CACHE_LIMIT) return null;
  for (const name of DATA_LISTS) if (!Array.isArray(data[name]) || !data[name].every(isRow)) return null;
  return data;
}

/**
 * Queues a snapshot write or removal; failures end here.
 * @param {StoreContext} context @param {() => Promise<any>} operation @returns {Promise<void>}
 */
function queue(context, operation) {
  const run = context.snapshot.writing.then(operation).then(
    () => undefined,
    (error) => console.warn('Offline snapshot operation failed:', error),
  );
  context.snapshot.writing = run;
  return run;
}

/** @param {StoreContext} context */
export function removeSnapshot(context) {
  const { cache } = context;
  if (cache === null || typeof cache.clear !== 'function') return context.snapshot.writing;
  return queue(context, () => cache.clear());
}

/**
 * Writes the data in hand for the session of the epoch, unless the account
 * tag moved on from the one the data was read under.
 * @param {StoreContext} context @param {number} epoch @param {any} expectedTag
 */
export async function saveSnapshot(context, epoch, expectedTag) {
  const { cache, state, guards, clock } = context;
  if (cache === null || typeof cache.write !== 'function') return;
  if (!guards.current(epoch) || state.needsSignIn || !isRow(state.user)) return;
  // The service's change marker the data was read after, so that the next
  // start asks only for what changed since.
  const marker = context.sync.marker;
  const head = JSON.stringify({
    format: CACHE_FORMAT,
    accountId: String(state.user.id),
    checkedAt: new Date(clock()).toISOString(),
    ...(marker === null ? {} : { syncMarker: marker }),
  });
  const text = `${head.slice(0, -1)},"data":{"user":${JSON.stringify(state.user)},"todos":${recordsText(state.todos)},`
    + `"categories":${recordsText(state.categories)},"events":${recordsText(state.events)},`
    + `"invitations":${recordsText(state.invitations)}}}`;
  if (text.length > CACHE_MAX_CHARS) return;
  context.snapshot.since = clock();
  await queue(context, async () => {
    if (!guards.current(epoch) || state.needsSignIn) return;
    if (context.keepsTags && (await readTag(context)) !== expectedTag) return;
    if (!guards.current(epoch)) return;
    await cache.write(text, expectedTag);
  });
}

/**
 * Asks for the stored snapshot's text, which `restoreSnapshot` checks; null
 * where the bridge keeps none.
 * @param {StoreContext} context @returns {Promise<any>}
 */
export function readSnapshotText(context) {
  const { cache } = context;
  return cache === null || typeof cache.read !== 'function' ? Promise.resolve(null) : cache.read();
}

/**
 * Puts the snapshot's data in the state, when there is one this account may
 * be shown; tells whether it did. The text may have been asked for already.
 * @param {StoreContext} context @param {number} epoch @param {any} expectedTag
 * @param {Promise<any>} [reading] @returns {Promise<boolean>}
 */
export async function restoreSnapshot(context, epoch, expectedTag, reading = readSnapshotText(context)) {
  const { state, guards } = context;
  let data;
  let marker;
  try {
    const text = await reading;
    if (!guards.current(epoch) || typeof text !== 'string' || text === '' || text.length > CACHE_MAX_CHARS) return false;
    const entry = JSON.parse(text);
    data = snapshotData(entry, context.clock());
    marker = isRecord(entry) ? markerText(entry.syncMarker) : null;
    if (!data) return false;
    if (context.keepsTags && (await readTag(context)) !== expectedTag) return false;
  } catch (error) {
    console.warn('Offline snapshot not restored:', error);
    return false;
  }
  if (!guards.current(epoch)) return false;
  state.todos = data.todos.map(normaliseTodo);
  state.categories = data.categories;
  state.events = data.events;
  state.invitations = data.invitations;
  state.user = data.user;
  state.fromCache = true;
  context.sync = emptySync(expectedTag);
  if (marker !== null) {
    context.sync.marker = marker;
    context.sync.lists = { todos: state.todos, categories: state.categories, invitations: state.invitations };
  }
  return true;
}
