// The native side as the store sees it through the real platform bridge: an
// in-memory account, settings, snapshot file, notification gate and list
// service, answered over a scripted command bridge.
import { createPlatform } from '../../../ui/platform.js';
import { createStore } from '../../../ui/store.js';
import { scriptedBridge, fakeWindow, settle } from './window.js';

const DELIVERING = 'A previous notification is still waiting for the operating system';

/** @param {any} body @param {number} [status] */
export const reply = (body, status = 200) => ({ status, body: structuredClone(body), etag: null });

export function createService() {
  const db = {
    signedIn: true,
    tag: 'tag-1',
    /** @type {Record<string, any>} */
    settings: { 'ui.list.notifications': true },
    /** @type {string | null} */
    snapshot: null,
    snapshotTag: null,
    user: { id: 1, name: 'Ann', email: 'ann@example.com' },
    /** @type {any[]} */
    todos: [],
    /** @type {any[]} */
    categories: [],
    /** @type {any[]} */
    invitations: [],
    /** @type {any[]} */
    events: [],
    /** @type {{ title: string, body: string }[]} */
    notices: [],
    delivering: 0,
    nextId: 100,
    /** "METHOD path" → reply record, or a function of the body giving one (or throwing) */
    /** @type {Map<string, any>} */
    routes: new Map(),
    /** command → text it rejects with */
    /** @type {Record<string, string>} */
    failures: {},
    // What a service that versions its answers adds: entity tags on reads
    // (and 304 for the one named), a change marker in the user record, and
    // the tasks changed since a marker.
    etags: false,
    markers: false,
    deltas: false,
    revision: 0,
    /** task id → the revision it last changed at */
    /** @type {Map<string, number>} */
    changedAt: new Map(),
  };

  /** Another device changes the tasks with these ids (already changed in `db.todos`). @param {...any} ids */
  function changedElsewhere(...ids) {
    db.revision += 1;
    for (const id of ids) db.changedAt.set(String(id), db.revision);
  }

  /** @param {string} path */
  function changesSince(path) {
    const marker = /^rev-(\d+)$/.exec(decodeURIComponent(path.slice(path.indexOf('changed_since=') + 14)));
    if (marker === null || Number(marker[1]) > db.revision) return reply({ detail: 'Those changes are no longer kept.' }, 410);
    const since = Number(marker[1]);
    return reply({
      ids: db.todos.map((todo) => todo.id),
      results: db.todos.filter((todo) => (db.changedAt.get(String(todo.id)) ?? 0) > since),
      next: null,
    });
  }

  /** A read's reply with its entity tag, or 304 when it names that tag. @param {any} record @param {any} ifNoneMatch */
  function versioned(record, ifNoneMatch) {
    if (!db.etags || record.status !== 200) return record;
    const etag = `"${JSON.stringify(record.body).length}-${hash(JSON.stringify(record.body))}"`;
    if (ifNoneMatch === etag) return { status: 304, body: null, etag };
    return { ...record, etag };
  }

  /** @param {{ method: string, path: string, body: any, ifNoneMatch?: string }} args */
  function listRequest(args) {
    const record = answerRequest(args);
    if (args.method !== 'GET' && record.status < 300 && /^(todos|categories)\//.test(args.path)) {
      changedElsewhere(...(record.body?.id != null ? [record.body.id] : []));
    }
    return args.method === 'GET' ? versioned(record, args.ifNoneMatch) : record;
  }

  /** @param {{ method: string, path: string, body: any }} args */
  function answerRequest({ method, path, body }) {
    const route = db.routes.get(`${method} ${path}`);
    if (route !== undefined) return typeof route === 'function' ? route(body) : route;
    if (method === 'GET') {
      if (path === 'auth/me/') return reply(db.markers ? { ...db.user, sync_marker: `rev-${db.revision}` } : db.user);
      if (db.deltas && path.startsWith('todos/?scope=all&changed_since=')) return changesSince(path);
      if (path === 'todos/?scope=all') return reply(db.todos);
      if (path === 'categories/') return reply(db.categories);
      if (path === 'invitations/') return reply({ results: db.invitations, next: null });
      if (path.startsWith('calendar-events/?')) return reply({ events: db.events });
    }
    const match = /^(todos|categories)\/(?:([^/]+)\/)?$/.exec(path);
    if (!match) return reply(null, 404);
    const list = match[1] === 'todos' ? db.todos : db.categories;
    if (method === 'POST' && !match[2]) {
      const record = { ...body, id: db.nextId++, access: 'owner' };
      list.push(record);
      return reply(record, 201);
    }
    const index = list.findIndex((record) => String(record.id) === decodeURIComponent(match[2] ?? ''));
    if (index < 0) return reply({ detail: 'Not found.' }, 404);
    if (method === 'PATCH') {
      list[index] = { ...list[index], ...body };
      return reply(list[index]);
    }
    if (method === 'DELETE') {
      list.splice(index, 1);
      return reply(null, 204);
    }
    return reply(null, 405);
  }

  /** @param {string} command @param {Record<string, any>} args */
  async function answer(command, args) {
    if (db.failures[command] !== undefined) throw db.failures[command];
    switch (command) {
      case 'account_signed_in': return db.signedIn;
      case 'list_cache_tag': return db.tag;
      case 'list_cache_read': return db.snapshot;
      case 'list_cache_write':
        db.snapshot = args.text;
        db.snapshotTag = args.tag;
        return null;
      case 'list_cache_clear':
        db.snapshot = null;
        return null;
      case 'get_setting': return db.settings[args.key] ?? null;
      case 'set_setting':
        db.settings[args.key] = args.value;
        return null;
      case 'list_notify':
        if (db.delivering > 0) throw DELIVERING;
        db.notices.push({ title: args.title, body: args.body, ...('todoId' in args ? { todoId: args.todoId } : {}) });
        return null;
      case 'list_request': return listRequest(/** @type {any} */ (args));
      case 'account_sign_out':
        db.signedIn = false;
        db.tag = null;
        return null;
      default: throw `Command ${command} not found`;
    }
  }

  const script = scriptedBridge(answer);
  const account = {
    /** @type {() => Promise<any>} */
    signIn: async () => {
      db.signedIn = true;
      return db.user;
    },
    signOut: async () => {
      await script.bridge.invoke('account_sign_out');
    },
  };
  const win = fakeWindow({ bridge: script.bridge, account });
  const platform = createPlatform(win);

  /**
   * Holds the next notification in delivery (as the native gate does) until
   * the returned function is called.
   */
  function holdDelivery() {
    const gate = script.gate('list_notify', () => true, () => {
      db.delivering += 1;
    });
    return async () => {
      db.delivering -= 1;
      gate.open();
      await settle();
    };
  }

  /** "METHOD path" of each list request so far */
  const requests = () => script.calls.filter((call) => call.command === 'list_request').map((call) => `${call.args.method} ${call.args.path}`);

  /** Each list read with the entity tag it named: "GET path" or "GET path ?tag". */
  const reads = () => script.calls
    .filter((call) => call.command === 'list_request' && call.args.method === 'GET')
    .map((call) => `GET ${call.args.path}${typeof call.args.ifNoneMatch === 'string' ? ' ?tag' : ''}`);

  return {
    db, script, win, platform, account, holdDelivery, requests, reads, changedElsewhere, createStore: () => createStore(platform),
  };
}

/** A short digest of a text, for entity tags. @param {string} text */
function hash(text) {
  let value = 0;
  for (let index = 0; index < text.length; index += 1) value = (value * 31 + text.charCodeAt(index)) | 0;
  return (value >>> 0).toString(16);
}

/** A task row as the service keeps it. */
export const task = (id, fields = {}) => ({ id, title: `Task ${id}`, access: 'owner', completed: false, ...fields });
