// The editors' pure helpers: estimates, local reminder times around clock
// changes, and the group choices. Times are read in London, whose clocks go
// forward on 29 March and back on 25 October 2026.
import { test } from 'node:test';
import assert from 'node:assert/strict';

process.env.TZ = 'Europe/London';
const { categoryLabel, categoryOptions, localDateTime, parseEstimate, reminderInstant } = await import('../../ui/editors.js');

const UNREADABLE = 'Enter an estimate such as 30m, 1h 30m or 1:30.';
const RANGE = 'An estimate must be between 1 minute and 7 days.';

test('parseEstimate reads minutes, hours, days and clock times', () => {
  const cases = [
    ['30m', 30], ['30', 30], ['30 min', 30], ['0.5h', 30], ['  30 MINS ', 30],
    ['1h 30m', 90], ['1h30m', 90], ['1:30', 90], ['1.5 hours', 90], ['1,5h', 90], ['1 hour 30', 90],
    ['2d', 2880], ['7d', 10080], ['1 day 2 hrs', 1560], ['10:05', 605],
    ['1.004h', 60], ['1m', 1], ['0.6m', 1],
    ['', null], ['   ', null], [null, null],
  ];
  for (const [text, minutes] of cases) assert.equal(parseEstimate(text), minutes, JSON.stringify(text));
});

test('parseEstimate refuses unreadable text and values outside one minute to seven days', () => {
  const cases = [
    ['7d 1m', RANGE], ['0m', RANGE], ['0:00', RANGE], ['0.01m', RANGE], ['8d', RANGE], ['0.4', RANGE],
    ['1:75', UNREADABLE], ['h', UNREADABLE], ['30 x', UNREADABLE], ['1 week', UNREADABLE],
    ['1,5,5h', UNREADABLE], ['-5m', UNREADABLE], ['1h-30m', UNREADABLE], ['m30', UNREADABLE],
  ];
  for (const [text, message] of cases) assert.throws(() => parseEstimate(text), { message }, text);
});

test('localDateTime shows instants in local time on both sides of a clock change', () => {
  const cases = [
    ['2026-12-13T09:05:00.000Z', '2026-12-13T09:05'],
    ['2026-07-01T09:05:00Z', '2026-07-01T10:05'],
    ['2026-03-29T00:59:00Z', '2026-03-29T00:59'],
    ['2026-03-29T01:00:00Z', '2026-03-29T02:00'],
    ['2026-10-25T00:30:00Z', '2026-10-25T01:30'],
    ['2026-10-25T01:30:00Z', '2026-10-25T01:30'],
    ['2026-07-01T12:00:00+02:00', '2026-07-01T11:00'],
    [new Date(Date.UTC(2026, 0, 2, 3, 4)), '2026-01-02T03:04'],
    [Date.UTC(2026, 0, 2, 3, 4), '2026-01-02T03:04'],
    ['not a time', ''], ['', ''], [null, ''], [undefined, ''], [new Date(Number.NaN), ''],
  ];
  for (const [value, local] of cases) assert.equal(localDateTime(value), local, String(value));
});

test('reminder rows become UTC instants; an untouched row keeps the instant it opened with', () => {
  const cases = [
    { name: 'winter', local: '2026-12-01T09:00', instant: '2026-12-01T09:00:00.000Z' },
    { name: 'summer', local: '2026-07-01T09:00', instant: '2026-07-01T08:00:00.000Z' },
    { name: 'just before the clocks go forward', local: '2026-03-29T00:30', instant: '2026-03-29T00:30:00.000Z' },
    { name: 'the skipped hour moves forward', local: '2026-03-29T01:30', instant: '2026-03-29T01:30:00.000Z' },
    { name: 'just after the clocks go forward', local: '2026-03-29T02:30', instant: '2026-03-29T01:30:00.000Z' },
    { name: 'a typed time in the repeated hour is its first pass', local: '2026-10-25T01:30', instant: '2026-10-25T00:30:00.000Z' },
    {
      name: 'an untouched row in the repeated hour keeps its second pass',
      local: '2026-10-25T01:30',
      original: { local: localDateTime('2026-10-25T01:30:00Z'), instant: '2026-10-25T01:30:00Z' },
      instant: '2026-10-25T01:30:00.000Z',
    },
    {
      name: 'a changed row is read again',
      local: '2026-10-25T03:00',
      original: { local: '2026-10-25T01:30', instant: '2026-10-25T01:30:00Z' },
      instant: '2026-10-25T03:00:00.000Z',
    },
    { name: 'seconds from the field', local: '2026-12-01T09:00:30', instant: '2026-12-01T09:00:30.000Z' },
    { name: 'empty', local: '', instant: null },
    { name: 'no such day', local: '2026-02-30T10:00', instant: null },
    { name: 'no such month', local: '2026-13-01T10:00', instant: null },
    { name: 'no such hour', local: '2026-12-01T24:00', instant: null },
    { name: 'a date alone', local: '2026-12-01', instant: null },
  ];
  for (const { name, local, original, instant } of cases) assert.equal(reminderInstant(local, original ?? null), instant, name);
});

test('group choices: the empty choice first, accepted groups by path, the current group kept, an unknown one at the end', () => {
  const categories = [
    { id: 1, name: 'Work', access: 'owner' },
    { id: 2, name: 'reports', parent: 1, access: 'write' },
    { id: 3, name: 'Ápples', access: 'read' },
    { id: 4, name: '', access: 'owner' },
    { id: 5, name: 'Loop A', parent: 6, access: 'owner' },
    { id: 6, name: 'Loop B', parent: 5, access: 'owner' },
    { id: 7, name: 'Orphan', parent: 99, access: 'owner' },
    { id: 8, name: 'banana', access: 'owner' },
  ];
  const writable = (category) => category.access !== 'read';
  const cases = [
    {
      name: 'accepted only',
      args: [categories, writable],
      labels: ['No group', 'banana', 'Loop A / Loop B', 'Loop B / Loop A', 'Orphan', 'Untitled group', 'Work', 'Work / reports'],
    },
    {
      name: 'the current group stays even when refused',
      args: [categories, writable, '3'],
      labels: ['No group', 'Ápples', 'banana', 'Loop A / Loop B', 'Loop B / Loop A', 'Orphan', 'Untitled group', 'Work', 'Work / reports'],
    },
    {
      name: 'an unloaded current group is offered last',
      args: [categories, (category) => category.id === 1, 42, 'Top level'],
      labels: ['Top level', 'Work', 'Current group'],
    },
  ];
  for (const { name, args, labels } of cases) {
    const options = categoryOptions(...args);
    assert.deepEqual(options.map(([, label]) => label), labels, name);
    assert.equal(options[0][0], null, name);
  }
  assert.deepEqual(categoryOptions(categories, () => false, 42).at(-1), [42, 'Current group']);
  assert.equal(categoryLabel(categories, categories[1]), 'Work / reports');
});
