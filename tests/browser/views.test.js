// The task views and the time grid drawn into a real page of the served
// origin: what they show, in which order, and where the grid puts things.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
/** @type {import('playwright-core').Page} */
let page;
before(async () => {
  browser = await startBrowser();
  page = await browser.open({ autoboot: false });
});
after(() => browser?.close());

const NOW = '2026-12-14T10:20:00';

/** A task the user owns, due as given. */
function task(id, title, fields = {}) {
  return { id, title, access: 'owner', completed: false, priority: 2, attachments: [], ...fields };
}

/**
 * Draws one view into the page as the frame would: the visible tasks sorted
 * by deadline, the context built from the given time and state.
 * @param {'listView' | 'timeline' | 'focus' | 'week' | 'day'} view
 */
async function show(view, tasks, options = {}) {
  await page.evaluate(async ({ view, tasks, options }) => {
    const model = await import('./model.js');
    const views = await import('./task-views.js');
    const grid = await import('./grid.js');
    const now = new Date(options.now);
    const state = { todos: tasks, categories: [], events: [], user: { id: 1 }, offline: false, ...options.state };
    const ctx = {
      state,
      now,
      today: model.dateKey(now),
      selectedDate: options.selectedDate ?? model.dateKey(now),
      selectedTodo: options.selectedTodo ?? null,
      grouping: options.grouping ?? 'none',
      busy: options.busy ?? false,
      writable: options.writable ?? true,
    };
    const visible = model.sortTodos(tasks, 'due');
    const html = view === 'week' || view === 'day'
      ? grid.calendar(visible, view === 'day', ctx)
      : views[view](visible, ctx);
    document.getElementById('root').innerHTML = `<section id="view-content">${html}</section>`;
    // Each row's menu as it shows once opened.
    for (const menu of document.querySelectorAll('#view-content .row-menu')) {
      const id = menu.querySelector('summary')?.getAttribute('data-id');
      const todo = tasks.find((item) => String(item.id) === id);
      menu.insertAdjacentHTML('beforeend', views.rowMenuList(todo, ctx));
    }
  }, { view, tasks, options: { ...options, now: options.now ?? NOW } });
}

/** Each section's label, count and row titles, in order. */
function sections() {
  return page.$$eval('#view-content .task-section, #view-content .timeline-day', (nodes) => nodes.map((node) => ({
    label: node.querySelector('.section-title, .timeline-heading')?.textContent ?? null,
    count: node.querySelector('.section-count')?.textContent ?? null,
    rows: [...node.querySelectorAll('.task-row .task-title')].map((title) => title.textContent),
  })));
}

test('list view grouped by date puts each task under the right heading', async (t) => {
  const tasks = [
    task(1, 'Filed yesterday', { due_date: '2026-12-13', completed: true }),
    task(2, 'Any time today', { due_date: '2026-12-14' }),
    task(3, 'Missed this morning', { due_date: '2026-12-14', due_time: '09:00' }),
    task(4, 'Later today', { due_date: '2026-12-14', due_time: '16:00' }),
    task(5, 'Someday'),
    task(6, 'Wednesday call', { due_date: '2026-12-16', due_time: '09:00' }),
  ];
  const cases = [
    {
      name: 'in the morning',
      now: NOW,
      expected: [
        { label: 'Overdue', count: '1', rows: ['Missed this morning'] },
        { label: 'Today', count: '2', rows: ['Later today', 'Any time today'] },
        { label: 'Wed 16 Dec', count: '1', rows: ['Wednesday call'] },
        { label: 'No date', count: '1', rows: ['Someday'] },
        { label: 'Completed', count: '1', rows: ['Filed yesterday'] },
      ],
    },
    {
      name: 'a minute before midnight the untimed task is still today',
      now: '2026-12-14T23:59:00',
      expected: [
        { label: 'Overdue', count: '2', rows: ['Missed this morning', 'Later today'] },
        { label: 'Today', count: '1', rows: ['Any time today'] },
        { label: 'Wed 16 Dec', count: '1', rows: ['Wednesday call'] },
        { label: 'No date', count: '1', rows: ['Someday'] },
        { label: 'Completed', count: '1', rows: ['Filed yesterday'] },
      ],
    },
    {
      name: 'from midnight the untimed task is overdue',
      now: '2026-12-15T00:00:30',
      expected: [
        { label: 'Overdue', count: '3', rows: ['Missed this morning', 'Later today', 'Any time today'] },
        { label: 'Wed 16 Dec', count: '1', rows: ['Wednesday call'] },
        { label: 'No date', count: '1', rows: ['Someday'] },
        { label: 'Completed', count: '1', rows: ['Filed yesterday'] },
      ],
    },
  ];
  for (const { name, now, expected } of cases) {
    await t.test(name, async () => {
      await show('listView', tasks, { grouping: 'date', now });
      assert.deepEqual(await sections(), expected);
    });
  }
});

test('list view grouped by group joins groups of the same name and gathers unloaded ones', async () => {
  const categories = [
    { id: 1, name: 'Home', parent: 10, access: 'owner' },
    { id: 2, name: 'Home', parent: 11, access: 'owner' },
    { id: 3, name: 'Work', access: 'owner' },
    { id: 10, name: 'Family', access: 'owner' },
    { id: 11, name: 'Flat', access: 'owner' },
  ];
  const tasks = [
    task(1, 'Clean windows', { category: 1, due_date: '2026-12-15' }),
    task(2, 'Budget', { category: 3, due_date: '2026-12-16' }),
    task(3, 'Fix the tap', { category: 2, due_date: '2026-12-17' }),
    task(4, 'Prune roses', { category: 99, category_name: 'Garden', due_date: '2026-12-18' }),
    task(5, 'Loose end', { due_date: '2026-12-19' }),
  ];
  await show('listView', tasks, { grouping: 'category', state: { categories } });
  assert.deepEqual(await sections(), [
    { label: 'Home', count: '2', rows: ['Clean windows', 'Fix the tap'] },
    { label: 'Work', count: '1', rows: ['Budget'] },
    { label: 'No group', count: '2', rows: ['Prune roses', 'Loose end'] },
  ]);
});

test('list view without grouping is one unlabelled list; with no tasks it is the empty state', async () => {
  await show('listView', [task(1, 'B', { due_date: '2026-12-16' }), task(2, 'A', { due_date: '2026-12-15' })]);
  assert.deepEqual(await sections(), [{ label: null, count: null, rows: ['A', 'B'] }]);

  await show('listView', [], { writable: false });
  assert.equal(await page.textContent('.empty-heading'), 'No tasks in this view');
  assert.equal(await page.textContent('.empty-detail'), 'Add a task, or change your filters.');
  assert.equal(await page.isDisabled('.empty-state [data-action="new-todo"]'), true);
});

test('a task row shows the meta items that apply, in order', async () => {
  const categories = [{ id: 3, name: 'Work', color: '#6366F1', access: 'owner' }];
  const tasks = [
    task(1, 'Everything', {
      priority: 3, due_date: '2026-12-14', due_time: '09:00:00', estimated_minutes: 90, category: 3,
      notes: 'Bring the figures', owner_name: 'Bo', access: 'read', attachments: [{}, {}],
    }),
    task(2, 'Plain', { priority: 7, category: 42, category_name: 'Elsewhere', category_color: 'teal', is_shared: true }),
    task(3, 'Bare', { priority: null, estimated_minutes: 0 }),
  ];
  await show('listView', tasks, { state: { categories } });
  // What a screen reader is told of each row: its facts in words, set apart.
  assert.deepEqual(await page.$$eval('.task-main', (buttons) => buttons.map((button) => button.getAttribute('aria-label'))), [
    'Everything, high priority, due 14 Dec 09:00, late, estimate 1 hour 30 minutes, group Work, has notes, shared by Bo, view only',
    'Plain, medium priority, group Elsewhere, shared',
    'Bare, medium priority',
  ]);
  const rows = await page.$$eval('.task-row', (nodes) => nodes.map((row) => ({
    classes: row.className,
    meta: [...row.querySelectorAll('.meta-item')].map((item) => `${item.className.replace('meta-item ', '')}: ${item.textContent}${item.getAttribute('title') ? ` [${item.getAttribute('title')}]` : ''}`),
    dot: row.querySelector('.meta-dot')?.getAttribute('style') ?? null,
    files: row.querySelector('[data-action="attachments"]')?.textContent,
  })));
  assert.deepEqual(rows, [
    {
      classes: 'task-row is-overdue',
      meta: [
        'priority priority-3: High',
        'due is-late: 14 Dec · 09:00 · late',
        'estimate: 1h 30m',
        'group: Work',
        'notes: Notes [Bring the figures]',
        'sharing: Bo',
        'view-only: View only [View only]',
      ],
      dot: 'background:#6366F1',
      files: 'Files (2)',
    },
    {
      classes: 'task-row',
      meta: ['priority priority-2: Medium', 'group: Elsewhere', 'sharing: Shared'],
      dot: 'background:#0f766e',
      files: 'Files (0)',
    },
    { classes: 'task-row', meta: ['priority priority-2: Medium'], dot: null, files: 'Files (0)' },
  ]);
});

test('a row offers only what the user may do', async (t) => {
  const cases = [
    {
      name: 'own task online',
      todo: task(1, 'Mine'),
      expected: { draggable: 'true', check: 'open', menu: ['Edit task', 'Files (0)', 'Sharing', 'Move to…', 'Delete task…'], remove: 'open', moves: [7, 'open'] },
    },
    {
      name: 'view-only task',
      todo: task(1, 'Theirs', { access: 'read' }),
      expected: { draggable: null, check: 'disabled', menu: ['View task', 'Files (0)', 'Sharing'], remove: 'absent', moves: [0, null] },
    },
    {
      name: 'task shared for writing',
      todo: task(1, 'Ours', { access: 'write' }),
      expected: { draggable: 'true', check: 'open', menu: ['Edit task', 'Files (0)', 'Sharing', 'Move to…', 'Delete task…'], remove: 'open', moves: [7, 'open'] },
    },
    {
      name: 'own task while offline',
      todo: task(1, 'Mine'),
      state: { offline: true },
      expected: { draggable: null, check: 'disabled', menu: ['Edit task', 'Files (0)', 'Sharing', 'Delete task…'], remove: 'disabled', moves: [0, null] },
    },
    // What only waits stays focusable, so that a person on it keeps their place.
    {
      name: 'own task while a frame action runs',
      todo: task(1, 'Mine'),
      busy: true,
      expected: { draggable: 'true', check: 'waits', menu: ['Edit task', 'Files (0)', 'Sharing', 'Move to…', 'Delete task…'], remove: 'open', moves: [7, 'waits'] },
    },
  ];
  for (const { name, todo, state, busy, expected } of cases) {
    await t.test(name, async () => {
      await show('listView', [todo], { state, busy });
      await page.click('.row-menu-button');
      const seen = await page.$eval('.task-row', (row) => {
        /** @param {Element | null} control */
        const lock = (control) => {
          if (control === null) return 'absent';
          if (/** @type {HTMLButtonElement} */ (control).disabled) return 'disabled';
          return control.getAttribute('aria-disabled') === 'true' ? 'waits' : 'open';
        };
        const days = [...row.querySelectorAll('[data-action="move-to"]')].map(lock);
        return {
          draggable: row.getAttribute('draggable'),
          check: lock(row.querySelector('.task-check')),
          menu: [...row.querySelectorAll('.row-menu-list > .row-menu-item, .row-menu-move-button')].map((item) => item.textContent),
          remove: lock(row.querySelector('[data-action="delete-todo"]')),
          // How many days "Move to…" offers, and how they all stand.
          moves: [days.length, days.length && days.every((day) => day === days[0]) ? days[0] : null],
        };
      });
      assert.deepEqual(seen, expected);
      assert.equal(await page.isVisible('.row-menu-item >> text=Sharing'), true);
    });
  }
});

test('the check box speaks of completing or reopening the task', async () => {
  await show('listView', [task(1, 'Open one'), task(2, 'Done one', { completed: true })]);
  const boxes = await page.$$eval('.task-check', (nodes) => nodes.map((box) => [box.getAttribute('aria-label'), box.getAttribute('aria-checked')]));
  assert.deepEqual(boxes, [['Complete Open one', 'false'], ['Reopen Done one', 'true']]);
});

test('the timeline orders tasks and events by moment, by day', async () => {
  const tasks = [
    task(1, 'Evening run', { due_date: '2026-12-14', due_time: '18:00', estimated_minutes: 45 }),
    task(2, 'Any time', { due_date: '2026-12-14' }),
    task(3, 'Afternoon call', { due_date: '2026-12-14', due_time: '16:00' }),
    task(4, 'Undated', {}),
    task(5, 'Bad time', { due_date: '2026-12-15', due_time: '25:00' }),
  ];
  const events = [
    { id: 'far', summary: '', starts_at: '2027-03-14T09:00:00', ends_at: '2027-03-14T10:30:00', location: 'Hall', feed_name: 'Family' },
    { id: 'same', summary: 'Tea', starts_at: '2026-12-14T17:00:00', ends_at: '2026-12-14T17:30:00' },
    { id: 'open', summary: 'Open end', starts_at: '2026-12-15T08:00:00', ends_at: '' },
    { id: 'broken', summary: 'Broken', starts_at: 'soon', ends_at: '2026-12-14T10:00:00' },
  ];
  await show('timeline', tasks, { state: { events } });
  const days = await page.$$eval('.timeline-day', (nodes) => nodes.map((day) => ({
    heading: day.querySelector('.timeline-heading')?.textContent,
    entries: [...day.querySelectorAll('.timeline-entry')].map((entry) => [
      [...entry.querySelectorAll('.timeline-clock span')].map((part) => part.textContent).join(' '),
      entry.querySelector('.task-title, .event-title')?.textContent,
      entry.querySelector('.event-overline, .event-place') ? [...entry.querySelectorAll('.event-overline, .event-place')].map((part) => part.textContent).join(' | ') : '',
    ].join(' / ')),
  })));
  assert.deepEqual(days, [
    {
      heading: 'Mon 14 Dec',
      entries: [
        '15:30 to 16:00 / Afternoon call / ',
        'No time / Any time / ',
        '17:00 to 17:30 / Tea / Calendar · view only',
        '17:15 to 18:00 / Evening run / ',
      ],
    },
    { heading: 'Tue 15 Dec', entries: ['No time / Bad time / ', '08:00 / Open end / Calendar · view only'] },
    { heading: 'Sun 14 Mar', entries: ['09:00 to 10:30 / Busy / Calendar · view only | Hall · Family'] },
    { heading: 'No date', entries: ['No time / Broken / Calendar · view only', ' / Undated / '] },
  ]);
  assert.equal(await page.$eval('.timeline-day.is-undated', (day) => day.querySelector('.section-count')), null);
});

test('a timeline of undated tasks only says nothing is scheduled', async () => {
  await show('timeline', [task(1, 'Someday'), task(2, 'Maybe')]);
  assert.equal(await page.textContent('.empty-heading'), 'Nothing scheduled');
  assert.equal(await page.textContent('.empty-detail'), 'Give a task a date to include it in your timeline.');
  assert.equal(await page.locator('text=No date').count(), 0);
  assert.equal(await page.locator('.task-row').count(), 0);
});

/** What the focus view shows. */
function focusCard() {
  return page.evaluate(() => {
    const text = (selector) => document.querySelector(selector)?.textContent ?? null;
    return {
      overline: text('.focus-overline'),
      title: text('.focus-title'),
      facts: [...document.querySelectorAll('.focus-fact')].map((fact) => fact.textContent),
      minutes: text('.focus-minutes'),
      others: text('.focus-others'),
      upNext: text('.up-next .section-count'),
      rows: [...document.querySelectorAll('.up-next .task-row .task-title')].map((title) => title.textContent),
    };
  });
}

test('the focus view picks one task and lists what comes next', async (t) => {
  const running = (id, title, due_time, estimated_minutes, fields = {}) => task(id, title, { due_date: '2026-12-14', due_time, estimated_minutes, ...fields });
  const cases = [
    {
      name: 'two running: the earlier deadline, one other in the singular',
      tasks: [running(1, 'Long write-up', '12:00', 180), running(2, 'Stand-up notes', '10:45', 60), task(3, 'Later', { due_date: '2026-12-20' })],
      expected: { overline: 'Time to work on', title: 'Stand-up notes', facts: ['Mon 14 Dec · 10:45', '1h estimated'], minutes: '25', others: '1 other task scheduled now.', upNext: '2', rows: ['Long write-up', 'Later'] },
    },
    {
      name: 'three running: two others in the plural',
      tasks: [running(1, 'A', '11:00', 60), running(2, 'B', '11:30', 90), running(3, 'C', '12:00', 120)],
      expected: { overline: 'Time to work on', title: 'A', facts: ['Mon 14 Dec · 11:00', '1h estimated'], minutes: '40', others: '2 other tasks scheduled now.', upNext: '2', rows: ['B', 'C'] },
    },
    {
      name: 'the selected task wins over a running one',
      selectedTodo: '4',
      tasks: [running(1, 'Running', '11:00', 60), task(4, 'Picked', { notes: 'First line\nSecond line' })],
      expected: { overline: 'Your next task', title: 'Picked', facts: ['No deadline'], minutes: null, others: null, upNext: '1', rows: ['Running'] },
    },
    {
      name: 'thirty seconds left count as one minute',
      now: '2026-12-14T10:59:30',
      tasks: [running(1, 'Almost due', '11:00', 30)],
      expected: { overline: 'Time to work on', title: 'Almost due', facts: ['Mon 14 Dec · 11:00', '30m estimated'], minutes: '1', others: null, upNext: '0', rows: [] },
    },
    {
      name: 'nothing running: the first open task by deadline, no clock',
      tasks: [task(1, 'Done already', { completed: true, due_date: '2026-12-01' }), task(2, 'Next week', { due_date: '2026-12-21' }), task(3, 'Tomorrow', { due_date: '2026-12-15', due_time: '08:00' })],
      expected: { overline: 'Your next task', title: 'Tomorrow', facts: ['Tue 15 Dec · 08:00'], minutes: null, others: null, upNext: '1', rows: ['Next week'] },
    },
    {
      name: 'up next shows eight rows and counts them all',
      tasks: Array.from({ length: 11 }, (_, index) => task(index + 1, `Task ${index + 1}`, { due_date: `2026-12-${String(15 + index).padStart(2, '0')}` })),
      expected: { overline: 'Your next task', title: 'Task 1', facts: ['Tue 15 Dec'], minutes: null, others: null, upNext: '10', rows: ['Task 2', 'Task 3', 'Task 4', 'Task 5', 'Task 6', 'Task 7', 'Task 8', 'Task 9'] },
    },
  ];
  for (const { name, tasks, selectedTodo, now, expected } of cases) {
    await t.test(name, async () => {
      await show('focus', tasks, { selectedTodo, now });
      assert.deepEqual(await focusCard(), expected);
    });
  }
});

test('the focus view keeps line breaks in notes and has an empty state of its own', async () => {
  await show('focus', [task(1, 'Picked', { notes: 'First line\nSecond line' })]);
  assert.equal(await page.$eval('.focus-notes', (notes) => /** @type {HTMLElement} */ (notes).innerText), 'First line\nSecond line');
  assert.equal(await page.textContent('.up-next .quiet-note'), 'No other tasks in this view.');

  await show('focus', [task(1, 'Done', { completed: true })]);
  assert.equal(await page.textContent('.empty-heading'), 'No open tasks');
  assert.equal(await page.textContent('.empty-detail'), 'Change your filters, or add a task.');
});

test('the week shows the days of the user\'s week, weekends only when asked', async (t) => {
  const cases = [
    { name: 'Monday week, no weekend', view: 'week', date: '2026-12-20', user: {}, expected: ['2026-12-14', '2026-12-15', '2026-12-16', '2026-12-17', '2026-12-18'] },
    { name: 'Sunday week, no weekend', view: 'week', date: '2026-12-20', user: { week_starts_on: 6, show_weekend: false }, expected: ['2026-12-21', '2026-12-22', '2026-12-23', '2026-12-24', '2026-12-25'] },
    { name: 'Sunday week with weekends', view: 'week', date: '2026-12-20', user: { week_starts_on: 6, show_weekend: true }, expected: ['2026-12-20', '2026-12-21', '2026-12-22', '2026-12-23', '2026-12-24', '2026-12-25', '2026-12-26'] },
    { name: 'a weekend flag that is not exactly true', view: 'week', date: '2026-12-16', user: { show_weekend: 'yes' }, expected: ['2026-12-14', '2026-12-15', '2026-12-16', '2026-12-17', '2026-12-18'] },
    { name: 'the day view of a Saturday', view: 'day', date: '2026-12-19', user: { show_weekend: false }, expected: ['2026-12-19'] },
  ];
  for (const { name, view, date, user, expected } of cases) {
    await t.test(name, async () => {
      await show(view, [], { selectedDate: date, state: { user: { id: 1, ...user } } });
      const heads = await page.$$eval('.day-head', (nodes) => nodes.map((node) => node.getAttribute('data-date')));
      const cells = await page.$$eval('.no-time-cell', (nodes) => nodes.map((node) => node.getAttribute('data-drop-date')));
      const columns = await page.$$eval('.day-column', (nodes) => nodes.map((node) => node.getAttribute('data-drop-date')));
      assert.deepEqual({ heads, cells, columns }, { heads: expected, cells: expected, columns: expected });
    });
  }
});

test('the grid marks today, its head and the current time', async () => {
  await show('week', [], { now: '2026-12-16T13:45:00' });
  const heads = await page.$$eval('.day-head', (nodes) => nodes.map((node) => [
    `${node.querySelector('.day-name')?.textContent} ${node.querySelector('.day-number')?.textContent}`,
    node.classList.contains('is-today'),
    node.getAttribute('aria-current'),
  ]));
  assert.deepEqual(heads, [
    ['Mon 14', false, null], ['Tue 15', false, null], ['Wed 16', true, 'date'], ['Thu 17', false, null], ['Fri 18', false, null],
  ]);
  const line = await page.$eval('.now-line', (node) => ({
    day: node.closest('.day-column')?.getAttribute('data-drop-date'),
    top: node.getBoundingClientRect().top + 1 - /** @type {Element} */ (node.closest('.day-column')).getBoundingClientRect().top,
  }));
  assert.equal(line.day, '2026-12-16');
  assert.ok(Math.abs(line.top - (13 * 60 + 45) * (56 / 60)) < 1, `now line at ${line.top}`);
  assert.deepEqual(await page.$$eval('.hour-label', (nodes) => [nodes.length, nodes[0].textContent, nodes[23].textContent]), [24, '00:00', '23:00']);

  await show('week', [], { now: '2026-12-16T13:45:00', selectedDate: '2026-12-23' });
  assert.equal(await page.locator('.now-line').count(), 0);
});

test('each day head shows its planned work against its free hours and marks a day that does not fit', async () => {
  const tasks = [
    task(1, 'Report', { due_date: '2026-12-14', due_time: '16:00', estimated_minutes: 300 }),
    task(2, 'Slides', { due_date: '2026-12-14', estimated_minutes: 240 }),
    task(3, 'Call', { due_date: '2026-12-14', due_time: '09:00' }),
    task(4, 'Filed', { due_date: '2026-12-14', estimated_minutes: 600, completed: true }),
    task(5, 'Review', { due_date: '2026-12-15', due_time: '11:00', estimated_minutes: 60 }),
  ];
  const events = [
    { id: 'e1', summary: 'Planning', starts_at: '2026-12-14T09:00:00', ends_at: '2026-12-14T10:00:00' },
    { id: 'e2', summary: 'Overlap', starts_at: '2026-12-14T09:30:00', ends_at: '2026-12-14T10:00:00' },
  ];
  await show('week', tasks, { state: { events } });
  const heads = await page.$$eval('.day-head', (nodes) => nodes.map((node) => ({
    load: node.querySelector('.day-load')?.textContent,
    over: node.classList.contains('is-overcommitted'),
    icon: node.querySelector('.day-load .icon') !== null,
    weight: getComputedStyle(/** @type {Element} */ (node.querySelector('.day-load'))).fontWeight,
  })));
  assert.deepEqual(heads.slice(0, 3), [
    { load: '9h 30m / 9h', over: true, icon: true, weight: '700' },
    { load: '1h / 10h', over: false, icon: false, weight: '500' },
    { load: '0m / 10h', over: false, icon: false, weight: '500' },
  ]);
  const monday = page.locator('.day-head[data-date="2026-12-14"]');
  const summary = 'Planned 9h 30m of 9h free (3 tasks, 1 without an estimate counted as 30m). Overcommitted by 30m';
  assert.equal(await monday.getAttribute('title'), `Open Mon 14 in the day view. ${summary}`);
  assert.equal(await page.getByRole('button', { name: `Mon 14, p${summary.slice(1)}`, exact: true }).count(), 1);
  assert.equal(await page.getByRole('button', { name: 'Tue 15, planned 1h of 10h free (1 task)', exact: true }).getAttribute('data-action'), 'choose-day');
});

test('blocks sit in their lanes at their minutes', async () => {
  const tasks = [
    task(1, 'Nine', { due_date: '2026-12-14', due_time: '10:00', estimated_minutes: 60 }),
    task(2, 'Half past', { due_date: '2026-12-14', due_time: '10:30', estimated_minutes: 60 }),
    task(3, 'Ten', { due_date: '2026-12-14', due_time: '11:00', estimated_minutes: 60 }),
    task(4, 'Quarter', { due_date: '2026-12-14', due_time: '15:15', estimated_minutes: 15 }),
  ];
  const events = [{ id: 'e', summary: 'Dentist', starts_at: '2026-12-14T13:00:00', ends_at: '2026-12-14T14:00:00', location: 'High St', feed_name: 'Personal' }];
  await show('day', tasks, { state: { events } });
  const boxes = await page.$$eval('.time-block', (nodes) => nodes.map((node) => {
    const column = /** @type {Element} */ (node.closest('.day-column')).getBoundingClientRect();
    const box = node.getBoundingClientRect();
    const width = column.width - 1;
    return {
      title: node.querySelector('.block-title')?.textContent,
      top: Math.round(box.top - column.top),
      height: Math.round(box.height),
      left: Math.round(((box.left - column.left - 1 - 3) / width) * 1000) / 1000,
      width: Math.round(((box.width + 6) / width) * 1000) / 1000,
      compact: node.classList.contains('is-compact'),
      control: node.tagName,
    };
  }));
  assert.deepEqual(boxes, [
    { title: 'Nine', top: 504, height: 56, left: 0, width: 0.5, compact: false, control: 'BUTTON' },
    { title: 'Half past', top: 532, height: 56, left: 0.5, width: 0.5, compact: false, control: 'BUTTON' },
    { title: 'Ten', top: 560, height: 56, left: 0, width: 0.5, compact: false, control: 'BUTTON' },
    { title: 'Dentist', top: 728, height: 56, left: 0, width: 1, compact: false, control: 'DIV' },
    { title: 'Quarter', top: 840, height: 24, left: 0, width: 1, compact: true, control: 'BUTTON' },
  ]);
  assert.equal(await page.getAttribute('.time-block.is-event', 'title'), 'Dentist · High St · Personal');
  assert.equal(await page.textContent('.time-block.is-event .block-time'), '13:00–14:00');
  assert.equal(await page.getAttribute('.calendar-scroll', 'data-opening-minute'), '525');
});

test('the "No time" row holds untimed tasks and all-day events; the panel holds undated tasks', async () => {
  const tasks = [
    task(1, 'Any time Monday', { due_date: '2026-12-14' }),
    task(2, 'Finished Tuesday', { due_date: '2026-12-15', completed: true }),
    task(3, 'Timed', { due_date: '2026-12-15', due_time: '09:00' }),
    task(4, 'Undated open'),
    task(5, 'Undated done', { completed: true }),
    task(6, 'Not mine', { due_date: '2026-12-16', access: 'read' }),
  ];
  const events = [
    { id: 'a', summary: 'Conference', starts_at: '2026-12-15', ends_at: '2026-12-17', all_day: true },
    { id: 'b', summary: '', starts_at: '2026-12-18', ends_at: '2026-12-19', all_day: true },
  ];
  await show('week', tasks, { state: { events } });
  const cells = await page.$$eval('.no-time-cell', (nodes) => nodes.map((node) => [...node.children].map((chip) => {
    const marks = [chip.classList.contains('is-complete') ? 'done' : '', chip.getAttribute('draggable') ? 'drag' : '', chip.tagName === 'BUTTON' ? 'button' : ''];
    return [chip.textContent, ...marks.filter(Boolean)].join(' ');
  })));
  assert.deepEqual(cells, [
    ['Any time Monday drag button'],
    ['Finished Tuesday done drag button', 'Conference'],
    ['Not mine button', 'Conference'],
    [],
    ['Busy'],
  ]);
  assert.equal(await page.textContent('.undated-panel .section-title'), 'Undated');
  assert.equal(await page.textContent('.undated-panel .section-count'), '1');
  assert.deepEqual(await page.$$eval('.undated-panel .task-row', (rows) => rows.map((row) => [row.textContent?.includes('Undated open'), row.classList.contains('is-compact')])), [[true, true]]);

  await show('week', [task(1, 'Dated', { due_date: '2026-12-14' })]);
  assert.equal(await page.textContent('.undated-panel .quiet-note'), 'Everything has a date.');
});

test('markup from the service is shown as text in every view', async (t) => {
  const hostile = '<img src=x onerror=alert(1)>';
  const tasks = [
    task(1, hostile, { due_date: '2026-12-14', due_time: '11:00', notes: hostile, category: 5, owner_name: hostile }),
    task(2, hostile, { due_date: '2026-12-14', category_name: hostile }),
    task(3, hostile, { id: '"><b>x</b>' }),
  ];
  const state = {
    categories: [{ id: 5, name: hostile, color: 'red;background:url(x)', access: 'owner' }],
    events: [{ id: 'e', summary: hostile, location: hostile, feed_name: hostile, colour: '"><i>', starts_at: '2026-12-14T12:00:00', ends_at: '2026-12-14T13:00:00' }],
  };
  /** @type {string[]} */
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  for (const [view, grouping] of [['listView', 'category'], ['listView', 'date'], ['timeline', 'none'], ['focus', 'none'], ['week', 'none'], ['day', 'none']]) {
    await t.test(`${view} ${grouping}`, async () => {
      await show(view, tasks, { state, grouping, selectedTodo: 1 });
      const found = await page.evaluate(() => ({
        injected: document.querySelectorAll('#view-content img, #view-content b, #view-content i').length,
        shown: document.getElementById('view-content')?.textContent?.includes('<img src=x onerror=alert(1)>'),
      }));
      assert.deepEqual(found, { injected: 0, shown: true });
    });
  }
  await page.waitForTimeout(50);
  assert.deepEqual(dialogs, []);
});
