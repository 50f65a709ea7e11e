import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createService, reply, task } from './support/service.js';

const EVENTS = /^GET calendar-events\/\?from=[\d-]+&to=[\d-]+/;

/** A signed-in account on a service that versions its answers as far as `versions` says. */
function versioned(versions = {}) {
  const service = createService();
  Object.assign(service.db, {
    todos: [task(1), task(2), task(3)],
    categories: [{ id: 10, name: 'Home', access: 'owner' }],
    invitations: [{ id: 'i1', target_name: 'Trip' }],
    events: [{ id: 'e1', summary: 'Standup' }],
    etags: true,
    markers: true,
    deltas: true,
    ...versions,
  });
  return service;
}

/** The reads of the next refresh, the calendar's range left out; the account first, the lists read at once after it, sorted. */
async function readsOf(service, store) {
  const before = service.reads().length;
  assert.equal(await store.refresh(), true);
  const [account, ...lists] = service.reads().slice(before).map((read) => (EVENTS.test(read) ? read.replace(/\?from=\S+/, '…') : read));
  return [account, ...lists.sort()];
}

test('with a change marker, a refresh costs what changed', async (t) => {
  const service = versioned();
  const store = service.createStore();
  t.after(() => store.dispose());
  await store.load();
  const first = store.state.todos;
  const writes = service.script.count('list_cache_write');

  // Nothing changed: one conditional read of the account, nothing else.
  assert.deepEqual(await readsOf(service, store), ['GET auth/me/ ?tag']);
  assert.equal(store.state.todos, first);
  assert.equal(service.script.count('list_cache_write'), writes);

  // Another device changed a task: the tasks changed since the marker, and
  // a conditional read of every other list.
  service.db.todos[1] = { ...service.db.todos[1], title: 'Renamed' };
  service.changedElsewhere(2);
  assert.deepEqual(await readsOf(service, store), [
    'GET auth/me/ ?tag',
    'GET calendar-events/… ?tag',
    'GET categories/ ?tag',
    'GET invitations/ ?tag',
    'GET todos/?scope=all&changed_since=rev-0',
  ]);
  assert.deepEqual(store.state.todos.map((todo) => todo.title), ['Task 1', 'Renamed', 'Task 3']);
  assert.equal(store.state.todos[0], first[0]);
  assert.equal(store.state.todos[2], first[2]);

  // Deleted and added elsewhere: the ids say which stay, in the service's order.
  service.db.todos = [service.db.todos[1], task(4), service.db.todos[2]];
  service.changedElsewhere(4);
  await store.refresh();
  assert.deepEqual(store.state.todos.map((todo) => todo.id), [2, 4, 3]);

  // A write's own refresh asks for the changes since the marker before it.
  const untouched = store.state.todos[2];
  const marker = service.db.revision;
  await store.toggleTodo(store.state.todos[0]);
  assert.ok(service.reads().includes(`GET todos/?scope=all&changed_since=rev-${marker}`));
  assert.equal(store.state.todos.find((todo) => todo.id === 2).completed, true);
  assert.equal(store.state.todos.find((todo) => todo.id === 3), untouched);
});

test('a change list the service cannot give is read in full', async (t) => {
  const cases = [
    { name: 'the service no longer keeps the changes', route: reply({ detail: 'Gone.' }, 410) },
    { name: 'the service ignores the question and sends its first page', route: () => reply([task(1), task(2), task(5)]) },
    { name: 'an id names a task neither in hand nor changed', route: reply({ ids: [1, 2, 5], results: [], next: null }) },
  ];
  for (const { name, route } of cases) {
    const service = versioned();
    const store = service.createStore();
    await store.load();
    service.db.todos = [task(1), task(2), task(5)];
    service.changedElsewhere(5);
    service.db.routes.set('GET todos/?scope=all&changed_since=rev-0', route);
    assert.equal(await store.refresh(), true, name);
    assert.deepEqual(store.state.todos.map((todo) => todo.id), [1, 2, 5], name);
    assert.ok(service.reads().includes('GET todos/?scope=all ?tag'), name);
    store.dispose();
  }
  const service = versioned();
  const store = service.createStore();
  t.after(() => store.dispose());
  await store.load();
  service.changedElsewhere();
  service.db.routes.set('GET todos/?scope=all&changed_since=rev-0', reply({ detail: 'Broken.' }, 500));
  assert.equal(await store.refresh(), false);
  assert.equal(store.state.error, 'Broken.');
  assert.equal(store.state.todos.length, 3);
});

test('pages the service still holds are not read again, and keep their records', async (t) => {
  const service = versioned({ markers: false, deltas: false });
  const pages = {
    'todos/?scope=all': () => reply({ results: service.db.todos.slice(0, 2), next: 'https://x.invalid/api/todos/?scope=all&page=2' }),
    'todos/?scope=all&page=2': () => reply({ results: service.db.todos.slice(2), next: null }),
  };
  for (const [path, route] of Object.entries(pages)) service.db.routes.set(`GET ${path}`, route);
  const store = service.createStore();
  t.after(() => store.dispose());
  await store.load();
  const first = store.state.todos;

  assert.deepEqual(await readsOf(service, store), [
    'GET auth/me/ ?tag', 'GET calendar-events/… ?tag', 'GET categories/ ?tag', 'GET invitations/ ?tag',
    'GET todos/?scope=all ?tag', 'GET todos/?scope=all&page=2 ?tag',
  ]);
  assert.equal(store.state.todos, first);

  service.db.todos[2] = { ...service.db.todos[2], title: 'Renamed' };
  await store.refresh();
  assert.deepEqual(store.state.todos.map((todo) => todo.title), ['Task 1', 'Task 2', 'Renamed']);
  assert.equal(store.state.todos[0], first[0]);

  // The list shrinks to one page: the second page's records go with it.
  service.db.routes.set('GET todos/?scope=all', () => reply({ results: service.db.todos.slice(0, 2), next: null }));
  assert.equal(await store.refresh(), true);
  assert.deepEqual(store.state.todos.map((todo) => todo.title), ['Task 1', 'Task 2']);

  // "Not modified" for a page the store never read is no page.
  service.db.routes.set('GET todos/?scope=all', () => reply({ results: [], next: 'https://x.invalid/api/todos/?scope=all&page=9' }));
  service.db.routes.set('GET todos/?scope=all&page=9', { status: 304, body: null, etag: '"p9"' });
  assert.equal(await store.refresh(), false);
  assert.equal(store.state.error, 'The server returned an invalid task page.');
  assert.deepEqual(store.state.todos.map((todo) => todo.title), ['Task 1', 'Task 2']);
});

test('a service without entity tags gets plain reads; tags never outlive the account', async (t) => {
  const plain = versioned({ etags: false, markers: false, deltas: false });
  const store = plain.createStore();
  await store.load();
  assert.deepEqual(await readsOf(plain, store), [
    'GET auth/me/', 'GET calendar-events/…', 'GET categories/', 'GET invitations/', 'GET todos/?scope=all',
  ]);
  store.dispose();

  const service = versioned();
  const other = service.createStore();
  t.after(() => other.dispose());
  await other.load();
  service.db.tag = 'tag-2';
  await other.refresh();
  const reads = service.reads();
  const reload = reads.slice(reads.lastIndexOf('GET auth/me/'));
  assert.ok(reload.length > 1 && reload.every((read) => !read.endsWith('?tag') && !read.includes('changed_since')), reload.join('\n'));

  service.db.routes.set('GET auth/me/', reply({ detail: 'Expired.' }, 401));
  await other.refresh();
  assert.equal(other.state.needsSignIn, true);
  service.db.routes.delete('GET auth/me/');
  const before = service.reads().length;
  await other.load();
  const again = service.reads().slice(before);
  assert.ok(again.length === 5 && again.every((read) => !read.endsWith('?tag')), again.join('\n'));
});

test('the snapshot keeps the change marker, so the next start asks only for what changed since', async (t) => {
  const service = versioned();
  const first = service.createStore();
  await first.load();
  first.dispose();
  assert.equal(JSON.parse(service.db.snapshot).syncMarker, 'rev-0');
  assert.deepEqual(Object.keys(JSON.parse(service.db.snapshot)), ['format', 'accountId', 'checkedAt', 'syncMarker', 'data']);

  service.db.todos[0] = { ...service.db.todos[0], title: 'Changed while closed' };
  service.changedElsewhere(1);
  const second = service.createStore();
  t.after(() => second.dispose());
  const before = service.reads().length;
  await second.load();
  assert.ok(service.reads().slice(before).includes('GET todos/?scope=all&changed_since=rev-0'));
  assert.equal(second.state.todos[0].title, 'Changed while closed');
  assert.equal(JSON.parse(service.db.snapshot).syncMarker, 'rev-1');
});
