// The two yardsticks of the tree test: the run-together check finds the
// names the old tree read and spares names that are written that way, and a
// row's expected name has the form a screen reader should hear.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rowName, runTogether } from './names.js';

describe('names run together', () => {
  const cases = [
    ['Submit expense claim Medium12 Dec · 17:00 · late20mWorkNotes', 'm1'],
    ['Morning run Low15 Dec · 07:0040mHealth', 'w1'],
    ['Lend Alex the projector Low16 Dec · 19:0010mSam RiveraView only', 'w1'],
    ['Finalise launch checklist, estimate 1hWebsite launch', 'hW'],
    ['Read the novel, estimate 5hours', '5h'],
    ['1h 30m', null],
    ['Ctrl+K', null],
    ['iOS', null],
    ['Tue 15 Planned 3h 30m of 9h 15m free (5 tasks, 1 without an estimate counted as 30m)', null],
    ['Submit expense claim, medium priority, due 12 Dec 17:00, late, estimate 20 minutes, group Work, has notes', null],
  ];
  for (const [text, found] of cases) {
    test(JSON.stringify(text), () => assert.equal(runTogether(text), found));
  }
});

describe('the expected name of a row', () => {
  const cases = [
    [{ title: 'Submit expense claim', priority: 2, due_date: '2025-12-12', due_time: '17:00:00', estimated_minutes: 20, notes: 'Taxi receipts.' },
      { group: 'Work', late: true },
      'Submit expense claim, medium priority, due 12 Dec 17:00, late, estimate 20 minutes, group Work, has notes'],
    [{ title: 'Lend Alex the projector', completed: true, priority: 3, due_date: '2026-01-03', estimated_minutes: 90, is_shared: true, owner_name: 'Sam Rivera', access: 'read' },
      { group: null, late: false },
      'Lend Alex the projector, completed, high priority, due 3 Jan, estimate 1 hour 30 minutes, shared by Sam Rivera, view only'],
    [{ title: 'Sort out the spare room', priority: 1, estimated_minutes: 120, is_shared: true },
      { group: 'Home', late: false },
      'Sort out the spare room, low priority, estimate 2 hours, group Home, shared'],
  ];
  for (const [todo, facts, name] of cases) {
    test(name, () => assert.equal(rowName(todo, facts), name));
  }
});
