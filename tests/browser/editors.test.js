// The task and group editors in Chromium against the scripted list service:
// what they refuse, the bodies they send, reusing a previous task, editing,
// deleting, view-only records and the group editor's parent choices.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

const categories = [
  { id: 1, name: 'Work', color: '#2563eb', access: 'owner' },
  { id: 2, name: 'Reports', color: 'red', parent: 1, access: 'owner' },
  { id: 3, name: 'Archive', parent: 2, access: 'owner' },
  { id: 4, name: 'Family', access: 'read', owner_name: 'Bo' },
  { id: 5, name: 'Home', access: 'owner' },
];

/** @param {number} id @param {Record<string, any>} [fields] */
const task = (id, fields = {}) => ({ id, title: `Task ${id}`, access: 'owner', completed: false, priority: 2, ...fields });

/**
 * A page with a loaded store; `window.__ed` holds the editors, the store and
 * the value the last opened editor closed with.
 * @param {{ todos?: any[], categories?: any[], filter?: Record<string, any> }} [seed]
 */
async function openEditors(seed = {}) {
  const page = await browser.open({ autoboot: false, seed: { categories, todos: [], ...seed } });
  await page.evaluate(async (filter) => {
    const editors = await import('./editors.js');
    const { createPlatform } = await import('./platform.js');
    const { createStore } = await import('./store.js');
    const store = createStore(createPlatform(window));
    await store.load();
    if (filter) store.setFilter(filter);
    Object.assign(window, { __ed: { editors, store, result: undefined } });
  }, seed.filter ?? null);
  return page;
}

/**
 * Opens the task editor (`kind` todo) or the group editor on a loaded record
 * (by id) or on a given record.
 * @param {import('playwright-core').Page} page @param {'todo' | 'category'} kind @param {any} [record]
 */
async function openEditor(page, kind, record = null) {
  await page.evaluate(({ kind, record }) => {
    const ed = /** @type {any} */ (window).__ed;
    const list = kind === 'todo' ? ed.store.state.todos : ed.store.state.categories;
    const target = typeof record === 'number' ? list.find((item) => item.id === record) : record;
    ed.result = undefined;
    const opened = kind === 'todo' ? ed.editors.showTodoEditor(ed.store, target) : ed.editors.showCategoryEditor(ed.store, target);
    opened.then((value) => {
      ed.result = value === null ? 'null' : value;
    });
  }, { kind, record });
  return page.locator('dialog.list-dialog').first();
}

/** @param {import('playwright-core').Page} page */
async function closedWith(page) {
  await page.waitForFunction(() => /** @type {any} */ (window).__ed.result !== undefined);
  return page.evaluate(() => /** @type {any} */ (window).__ed.result);
}

/** @param {import('playwright-core').Page} page */
async function writes(page) {
  return (await service(page).requests()).filter((request) => request.method !== 'GET');
}

/** The UTC instant of a local date and time, as the page's clock reads it. */
const instantOf = (page, local) => page.evaluate((text) => new Date(text).toISOString(), local);

test('the task editor refuses what cannot be saved, with its own words, and sends nothing', async () => {
  const page = await openEditors();
  const cases = [
    { name: 'title of spaces', fill: { Title: '   ' }, message: 'Enter a title.' },
    { name: 'time without date', fill: { Title: 'Pay rent', 'Due time': '09:30' }, message: 'Choose a due date for this time.' },
    { name: 'automatic completion without date', fill: { Title: 'Pay rent' }, check: 'Mark completed after the deadline', message: 'Choose a due date before enabling automatic completion.' },
    { name: 'unreadable estimate', fill: { Title: 'Pay rent', Estimate: '2 weeks' }, message: 'Enter an estimate such as 30m, 1h 30m or 1:30.' },
    { name: 'estimate out of range', fill: { Title: 'Pay rent', Estimate: '7d 1m' }, message: 'An estimate must be between 1 minute and 7 days.' },
  ];
  for (const { name, fill, check, message } of cases) {
    const editor = await openEditor(page, 'todo');
    for (const [label, value] of Object.entries(fill)) await editor.getByLabel(label, { exact: true }).fill(value);
    if (check) await editor.getByLabel(check).check();
    await editor.getByRole('button', { name: 'Create task' }).click();
    const line = editor.locator('.list-dialog-message');
    assert.equal(await line.textContent(), message, name);
    assert.match(await line.getAttribute('class') ?? '', /is-error/, name);
    assert.equal(await editor.getByLabel('Title', { exact: true }).inputValue(), fill.Title, `${name}: the input stays`);
    await editor.getByRole('button', { name: 'Cancel' }).click();
    await page.locator('dialog.list-confirm').getByRole('button', { name: 'Discard changes' }).click();
    assert.equal(await closedWith(page), 'null', name);
  }

  // An empty title and an empty reminder row are stopped by the form's own checks.
  const editor = await openEditor(page, 'todo');
  await editor.getByRole('button', { name: 'Create task' }).click();
  assert.notEqual((await editor.locator('.list-dialog-message').textContent())?.trim(), '');
  await editor.getByLabel('Title', { exact: true }).fill('Pay rent');
  await editor.getByRole('button', { name: 'Add reminder' }).click();
  await editor.getByRole('button', { name: 'Create task' }).click();
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'datetime-local');

  // Twenty reminders at most.
  for (let row = 1; row < 20; row += 1) await editor.getByRole('button', { name: 'Add reminder' }).click();
  assert.equal(await editor.getByLabel('Reminder time').count(), 20);
  await editor.getByRole('button', { name: 'Add reminder' }).click();
  assert.equal(await editor.getByLabel('Reminder time').count(), 20);
  assert.equal(await editor.locator('.list-dialog-message').textContent(), 'A task can have at most 20 reminders.');
  assert.deepEqual(await writes(page), []);
  await page.context().close();
});

test('a new task is sent with its date, time, estimate and reminders, duplicates collapsed, in the filtered group', async () => {
  const page = await openEditors({ todos: [task(1, { title: 'Buy stamps' })], filter: { categoryId: 2 } });
  const editor = await openEditor(page, 'todo');
  assert.equal(await editor.locator('h2').textContent(), 'New task');
  assert.equal(await editor.getByLabel('Group').inputValue(), '2', 'the selected group is preselected');
  assert.deepEqual(
    await editor.getByLabel('Group').locator('option').allTextContents(),
    ['No group', 'Home', 'Work', 'Work / Reports', 'Work / Reports / Archive'],
    'groups shared view-only are not offered',
  );
  assert.deepEqual(await editor.locator('datalist option').evaluateAll((options) => options.map((option) => /** @type {HTMLOptionElement} */ (option).value)), ['Buy stamps']);
  assert.match(await editor.locator('datalist').getAttribute('id') ?? '', /^list-titles-\d+$/);

  await editor.getByLabel('Title', { exact: true }).fill('  File taxes ');
  await editor.getByLabel('Notes').fill('Bring <b>receipts</b>');
  await editor.getByLabel('Priority').selectOption('3');
  await editor.getByLabel('Estimate').fill('1h 30m');
  await editor.getByLabel('Due date').fill('2026-12-20');
  await editor.getByLabel('Due time').fill('17:45');
  await editor.getByLabel('Mark completed after the deadline').check();
  for (let row = 0; row < 3; row += 1) await editor.getByRole('button', { name: 'Add reminder' }).click();
  const rows = editor.getByLabel('Reminder time');
  await rows.nth(0).fill('2026-12-20T09:00');
  await rows.nth(1).fill('2026-12-19T18:30');
  await rows.nth(2).fill('2026-12-20T09:00');
  await editor.getByRole('button', { name: 'Create task' }).click();

  const saved = await closedWith(page);
  const earlier = await instantOf(page, '2026-12-19T18:30');
  const later = await instantOf(page, '2026-12-20T09:00');
  const posts = await writes(page);
  assert.deepEqual(posts.map((request) => [request.method, request.path]), [['POST', 'todos/']]);
  assert.deepEqual(posts[0].body, {
    title: 'File taxes',
    notes: 'Bring <b>receipts</b>',
    category: 2,
    priority: 3,
    due_date: '2026-12-20',
    due_time: '17:45',
    estimated_minutes: 90,
    completed: false,
    auto_complete: true,
    reminder_times: [earlier, later],
  });
  assert.equal(saved.title, 'File taxes');
  assert.equal(typeof saved.id, 'number', 'the editor closes with the saved record');
  await page.context().close();
});

test('"Use previous details" copies notes, priority, estimate and an offered group from a matching title', async () => {
  const cases = [
    {
      name: 'the group is offered',
      previous: { title: 'weekly report', notes: 'Use the template', priority: 3, estimated_minutes: 45, category: 5 },
      group: '5',
    },
    {
      name: 'the group is shared view-only and not offered',
      previous: { title: 'Weekly Report', notes: null, priority: null, estimated_minutes: null, category: 4 },
      group: '1',
    },
  ];
  for (const { name, previous, group } of cases) {
    const page = await openEditors({ todos: [task(1, { title: 'Other' }), task(2, previous)], filter: { categoryId: 1 } });
    const editor = await openEditor(page, 'todo', { title: '', due_date: '2026-12-24' });
    await editor.getByLabel('Title', { exact: true }).fill('Nothing like it');
    await editor.getByRole('button', { name: 'Use previous details' }).click();
    const line = editor.locator('.list-dialog-message');
    assert.equal(await line.textContent(), 'Choose a previous task title first.', name);
    assert.doesNotMatch(await line.getAttribute('class') ?? '', /is-error/, name);

    await editor.getByLabel('Title', { exact: true }).fill('  Weekly REPORT  ');
    await editor.getByRole('button', { name: 'Use previous details' }).click();
    assert.equal(await line.textContent(), 'Previous notes, group, priority and estimate applied. Dates and reminders are unchanged.', name);
    assert.equal(await editor.getByLabel('Notes').inputValue(), previous.notes ?? '', name);
    assert.equal(await editor.getByLabel('Priority').inputValue(), String(previous.priority ?? 2), name);
    assert.equal(await editor.getByLabel('Estimate').inputValue(), previous.estimated_minutes ? `${previous.estimated_minutes}m` : '', name);
    assert.equal(await editor.getByLabel('Group').inputValue(), group, name);
    assert.equal(await editor.getByLabel('Due date').inputValue(), '2026-12-24', `${name}: dates stay`);
    assert.equal(await page.evaluate(() => document.querySelector('dialog')?.querySelector('h2')?.textContent), 'New task');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('dialog.list-confirm h2').textContent(), 'Discard unsaved changes?', `${name}: the copy counts as a change`);
    await page.context().close();
  }
});

test('editing keeps the stored values it did not touch; deleting asks first', async () => {
  const page = await openEditors({
    todos: [task(7, {
      title: 'Dentist', notes: 'Ask about <script>', category: 1, priority: 1, estimated_minutes: 90,
      due_date: '2026-12-18', due_time: '08:15:30', completed: false, auto_complete: false,
      reminders: [{ id: 1, remind_at: '2026-12-17T20:00:00Z' }, { id: 2, remind_at: '2026-12-18T07:45:00+00:00' }],
    })],
  });
  let editor = await openEditor(page, 'todo', 7);
  assert.equal(await editor.locator('h2').textContent(), 'Edit task');
  assert.equal(await editor.getByLabel('Due time').inputValue(), '08:15');
  assert.equal(await editor.getByLabel('Estimate').inputValue(), '90m');
  assert.deepEqual(
    await editor.locator('.list-dialog-actions button').allTextContents(),
    ['Cancel', 'Attachments', 'Sharing', 'Save task', 'Delete task'],
  );
  await editor.getByLabel('Title', { exact: true }).fill('Dentist at nine');
  await editor.getByRole('button', { name: 'Remove reminder' }).first().click();
  await editor.getByRole('button', { name: 'Save task' }).click();
  await closedWith(page);
  let sent = await writes(page);
  assert.deepEqual(sent.map((request) => [request.method, request.path]), [['PATCH', 'todos/7/']]);
  // Only what the person changed, made from the version the editor opened on.
  assert.deepEqual(sent[0].body, { title: 'Dentist at nine', reminder_times: ['2026-12-18T07:45:00.000Z'] });
  assert.equal(sent[0].ifMatch, '"task-7-0"');

  const answers = [
    { answer: 'Cancel', sent: [], open: true },
    { answer: 'Delete', sent: [['DELETE', 'todos/7/']], open: false },
  ];
  for (const { answer, sent: expected, open } of answers) {
    await service(page).run((svc) => {
      svc.calls.length = 0;
    });
    if ((await page.locator('dialog.list-dialog').count()) === 0) editor = await openEditor(page, 'todo', 7);
    await editor.getByRole('button', { name: 'Delete task' }).click();
    const confirmation = page.locator('dialog.list-confirm');
    assert.equal(await confirmation.locator('h2').textContent(), 'Delete task?');
    assert.equal(await confirmation.locator('p').textContent(), 'Delete “Dentist at nine” and its attachments? This cannot be undone.');
    await confirmation.getByRole('button', { name: answer, exact: true }).click();
    if (open) {
      await page.waitForFunction(() => !document.querySelector('dialog.list-dialog[aria-busy]'));
      assert.equal(await editor.isVisible(), true, answer);
    } else {
      assert.deepEqual(await closedWith(page), { deleted: true, id: 7 });
    }
    sent = await writes(page);
    assert.deepEqual(sent.map((request) => [request.method, request.path]), expected, answer);
  }
  await page.context().close();
});

test('a save keeps what another device changed: other fields stay, a change to the task since is refused', async () => {
  const page = await openEditors({ todos: [task(8, { title: 'Call Ann', notes: 'About the trip' })] });
  const elsewhere = (fields) => service(page).run((svc, fields) => {
    Object.assign(svc.db.todos.find((todo) => todo.id === 8), fields);
    svc.changedElsewhere(8);
  }, fields);

  // Nothing changed: nothing is sent.
  let editor = await openEditor(page, 'todo', 8);
  await editor.getByRole('button', { name: 'Save task' }).click();
  assert.equal((await closedWith(page)).id, 8);
  assert.deepEqual(await writes(page), []);

  // Changed elsewhere while the editor is open: refused, the input kept;
  // saving again goes over it with only the person's field.
  const versionReads = (count) => page.waitForFunction((count) => /** @type {any} */ (window).__SERVICE__.calls
    .filter((call) => call.args?.path === 'todos/8/' && call.args.method === 'GET').length === count, count);
  editor = await openEditor(page, 'todo', 8);
  await versionReads(2);
  await elsewhere({ notes: 'Changed on the phone', priority: 3 });
  await editor.getByLabel('Title', { exact: true }).fill('Call Ann back');
  await editor.getByRole('button', { name: 'Save task' }).click();
  await editor.getByText('That changed elsewhere. Refresh and try again.').waitFor();
  assert.equal(await editor.getByLabel('Title', { exact: true }).inputValue(), 'Call Ann back');
  await versionReads(3);
  await editor.getByRole('button', { name: 'Save task' }).click();
  await closedWith(page);
  const sent = await writes(page);
  assert.deepEqual(sent.map((request) => [request.method, request.body, request.ifMatch]), [
    ['PATCH', { title: 'Call Ann back' }, '"task-8-0"'],
    ['PATCH', { title: 'Call Ann back' }, '"task-8-1"'],
  ]);
  const stored = (await service(page).db()).todos.find((todo) => todo.id === 8);
  assert.deepEqual([stored.title, stored.notes, stored.priority], ['Call Ann back', 'Changed on the phone', 3]);
  await page.context().close();
});

test('a task shared view-only opens as a disabled form that can still show its attachments', async () => {
  const page = await openEditors({ todos: [task(9, { title: 'Their task', access: 'read', owner_name: 'Bo', category: 4 })] });
  const editor = await openEditor(page, 'todo', 9);
  assert.equal(await editor.locator('h2').textContent(), 'Task details');
  assert.equal(await editor.locator('.list-dialog-hint').textContent(), 'This task was shared with you as view-only.');
  assert.deepEqual(await editor.locator('.list-dialog-actions button').allTextContents(), ['Cancel', 'Attachments']);
  for (const label of ['Title', 'Notes', 'Group', 'Priority', 'Estimate', 'Due date', 'Due time', 'Completed']) {
    assert.equal(await editor.getByLabel(label, { exact: true }).isDisabled(), true, label);
  }
  assert.equal(await editor.getByLabel('Group').inputValue(), '4', 'the current group is shown even though it cannot be chosen');

  await editor.getByRole('button', { name: 'Attachments' }).click();
  const attachments = page.locator('dialog.list-dialog', { has: page.locator('h2', { hasText: /^Attachments$/ }) });
  await attachments.waitFor();
  assert.equal(await editor.getByRole('button', { name: 'Cancel' }).isDisabled(), true, 'the editor is locked meanwhile');
  await attachments.getByRole('button', { name: 'Close' }).click();
  await attachments.waitFor({ state: 'detached' });
  assert.equal(await editor.getByRole('button', { name: 'Cancel' }).isDisabled(), false);
  assert.deepEqual(await writes(page), []);
  await page.context().close();
});

test('the group editor creates and edits groups and never offers a group below itself as parent', async () => {
  const page = await openEditors();
  let editor = await openEditor(page, 'category');
  assert.equal(await editor.locator('h2').textContent(), 'New group');
  assert.equal(await editor.getByLabel('Colour').inputValue(), '#14b8a6');
  assert.deepEqual(
    await editor.getByLabel('Parent group').locator('option').allTextContents(),
    ['Top level', 'Home', 'Work', 'Work / Reports', 'Work / Reports / Archive'],
  );
  await editor.getByLabel('Group name').fill('   ');
  await editor.getByRole('button', { name: 'Create group' }).click();
  assert.equal(await editor.locator('.list-dialog-message').textContent(), 'Enter a group name.');
  await editor.getByLabel('Group name').fill(' Garden ');
  await editor.getByLabel('Parent group').selectOption({ label: 'Home' });
  await editor.getByRole('button', { name: 'Create group' }).click();
  assert.equal((await closedWith(page)).name, 'Garden');

  editor = await openEditor(page, 'category', 2);
  assert.equal(await editor.locator('h2').textContent(), 'Edit group');
  assert.equal(await editor.getByLabel('Colour').inputValue(), '#14b8a6', 'a colour that is not #rrggbb falls back');
  assert.equal(await editor.getByLabel('Parent group').inputValue(), '1');
  assert.deepEqual(
    await editor.getByLabel('Parent group').locator('option').allTextContents(),
    ['Top level', 'Home', 'Home / Garden', 'Work'],
    'neither the group, its subgroup nor a group shared with the user',
  );
  assert.deepEqual(await editor.locator('.list-dialog-actions button').allTextContents(), ['Cancel', 'Save group', 'Sharing', 'Delete group']);
  await editor.getByLabel('Colour').fill('#ff8800');
  await editor.getByLabel('Parent group').selectOption({ label: 'Top level' });
  await editor.getByRole('button', { name: 'Save group' }).click();
  await closedWith(page);

  editor = await openEditor(page, 'category', 5);
  await editor.getByRole('button', { name: 'Delete group' }).click();
  const confirmation = page.locator('dialog.list-confirm');
  assert.equal(await confirmation.locator('h2').textContent(), 'Delete group?');
  assert.equal(await confirmation.locator('p').textContent(), 'Delete “Home”? Its subgroups move to the top level. Tasks in this group remain and become ungrouped.');
  await confirmation.getByRole('button', { name: 'Delete', exact: true }).click();
  assert.deepEqual(await closedWith(page), { deleted: true, id: 5 });

  const sent = await writes(page);
  assert.deepEqual(sent.map((request) => [request.method, request.path, request.body]), [
    ['POST', 'categories/', { name: 'Garden', color: '#14b8a6', parent: 5 }],
    ['PATCH', 'categories/2/', { name: 'Reports', color: '#ff8800', parent: null }],
    ['DELETE', 'categories/5/', null],
  ]);
  await page.context().close();
});

test('a group shared with the user opens read-only, without save or delete', async () => {
  const page = await openEditors();
  const editor = await openEditor(page, 'category', 4);
  assert.equal(await editor.locator('.list-dialog-hint').textContent(), 'Only the group owner can change or delete this group.');
  assert.deepEqual(await editor.locator('.list-dialog-actions button').allTextContents(), ['Cancel']);
  for (const label of ['Group name', 'Colour', 'Parent group']) assert.equal(await editor.getByLabel(label).isDisabled(), true, label);
  await page.context().close();
});
