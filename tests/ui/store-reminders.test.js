import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dateKey } from '../../ui/model.js';
import { createService, task } from './support/service.js';
import { settle, setHidden } from './support/window.js';

const NOW = new Date(2024, 2, 5, 10, 0, 0).getTime();
const MINUTE = 60000;
const iso = (ms) => new Date(ms).toISOString();
const reminder = (id, ms, label) => ({ id, remind_at: iso(ms), ...(label === undefined ? {} : { label }) });
const localDue = (ms) => {
  const date = new Date(ms);
  return { due_date: dateKey(date), due_time: `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}` };
};

/**
 * A loaded store at NOW with its window hidden, so only reminders use timers;
 * `delays` lists every timer the store asked for other than the refresh.
 */
async function armed(t, todos, settings = { 'ui.list.notifications': true }) {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
  const service = createService();
  service.db.todos = todos;
  service.db.settings = settings;
  const delays = [];
  const schedule = service.platform.schedule;
  service.platform.schedule = (fn, delay) => {
    if (delay !== 15000) delays.push(delay);
    return schedule(fn, delay);
  };
  const store = service.createStore();
  await store.load();
  setHidden(service.win, true);
  const advance = async (ms) => {
    t.mock.timers.tick(ms);
    await settle();
  };
  return { service, store, delays, advance };
}

test('reminders fire once, only after the notification clock', async (t) => {
  const { service, store, advance } = await armed(t, [
    task(1, { title: 'Before', reminders: [reminder(1, NOW - MINUTE)] }),
    task(2, { title: 'At the clock', reminders: [reminder(2, NOW)] }),
    task(3, { title: 'Just after', reminders: [reminder(3, NOW + 1, 'Look')] }),
    task(4, { title: 'Done', completed: true, reminders: [reminder(4, NOW + 5)] }),
    task(5, { title: 'Unreadable', reminders: [{ id: 5, remind_at: 'soon' }, null] }),
  ]);
  assert.deepEqual(service.db.notices, []);
  await advance(1);
  assert.deepEqual(service.db.notices, [{ title: 'Look', body: 'Just after', todoId: '3' }]);
  await store.refresh();
  await advance(MINUTE);
  assert.equal(service.db.notices.length, 1);
  store.dispose();
});

test('a timed task without reminders gets one due notice; reminders replace it', async (t) => {
  const due = NOW + 2 * 60 * MINUTE;
  const { service, store, advance } = await armed(t, [
    task(1, { title: 'Call', ...localDue(due) }),
    task(2, { title: 'Reminded', ...localDue(due), reminders: [reminder(7, due - MINUTE, '   ')] }),
    task(3, { title: 'Untimed', due_date: localDue(due).due_date }),
    task(4, { title: 'Bad time', due_date: localDue(due).due_date, due_time: '25:00' }),
  ]);
  await advance(2 * 60 * MINUTE - MINUTE - 1);
  assert.deepEqual(service.db.notices, []);
  await advance(1);
  assert.deepEqual(service.db.notices, [{ title: '   ', body: 'Reminded', todoId: '2' }]);
  await advance(MINUTE);
  assert.deepEqual(service.db.notices.slice(1), [{ title: 'Task due', body: 'Call', todoId: '1' }]);
  await advance(24 * 60 * MINUTE);
  assert.equal(service.db.notices.length, 2);
  store.dispose();
});

test('re-arming comes every minute while something is pending, and not at all otherwise', async (t) => {
  const { service, store, delays, advance } = await armed(t, [task(1, { reminders: [reminder(1, NOW + 5 * 60 * MINUTE + 500)] })]);
  for (let minute = 0; minute < 5 * 60; minute += 1) await advance(MINUTE);
  assert.deepEqual(service.db.notices, []);
  assert.ok(delays.length > 300);
  assert.deepEqual(delays.filter((delay) => delay !== MINUTE), [500]);
  assert.equal(delays.at(-1), 500);
  await advance(499);
  assert.deepEqual(service.db.notices, []);
  await advance(1);
  assert.deepEqual(service.db.notices, [{ title: 'Task reminder', body: 'Task 1', todoId: '1' }]);
  await advance(10 * MINUTE);
  assert.equal(service.db.notices.length, 1);
  store.dispose();
});

test('with nothing pending no reminder timer runs', async (t) => {
  const idle = await armed(t, [task(1), task(2, { reminders: [reminder(1, NOW - 1)] })]);
  await idle.advance(10 * MINUTE);
  assert.deepEqual(idle.delays, []);
  idle.store.dispose();
});

test('a moved reminder fires again; an unchanged one does not', async (t) => {
  const { service, store, advance } = await armed(t, [task(1, { reminders: [reminder(1, NOW + MINUTE)] })]);
  await advance(MINUTE);
  assert.equal(service.db.notices.length, 1);
  await store.refresh();
  await advance(MINUTE);
  assert.equal(service.db.notices.length, 1);
  service.db.todos = [task(1, { reminders: [reminder(1, NOW + 3 * MINUTE)] })];
  await store.refresh();
  await advance(MINUTE);
  assert.equal(service.db.notices.length, 2);
  store.dispose();
});

test('one instant written two ways is one reminder', async (t) => {
  const at = NOW + MINUTE;
  const written = new Date(at).toISOString().replace('Z', '+00:00').replace('.000', '');
  const { service, store, advance } = await armed(t, [task(1, { reminders: [reminder(1, at)] })]);
  t.after(() => store.dispose());
  service.db.todos = [task(1, { reminders: [{ id: 1, remind_at: written }] })];
  await store.refresh();
  await advance(MINUTE);
  service.db.todos = [task(1, { reminders: [reminder(1, at)] })];
  await store.refresh();
  await advance(MINUTE);
  assert.equal(service.db.notices.length, 1);
});

test('switching notifications on never replays the past; switching off stops them', async (t) => {
  const { service, store, advance } = await armed(
    t,
    [task(1, { reminders: [reminder(1, NOW + MINUTE - 1), reminder(2, NOW + 2 * MINUTE), reminder(3, NOW + 4 * MINUTE)] })],
    { 'ui.list.notifications': false },
  );
  assert.equal(store.state.notifications, false);
  await advance(MINUTE);
  assert.deepEqual(service.db.notices, []);
  await service.platform.setSetting('ui.list.notifications', true);
  assert.equal(store.state.notifications, true);
  await advance(MINUTE);
  assert.deepEqual(service.db.notices.map((notice) => notice.title), ['Task reminder']);
  assert.equal(service.db.notices.length, 1);
  await service.platform.setSetting('ui.list.view', 'week');
  await service.platform.setSetting('ui.list.notifications', 'true');
  assert.equal(store.state.notifications, false);
  await advance(5 * MINUTE);
  assert.equal(service.db.notices.length, 1);
  store.dispose();
});

test('overlapping deliveries and repeated failures leave one warning, the latest', async (t) => {
  const { service, store, advance } = await armed(t, [
    task(1, { title: 'First', reminders: [reminder(1, NOW + MINUTE)] }),
    task(2, { title: 'Second', reminders: [reminder(2, NOW + MINUTE)] }),
    task(3, { title: 'Third', reminders: [reminder(3, NOW + 2 * MINUTE)] }),
  ]);
  const release = service.holdDelivery();
  await advance(MINUTE);
  const waiting = 'Notifications are unavailable: A previous notification is still waiting for the operating system';
  assert.deepEqual([store.state.warnings, store.state.notificationError], [[waiting], waiting]);
  await release();
  assert.deepEqual(service.db.notices.map((notice) => notice.body), ['First']);

  await store.refresh();
  assert.deepEqual(store.state.warnings, [waiting]);

  service.db.failures.list_notify = 'The notification text is invalid or too long';
  await advance(MINUTE);
  const invalid = 'Notifications are unavailable: The notification text is invalid or too long';
  assert.deepEqual([store.state.warnings, store.state.notificationError], [[invalid], invalid]);
  store.dispose();
});

test('a switch that cannot be read leaves notifications off with a warning', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: NOW });
  const service = createService();
  service.db.failures.get_setting = 'Could not read settings: broken file';
  service.db.routes.set('GET invitations/', { status: 500, body: null });
  const store = service.createStore();
  assert.equal(await store.load(), true);
  assert.equal(store.state.notifications, false);
  assert.deepEqual(store.state.warnings, ['Notifications are unavailable: Could not read settings: broken file', 'Invitations could not be refreshed.']);
  store.dispose();
});

test('no notice for a session that ended or an account that changed', async (t) => {
  const { service, store, advance } = await armed(t, [
    task(1, { reminders: [reminder(1, NOW + MINUTE)] }),
    task(2, { reminders: [reminder(2, NOW + 2 * MINUTE)] }),
  ]);
  service.db.tag = 'tag-2';
  await advance(MINUTE);
  assert.deepEqual(service.db.notices, []);
  assert.deepEqual(store.state.warnings, []);
  service.db.tag = 'tag-1';
  await store.signOut();
  await advance(5 * MINUTE);
  assert.deepEqual(service.db.notices, []);
  store.dispose();
});
