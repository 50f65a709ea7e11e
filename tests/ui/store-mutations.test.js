import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TODO_FIELDS, CATEGORY_FIELDS } from '../../ui/store.js';
import { createService, reply, task } from './support/service.js';

async function loadedStore(fields = {}) {
  const service = createService();
  Object.assign(service.db, {
    todos: [
      task(1, { category: 10 }),
      task(2, { access: 'read' }),
      task(3),
      task('a/b'),
      task(4, { category: 11, category_name: 'Garden', category_color: '#00aa00' }),
      task(5, { completed: true }),
    ],
    categories: [
      { id: 10, name: 'Home', access: 'owner', parent: null },
      { id: 11, name: 'Garden', access: 'owner', parent: 10 },
      { id: 12, name: 'Shared', access: 'write', parent: null },
      { id: 13, name: 'Read only', access: 'read', parent: null },
    ],
    ...fields,
  });
  const store = service.createStore();
  await store.load();
  return { service, store };
}

const writes = (service) => service.requests().filter((request) => !request.startsWith('GET '));
const lastBody = (service) => service.script.calls.filter((call) => call.command === 'list_request').filter((call) => call.args.method !== 'GET').at(-1).args.body;

test('the field lists', () => {
  assert.deepEqual(TODO_FIELDS, ['title', 'notes', 'category', 'priority', 'due_date', 'due_time', 'estimated_minutes', 'completed', 'auto_complete', 'reminder_times']);
  assert.deepEqual(CATEGORY_FIELDS, ['name', 'color', 'parent']);
});

test('checks before anything is sent', async () => {
  const { service, store } = await loadedStore();
  const refusals = [
    [() => store.saveTodo({ title: 'x' }, 2), 'You do not have permission to change this task.'],
    [() => store.saveTodo({ title: 'x' }, 99), 'You do not have permission to change this task.'],
    [() => store.toggleTodo({ id: 2 }), 'You do not have permission to change this task.'],
    [() => store.toggleTodo(/** @type {any} */ ({})), 'You do not have permission to change this task.'],
    [() => store.deleteTodo(2), 'You do not have permission to change this task.'],
    [() => store.deleteTodo(99), 'You do not have permission to change this task.'],
    [() => store.saveTodo({ title: 'x', category: 13 }), 'Choose a list you can edit.'],
    [() => store.saveTodo({ title: 'x', category: 99 }), 'Choose a list you can edit.'],
    [() => store.saveTodo({ title: '   ' }), 'Give the task a title.'],
    [() => store.saveTodo({ notes: 'no title' }), 'Give the task a title.'],
    [() => store.saveTodo({ title: ' ' }, 1), 'Give the task a title.'],
    [() => store.saveTodo({ title: null }, 1), 'Give the task a title.'],
    [() => store.saveCategory({ name: 'x' }, 12), 'Only the list owner can change this list.'],
    [() => store.saveCategory({ name: 'x' }, 99), 'Only the list owner can change this list.'],
    [() => store.deleteCategory(12), 'Only the list owner can change this list.'],
    [() => store.saveCategory({ name: '  ' }), 'Give the list a name.'],
    [() => store.saveCategory({ color: '#ffffff' }), 'Give the list a name.'],
    [() => store.saveCategory({ name: '' }, 10), 'Give the list a name.'],
  ];
  for (const [write, message] of refusals) {
    await assert.rejects(write(), (error) => error.local === true && error.message === message, message);
  }
  assert.deepEqual(writes(service), []);
  assert.deepEqual([store.state.error, store.state.pending], [null, 0]);
  store.dispose();
});

test('a save sends exactly the listed fields it was given, title trimmed', async () => {
  const { service, store } = await loadedStore();
  const saved = await store.saveTodo({ title: '  Buy milk  ', due_time: null, category: 12, owner_name: 'Eve', priority: 3, reminder_times: [] });
  assert.deepEqual(lastBody(service), { title: 'Buy milk', category: 12, priority: 3, due_time: null, reminder_times: [] });
  assert.deepEqual(Object.keys(lastBody(service)), ['title', 'category', 'priority', 'due_time', 'reminder_times']);
  assert.equal(saved.id, 100);
  assert.deepEqual(store.state.drafts, { todo: null, category: null });
  assert.equal(store.state.pending, 0);
  assert.ok(store.state.todos.some((todo) => todo.id === 100 && todo.title === 'Buy milk'));

  await store.saveTodo({ notes: 'no title check', id: 'ignored' }, 1);
  assert.deepEqual(lastBody(service), { notes: 'no title check' });
  await store.saveTodo({ category: 13 }, 1);
  await store.saveTodo({ title: 'x' }, 'a/b');
  await store.saveCategory({ name: ' Errands ', color: '#123456', parent: null, access: 'owner' });
  assert.deepEqual(lastBody(service), { name: 'Errands', color: '#123456', parent: null });
  await store.saveCategory({ color: '#654321' }, 10);
  assert.deepEqual(writes(service), ['POST todos/', 'PATCH todos/1/', 'PATCH todos/1/', 'PATCH todos/a%2Fb/', 'POST categories/', 'PATCH categories/10/']);
  store.dispose();
});

test('the answer replaces the record at the end, before the refresh that follows', async () => {
  const { service, store } = await loadedStore();
  service.db.routes.set('PATCH todos/3/', reply({ id: '3', title: 'From service', completed: false }));
  const held = service.script.gate('list_request', (args) => args.path === 'auth/me/');
  const saving = store.saveTodo({ title: 'Mine' }, 3);
  await held.arrived;
  assert.deepEqual(store.state.todos.at(-1), { id: '3', title: 'From service', completed: false, notes: '', priority: 2, reminders: [], attachments: [] });
  assert.equal(store.state.todos.filter((todo) => String(todo.id) === '3').length, 1);
  assert.deepEqual([store.state.pending, store.state.drafts.todo], [1, null]);
  held.open();
  await saving;
  assert.equal(store.state.pending, 0);
  store.dispose();
});

test('busy keys: one write per item, one creation per kind', async () => {
  const { service, store } = await loadedStore();
  const held = service.script.gate('list_request', (args) => args.method === 'POST');
  const creating = store.saveTodo({ title: 'First' });
  await held.arrived;
  assert.deepEqual(store.state.drafts.todo, { id: null, fields: { title: 'First' } });
  await assert.rejects(store.saveTodo({ title: 'Second' }), { message: 'Wait for the current change to finish.' });
  const [one, three] = await Promise.all([store.saveTodo({ title: 'One' }, 1), store.saveTodo({ title: 'Three' }, 3), store.saveCategory({ name: 'New group' })]);
  assert.deepEqual([one.title, three.title], ['One', 'Three']);
  assert.equal(store.state.pending, 1);
  held.open();
  await creating;
  assert.equal(store.state.pending, 0);

  const again = service.script.gate('list_request', (args) => args.method === 'PATCH');
  const first = store.toggleTodo(store.state.todos.find((todo) => todo.id === 1));
  await again.arrived;
  await assert.rejects(store.deleteTodo(1), { message: 'Wait for the current change to finish.' });
  assert.equal(store.state.error, null);
  again.open();
  await first;
  store.dispose();
});

test('a refused write keeps the draft and the old record', async () => {
  const cases = [
    // answer, message, offline, uncertain
    [reply({}, 409), 'That changed elsewhere. Refresh and try again.', false, false],
    [reply({ title: ['Too long.'] }, 400), 'Too long.', false, false],
    [reply(null, 503), 'Could not confirm the change. Refresh before trying again.', true, true],
    [() => {
      throw 'Could not reach the list service';
    }, 'Could not confirm the change. Refresh before trying again.', true, true],
    [reply({ title: 'no id' }), 'The server did not return the saved record. Refresh before trying again.', false, undefined],
    [reply(null, 200), 'The server did not return the saved record. Refresh before trying again.', false, undefined],
  ];
  for (const [answer, message, offline, uncertain] of cases) {
    const { service, store } = await loadedStore();
    service.db.routes.set('PATCH todos/1/', answer);
    const before = store.state.todos;
    await assert.rejects(store.saveTodo({ title: 'Changed', notes: { nested: ['kept'] } }, 1), (error) => {
      assert.equal(error.message, message);
      assert.equal(error.uncertain, uncertain);
      return true;
    });
    assert.deepEqual([store.state.error, store.state.offline, store.state.pending], [message, offline, 0], message);
    assert.equal(store.state.todos.find((todo) => todo.id === 1).title, 'Task 1');
    assert.equal(store.state.todos.length, before.length);
    assert.deepEqual(store.state.drafts.todo, { id: 1, fields: { title: 'Changed', notes: { nested: ['kept'] } } });
    store.dispose();
  }
});

test('the draft is a copy of the fields', async () => {
  const { service, store } = await loadedStore();
  service.db.routes.set('PATCH todos/1/', reply(null, 500));
  const fields = { title: 'Draft', reminder_times: ['2024-03-05T09:00:00.000Z'] };
  await assert.rejects(store.saveTodo(fields, 1));
  fields.reminder_times.push('later');
  assert.deepEqual(store.state.drafts.todo.fields.reminder_times, ['2024-03-05T09:00:00.000Z']);
  store.dispose();
});

test('a 401 on a write signs the window out; writes while signed out are refused', async () => {
  const { service, store } = await loadedStore();
  service.db.routes.set('DELETE todos/3/', reply({ detail: 'Session expired.' }, 401));
  await assert.rejects(store.deleteTodo(3), { status: 401 });
  assert.deepEqual([store.state.needsSignIn, store.state.error, store.state.todos.length, store.state.pending], [true, 'Session expired.', 0, 0]);
  store.dispose();

  const second = await loadedStore();
  const held = second.service.script.gate('list_request', (args) => args.method === 'PATCH');
  const saving = second.store.saveTodo({ title: 'x' }, 1);
  await held.arrived;
  second.service.db.tag = 'tag-2';
  await second.store.refresh();
  assert.equal(second.store.state.user.id, 1);
  assert.equal(second.store.state.needsSignIn, false);
  held.open();
  await assert.rejects(saving, { message: 'The account changed while that request was running.' });
  assert.equal(second.store.state.todos.find((todo) => todo.id === 1).title, 'Task 1');
  assert.equal(second.store.state.pending, 0);
  second.store.dispose();

  const third = await loadedStore();
  await third.store.signOut();
  await assert.rejects(third.store.saveTodo({ title: 'x' }), { message: 'Sign in with Pellory first.' });
  assert.deepEqual(writes(third.service), []);
  assert.equal(third.store.state.needsSignIn, true);
  assert.notEqual(third.store.state.error, 'Sign in with Pellory first.');
  third.store.dispose();
});

test('a save sent while signed out leaves the window signed out with that message', async () => {
  const { service, store } = await loadedStore({ signedIn: false });
  assert.equal(store.state.needsSignIn, true);
  await assert.rejects(store.saveTodo({ title: 'x' }), { status: 401, message: 'Sign in with Pellory first.' });
  assert.deepEqual([store.state.needsSignIn, store.state.error], [true, 'Sign in with Pellory first.']);
  assert.deepEqual(writes(service), []);
  store.dispose();
});

test('completion notices follow the service answer', async () => {
  const cases = [
    // how, task id, answer override, notices
    ['check box on an open task', (store) => store.toggleTodo(store.state.todos.find((todo) => todo.id === 1)), 1, null, 1],
    ['editor sending completed with other fields', (store) => store.saveTodo({ title: 'Task 1', notes: 'n', completed: true }, 1), 1, null, 1],
    ['check box on a completed task', (store) => store.toggleTodo(store.state.todos.find((todo) => todo.id === 5)), 5, null, 0],
    ['service answers the task as still open', (store) => store.toggleTodo(store.state.todos.find((todo) => todo.id === 1)), 1, { id: 1, title: 'Task 1', completed: false }, 0],
    ['editor completing an already completed task', (store) => store.saveTodo({ completed: true }, 5), 5, null, 0],
  ];
  for (const [name, write, id, answer, notices] of cases) {
    const { service, store } = await loadedStore();
    if (answer) service.db.routes.set(`PATCH todos/${id}/`, reply(answer));
    await write(store);
    assert.deepEqual(service.db.notices, notices ? [{ title: 'Task completed', body: 'Task 1' }] : [], name);
    store.dispose();
  }
  const { service, store } = await loadedStore();
  await store.toggleTodo(store.state.todos.find((todo) => todo.id === 5));
  assert.deepEqual(lastBody(service), { completed: false });
  await store.toggleTodo(store.state.todos.find((todo) => todo.id === 1));
  assert.deepEqual(lastBody(service), { completed: true });
  store.dispose();
});

test('deleting a group moves its subgroups up and ungroups its tasks before the refresh', async () => {
  const { service, store } = await loadedStore();
  store.setFilter({ categoryId: 10 });
  const held = service.script.gate('list_request', (args) => args.path === 'auth/me/');
  const deleting = store.deleteCategory('10');
  await held.arrived;
  const { state } = store;
  assert.deepEqual(state.categories.map((category) => [category.id, category.parent]), [[11, null], [12, null], [13, null]]);
  const first = state.todos.find((todo) => todo.id === 1);
  assert.deepEqual([first.category, first.category_name, first.category_color], [null, null, null]);
  const fourth = state.todos.find((todo) => todo.id === 4);
  assert.deepEqual([fourth.category, fourth.category_name, fourth.category_color], [11, 'Garden', '#00aa00']);
  assert.equal(state.filter.categoryId, null);
  held.open();
  await deleting;
  assert.deepEqual(writes(service), ['DELETE categories/10/']);

  await store.deleteTodo(3);
  assert.ok(!store.state.todos.some((todo) => todo.id === 3));
  store.dispose();
});
