// The native host and the list service as the page sees them through
// `window.__VANTREL__`, answered from an in-memory account inside the page
// (the native host cannot run in Chromium). Installed as an init script, so
// this function must not close over anything: it is sent as source text.
// The test reads and changes the account through `window.__SERVICE__`.

/**
 * @param {{ seed: any, autoboot: boolean, storage: Record<string, string> | null }} options
 */
export function installService({ seed, autoboot, storage }) {
  const page = /** @type {any} */ (window);
  if (!autoboot) page.__VANTREL_NO_AUTOBOOT__ = true;
  if (storage !== null && sessionStorage.getItem('__seeded') === null) {
    sessionStorage.setItem('__seeded', '1');
    localStorage.clear();
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  }
  const db = {
    signedIn: true,
    tag: 'tag-1',
    settings: /** @type {Record<string, any>} */ ({ 'ui.list.notifications': false }),
    snapshot: /** @type {string | null} */ (null),
    user: { id: 1, name: 'Ann Example', username: 'ann@example.com', email: 'ann@example.com' },
    todos: /** @type {any[]} */ ([]),
    categories: /** @type {any[]} */ ([]),
    invitations: /** @type {any[]} */ ([]),
    events: /** @type {any[]} */ ([]),
    notices: /** @type {any[]} */ ([]),
    nextId: 1000,
    offline: false,
    signInState: '',
    /** whether the login entry is there, and how often the program was asked to quit */
    autostart: false,
    quits: 0,
    /** the build record `about_info` answers with, when there is one */
    about: /** @type {any} */ (null),
    /**
     * The window the title bar commands act on, when there is one:
     * { default, appearance, install (a failure text or null), hovered, maximized, window (false: no window object) }
     */
    titlebar: /** @type {any} */ (null),
    ...structuredClone(seed ?? {}),
  };
  /** @type {{ command: string, args: any }[]} */
  const calls = [];
  /** command → the text it rejects with */
  const failures = /** @type {Record<string, string>} */ ({ ...(seed?.failures ?? {}) });
  /** "METHOD path" → { status, body } answered instead of the account */
  const routes = /** @type {Record<string, any>} */ ({});
  /** "METHOD path" prefix → a promise the answer waits for */
  const holds = /** @type {Record<string, Promise<void>>} */ ({});

  const reply = (body, status = 200) => ({ status, body: body === undefined ? null : structuredClone(body), etag: null });
  // Each task's version, named by the entity tag of its own record.
  const versions = /** @type {Map<string, number>} */ (new Map());
  const etagOf = (/** @type {string} */ id) => `"task-${id}-${versions.get(id) ?? 0}"`;
  /** Another device changed the task (already changed in `db.todos`). @param {any} id */
  const changedElsewhere = (id) => versions.set(String(id), (versions.get(String(id)) ?? 0) + 1);

  function listRequest({ method, path, body, ifMatch }) {
    if (db.offline) throw { status: 0, message: 'offline' };
    const key = `${method} ${path}`;
    if (routes[key] !== undefined) return routes[key];
    if (!db.signedIn) return reply({ detail: 'Authentication credentials were not provided.' }, 401);
    if (method === 'GET') {
      if (path === 'auth/me/') return reply(db.user);
      if (path.startsWith('todos/?')) return reply(db.todos);
      if (path === 'categories/') return reply(db.categories);
      if (path.startsWith('invitations/')) return reply({ results: db.invitations, next: null });
      if (path.startsWith('calendar-events/?')) return reply({ events: db.events });
    }
    const match = /^(todos|categories)\/(?:([^/?]+)\/)?$/.exec(path);
    if (!match) return reply({ detail: 'Not found.' }, 404);
    const list = match[1] === 'todos' ? db.todos : db.categories;
    if (method === 'POST' && !match[2]) {
      const record = { completed: false, ...body, id: db.nextId++, access: 'owner' };
      list.push(record);
      return reply(record, 201);
    }
    const id = decodeURIComponent(match[2] ?? '');
    const index = list.findIndex((record) => String(record.id) === id);
    if (index < 0) return reply({ detail: 'Not found.' }, 404);
    const isTask = match[1] === 'todos';
    if (method === 'GET') return isTask ? { ...reply(list[index]), etag: etagOf(id) } : reply(list[index]);
    if (isTask && typeof ifMatch === 'string' && ifMatch !== etagOf(id)) {
      return reply({ detail: 'That changed elsewhere. Refresh and try again.' }, 412);
    }
    if (method === 'PATCH' || method === 'PUT') {
      list[index] = { ...list[index], ...body };
      if (isTask) changedElsewhere(id);
      return isTask ? { ...reply(list[index]), etag: etagOf(id) } : reply(list[index]);
    }
    if (method === 'DELETE') {
      list.splice(index, 1);
      return reply(null, 204);
    }
    return reply(null, 405);
  }

  function answer(command, args) {
    if (failures[command] !== undefined) throw failures[command];
    switch (command) {
      case 'account_signed_in': return db.signedIn;
      case 'account_whoami': return db.signedIn ? reply(db.user) : reply({ detail: 'Not signed in.' }, 401);
      case 'account_sign_out':
        db.signedIn = false;
        db.tag = null;
        return null;
      case 'begin_sign_in': return 49152;
      case 'open_in_browser':
        db.signInState = new URL(args.url).searchParams.get('state') ?? '';
        return null;
      case 'await_sign_in': return { code: 'code-1', state: db.signInState };
      case 'cancel_sign_in': return null;
      case 'account_exchange':
        db.signedIn = true;
        db.tag = 'tag-1';
        return null;
      case 'account_destinations': return reply({ destinations: [] });
      case 'list_cache_tag': return db.tag;
      case 'list_cache_read': return db.snapshot;
      case 'list_cache_write':
        db.snapshot = args.text;
        return null;
      case 'list_cache_clear':
        db.snapshot = null;
        return null;
      case 'get_setting': return db.settings[args.key] ?? null;
      case 'set_setting':
        db.settings[args.key] = args.value;
        return null;
      case 'list_notify':
        db.notices.push({ title: args.title, body: args.body, ...('todoId' in args ? { todoId: args.todoId } : {}) });
        return null;
      case 'list_request': return listRequest(args);
      case 'autostart_enabled': return db.autostart;
      case 'autostart_set':
        db.autostart = args.enabled === true;
        return null;
      case 'app_quit':
        db.quits += 1;
        return null;
      case 'titlebar_default':
      case 'titlebar_appearance':
      case 'titlebar_install':
      case 'titlebar_set_max_button':
      case 'titlebar_max_hovered': return titlebar(command);
      case 'about_info':
        if (db.about !== null) return structuredClone(db.about);
        throw `Command ${command} not found`;
      default: throw `Command ${command} not found`;
    }
  }

  /** @param {string} command */
  function titlebar(command) {
    const caption = db.titlebar;
    if (caption === null) throw `Command ${command} not found`;
    if (command === 'titlebar_default') return caption.default === true;
    if (command === 'titlebar_appearance') {
      if (caption.appearance === undefined) throw `Command ${command} not found`;
      return structuredClone(caption.appearance);
    }
    if (command === 'titlebar_install') {
      if (typeof caption.install === 'string') throw caption.install;
      return null;
    }
    if (command === 'titlebar_max_hovered') return caption.hovered === true;
    return null;
  }

  /** The window object of the window shell: every operation is recorded as a call `window:<op>`. */
  const shellListeners = /** @type {Map<string, Set<(payload: any) => void>>} */ (new Map());
  const shellWindow = new Proxy({}, {
    get(_, op) {
      if (op === 'listen') {
        return (/** @type {string} */ name, /** @type {(payload: any) => void} */ handler) => {
          if (!shellListeners.has(name)) shellListeners.set(name, new Set());
          shellListeners.get(name)?.add(handler);
          return () => shellListeners.get(name)?.delete(handler);
        };
      }
      return async (/** @type {any} */ args) => {
        calls.push({ command: `window:${String(op)}`, args: structuredClone(args ?? {}) });
        if (op === 'isMaximized') return db.titlebar?.maximized === true;
        if (op === 'toggleMaximize' && db.titlebar) db.titlebar.maximized = !db.titlebar.maximized;
        return null;
      };
    },
  });
  /** Sends a window event to the page's listeners, as the host does. @param {string} name @param {any} payload */
  function emit(name, payload) {
    for (const handler of shellListeners.get(name) ?? []) handler(payload);
  }

  async function invoke(command, args = {}) {
    const copy = structuredClone(args ?? {});
    calls.push({ command, args: copy });
    if (command === 'list_request') {
      const held = Object.entries(holds).find(([prefix]) => `${copy.method} ${copy.path}`.startsWith(prefix));
      if (held) await held[1];
    }
    return answer(command, copy);
  }

  /** Holds answers to requests starting with `prefix` until the returned function runs. */
  function hold(prefix) {
    /** @type {() => void} */
    let release = () => {};
    holds[prefix] = new Promise((resolve) => {
      release = () => {
        delete holds[prefix];
        resolve();
      };
    });
    return release;
  }

  page.__VANTREL__ = Object.freeze(db.titlebar !== null && db.titlebar.window !== false ? { invoke, window: shellWindow } : { invoke });
  page.__SERVICE__ = { db, calls, failures, routes, hold, emit, changedElsewhere };
}
