// The time grid's packing, its drop rounding and where it opens. London has
// clock changes, so day bounds and wall-clock minutes are tested across one.
process.env.TZ = 'Europe/London';

import { test } from 'node:test';
import assert from 'node:assert/strict';

const { layoutDay, dropTime, calendar, HOUR_HEIGHT, MINUTE_HEIGHT } = await import('../../ui/grid.js');

let nextId = 1;
/** A task due at `time` on `date`, `estimate` minutes long. */
function task(title, date, time, estimate = 60, fields = {}) {
  return { id: nextId++, title, due_date: date, due_time: time, estimated_minutes: estimate, access: 'owner', completed: false, ...fields };
}

function event(summary, startsAt, endsAt, fields = {}) {
  return { id: nextId++, summary, starts_at: startsAt, ends_at: endsAt, ...fields };
}

/** The parts of a laid-out entry the grid draws from. */
function placed(entries) {
  return entries.map((entry) => ({
    title: entry.title,
    lane: entry.lane,
    lanes: entry.lanes,
    minute: entry.minute,
    minutes: entry.minutes,
  }));
}

const layoutCases = [
  {
    name: 'three overlapping hours share two lanes',
    day: '2026-12-14',
    tasks: [task('A', '2026-12-14', '10:00'), task('B', '2026-12-14', '10:30'), task('C', '2026-12-14', '11:00')],
    expected: [
      { title: 'A', lane: 0, lanes: 2, minute: 540, minutes: 60 },
      { title: 'B', lane: 1, lanes: 2, minute: 570, minutes: 60 },
      { title: 'C', lane: 0, lanes: 2, minute: 600, minutes: 60 },
    ],
  },
  {
    name: 'touching tasks form two groups of one lane',
    day: '2026-12-14',
    tasks: [task('Second', '2026-12-14', '11:00'), task('First', '2026-12-14', '10:00')],
    expected: [
      { title: 'First', lane: 0, lanes: 1, minute: 540, minutes: 60 },
      { title: 'Second', lane: 0, lanes: 1, minute: 600, minutes: 60 },
    ],
  },
  {
    name: 'a task touching the end of a crowded group starts a group of its own',
    day: '2026-12-14',
    tasks: [task('Pair one', '2026-12-14', '10:00'), task('Pair two', '2026-12-14', '10:00'), task('After', '2026-12-14', '11:00')],
    expected: [
      { title: 'Pair one', lane: 0, lanes: 2, minute: 540, minutes: 60 },
      { title: 'Pair two', lane: 1, lanes: 2, minute: 540, minutes: 60 },
      { title: 'After', lane: 0, lanes: 1, minute: 600, minutes: 60 },
    ],
  },
  {
    name: 'a long task keeps the group open across a boundary; the inner tasks share a lane',
    day: '2026-12-14',
    tasks: [task('Morning', '2026-12-14', '12:00', 240), task('Nine', '2026-12-14', '10:00'), task('Ten', '2026-12-14', '11:00')],
    expected: [
      { title: 'Morning', lane: 0, lanes: 2, minute: 480, minutes: 240 },
      { title: 'Nine', lane: 1, lanes: 2, minute: 540, minutes: 60 },
      { title: 'Ten', lane: 1, lanes: 2, minute: 600, minutes: 60 },
    ],
  },
  {
    name: 'an event across midnight on its first day',
    day: '2026-12-14',
    events: [event('Night shift', '2026-12-14T22:00:00Z', '2026-12-15T02:00:00Z')],
    expected: [{ title: 'Night shift', lane: 0, lanes: 1, minute: 1320, minutes: 120 }],
  },
  {
    name: 'an event across midnight on its second day',
    day: '2026-12-15',
    events: [event('Night shift', '2026-12-14T22:00:00Z', '2026-12-15T02:00:00Z')],
    expected: [{ title: 'Night shift', lane: 0, lanes: 1, minute: 0, minutes: 120 }],
  },
  {
    name: 'a task just after midnight on its own day',
    day: '2026-12-15',
    tasks: [task('Early', '2026-12-15', '00:15')],
    expected: [{ title: 'Early', lane: 0, lanes: 1, minute: 0, minutes: 15 }],
  },
  {
    name: 'a task just after midnight on the day before',
    day: '2026-12-14',
    tasks: [task('Early', '2026-12-15', '00:15')],
    expected: [{ title: 'Early', lane: 0, lanes: 1, minute: 1395, minutes: 45 }],
  },
  {
    name: 'no estimate means half an hour before the deadline',
    day: '2026-12-14',
    tasks: [task('Call', '2026-12-14', '09:00', null)],
    expected: [{ title: 'Call', lane: 0, lanes: 1, minute: 510, minutes: 30 }],
  },
  {
    name: 'seconds in the due time are ignored for the minute but kept in the length',
    day: '2026-12-14',
    tasks: [task('Precise', '2026-12-14', '09:00:30', 30)],
    expected: [{ title: 'Precise', lane: 0, lanes: 1, minute: 510, minutes: 30 }],
  },
  {
    name: 'untimed tasks, invalid times, all-day and backwards events stay off the grid',
    day: '2026-12-14',
    tasks: [
      task('Untimed', '2026-12-14', null),
      task('Blank time', '2026-12-14', ''),
      task('Hour 25', '2026-12-14', '25:00'),
      task('Soon', '2026-12-14', 'soon'),
      task('Bad date', '2026-13-14', '10:00'),
    ],
    events: [
      event('Holiday', '2026-12-14', '2026-12-15', { all_day: true }),
      event('Backwards', '2026-12-14T10:00:00Z', '2026-12-14T09:00:00Z'),
      event('Instant', '2026-12-14T10:00:00Z', '2026-12-14T10:00:00Z'),
      event('Unreadable', 'tomorrow', '2026-12-14T09:00:00Z'),
    ],
    expected: [],
  },
  {
    name: 'an empty summary reads Busy and events pack with tasks',
    day: '2026-12-14',
    tasks: [task('Review', '2026-12-14', '10:00')],
    events: [event('', '2026-12-14T09:30:00Z', '2026-12-14T10:30:00Z')],
    expected: [
      { title: 'Review', lane: 0, lanes: 2, minute: 540, minutes: 60 },
      { title: 'Busy', lane: 1, lanes: 2, minute: 570, minutes: 60 },
    ],
  },
  {
    name: 'the night the clocks go forward: wall-clock minute, real length',
    day: '2026-03-29',
    events: [event('Overnight', '2026-03-29T00:00:00Z', '2026-03-29T03:00:00Z')],
    expected: [{ title: 'Overnight', lane: 0, lanes: 1, minute: 0, minutes: 180 }],
  },
  {
    name: 'the night the clocks go back: the day is 25 hours long',
    day: '2026-10-25',
    tasks: [task('Late', '2026-10-25', '23:30', 120)],
    events: [event('All night', '2026-10-24T23:00:00Z', '2026-10-26T00:00:00Z')],
    expected: [
      { title: 'All night', lane: 0, lanes: 2, minute: 0, minutes: 1500 },
      { title: 'Late', lane: 1, lanes: 2, minute: 1290, minutes: 120 },
    ],
  },
];

test('layoutDay packs each day into overlap groups and lanes', async (t) => {
  for (const { name, day, tasks = [], events = [], expected } of layoutCases) {
    await t.test(name, () => {
      assert.deepEqual(placed(layoutDay(tasks, events, day)), expected);
    });
  }
});

test('layoutDay keeps the full interval of a clipped entry', () => {
  const night = event('Night shift', '2026-12-14T22:00:00Z', '2026-12-15T02:00:00Z');
  for (const day of ['2026-12-14', '2026-12-15']) {
    const [entry] = layoutDay([], [night], day);
    assert.equal(entry.event, night);
    assert.equal(entry.start.toISOString(), '2026-12-14T22:00:00.000Z');
    assert.equal(entry.end.toISOString(), '2026-12-15T02:00:00.000Z');
  }
  const early = task('Early', '2026-12-15', '00:15');
  const [entry] = layoutDay([early], [], '2026-12-14');
  assert.equal(entry.todo, early);
  assert.equal(entry.end.toISOString(), '2026-12-15T00:15:00.000Z');
});

test('dropTime rounds a drop to 15 minutes within the day', async (t) => {
  const at = (hours, minutes) => (hours * 60 + minutes) * MINUTE_HEIGHT;
  const cases = [
    ['3 pixels below the 10:00 line', at(10, 0) + 3, '10:00'],
    ['just over 7 minutes past ten rounds up', at(10, 7.6), '10:15'],
    ['the column top', 0, '00:00'],
    ['above the column', -40, '00:00'],
    ['23:50 rounds to 23:45', at(23, 50), '23:45'],
    ['23:53 rounds to midnight and is held at 23:59', at(23, 53), '23:59'],
    ['the very bottom of the column', 24 * HOUR_HEIGHT, '23:59'],
    ['below the column', 24 * HOUR_HEIGHT + 500, '23:59'],
  ];
  for (const [name, offset, expected] of cases) {
    await t.test(name, () => assert.equal(dropTime(offset), expected));
  }
});

function context(fields = {}) {
  const now = new Date(2026, 11, 14, 12, 0);
  return {
    state: { todos: [], categories: [], events: [], user: { id: 1 }, offline: false },
    now,
    today: '2026-12-14',
    selectedDate: '2026-12-14',
    selectedTodo: null,
    grouping: 'none',
    busy: false,
    writable: true,
    ...fields,
  };
}

function openingMinute(markup) {
  const match = /class="calendar-scroll" data-opening-minute="(\d+)"/.exec(markup);
  assert.ok(match, 'the scrolling element carries the opening minute');
  return Number(match[1]);
}

test('the grid opens a quarter of an hour before its earliest block', async (t) => {
  const cases = [
    ['no blocks: 08:00', true, [], [], 480],
    ['untimed tasks are no blocks', true, [task('Any time', '2026-12-14', null)], [], 480],
    ['earliest block at 07:10', true, [task('Run', '2026-12-14', '07:40', 30), task('Later', '2026-12-14', '11:00')], [], 415],
    ['never before midnight', true, [task('Early', '2026-12-14', '00:40', 30)], [], 0],
    ['the earliest of all days in the week', false, [task('Tue', '2026-12-15', '10:00'), task('Fri', '2026-12-18', '07:00')], [], 345],
    ['a day outside the week does not count', false, [task('Next week', '2026-12-21', '06:00')], [], 480],
    ['an event counts like a task', true, [], [event('Stand-up', '2026-12-14T09:00:00Z', '2026-12-14T09:15:00Z')], 525],
  ];
  for (const [name, oneDay, tasks, events, expected] of cases) {
    await t.test(name, () => {
      const ctx = context({ state: { ...context().state, events } });
      assert.equal(openingMinute(calendar(tasks, oneDay, ctx)), expected);
    });
  }
});

test('the grid leaves a task with an unreadable due time out of both rows', () => {
  const markup = calendar([task('Hour 25', '2026-12-14', '25:00'), task('Any time', '2026-12-14', null)], true, context());
  assert.ok(markup.includes('Any time'));
  assert.ok(!markup.includes('Hour 25'));
});

test('a block under 34 pixels is compact and says its times and its assumed estimate in words', () => {
  const markup = calendar([task('Call', '2026-12-14', '09:00', null)], true, context());
  const block = /<button[^>]*class="time-block[^"]*"[^>]*>.*?<\/button>/.exec(markup)?.[0] ?? '';
  assert.match(block, /class="time-block is-task is-compact[ "]/);
  assert.match(block, /top:476px;height:28px;/);
  assert.match(block, /aria-label="Call, 08:30 to 09:00, 30 minutes assumed, late"/);
  assert.doesNotMatch(block, /block-time/);
});

test('blocks and day heads are named in words, each fact set apart', () => {
  const tasks = [
    task('Write the report', '2026-12-14', '14:00', 90),
    task('Sent', '2026-12-14', '10:00', 60, { completed: true }),
    task('Missed', '2026-12-14', '08:00', 30),
  ];
  const state = { ...context().state, todos: tasks, events: [event('Stand-up', '2026-12-14T09:00:00Z', '2026-12-14T09:15:00Z')] };
  const markup = calendar(tasks, true, context({ state }));
  const names = [...markup.matchAll(/class="(?:day-head|time-block)[^"]*"[^>]*aria-label="([^"]*)"/g)].map((match) => match[1]);
  assert.deepEqual(names, [
    'Mon 14, planned 2h of 9h 45m free (2 tasks)',
    'Missed, 07:30 to 08:00, estimate 30 minutes, late',
    'Stand-up, 09:00 to 09:15, calendar, view only',
    'Sent, completed, 09:00 to 10:00, estimate 1 hour',
    'Write the report, 12:30 to 14:00, estimate 1 hour 30 minutes',
  ]);
});

test('a day\'s load counts its open tasks whatever the search or the filter shows', () => {
  const planned = [task('Write', '2026-12-14', '10:00', 90), task('Call', '2026-12-14', '15:00', 30), task('Done', '2026-12-14', '16:00', 60, { completed: true })];
  const ctx = context({ state: { ...context().state, todos: planned } });
  /** The planned minutes the day's head shows, from the markup. @param {string} markup */
  const load = (markup) => /class="day-load"[^>]*>.*?<span>([^<]*)<\/span>/.exec(markup)?.[1];
  // All, a search that finds one task, the "Completed" filter: the same 2h.
  for (const shown of [planned, [planned[1]], [planned[2]], []]) {
    assert.equal(load(calendar(shown, true, ctx)), '2h', shown.map((todo) => todo.title).join(', '));
  }
});
