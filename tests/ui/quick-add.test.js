import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readQuickAdd } from '../../ui/quick-add.js';
import { GB } from '../../ui/vendor/chrono-node/locales/en/index.js';

// Monday 4 January 2027, 16:00 on the local clock.
const NOW = new Date(2027, 0, 4, 16, 0);
const categories = [
  { id: 1, name: 'Home', access: 'owner' },
  { id: 2, name: 'Work', access: 'owner' },
  { id: 3, name: 'Team roadmap', access: 'write', owner_name: 'Sam' },
  { id: 4, name: 'Book club', access: 'read', owner_name: 'Sam' },
];
const read = (line, kept) => readQuickAdd(line, { now: NOW, categories, kept, dates: GB });
const due = (date, time = null) => ({ due_date: date, due_time: time });

test('the quick-add line gives the title and the fields it names', () => {
  const lines = [
    // Dates and times, British English, read forward from now.
    ['Pay rent tomorrow 9am', 'Pay rent', due('2027-01-05', '09:00')],
    ['Buy milk today', 'Buy milk', due('2027-01-04')],
    ['Dentist fri', 'Dentist', due('2027-01-08')],
    ['Sat exam', 'exam', due('2027-01-09')],
    ['Standup next Monday', 'Standup', due('2027-01-11')],
    ['Check the boiler in 3 days', 'Check the boiler', due('2027-01-07')],
    ['Party 14/12', 'Party', due('2027-12-14')],
    ['Party 14 Dec', 'Party', due('2027-12-14')],
    ['Call mum 5pm', 'Call mum', due('2027-01-04', '17:00')],
    ['Gym 17:30', 'Gym', due('2027-01-04', '17:30')],
    ['Ring the bank tomorrow at 9', 'Ring the bank', due('2027-01-05', '09:00')],
    ['Dentist 3pm', 'Dentist', due('2027-01-05', '15:00')],
    ['Lunch wed 14:00', 'Lunch', due('2027-01-06', '14:00')],
    ['Lunch noon', 'Lunch', due('2027-01-05', '12:00')],
    ['Call Ann at 5pm tomorrow', 'Call Ann', due('2027-01-05', '17:00')],
    ['Meet 5 Guys at 7pm', 'Meet 5 Guys', due('2027-01-04', '19:00')],
    // What must stay a title.
    ['Call 911', 'Call 911', {}],
    ['Read 1984', 'Read 1984', {}],
    ['Meet at 5 Guys', 'Meet at 5 Guys', {}],
    ['Room 101 at 3', 'Room 101 at 3', {}],
    ['9 to 5 job', '9 to 5 job', {}],
    ['Buy fries', 'Buy fries', {}],
    ['March on', 'March on', {}],
    ['A week off', 'A week off', {}],
    ['Now what', 'Now what', {}],
    ['24/7 support rota', '24/7 support rota', {}],
    ['Submit the claim yesterday', 'Submit the claim yesterday', {}],
    ['"Email re: 14/12 invoice"', 'Email re: 14/12 invoice', {}],
    ['Pay "tomorrow" bill', 'Pay "tomorrow" bill', {}],
    ['Email re: “14/12 invoice” today', 'Email re: “14/12 invoice”', due('2027-01-04')],
    ['Tomorrow', 'Tomorrow', {}],
    ['#Home !high', '#Home !high', {}],
    // Groups the user may add to, case-blind; others stay in the title.
    ['Water plants #Home', 'Water plants', { category: 1 }],
    ['Fix the bug #work', 'Fix the bug', { category: 2 }],
    ['Plan launch #"Team roadmap"', 'Plan launch', { category: 3 }],
    ['Discuss chapter 3 #"Book club"', 'Discuss chapter 3 #"Book club"', {}],
    ['Buy paint #garden', 'Buy paint #garden', {}],
    ['Email #Home #Work', 'Email #Work', { category: 1 }],
    // Priority and estimate.
    ['Fix the bug !high', 'Fix the bug', { priority: 3 }],
    ['!low Tidy the desk', 'Tidy the desk', { priority: 1 }],
    ['Taxes !1', 'Taxes', { priority: 3 }],
    ['Taxes !2', 'Taxes', { priority: 2 }],
    ['Taxes !3 now', 'Taxes now', { priority: 1 }],
    ['Shout !!', 'Shout !!', {}],
    ['Write the report ~30m', 'Write the report', { estimated_minutes: 30 }],
    ['Write the report ~1h 30m', 'Write the report', { estimated_minutes: 90 }],
    ['Write the report ~1:30', 'Write the report', { estimated_minutes: 90 }],
    ['Write the report ~1h 30m tomorrow', 'Write the report', { estimated_minutes: 90, ...due('2027-01-05') }],
    ['About ~ thirty', 'About ~ thirty', {}],
    ['Long job ~9 days', 'Long job ~9 days', {}],
    // All at once.
    ['Pay rent tomorrow 9am #Home !high ~15m', 'Pay rent', {
      category: 1, priority: 3, estimated_minutes: 15, ...due('2027-01-05', '09:00'),
    }],
  ];
  for (const [line, title, fields] of lines) {
    const reading = read(line);
    assert.deepEqual({ title: reading.title, fields: reading.fields }, { title, fields }, line);
  }
});

test('each part says what was understood, in the order of the line', () => {
  const { parts } = read('Pay rent tomorrow 9am #Home !high ~1h 30m');
  assert.deepEqual(parts.map(({ kind, label, text }) => [kind, label, text]), [
    ['date', 'Tomorrow 09:00', 'tomorrow 9am'],
    ['group', 'Home', '#Home'],
    ['priority', 'High', '!high'],
    ['estimate', '1h 30m', '~1h 30m'],
  ]);
  assert.deepEqual(read('Dentist fri 10:15').parts.map((part) => part.label), ['Fri 8 Jan 10:15']);
  assert.deepEqual(read('Buy milk today').parts.map((part) => part.label), ['Today']);
});

test('words the person keeps in the title are not read again; without the date parser dates stay', () => {
  const first = read('Pay rent tomorrow #Home');
  const kept = new Set([first.parts.find((part) => part.kind === 'date').key]);
  const again = read('Pay rent tomorrow #Home', kept);
  assert.deepEqual({ title: again.title, fields: again.fields }, { title: 'Pay rent tomorrow', fields: { category: 1 } });
  const loading = readQuickAdd('Pay rent tomorrow #Home', { now: NOW, categories, dates: null });
  assert.deepEqual({ title: loading.title, fields: loading.fields }, { title: 'Pay rent tomorrow', fields: { category: 1 } });
});
