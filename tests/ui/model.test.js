// Runs in whatever time zone the process has; model-environments.test.js runs it again
// under zones with daylight-saving changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseDate, dateKey, addDays, startOfWeek, canEdit, canDelete, canEditCategory, editable, owned,
  categoryDescendants, categoryPath, normaliseTodo, taskWindow, isOverdue, sameId,
  filterTodos, sortTodos, groupTodos, collationKeys,
} from '../../ui/model.js';

const at = (y, m, d, h = 0, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s);
const clock = (date) => `${dateKey(date)} ${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;

test('parseDate and dateKey accept only existing days in the exact shape', () => {
  const cases = [
    ['2024-02-29', '2024-02-29'],
    ['2023-02-29', ''],
    ['2024-2-9', ''],
    ['2024-02-29T10:00', ''],
    ['2024-13-01', ''],
    ['2024-02-30', ''],
    ['2024-12-31', '2024-12-31'],
    [' 2024-01-01', ''],
    [null, ''],
    [20240101, ''],
    [new Date(NaN), ''],
    [at(2024, 3, 5, 13, 45), '2024-03-05'],
  ];
  for (const [input, key] of cases) {
    assert.equal(dateKey(input), key, `dateKey(${String(input)})`);
    assert.equal(parseDate(input) === null, key === '', `parseDate(${String(input)})`);
  }
  const leap = parseDate('2024-02-29');
  assert.deepEqual([leap.getFullYear(), leap.getMonth(), leap.getDate(), leap.getHours()], [2024, 1, 29, 0]);
  const value = at(2024, 3, 5, 13, 45);
  const copy = parseDate(value);
  assert.notEqual(copy, value);
  assert.equal(copy.getTime(), value.getTime());
  assert.equal(dateKey(), dateKey(new Date()));
});

test('addDays moves calendar days and refuses unusable amounts', () => {
  assert.equal(dateKey(addDays('2024-01-31', 1)), '2024-02-01');
  assert.equal(dateKey(addDays('2024-03-01', -1)), '2024-02-29');
  assert.equal(clock(addDays(at(2024, 1, 31, 9, 30), 30)), '2024-03-01 09:30');
  for (const amount of [NaN, Infinity, '1', undefined]) {
    assert.equal(addDays('2024-01-31', /** @type {any} */ (amount)), null);
  }
  assert.equal(addDays('2024-02-30', 1), null);
});

test('every day of two years keeps its local time across clock changes', () => {
  let day = at(2024, 1, 1, 12, 15);
  const keys = new Set();
  for (let i = 0; i < 731; i += 1) {
    const next = addDays(day, 1);
    assert.equal(next.getHours(), 12, dateKey(day));
    assert.equal(next.getMinutes(), 15);
    assert.equal(dateKey(parseDate(dateKey(next))), dateKey(next));
    assert.equal(parseDate(dateKey(next)).getHours(), 0);
    const week = startOfWeek(next);
    assert.equal(week.getDay(), 1, dateKey(next));
    assert.equal(week.getHours(), 0);
    assert.ok(dateKey(week) <= dateKey(next) && dateKey(addDays(week, 7)) > dateKey(next));
    keys.add(dateKey(next));
    day = next;
  }
  assert.equal(keys.size, 731);
  assert.equal(dateKey(day), '2026-01-01');
});

test('startOfWeek counts first days from Monday', () => {
  const cases = [
    ['2024-01-07', 0, '2024-01-01'],
    ['2024-01-07', 6, '2024-01-07'],
    ['2024-01-06', 6, '2023-12-31'],
    ['2024-01-01', 0, '2024-01-01'],
    ['2024-01-03', 2, '2024-01-03'],
    ['2024-01-02', 2, '2023-12-27'],
    ['2024-03-31', 0, '2024-03-25'],
    ['2024-11-03', 6, '2024-11-03'],
  ];
  for (const [value, first, expected] of cases) {
    assert.equal(dateKey(startOfWeek(value, first)), expected, `${value} first ${first}`);
  }
  assert.equal(startOfWeek('nope'), null);
  assert.equal(dateKey(startOfWeek(at(2024, 1, 10, 18))), '2024-01-08');
});

test('access rules', () => {
  // The dialogs' own rules are lenient where the service said nothing.
  const cases = [
    [{ access: 'owner' }, true, true, true, true],
    [{ access: 'write' }, true, false, true, false],
    [{ access: 'read' }, false, false, false, false],
    [{ access: 'OWNER' }, false, false, false, false],
    [{}, false, false, true, true],
    [{ owner_name: 'Sam' }, false, false, true, false],
    [null, false, false, true, true],
  ];
  for (const [record, edit, editCategory, lenientEdit, own] of cases) {
    assert.equal(canEdit(record), edit, JSON.stringify(record));
    assert.equal(canDelete(record), edit);
    assert.equal(canEditCategory(record), editCategory);
    assert.equal(editable(record), lenientEdit, JSON.stringify(record));
    assert.equal(owned(record), own, JSON.stringify(record));
  }
  assert.ok(sameId(7, '7'));
  assert.ok(!sameId(null, 'null'));
  assert.ok(!sameId(undefined, undefined));
});

test('category walks survive cycles and missing parents', () => {
  const categories = [
    { id: 'a', name: 'A', parent: 'b' },
    { id: 'b', name: 'B', parent: 'a' },
    { id: 1, name: 'Private', parent: null },
    { id: 2, name: 'Home', parent: 1 },
    { id: 3, name: '', parent: 2 },
    { id: 4, name: 'Orphan', parent: 99 },
    { id: 5, name: 'Late child', parent: 6 },
    { id: 6, name: 'Late parent', parent: 3 },
  ];
  assert.deepEqual([...categoryDescendants(categories, 'a')].sort(), ['a', 'b']);
  assert.deepEqual([...categoryDescendants(categories, '1')].sort(), ['1', '2', '3', '5', '6']);
  assert.deepEqual([...categoryDescendants(categories, 42)], ['42']);
  assert.equal(categoryDescendants(categories, null).size, 0);
  assert.equal(categoryDescendants(categories, undefined).size, 0);
  const paths = [
    ['a', 'B / A'],
    [3, 'Private / Home / Untitled list'],
    ['5', 'Private / Home / Untitled list / Late parent / Late child'],
    [4, 'Orphan'],
    [99, ''],
    [null, ''],
  ];
  for (const [id, path] of paths) assert.equal(categoryPath(categories, id), path, String(id));
});

test('normaliseTodo applies the defaults on a copy', () => {
  const row = { id: 1, priority: 0, reminders: 'soon', completed: 'yes', extra: 'kept' };
  const task = normaliseTodo(row);
  assert.deepEqual(task, {
    id: 1, priority: 0, reminders: [], completed: true, extra: 'kept', title: '', notes: '', attachments: [],
  });
  assert.equal(row.reminders, 'soon');
  assert.equal(normaliseTodo({ priority: null }).priority, 2);
  assert.equal(normaliseTodo({}).priority, 2);
  assert.equal(normaliseTodo({ completed: undefined }).completed, false);
  const reminders = [{ id: 1 }];
  assert.equal(normaliseTodo({ reminders }).reminders, reminders);
  assert.equal(normaliseTodo(null).title, '');
});

test('taskWindow and isOverdue', () => {
  const cases = [
    // due_date, due_time, estimate, start, end, minutes, assumed time, assumed length
    ['2024-03-05', null, null, '2024-03-05 16:30', '2024-03-05 17:00', 30, true, true],
    ['2024-03-05', '09:00', 90, '2024-03-05 07:30', '2024-03-05 09:00', 90, false, false],
    ['2024-03-05', '08:15:30', 0, '2024-03-05 07:45', '2024-03-05 08:15', 30, false, true],
    ['2024-03-05', '', -5, '2024-03-05 16:30', '2024-03-05 17:00', 30, true, true],
    ['2024-03-05', '00:10', 20, '2024-03-04 23:50', '2024-03-05 00:10', 20, false, false],
  ];
  for (const [due_date, due_time, estimated_minutes, start, end, minutes, assumedTime, assumedLength] of cases) {
    const window = taskWindow({ due_date, due_time, estimated_minutes });
    assert.equal(clock(window.start), start, `${due_date} ${due_time}`);
    assert.equal(clock(window.end), end);
    assert.equal(window.end.getMilliseconds(), 0);
    assert.equal(window.minutes, minutes);
    assert.equal(window.assumed_time, assumedTime);
    assert.equal(window.assumed_length, assumedLength);
  }
  assert.equal(taskWindow({ due_date: '2024-03-05', due_time: '08:15:30' }).end.getSeconds(), 30);
  for (const due_time of ['24:00', '9:00', '12:60', '12:00:60', '12:00:5', 900]) {
    const task = { due_date: '2024-03-05', due_time };
    assert.equal(taskWindow(task), null, String(due_time));
    assert.equal(isOverdue(task, at(2030, 1, 1)), false);
  }
  assert.equal(taskWindow({ due_date: null }), null);
  assert.equal(taskWindow(null), null);

  const untimed = { due_date: '2024-03-05' };
  const timed = { due_date: '2024-03-05', due_time: '09:00', estimated_minutes: 90 };
  const lateness = [
    [untimed, at(2024, 3, 5, 23, 59, 59), false],
    [untimed, at(2024, 3, 6), true],
    [timed, at(2024, 3, 5, 8, 59, 59), false],
    [timed, at(2024, 3, 5, 9), true],
    [{ ...timed, completed: true }, at(2030, 1, 1), false],
    [{ due_date: null }, at(2030, 1, 1), false],
    [{ due_date: '2024-02-30' }, at(2030, 1, 1), false],
    [null, at(2030, 1, 1), false],
    [timed, at(2024, 3, 5, 9).getTime(), true],
  ];
  for (const [task, now, late] of lateness) {
    assert.equal(isOverdue(task, now), late, `${JSON.stringify(task)} at ${String(now)}`);
  }
});

test('windows and deadlines hold on every day of a year, clock changes included', () => {
  for (let day = at(2024, 1, 1); dateKey(day) < '2025-01-01'; day = addDays(day, 1)) {
    const due_date = dateKey(day);
    const window = taskWindow({ due_date, due_time: '09:30', estimated_minutes: 600 });
    assert.equal(window.end.getTime() - window.start.getTime(), 600 * 60000, due_date);
    assert.equal(clock(window.end), `${due_date} 09:30`);
    const untimed = { due_date };
    assert.equal(isOverdue(untimed, at(day.getFullYear(), day.getMonth() + 1, day.getDate(), 23, 59)), false, due_date);
    assert.equal(isOverdue(untimed, addDays(due_date, 1)), true, due_date);
  }
});

const t = (id, fields = {}) => normaliseTodo({ id, title: `Task ${id}`, ...fields });

test('filterTodos keeps tasks by group, state, dates and query', () => {
  const categories = [
    { id: 1, name: 'Private', parent: null },
    { id: 2, name: 'Home', parent: 1 },
    { id: 3, name: 'Garden', parent: 2 },
    { id: 4, name: 'Work', parent: null },
  ];
  const now = at(2024, 3, 5, 12);
  const todos = [
    t(1, { category: 1 }),
    t(2, { category: 3, due_date: '2024-03-04' }),
    t(3, { category: 4, due_date: '2024-03-05', completed: true }),
    t(4, { due_date: '2024-03-05' }),
    t(5, { category: '77', is_shared: true, due_date: '2024-03-07' }),
    t(6, { category: 77, due_date: '2024-03-08', completed: true }),
    t(7, { category: 2, title: 'Sweep', notes: 'Café floor', due_date: '2024-03-01' }),
    t(8, { category_name: 'HOMEWORK', due_date: '2024-02-29' }),
  ];
  const ids = (filter) => filterTodos(todos, categories, filter, now).map((task) => task.id).sort((a, b) => a - b);
  const cases = [
    [{ categoryId: 1 }, [1, 2, 7]],
    [{ categoryId: null, category: 2 }, [2, 7]],
    [{ categoryId: '77', showCompleted: true }, [5, 6]],
    [{ shared: true }, [5]],
    [{ shared: 'yes' }, [1, 2, 4, 5, 7, 8]],
    [{}, [1, 2, 4, 5, 7, 8]],
    [{ showCompleted: true }, [1, 2, 3, 4, 5, 6, 7, 8]],
    [{ status: 'completed' }, [3, 6]],
    [{ status: 'today' }, [4]],
    [{ status: 'today', showCompleted: true }, [3, 4]],
    [{ status: 'overdue' }, [2, 7, 8]],
    [{ status: 'all' }, [1, 2, 3, 4, 5, 6, 7, 8]],
    [{ status: 'someday' }, [1, 2, 3, 4, 5, 6, 7, 8]],
    [{ status: 'all', from: '2024-03-01', to: '2024-03-08' }, [2, 3, 4, 5, 7]],
    [{ status: 'all', from: at(2024, 3, 5, 18) }, [3, 4, 5, 6]],
    [{ query: '  home ' }, [2, 7, 8]],
    [{ query: 'GARDEN' }, [2]],
    [{ query: 'cafe' }, []],
    [{ query: 'café' }, [7]],
    [{ query: 'task 1' }, [1]],
    // Across the title into the notes, and spaces inside the group path.
    [{ query: 'sweep café' }, [7]],
    [{ query: 'private / home' }, [2, 7]],
    [{ query: 'floor garden' }, []],
  ];
  for (const [filter, expected] of cases) assert.deepEqual(ids(filter), expected, JSON.stringify(filter));
  assert.deepEqual(
    filterTodos([t(1, { due_date: '2024-03-04' })], [], { status: 'overdue' }, now.getTime()).map((task) => task.id),
    [1],
  );
  const sorted = filterTodos(todos, categories, { status: 'all', sort: 'title' }, now).map((task) => task.id);
  assert.deepEqual(sorted, [7, 1, 2, 4, 5, 8, 3, 6]);
});

test('sortTodos orders by state, key, title and id', () => {
  const todos = [
    t('a', { title: 'Late', due_date: '2024-03-02' }),
    t('b', { title: 'Timed', due_date: '2024-03-01', due_time: '09:00' }),
    t('c', { title: 'Untimed', due_date: '2024-03-01' }),
    t('d', { title: 'Undated' }),
    t('e', { title: 'Done early', due_date: '2020-01-01', completed: true }),
    t('f', { title: 'Seconds', due_date: '2024-03-01', due_time: '09:00:00' }),
    t('g', { title: 'Urgent untimed', due_date: '2024-03-01', priority: 3 }),
  ];
  const order = (list, key) => sortTodos(list, key).map((task) => task.id).join('');
  assert.equal(order(todos, 'due'), 'bfgcade');
  assert.equal(order(todos, 'anything'), 'bfgcade');
  assert.equal(order(todos), 'bfgcade');
  assert.equal(order(todos, 'priority'), 'gbfcade');
  assert.equal(order(todos, 'title'), 'afbdcge');

  const ties = [
    t(10, { title: 'Task 10', due_date: '2024-03-01' }),
    t(11, { title: 'Task 2', due_date: '2024-03-01' }),
    t(12, { title: 'Apple', due_date: '2024-03-01' }),
    t(9, { title: 'apple', due_date: '2024-03-01' }),
    t(13, { title: 'Z', due_date: '2024-03-01', priority: 3 }),
    t(14, { title: 'Zero', priority: 0, due_date: '2024-03-01' }),
  ];
  assert.deepEqual(sortTodos(ties, 'due').map((task) => task.id), [13, 9, 12, 11, 10, 14]);
  assert.deepEqual(
    sortTodos([t(1, { priority: 1 }), t(2, { priority: null }), t(3, { priority: 3 }), t(4, { priority: 0 })], 'priority').map((task) => task.id),
    [3, 2, 4, 1],
  );
  assert.deepEqual(sortTodos([t('x10', { title: 'same' }), t('x9', { title: 'same' })]).map((task) => task.id), ['x9', 'x10']);
  const input = [...todos];
  sortTodos(input);
  assert.deepEqual(input, todos);
  assert.deepEqual(sortTodos(null), []);
});

/** A small deterministic random source, so a failing case can be replayed. */
function randomSource(seed) {
  let state = seed;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const pick = (list) => list[next(list.length)];
  return { next, pick };
}

const TEXT_PIECES = [
  'a', 'b', 'e', 'o', 'z', 'A', 'E', 'Z', 'y', 'ch', 'll', 'aa', 'ij', 'é', 'É', 'è', 'ä', 'Ä', 'ö', 'ü', 'ñ', 'ç', 'å', 'ø', 'ß', 'æ',
  ' ', '  ', '-', '_', '.', ',', ':', "'", '"', '(', ')', '/', '#', '&', '+', '$', '~', '@',
  '0', '1', '2', '9', '10', '007', '0', '00', '123456789', '99999999999999999999999999999999', '\t', '中', 'ı', 'İ', 'ƒ',
];

function randomText(random) {
  let text = '';
  const parts = 1 + random.next(6);
  for (let i = 0; i < parts; i += 1) text += random.pick(TEXT_PIECES);
  return text;
}

test('collation keys order texts exactly as the collator does, or are not given', () => {
  for (const locale of ['en', 'en-GB', 'de', 'fr', 'es', 'nl', 'it', 'pt', 'sv', 'da', 'cs', 'tr', 'hu', 'lt', 'fi']) {
    const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
    const key = collationKeys(collator);
    const random = randomSource(11);
    const texts = Array.from({ length: 600 }, () => randomText(random));
    texts.push('Task 2', 'Task 10', 'task 02', 'apple', 'Apple', 'Äpfel', 'apfel', 'a b', 'ab', 'a-b', 'a1', 'a 1', 'a', '', 'Café', 'cafe');
    const keyed = texts.filter((text) => key(text) !== null);
    let compared = 0;
    for (const a of keyed) {
      for (const b of keyed.slice(0, 120)) {
        const byKey = key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0;
        assert.equal(byKey, Math.sign(collator.compare(a, b)), `${locale}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
        compared += 1;
      }
    }
    const expectKeys = ['en', 'en-GB', 'de', 'fr', 'es', 'nl', 'it', 'pt'].includes(locale);
    assert.equal(compared > 10000, expectKeys, `${locale}: ${compared} keyed comparisons`);
    for (const text of ['ß', 'æ', 'x\ty', '中', 'a' + '1'.repeat(31)]) assert.equal(key(text), null, `${locale} ${text}`);
  }
});

test('the fast paths give exactly the order of the comparison rules', () => {
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  const text = (value) => (value == null ? '' : String(value));
  const priorityOf = (task) => (task.priority == null || task.priority === 0 ? 2 : task.priority);
  const deadline = (a, b) =>
    collator.compare(text(a.due_date || '9999-12-31'), text(b.due_date || '9999-12-31')) ||
    collator.compare(text(a.due_time || '23:59:59'), text(b.due_time || '23:59:59'));
  const rules = {
    due: (a, b) => deadline(a, b) || priorityOf(b) - priorityOf(a),
    priority: (a, b) => priorityOf(b) - priorityOf(a) || deadline(a, b),
    title: () => 0,
  };
  const random = randomSource(5);
  const pad = (n, width = 2) => String(n).padStart(width, '0');
  const dates = ['2024-03-01', '2024-03-02', '2024-12-31', '2025-01-01', '2024-3-1', 'someday', null, null];
  const times = ['09:00', '09:00:00', '09:00:01', '10:00', '9:00', '23:59', '23:59:59', null, null];
  const tasks = Array.from({ length: 500 }, (_, i) => normaliseTodo({
    id: random.pick([i, `${i}`, `t-${i}`, `T-${i}`, `${pad(i, 4)}`, `é${i}`]),
    title: random.next(4) ? randomText(random) : random.pick(['Task 2', 'Task 10', 'task 2', 'Apple', 'apple']),
    due_date: random.next(10) ? random.pick(dates) : `20${pad(random.next(40))}-${pad(1 + random.next(12))}-${pad(1 + random.next(28))}`,
    due_time: random.pick(times),
    priority: random.pick([1, 2, 3, 0, null, undefined, 1.5, 500, -3]),
    completed: random.next(4) === 0,
  }));
  for (const key of ['due', 'priority', 'title']) {
    const expected = [...tasks].sort(
      (a, b) =>
        Number(a.completed) - Number(b.completed) ||
        rules[key](a, b) ||
        collator.compare(text(a.title), text(b.title)) ||
        collator.compare(text(a.id), text(b.id)),
    );
    assert.deepEqual(sortTodos(tasks, key).map((task) => task.id), expected.map((task) => task.id), key);
  }
  const zeroPadded = ['0001-01-01', '2024-02-29', '2024-10-01', '2024-09-30', '9999-12-31'];
  for (const a of zeroPadded) for (const b of zeroPadded) assert.equal(Math.sign(collator.compare(a, b)), a < b ? -1 : a > b ? 1 : 0);
  for (const a of times) for (const b of times) if (a && b && /^\d\d:/.test(a) && /^\d\d:/.test(b)) assert.equal(Math.sign(collator.compare(a, b)), a < b ? -1 : a > b ? 1 : 0);
});

test('groupTodos by category, date and none', () => {
  const categories = [{ id: 1, name: 'Private' }, { id: 2, name: 'Home', parent: 1 }];
  const todos = [
    t(1, { category: 2, due_date: '2024-03-02' }),
    t(2, { due_date: '2024-03-01' }),
    t(3, { category: 99 }),
    t(4, { category: '2', due_date: '2024-03-02' }),
  ];
  const summary = (groups) => groups.map((group) => [group.key, group.label, group.todos.map((task) => task.id)]);
  assert.deepEqual(summary(groupTodos(todos, categories, 'category')), [
    ['2', 'Private / Home', [1, 4]],
    ['', 'No list', [2]],
    ['99', 'No list', [3]],
  ]);
  assert.deepEqual(summary(groupTodos(todos, categories)), [
    ['2024-03-02', '2024-03-02', [1, 4]],
    ['2024-03-01', '2024-03-01', [2]],
    ['', 'Undated', [3]],
  ]);
  assert.deepEqual(summary(groupTodos(todos, categories, 'none')), [['all', 'Tasks', [1, 2, 3, 4]]]);
});
