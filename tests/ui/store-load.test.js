import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createService, reply, task } from './support/service.js';
import { settle, setHidden } from './support/window.js';

const SESSION_ENDED = 'Your session has ended. Sign in again.';
const ACCOUNT_CHANGED = 'The account changed. Sign in again to refresh this window.';

function loaded(fields = {}) {
  const service = createService();
  Object.assign(service.db, {
    todos: [task(1, { category: 10 }), task(2)],
    categories: [{ id: 10, name: 'Home', access: 'owner' }],
    invitations: [{ id: 'i1', target_name: 'Trip' }],
    events: [{ id: 'e1', summary: 'Standup' }],
    ...fields,
  });
  return service;
}

test('a load takes in the account data, writes the snapshot and a second load joins it', async () => {
  const service = loaded();
  const store = service.createStore();
  const seen = [];
  store.subscribe((state) => seen.push(state.loading));
  const [first, second] = await Promise.all([store.load(), store.load()]);
  assert.deepEqual([first, second], [true, true]);
  assert.equal(service.script.count('account_signed_in'), 1);
  const { state } = store;
  assert.deepEqual(state.user, service.db.user);
  assert.deepEqual(state.todos.map((todo) => [todo.id, todo.notes, todo.priority]), [[1, '', 2], [2, '', 2]]);
  assert.deepEqual(state.categories, service.db.categories);
  assert.deepEqual(state.invitations, service.db.invitations);
  assert.deepEqual(state.events, service.db.events);
  assert.deepEqual([state.loading, state.error, state.offline, state.needsSignIn, state.fromCache, state.notifications], [false, null, false, false, false, true]);
  assert.ok(seen.includes(true) && seen.at(-1) === false);
  const entry = JSON.parse(service.db.snapshot);
  assert.deepEqual(Object.keys(entry), ['format', 'accountId', 'checkedAt', 'data']);
  assert.deepEqual(Object.keys(entry.data), ['user', 'todos', 'categories', 'events', 'invitations']);
  assert.equal(entry.accountId, '1');
  assert.equal(service.db.snapshotTag, 'tag-1');
  assert.match(entry.checkedAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  const calendar = service.requests().find((request) => request.includes('calendar-events/'));
  assert.match(calendar, /^GET calendar-events\/\?from=\d{4}-\d{2}-\d{2}&to=\d{4}-\d{2}-\d{2}$/);
  assert.deepEqual(store.visibleTodos.map((todo) => todo.id), [1, 2]);
  store.setFilter({ categoryId: 10 });
  assert.deepEqual(store.visibleTodos.map((todo) => todo.id), [1]);
  assert.equal(store.state.filter.sort, 'due');
  store.dispose();
});

test('a refresh keeps every record that did not change, and one that brings nothing new tells no one', async (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: Date.UTC(2024, 2, 5, 10) });
  const service = loaded();
  const store = service.createStore();
  t.after(() => store.dispose());
  await store.load();
  const before = { ...store.state };
  const writes = () => service.script.count('list_cache_write');
  const written = writes();
  let told = 0;
  store.subscribe((state) => {
    if (!state.loading) told += 1;
  });

  assert.equal(await store.refresh(), true);
  for (const name of ['user', 'todos', 'categories', 'invitations', 'events', 'warnings']) {
    assert.equal(store.state[name], before[name], name);
  }
  assert.equal(told, 1, 'only the end of the refresh, for its loading line');
  assert.equal(writes(), written);

  service.db.todos = [task(1, { category: 10, title: 'Renamed' }), task(2)];
  assert.equal(await store.refresh(), true);
  assert.notEqual(store.state.todos, before.todos);
  assert.notEqual(store.state.todos[0], before.todos[0]);
  assert.equal(store.state.todos[0].title, 'Renamed');
  assert.equal(store.state.todos[1], before.todos[1]);
  assert.equal(store.state.categories, before.categories);
  assert.equal(writes(), written + 1);

  // Unchanged data still renews the snapshot's date once an hour.
  t.mock.timers.tick(60 * 60 * 1000);
  await store.refresh();
  assert.equal(writes(), written + 2);
  assert.equal(JSON.parse(service.db.snapshot).checkedAt, new Date(Date.UTC(2024, 2, 5, 11)).toISOString());
});

test('the calendar range runs from a week before to five weeks after the anchor week', async () => {
  const service = loaded();
  const store = service.createStore();
  store.setFilter({ date: '2024-01-10' });
  await store.load();
  assert.ok(service.requests().includes('GET calendar-events/?from=2024-01-01&to=2024-02-12'));
  store.dispose();
});

test('a load without a signed-in account shows the sign-in state and drops the snapshot', async () => {
  const service = loaded({ signedIn: false, snapshot: 'old' });
  const store = service.createStore();
  assert.equal(await store.load(), false);
  assert.deepEqual([store.state.needsSignIn, store.state.error, store.state.loading], [true, 'Sign in to see your tasks.', false]);
  await settle();
  assert.equal(service.db.snapshot, null);
  assert.equal(service.requests().length, 0);
  await assert.rejects(store.request('GET', 'todos/'), { status: 401, message: 'Sign in with Pellory first.' });
  assert.equal(store.state.error, 'Sign in to see your tasks.');
  assert.equal(await store.refresh(), false);
  store.dispose();
});

test('a load whose first question fails reports it as a failed read', async () => {
  const service = loaded({ snapshot: 'kept' });
  service.db.failures.account_signed_in = 'Command account_signed_in not found';
  const store = service.createStore();
  assert.equal(await store.load(), false);
  assert.deepEqual([store.state.error, store.state.offline, store.state.needsSignIn, store.state.loading], ['Could not load data from the server.', true, false, false]);
  assert.equal(service.db.snapshot, 'kept');
  store.dispose();
});

test('a refresh overtaken by a newer one reports nothing', async () => {
  const service = loaded();
  const store = service.createStore();
  await store.load();
  const held = service.script.gate('list_request', (args) => args.path === 'auth/me/');
  service.db.routes.set('GET auth/me/', () => {
    service.db.routes.delete('GET auth/me/');
    return reply({ detail: 'Server exploded' }, 500);
  });
  const first = store.refresh();
  await held.arrived;
  const second = store.refresh();
  held.open();
  assert.equal(await first, false);
  assert.equal(store.state.error, null);
  assert.equal(store.state.loading, true);
  assert.equal(await second, true);
  assert.equal(store.state.loading, false);
  store.dispose();
});

test('a write sent while a refresh reads its lists makes it discard them', async () => {
  const service = loaded();
  const store = service.createStore();
  await store.load();
  const held = service.script.gate('list_request', (args) => args.path === 'todos/?scope=all');
  service.db.todos.push(task(3));
  service.db.routes.set('POST shares/', reply(null, 201));
  const refreshing = store.refresh();
  await held.arrived;
  await store.request('POST', 'shares/', { todo: 1, email: 'bo@example.com', access: 'read' });
  held.open();
  assert.equal(await refreshing, false);
  assert.deepEqual(store.state.todos.map((todo) => todo.id), [1, 2]);
  assert.equal(await store.refresh(), true);
  assert.deepEqual(store.state.todos.map((todo) => todo.id), [1, 2, 3]);
  store.dispose();
});

test('an account changed before a refresh reloads quietly; during its reads it signs out', async () => {
  const service = loaded();
  const store = service.createStore();
  await store.load();
  const errors = [];
  store.subscribe((state) => errors.push(state.error));
  service.db.tag = 'tag-2';
  service.db.user = { id: 2, name: 'Bo' };
  service.db.todos = [task(7)];
  assert.equal(await store.refresh(), true);
  assert.deepEqual([store.state.user.id, store.state.todos.map((todo) => todo.id), store.state.needsSignIn], [2, [7], false]);
  assert.ok(errors.every((error) => error === null));
  assert.equal(JSON.parse(service.db.snapshot).accountId, '2');

  const held = service.script.gate('list_request', (args) => args.path === 'categories/');
  const refreshing = store.refresh();
  await held.arrived;
  service.db.tag = 'tag-3';
  held.open();
  assert.equal(await refreshing, false);
  assert.deepEqual([store.state.needsSignIn, store.state.error, store.state.todos.length, store.state.user], [true, ACCOUNT_CHANGED, 0, null]);
  await settle();
  assert.equal(service.db.snapshot, null);
  store.dispose();
});

test('another user behind the same tag clears the old data before the new lists arrive', async () => {
  const service = loaded();
  const store = service.createStore();
  await store.load();
  service.db.user = { id: 9, name: 'Cy' };
  const held = service.script.gate('list_request', (args) => args.path === 'todos/?scope=all');
  const refreshing = store.refresh();
  await held.arrived;
  assert.deepEqual([store.state.user, store.state.todos.length], [null, 0]);
  held.open();
  assert.equal(await refreshing, true);
  assert.equal(store.state.user.id, 9);
  store.dispose();
});

test('paging follows next links within the same list only', async (t) => {
  const pages = (label, path) => [
    // next link, outcome: the pages asked for and the error
    ['https://other.example/api/PATH?page=2', [path, `${label}?page=2`], null],
    ['/api/PATH?page=2', [path, `${label}?page=2`], null],
    ['PATH?page=2', [path, `${label}?page=2`], null],
    ['https://other.example/api/elsewhere/?page=2', [path], 'page'],
    ['https://other.example/PATH?page=2', [path], 'page'],
    [path === label ? 'https://x.example/api/PATH' : 'https://x.example/api/PATH?scope=all', [path], 'many'],
  ];
  for (const [label, path, noun] of [['todos/', 'todos/?scope=all', 'task'], ['categories/', 'categories/', 'category']]) {
    for (const [next, asked, failure] of pages(label, path)) {
      await t.test(`${noun}: ${next}`, async () => {
        const service = loaded();
        const link = next.replace('PATH', label);
        service.db.routes.set(`GET ${path}`, reply({ results: [{ id: 1, name: 'one', access: 'owner' }], next: link }));
        service.db.routes.set(`GET ${label}?page=2`, reply({ results: [{ id: 2, name: 'two', access: 'owner' }], next: null }));
        const store = service.createStore();
        const result = await store.load();
        const listRequests = service.requests().filter((request) => request.startsWith(`GET ${label}`));
        assert.deepEqual(listRequests, asked.map((page) => `GET ${page}`));
        if (failure === null) {
          assert.equal(result, true);
          assert.deepEqual(store.state[noun === 'task' ? 'todos' : 'categories'].map((row) => row.id), [1, 2]);
        } else {
          assert.equal(result, false);
          const message = failure === 'page' ? `The server returned an invalid ${noun} page.` : `The ${noun} list has too many pages.`;
          assert.deepEqual([store.state.error, store.state.offline], [message, false]);
        }
        store.dispose();
      });
    }
  }
});

test('a record repeated across pages is kept once, its last copy in its place, and the console is told', async (t) => {
  const service = loaded();
  // Another device added a task while the pages were read: task 2 moved onto the second page.
  service.db.routes.set('GET todos/?scope=all', reply({ results: [task(1), task(2, { title: 'Old' }), task(3)], next: 'todos/?page=2' }));
  service.db.routes.set('GET todos/?page=2', reply({ results: [task(2, { title: 'New' }), task(4)], next: null }));
  const warn = t.mock.method(console, 'warn', () => {});
  const store = service.createStore();
  assert.equal(await store.load(), true);
  assert.deepEqual(store.state.todos.map((todo) => [todo.id, todo.title]), [[1, 'Task 1'], [3, 'Task 3'], [2, 'New'], [4, 'Task 4']]);
  assert.deepEqual(warn.mock.calls.map((call) => call.arguments[0]), ['The task list repeated 1 record(s); the last copy of each was kept.']);
  store.dispose();
});

test('at most 100 pages are read', async () => {
  for (const [total, ok] of [[100, true], [101, false]]) {
    const service = loaded();
    service.db.routes.set('GET categories/', reply({ results: [{ id: 0 }], next: '/api/categories/?page=1' }));
    for (let page = 1; page < total; page += 1) {
      const next = page + 1 < total ? `/api/categories/?page=${page + 1}` : null;
      service.db.routes.set(`GET categories/?page=${page}`, reply({ results: [{ id: page }], next }));
    }
    const store = service.createStore();
    assert.equal(await store.load(), ok);
    assert.equal(service.requests().filter((request) => request.startsWith('GET categories/')).length, 100);
    if (ok) assert.equal(store.state.categories.length, 100);
    else assert.equal(store.state.error, 'The category list has too many pages.');
    store.dispose();
  }
});

test('a 401 from any of the four reads signs the window out', async () => {
  for (const path of ['todos/?scope=all', 'categories/', 'invitations/', 'CALENDAR']) {
    const service = loaded();
    const store = service.createStore();
    await store.load();
    const unauthorised = reply({ detail: 'Token expired.' }, 401);
    if (path === 'CALENDAR') {
      const key = service.requests().find((request) => request.includes('calendar-events/'));
      service.db.routes.set(key, unauthorised);
    } else {
      service.db.routes.set(`GET ${path}`, unauthorised);
    }
    assert.equal(await store.refresh(), false, path);
    assert.deepEqual([store.state.needsSignIn, store.state.error, store.state.todos.length], [true, 'Token expired.', 0], path);
    await settle();
    assert.equal(service.db.snapshot, null, path);
    store.dispose();
  }
  const service = loaded();
  service.db.routes.set('GET auth/me/', reply(null, 401));
  const store = service.createStore();
  assert.equal(await store.load(), false);
  assert.equal(store.state.error, SESSION_ENDED);
  store.dispose();
});

test('failures of the optional and required lists', async () => {
  const cases = [
    // path, reply, result, error, offline, warnings, invitations kept, events kept
    ['GET invitations/', reply(null, 500), true, null, false, ['Invitations could not be refreshed.'], true, false],
    ['GET invitations/', reply({ results: [{ id: null }] }), true, null, false, ['Invitations could not be refreshed.'], true, false],
    ['CALENDAR', reply(null, 503), true, null, false, ['Calendar events could not be refreshed.'], false, true],
    ['GET todos/?scope=all', reply(null, 500), false, 'Could not load data from the server.', false, [], true, true],
    ['GET todos/?scope=all', reply([{ id: 5 }, { title: 'no id' }]), false, 'The server returned an invalid task list.', false, [], true, true],
    ['GET categories/', reply({ rows: [] }), false, 'The server returned an invalid category list.', false, [], true, true],
    ['GET categories/', reply([[1]]), false, 'The server returned an invalid category list.', false, [], true, true],
    ['GET auth/me/', reply({ name: 'no id' }), false, 'The server returned an invalid account.', false, [], true, true],
    ['GET auth/me/', reply(null, 502), false, 'Could not load data from the server.', true, [], true, true],
  ];
  for (const [path, answer, result, error, offline, warnings, invitationsKept, eventsKept] of cases) {
    const service = loaded();
    const store = service.createStore();
    await store.load();
    const before = { ...store.state };
    service.db.todos = [task(50)];
    service.db.invitations = [{ id: 'i2' }];
    service.db.events = [{ id: 'e2' }];
    const route = path === 'CALENDAR' ? service.requests().find((request) => request.includes('calendar-events/')) : path;
    service.db.routes.set(route, answer);
    assert.equal(await store.refresh(), result, path);
    const { state } = store;
    assert.deepEqual([state.error, state.offline, state.warnings], [error, offline, warnings], `${path} ${JSON.stringify(answer)}`);
    assert.equal(state.invitations === before.invitations, invitationsKept, path);
    assert.equal(state.events === before.events, eventsKept, path);
    assert.deepEqual(state.todos.map((todo) => todo.id), result ? [50] : [1, 2], path);
    store.dispose();
  }
});

test('the events reply may be an array, a record with events or with results', async () => {
  for (const [body, ok] of [[[{ id: 'a' }], true], [{ events: [{ id: 'a' }] }, true], [{ results: [{ id: 'a' }] }, true], [{}, false], [{ events: null }, false]]) {
    const service = loaded();
    const store = service.createStore();
    await store.load();
    const snapshot = service.db.snapshot;
    const route = service.requests().find((request) => request.includes('calendar-events/'));
    service.db.routes.set(route, reply(body));
    service.db.todos = [task(60)];
    assert.equal(await store.refresh(), ok, JSON.stringify(body));
    if (ok) {
      assert.deepEqual(store.state.events, [{ id: 'a' }]);
    } else {
      assert.equal(store.state.error, 'The server returned an invalid calendar event list.');
      assert.deepEqual(store.state.events, [{ id: 'e1', summary: 'Standup' }]);
      assert.deepEqual(store.state.todos.map((todo) => todo.id), [60]);
      assert.equal(service.db.snapshot, snapshot);
    }
    store.dispose();
  }
});

test('an unreachable service keeps the data and marks the window offline', async () => {
  const service = loaded();
  const store = service.createStore();
  await store.load();
  service.db.failures.list_request = 'Could not reach the list service: timed out';
  assert.equal(await store.refresh(), false);
  assert.deepEqual([store.state.error, store.state.offline, store.state.todos.length], ['Could not load data from the server.', true, 2]);
  delete service.db.failures.list_request;
  assert.equal(await store.refresh(), true);
  assert.deepEqual([store.state.error, store.state.offline], [null, false]);
  store.dispose();
});

test('the periodic refresh skips hidden windows and pending writes; events refresh at once', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: Date.parse('2024-03-05T10:00:00Z') });
  const service = loaded();
  const store = service.createStore();
  await store.load();
  const reads = () => service.requests().filter((request) => request === 'GET auth/me/').length;
  assert.equal(reads(), 1);
  t.mock.timers.tick(14999);
  await settle();
  assert.equal(reads(), 1);
  t.mock.timers.tick(1);
  await settle();
  assert.equal(reads(), 2);

  setHidden(service.win, true);
  await settle();
  t.mock.timers.tick(15000);
  await settle();
  t.mock.timers.tick(15000);
  await settle();
  assert.equal(reads(), 2);
  setHidden(service.win, false);
  await settle();
  assert.equal(reads(), 3);

  const held = service.script.gate('list_request', (args) => args.method === 'PATCH');
  const saving = store.saveTodo({ title: 'Renamed' }, 1);
  await held.arrived;
  t.mock.timers.tick(15000);
  await settle();
  assert.equal(reads(), 3);
  held.open();
  await saving;
  assert.equal(reads(), 4);

  service.win.dispatchEvent(new Event('online'));
  await settle();
  assert.equal(reads(), 5);

  store.dispose();
  t.mock.timers.tick(60000);
  service.win.dispatchEvent(new Event('online'));
  await settle();
  assert.equal(reads(), 5);
});

test('sign-in removes the snapshot first, then loads; a failure leaves the sign-in state', async () => {
  const service = loaded({ signedIn: false, snapshot: 'stale' });
  const store = service.createStore();
  await store.load();
  service.db.snapshot = 'stale again';
  const order = [];
  service.account.signIn = async () => {
    order.push(service.db.snapshot);
    service.db.signedIn = true;
  };
  assert.equal(await store.signIn(), true);
  assert.deepEqual(order, [null]);
  assert.deepEqual([store.state.needsSignIn, store.state.user.id], [false, 1]);

  service.account.signIn = async () => {
    throw new Error('The sign-in was not completed.');
  };
  await assert.rejects(store.signIn(), { message: 'The sign-in was not completed.' });
  assert.deepEqual([store.state.needsSignIn, store.state.error, store.state.offline, store.state.todos.length], [true, 'The sign-in was not completed.', true, 0]);

  service.account.signIn = async () => {
    throw 'window closed';
  };
  await assert.rejects(store.signIn(), { message: 'Could not load data from the server.' });
  assert.equal(store.state.error, 'Could not load data from the server.');
  store.dispose();
});

test('sign-out clears the window, waits for the snapshot queue and reports a native failure', async () => {
  const service = loaded();
  const store = service.createStore();
  await store.load();
  assert.notEqual(service.db.snapshot, null);
  await store.signOut();
  assert.deepEqual([store.state.needsSignIn, store.state.error, store.state.todos.length], [true, 'You are signed out.', 0]);
  assert.equal(service.db.snapshot, null);
  assert.equal(service.db.signedIn, false);
  const clearIndex = service.script.calls.findIndex((call) => call.command === 'list_cache_clear');
  const signOutIndex = service.script.calls.findIndex((call) => call.command === 'account_sign_out');
  assert.ok(clearIndex >= 0 && clearIndex < signOutIndex);
  await assert.rejects(store.request('GET', 'todos/'), { message: 'Sign in with Pellory first.' });

  const failing = loaded();
  const second = failing.createStore();
  await second.load();
  failing.account.signOut = async () => {
    throw new Error('Could not rewrite the settings file: read-only');
  };
  await assert.rejects(second.signOut(), { message: 'Could not rewrite the settings file: read-only' });
  assert.equal(second.state.error, 'Tasks were cleared from this window. Sign-out could not finish: Could not rewrite the settings file: read-only');
  second.dispose();
});

test('the checked request compares the account tag around each request', async () => {
  const service = loaded();
  service.db.routes.set('GET shares/?todo=1', reply([{ id: 's1' }]));
  const store = service.createStore();
  await store.load();
  assert.deepEqual(await store.request('get', 'shares/?todo=1'), [{ id: 's1' }]);

  service.db.tag = 'tag-2';
  await assert.rejects(store.request('GET', 'shares/?todo=1'), (error) => error.local && error.message === 'The account changed before that request was sent.');
  assert.deepEqual([store.state.needsSignIn, store.state.error], [true, ACCOUNT_CHANGED]);

  const again = loaded();
  again.db.routes.set('GET shares/?todo=1', () => {
    again.db.tag = 'tag-2';
    return reply([]);
  });
  const other = again.createStore();
  await other.load();
  await assert.rejects(other.request('GET', 'shares/?todo=1'), { message: 'The account changed while that request was running.' });
  assert.deepEqual([other.state.needsSignIn, other.state.error], [true, ACCOUNT_CHANGED]);

  const stale = loaded();
  const third = stale.createStore();
  await third.load();
  stale.db.routes.set('GET shares/?todo=1', reply([]));
  const held = stale.script.gate('list_request', (args) => args.path === 'shares/?todo=1');
  const asking = third.request('GET', 'shares/?todo=1');
  await held.arrived;
  const reloading = third.load();
  held.open();
  await assert.rejects(asking, { message: 'The account changed while that request was running.' });
  assert.equal(await reloading, true);
  assert.equal(third.state.error, null);

  stale.db.routes.set('GET shares/?todo=2', reply({ detail: 'No such task.' }, 404));
  await assert.rejects(third.request('GET', 'shares/?todo=2'), { status: 404 });
  assert.deepEqual([third.state.error, third.state.offline], ['No such task.', false]);
  stale.db.routes.set('GET shares/?todo=3', reply(null, 401));
  await assert.rejects(third.request('GET', 'shares/?todo=3'), { status: 401 });
  assert.deepEqual([third.state.needsSignIn, third.state.error], [true, SESSION_ENDED]);
  third.dispose();
  other.dispose();
  store.dispose();
});

test('listeners: a failing one does not stop the others; only functions subscribe', async () => {
  const service = loaded();
  const store = service.createStore();
  assert.throws(() => store.subscribe(/** @type {any} */ ('nope')), { message: 'A subscriber must be a function.' });
  const calls = [];
  const originalError = console.error;
  console.error = () => calls.push('console');
  try {
    store.subscribe(() => {
      throw new Error('view broke');
    });
    const stop = store.subscribe(() => calls.push('second'));
    store.setFilter({ query: 'x' });
    stop();
    store.setFilter({ query: 'y' });
  } finally {
    console.error = originalError;
  }
  assert.deepEqual(calls, ['console', 'second', 'console']);
  assert.equal(store.state.filter.query, 'y');
  store.dispose();
});
