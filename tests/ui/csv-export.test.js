// The task export: tricky texts written as CSV and read back by an
// independent parser cell for cell, and the tasks of each view in the order
// the view draws them.
process.env.TZ = 'Europe/London';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parse } from 'csv-parse/sync';

const { HEADER, csvOf, exportName, exportRows, viewTasks } = await import('../../ui/csv-export.js');

const HEADER_ROW = ['Title', 'Notes', 'Group', 'Priority', 'Due date', 'Due time', 'Estimate (minutes)', 'Completed'];

const categories = [
  { id: 1, name: 'Home', parent: null, access: 'owner' },
  { id: 2, name: 'Garden, "north"', parent: 1, access: 'owner' },
  { id: 3, name: 'Beds', parent: 2, access: 'owner' },
  { id: 4, name: '@Work', parent: null, access: 'owner' },
  { id: 5, name: 'Küche 🍳', parent: 4, access: 'owner' },
];

// Each task and the record the file must hold for it, as a spreadsheet reads it.
const cases = [
  {
    name: 'commas, quotes and a nested group whose name needs quoting',
    task: { title: 'Buy "good" apples, pears', notes: 'He said "now", twice', category: 3, priority: 3, due_date: '2026-12-15', due_time: '08:15:30', estimated_minutes: 90, completed: false },
    record: ['Buy "good" apples, pears', 'He said "now", twice', 'Home / Garden, "north" / Beds', 'High', '2026-12-15', '08:15', '90', 'false'],
  },
  {
    name: 'CR LF, a lone LF and a lone CR inside notes',
    task: { title: 'Lines', notes: 'one\r\ntwo\nthree\rfour', category: 1, priority: 1, completed: true },
    record: ['Lines', 'one\r\ntwo\nthree\rfour', 'Home', 'Low', '', '', '', 'true'],
  },
  {
    name: 'letters beyond ASCII and a group below a guarded one',
    task: { title: 'Café ☕ 日本語 🚀', notes: 'naïve – “quotes”', category: 5, priority: 2, due_date: '2027-01-02', due_time: '23:59', estimated_minutes: 10080 },
    record: ['Café ☕ 日本語 🚀', 'naïve – “quotes”', "'@Work / Küche 🍳", 'Medium', '2027-01-02', '23:59', '10080', 'false'],
  },
  {
    name: 'every field empty or absent',
    task: { title: '', notes: null, category: null, priority: null },
    record: ['', '', '', 'Medium', '', '', '', 'false'],
  },
  {
    name: 'a group that is not loaded is named as the service reported it',
    task: { title: 'Shared job', category: 99, category_name: '-Shared-', priority: 0, estimated_minutes: null },
    record: ['Shared job', '', "'-Shared-", 'Medium', '', '', '', 'false'],
  },
  { name: '"=" starts a formula', task: { title: '=HYPERLINK("http://x","y")' }, record: ["'=HYPERLINK(\"http://x\",\"y\")"] },
  { name: '"+" starts a formula', task: { title: '+1 555 0100' }, record: ["'+1 555 0100"] },
  { name: '"-" starts a formula', task: { title: '-2+3' }, record: ["'-2+3"] },
  { name: '"@" starts a formula', task: { title: '@SUM(A1:A2)' }, record: ["'@SUM(A1:A2)"] },
  { name: 'a tab starts a formula', task: { title: '\t=1+1' }, record: ["'\t=1+1"] },
  { name: 'a carriage return starts a formula, and is quoted', task: { notes: '\r=1+1' }, record: ['', "'\r=1+1"] },
  { name: 'a formula character later in the text is left alone', task: { title: 'a=b, c+d', notes: ' =not first' }, record: ['a=b, c+d', ' =not first'] },
  { name: 'an apostrophe already in front is kept as it is', task: { title: "'=already" }, record: ["'=already"] },
];

test('tricky tasks round-trip through an independent CSV parser with CR LF line ends', () => {
  const tasks = cases.map((item, index) => ({ id: index + 1, title: '', notes: '', category: null, completed: false, ...item.task }));
  const rows = exportRows(tasks, categories);
  const text = csvOf(rows);

  assert.ok(text.endsWith('\r\n'), 'the last record ends with CR LF');
  // Only CR LF ends a record: a record that ended otherwise runs into the next
  // and the parser finds the wrong number of fields or records.
  const parsed = parse(text, { record_delimiter: '\r\n', bom: false });
  assert.deepEqual(parsed[0], HEADER_ROW);
  assert.deepEqual([...HEADER], HEADER_ROW);
  assert.equal(parsed.length, cases.length + 1);
  cases.forEach((item, index) => {
    const record = parsed[index + 1];
    assert.equal(record.length, HEADER_ROW.length, item.name);
    assert.deepEqual(record.slice(0, item.record.length), item.record, item.name);
  });
});

test('the file text quotes exactly what needs it', () => {
  const rows = [['plain', 'with,comma', 'with "quote"', 'cr\rin', 'lf\nin', '', '-1', 'ünïcode']];
  assert.equal(csvOf(rows), 'plain,"with,comma","with ""quote""","cr\rin","lf\nin",,\'-1,ünïcode\r\n');
  assert.equal(csvOf([]), '');
  assert.equal(csvOf(exportRows([], categories)), `${HEADER_ROW.join(',')}\r\n`);
});

test('the suggested name carries the local day', () => {
  assert.equal(exportName(new Date(2026, 11, 14, 23, 59)), 'tasks-2026-12-14.csv');
  assert.equal(exportName(new Date(2027, 0, 3, 0, 1)), 'tasks-2027-01-03.csv');
});

// A week in London: Monday 14 to Sunday 20 December 2026, now Wednesday 14:20.
const NOW = new Date(2026, 11, 16, 14, 20);
const T = (id, fields) => ({ id, title: id, notes: '', priority: 2, category: null, completed: false, access: 'owner', ...fields });
const viewFixture = [
  T('A', { due_date: '2026-12-15', due_time: '10:00', estimated_minutes: 60, category: 2 }),
  T('B', { due_date: '2026-12-15' }),
  T('C', { due_date: '2026-12-14', due_time: '09:00' }),
  // 22:30 on Wednesday to 00:30 on Thursday: a block on both days.
  T('D', { due_date: '2026-12-17', due_time: '00:30', estimated_minutes: 120 }),
  T('E', { due_date: '2026-12-16', due_time: '08:00', completed: true, category: 1 }),
  T('F', {}),
  T('G', { completed: true }),
  T('H', { due_date: '2026-12-28', category: 1 }),
  T('I', { due_date: '2026-12-15', due_time: '09:00', estimated_minutes: 30 }),
];
const viewCases = [
  { name: 'list in one section keeps the filter order', view: 'list', grouping: 'none', order: 'ABCDEFGHI' },
  { name: 'list by date: sections in order of their first task', view: 'list', grouping: 'date', order: 'ABCIDEGFH' },
  { name: 'list by group', view: 'list', grouping: 'category', order: 'ABCDFGIEH' },
  {
    name: 'week: day by day, the "No time" row before the blocks, a block over midnight once, then the undated panel; later weeks are not drawn',
    view: 'week', order: 'CBIAEDF',
  },
  { name: 'day: that day, then the undated panel', view: 'day', selectedDate: '2026-12-15', order: 'BIAF' },
  { name: 'timeline: by deadline with the calendar events left out, undated last', view: 'timeline', order: 'CIABEDHFG' },
  { name: 'focus: the next task first, then "Up next" whole', view: 'focus', order: 'CABDFHI' },
  { name: 'focus: the selected task first', view: 'focus', selectedTodo: 'H', order: 'HABCDFI' },
];

test('each view gives its tasks in the order it draws them', () => {
  const events = [{ id: 'e1', summary: 'Standup', starts_at: '2026-12-15T09:30:00Z', ends_at: '2026-12-15T10:30:00Z' }];
  for (const item of viewCases) {
    const ctx = {
      state: { categories, events, user: { id: 1, week_starts_on: 0 }, offline: false },
      now: NOW,
      today: '2026-12-16',
      selectedDate: item.selectedDate ?? '2026-12-16',
      selectedTodo: item.selectedTodo ?? null,
      grouping: item.grouping ?? 'none',
      busy: false,
      writable: true,
    };
    const order = viewTasks(item.view, viewFixture, ctx).map((todo) => todo.id).join('');
    assert.equal(order, item.order, item.name);
  }
  assert.deepEqual(viewTasks('timeline', [T('X', {})], { state: { events: [] }, now: NOW, today: '2026-12-16' }), [],
    'a timeline with nothing dated draws no rows');
});
