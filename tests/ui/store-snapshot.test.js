import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CACHE_FORMAT, CACHE_LIMIT } from '../../ui/store.js';
import { createService, reply, task } from './support/service.js';
import { settle } from './support/window.js';

const NOW = Date.parse('2024-03-05T10:00:00.000Z');
const DAY = 24 * 60 * 60 * 1000;

function entry(overrides = {}, dataOverrides = {}) {
  return {
    format: CACHE_FORMAT,
    accountId: '1',
    checkedAt: new Date(NOW - DAY).toISOString(),
    data: {
      user: { id: 1, name: 'Ann' },
      todos: [task(1, { title: 'From snapshot' })],
      categories: [{ id: 10, name: 'Home' }],
      events: [{ id: 'e1' }],
      invitations: [],
      ...dataOverrides,
    },
    ...overrides,
  };
}

/** Loads with the service unreachable, so what is shown is the snapshot or nothing. */
async function loadOffline(snapshot, t) {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
  const service = createService();
  service.db.snapshot = typeof snapshot === 'string' ? snapshot : JSON.stringify(snapshot);
  service.db.failures.list_request = 'Could not reach the list service';
  const store = service.createStore();
  assert.equal(await store.load(), false);
  assert.equal(store.state.offline, true);
  return { service, store };
}

test('a snapshot is shown only when every rule holds', async (t) => {
  const cases = [
    ['written a day ago', entry(), true],
    ['written 29 days ago', entry({ checkedAt: new Date(NOW - 29 * DAY).toISOString() }), true],
    ['exactly at the age limit', entry({ checkedAt: new Date(NOW - CACHE_LIMIT).toISOString() }), true],
    ['written 31 days ago', entry({ checkedAt: new Date(NOW - 31 * DAY).toISOString() }), false],
    ['dated 30 seconds ahead', entry({ checkedAt: new Date(NOW + 30000).toISOString() }), true],
    ['dated 2 minutes ahead', entry({ checkedAt: new Date(NOW + 120000).toISOString() }), false],
    ['with an unreadable date', entry({ checkedAt: 'yesterday-ish' }), false],
    ['without a date', entry({ checkedAt: undefined }), false],
    ['account id 5 as text, user id 5 as number', entry({ accountId: '5' }, { user: { id: 5 } }), true],
    ['of another account', entry({ accountId: '2' }), false],
    ['with an empty account id', entry({ accountId: '' }, { user: { id: '' } }), false],
    ['of format 2', entry({ format: 2 }), false],
    ['of format "1"', entry({ format: '1' }), false],
    ['without data', entry({ data: undefined }), false],
    ['with a user without id', entry({}, { user: { name: 'Ann' } }), false],
    ['with an event without id', entry({}, { events: [{ id: 'e1' }, { summary: 'x' }] }), false],
    ['with invitations that are not a list', entry({}, { invitations: { results: [] } }), false],
    ['with a null task', entry({}, { todos: [null] }), false],
    ['that is not JSON', '{"format":1,', false],
    ['that is empty', '', false],
  ];
  for (const [name, snapshot, shown] of cases) {
    await t.test(name, async (t) => {
      const { store } = await loadOffline(snapshot, t);
      assert.equal(store.state.fromCache, shown);
      if (shown) {
        assert.deepEqual(store.state.todos.map((todo) => [todo.title, todo.priority]), [['From snapshot', 2]]);
        assert.equal(String(store.state.user.id), String(snapshot.data.user.id));
        assert.deepEqual(store.state.events, snapshot.data.events);
      } else {
        assert.deepEqual([store.state.todos, store.state.user], [[], null]);
      }
      assert.equal(store.state.error, 'Could not load data from the server.');
      store.dispose();
    });
  }
});

test('a snapshot over 48 MiB is neither read nor written', async (t) => {
  const limit = 48 * 1024 * 1024;
  const base = JSON.stringify(entry({}, { invitations: [{ id: 'pad', text: '' }] }));
  const pad = (size) => base.replace('"text":""', `"text":"${'x'.repeat(size - base.length)}"`);
  await t.test('read at the limit', async (t) => {
    const { store } = await loadOffline(pad(limit), t);
    assert.equal(store.state.fromCache, true);
    store.dispose();
  });
  await t.test('read one over the limit', async (t) => {
    const { store } = await loadOffline(pad(limit + 1), t);
    assert.equal(store.state.fromCache, false);
    store.dispose();
  });
  await t.test('write over the limit', async () => {
    const service = createService();
    service.db.todos = [task(1, { notes: 'y'.repeat(limit) })];
    const store = service.createStore();
    assert.equal(await store.load(), true);
    assert.equal(service.script.count('list_cache_write'), 0);
    store.dispose();
  });
});

test('a snapshot is not taken in when the account tag changed while it was read', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
  const service = createService();
  service.db.snapshot = JSON.stringify(entry());
  service.db.failures.list_request = 'offline';
  const held = service.script.gate('list_cache_read');
  const store = service.createStore();
  const shown = [];
  store.subscribe((state) => shown.push(...state.todos.map((todo) => todo.title)));
  const loading = store.load();
  await held.arrived;
  service.db.tag = 'tag-2';
  service.db.snapshot = null;
  held.open();
  await loading;
  assert.deepEqual(shown, []);
  assert.equal(service.script.count('list_cache_read'), 2);
  store.dispose();
});

test('after a 401 the snapshot is gone; after an offline failure it is shown at the next start', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
  const service = createService();
  service.db.todos = [task(1, { title: 'Kept offline' })];
  const store = service.createStore();
  await store.load();
  service.db.failures.list_request = 'offline';
  await store.refresh();
  store.dispose();

  const next = service.createStore();
  await next.load();
  assert.deepEqual([next.state.fromCache, next.state.offline, next.state.todos[0].title], [true, true, 'Kept offline']);
  delete service.db.failures.list_request;
  service.db.routes.set('GET auth/me/', reply({ detail: 'Signed out elsewhere.' }, 401));
  await next.refresh();
  await settle();
  assert.equal(service.db.snapshot, null);
  next.dispose();
  service.db.routes.delete('GET auth/me/');
  service.db.failures.list_request = 'offline';
  const third = service.createStore();
  await third.load();
  assert.deepEqual([third.state.fromCache, third.state.todos.length], [false, 0]);
  third.dispose();
});

test('a refresh that ends after another account signed in does not store its data', async () => {
  const service = createService();
  service.db.todos = [task(1)];
  const store = service.createStore();
  await store.load();
  const firstText = service.db.snapshot;
  service.db.snapshot = null;

  const held = service.script.gate('list_cache_write');
  service.db.todos = [task(1), task(2)];
  const first = store.refresh();
  await held.arrived;
  service.db.todos = [task(1), task(2), task(3)];
  const second = store.refresh();
  for (let i = 0; i < 5; i += 1) await settle();
  service.db.tag = 'tag-2';
  held.open();
  assert.deepEqual(await Promise.all([first, second]), [true, true]);
  assert.equal(service.script.count('list_cache_write'), 2);
  const stored = JSON.parse(service.db.snapshot);
  assert.deepEqual(stored.data.todos.map((todo) => todo.id), [1, 2]);
  assert.equal(service.db.snapshotTag, 'tag-1');
  assert.notEqual(firstText, null);
  store.dispose();
});

test('snapshot failures never reach the window', async () => {
  const service = createService();
  service.db.failures.list_cache_write = 'Could not write the snapshot: disk full';
  service.db.failures.list_cache_read = 'Could not read the snapshot';
  service.db.failures.list_cache_clear = 'Could not remove the snapshot';
  const warn = console.warn;
  const warned = [];
  console.warn = (...args) => warned.push(args.join(' '));
  try {
    const store = service.createStore();
    assert.equal(await store.load(), true);
    assert.deepEqual([store.state.error, store.state.warnings], [null, []]);
    await store.signOut();
    assert.equal(store.state.error, 'You are signed out.');
  } finally {
    console.warn = warn;
  }
  assert.equal(warned.length, 3);
});

test('a task completed automatically since the snapshot gives one notice at the first refresh', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
  const open = task(1, { title: 'Pay rent', auto_complete: true });
  const withSnapshot = createService();
  withSnapshot.db.snapshot = JSON.stringify(entry({}, { todos: [open, task(2, { auto_complete: true })] }));
  withSnapshot.db.todos = [{ ...open, completed: true }, task(2, { auto_complete: true }), task(3, { completed: true, auto_complete: true })];
  const store = withSnapshot.createStore();
  assert.equal(await store.load(), true);
  assert.deepEqual(withSnapshot.db.notices, [{ title: 'Task completed automatically', body: 'Pay rent' }]);
  assert.equal(await store.refresh(), true);
  assert.equal(withSnapshot.db.notices.length, 1);
  store.dispose();

  const without = createService();
  without.db.todos = [{ ...open, completed: true }];
  const other = without.createStore();
  await other.load();
  assert.deepEqual(without.db.notices, []);
  other.dispose();
});
