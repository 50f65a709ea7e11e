// A day's planned work against the free part of its working window. London
// has clock changes, so the window is also tested on the day the clocks go
// forward; events are written in UTC, which London keeps in winter.
process.env.TZ = 'Europe/London';

import { test } from 'node:test';
import assert from 'node:assert/strict';

const {
  dailyLoad, loadSummary, minutesText, workingHoursOf, workingHoursProblem, DEFAULT_WORKING_HOURS,
} = await import('../../ui/daily-load.js');

const DAY = '2026-12-14';
let nextId = 1;

/** An open task due on `date`, at `time` or untimed. */
function task(estimate, fields = {}) {
  return { id: nextId++, title: 'Task', due_date: DAY, due_time: '12:00', estimated_minutes: estimate, completed: false, ...fields };
}

/** A timed event from `from` to `until` (HH:MM on DAY unless a full instant). */
function event(from, until, fields = {}) {
  const instant = (value) => (value.length === 5 ? `${DAY}T${value}:00Z` : value);
  return { id: nextId++, summary: 'Busy', starts_at: instant(from), ends_at: instant(until), ...fields };
}

test('dailyLoad weighs the open tasks due that day against the free working time', async (t) => {
  const cases = [
    {
      name: 'estimates count as given, none or zero as 30 minutes',
      tasks: [task(90), task(null), task(0), task(undefined, { due_time: null })],
      expected: { plannedMinutes: 180, freeMinutes: 600, taskCount: 4, assumedCount: 3, overcommitted: false },
    },
    {
      name: 'completed tasks, other due days (even one whose block starts tonight), undated tasks and unreadable times count nowhere',
      tasks: [
        task(60),
        task(120, { completed: true }),
        task(120, { due_date: '2026-12-15' }),
        task(120, { due_date: '2026-12-15', due_time: '00:30' }),
        task(120, { due_date: null }),
        task(120, { due_time: '25:00' }),
      ],
      expected: { plannedMinutes: 60, freeMinutes: 600, taskCount: 1, assumedCount: 0, overcommitted: false },
    },
    {
      name: 'only the part of an event inside the window is busy',
      events: [event('07:00', '09:00'), event('17:30', '19:00')],
      expected: { freeMinutes: 510 },
    },
    {
      name: 'overlapping and nested events are busy once',
      events: [event('09:00', '11:00'), event('10:00', '12:00'), event('10:15', '10:45'), event('12:00', '12:30')],
      expected: { freeMinutes: 390 },
    },
    {
      name: 'an event from the night before counts from the window start',
      events: [event('2026-12-13T22:00:00Z', '2026-12-14T09:00:00Z')],
      expected: { freeMinutes: 540 },
    },
    {
      name: 'all-day events, other days, unreadable and backward events leave the window free',
      events: [
        event('00:00', '2026-12-15T00:00:00Z', { all_day: true }),
        event('2026-12-15T09:00:00Z', '2026-12-15T17:00:00Z'),
        event('soon', '12:00'),
        event('12:00', '11:00'),
      ],
      expected: { freeMinutes: 600 },
    },
    {
      name: 'an event over the whole window leaves nothing free: any task is too much',
      tasks: [task(15)],
      events: [event('06:00', '20:00')],
      expected: { plannedMinutes: 15, freeMinutes: 0, overcommitted: true },
    },
    {
      name: 'a day with no free time and nothing planned is not overcommitted',
      events: [event('08:00', '18:00')],
      expected: { plannedMinutes: 0, freeMinutes: 0, taskCount: 0, overcommitted: false },
    },
    {
      name: 'a custom window',
      hours: { start: '09:30', end: '17:00' },
      events: [event('08:00', '10:00')],
      expected: { freeMinutes: 420 },
    },
    {
      name: 'a stored window that ends before it starts falls back to 08:00 to 18:00',
      hours: { start: '18:00', end: '08:00' },
      expected: { freeMinutes: 600 },
    },
    {
      name: 'exactly full is not overcommitted',
      tasks: [task(300), task(240), task(null), task(null)],
      expected: { plannedMinutes: 600, freeMinutes: 600, overcommitted: false },
    },
    {
      name: 'one minute over is overcommitted',
      tasks: [task(301), task(240), task(null), task(null)],
      expected: { plannedMinutes: 601, freeMinutes: 600, overcommitted: true },
    },
    {
      name: 'the day the clocks go forward keeps a full working window',
      day: '2026-03-29',
      tasks: [task(60, { due_date: '2026-03-29' })],
      expected: { plannedMinutes: 60, freeMinutes: 600 },
    },
  ];
  for (const { name, day = DAY, tasks = [], events = [], hours, expected } of cases) {
    await t.test(name, () => {
      const load = dailyLoad(tasks, events, day, hours);
      assert.deepEqual(Object.fromEntries(Object.keys(expected).map((key) => [key, load[key]])), expected);
    });
  }
});

test('the load in words names the count, the assumed estimates and the overrun', async (t) => {
  const cases = [
    [{ plannedMinutes: 330, freeMinutes: 480, taskCount: 3, assumedCount: 2, overcommitted: false },
      'Planned 5h 30m of 8h free (3 tasks, 2 without an estimate counted as 30m)'],
    [{ plannedMinutes: 45, freeMinutes: 600, taskCount: 1, assumedCount: 0, overcommitted: false },
      'Planned 45m of 10h free (1 task)'],
    [{ plannedMinutes: 0, freeMinutes: 0, taskCount: 0, assumedCount: 0, overcommitted: false },
      'Planned 0m of 0m free (no tasks)'],
    [{ plannedMinutes: 570, freeMinutes: 480, taskCount: 2, assumedCount: 1, overcommitted: true },
      'Planned 9h 30m of 8h free (2 tasks, 1 without an estimate counted as 30m). Overcommitted by 1h 30m'],
  ];
  for (const [load, expected] of cases) {
    await t.test(expected, () => assert.equal(loadSummary(load), expected));
  }
  assert.equal(minutesText(0), '0m');
  assert.equal(minutesText(150), '2h 30m');
});

test('a working day must be two clock times, the end after the start', async (t) => {
  const cases = [
    ['08:00', '18:00', ''],
    ['00:00', '23:59', ''],
    ['18:00', '08:00', 'The working day must end after it starts.'],
    ['09:00', '09:00', 'The working day must end after it starts.'],
    ['', '18:00', 'Enter when the working day starts and ends.'],
    ['8:00', '18:00', 'Enter when the working day starts and ends.'],
    ['08:00', '24:00', 'Enter when the working day starts and ends.'],
  ];
  for (const [start, end, expected] of cases) {
    await t.test(`${start || '(empty)'} to ${end}`, () => assert.equal(workingHoursProblem(start, end), expected));
  }
  await t.test('stored values that are no working day read as the default', () => {
    for (const stored of [null, 'day', { start: '08:00' }, { start: 8, end: 18 }, { start: '12:00', end: '11:00' }]) {
      assert.deepEqual(workingHoursOf(stored), DEFAULT_WORKING_HOURS, JSON.stringify(stored));
    }
    assert.deepEqual(workingHoursOf({ start: '07:30', end: '16:00', extra: true }), { start: '07:30', end: '16:00' });
  });
});
