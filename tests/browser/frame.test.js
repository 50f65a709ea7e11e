// The window's frame in Chromium: boot, the automatic view, view choice,
// navigation, quick add, the group tree, sign-in versus error notices, the
// search-only redraw, account changes, escaping and dragging onto the grid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

// A Wednesday afternoon: its week runs from Monday 14 to Sunday 20 December.
const NOW = '2026-12-16T14:20:00';
const TODAY = '2026-12-16';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

/** @param {number} id @param {Record<string, any>} [fields] */
const task = (id, fields = {}) => ({ id, title: `Task ${id}`, access: 'owner', completed: false, ...fields });

/**
 * A booted window that has finished its first load.
 * @param {Parameters<typeof browser.open>[0]} [options]
 */
async function openFrame(options = {}) {
  const page = await browser.open({ now: NOW, ...options });
  await page.waitForFunction(() => {
    const line = document.querySelector('.connection-text');
    return document.querySelector('.sign-in-card') !== null || (line !== null && line.textContent === 'Up to date');
  });
  return page;
}

/** The view the window shows, by its view area's class. */
const shownView = (page) => page.evaluate(() => {
  const content = document.getElementById('view-content');
  const match = content ? /\bview-(?!content\b)(\w+)/.exec(content.className) : null;
  return match ? match[1] : null;
});

/** PATCH and POST requests that reached the scripted service. */
async function writes(page) {
  return (await service(page).requests()).filter((request) => request.method !== 'GET');
}

test('the automatic view picks the day, the week or the list from the open dated tasks', async () => {
  const cases = [
    { name: 'four due today', dates: [TODAY, TODAY, TODAY, TODAY], view: 'day', label: 'Day' },
    {
      name: 'three today and four more this week',
      dates: [TODAY, TODAY, TODAY, '2026-12-14', '2026-12-15', '2026-12-17', '2026-12-20'],
      view: 'week',
      label: 'Week',
    },
    { name: 'three today and three more this week', dates: [TODAY, TODAY, TODAY, '2026-12-14', '2026-12-15', '2026-12-18'], view: 'list', label: 'List' },
    { name: 'next week does not count', dates: [TODAY, TODAY, TODAY, '2026-12-21', '2026-12-22', '2026-12-23', '2026-12-13'], view: 'list', label: 'List' },
  ];
  for (const { name, dates, view, label } of cases) {
    const todos = dates.map((date, index) => task(index + 1, { due_date: date }));
    todos.push(task(99, { due_date: TODAY, completed: true }));
    const page = await openFrame({ seed: { todos }, storage: { 'list.view': 'auto' } });
    assert.equal(await shownView(page), view, name);
    assert.equal(await page.locator('.auto-view').getAttribute('aria-pressed'), 'true', name);
    assert.equal(await page.locator('.auto-resolved').textContent(), label, name);
    assert.equal(await page.locator('[data-view][aria-pressed="true"]').count(), 0, name);
    await page.context().close();
  }
});

test('the view stored in the settings wins over the local choice; values that are no view are ignored', async () => {
  const cases = [
    { setting: 'week', local: 'focus', view: 'week' },
    { setting: 'calendar', local: 'focus', view: 'focus' },
    { setting: null, local: 'timeline', view: 'timeline' },
    { setting: null, local: 'grid', view: 'list' },
    { setting: 'auto', local: 'day', view: 'list' },
  ];
  for (const { setting, local, view } of cases) {
    const page = await openFrame({ seed: { settings: { 'ui.list.view': setting } }, storage: { 'list.view': local } });
    assert.equal(await shownView(page), view, `${setting} over ${local}`);
    await page.context().close();
  }
});

test('choosing a view shows it, stores it locally and leaves the native setting alone', async () => {
  const page = await openFrame({ storage: {} });
  await page.click('[data-view="timeline"]');
  assert.equal(await shownView(page), 'timeline');
  assert.equal(await page.evaluate(() => localStorage.getItem('list.view')), 'timeline');
  assert.equal((await service(page).db()).settings['ui.list.view'], undefined);
  await page.reload();
  await page.waitForSelector('#view-content.view-timeline');
});

test('the period buttons move by a week in the week view and by a day otherwise', async () => {
  const week = Array.from({ length: 7 }, (_, index) => task(index + 1, { due_date: ['2026-12-14', '2026-12-15', '2026-12-17', '2026-12-18', '2026-12-19', TODAY, '2026-12-20'][index] }));
  const cases = [
    { view: 'week', clicks: ['next-date'], date: '2026-12-23' },
    { view: 'week', clicks: ['previous-date', 'previous-date'], date: '2026-12-02' },
    { view: 'day', clicks: ['next-date'], date: '2026-12-17' },
    { view: 'day', clicks: ['previous-date'], date: '2026-12-15' },
    { view: 'auto', clicks: ['next-date'], date: '2026-12-23', todos: week },
    { view: 'week', clicks: ['next-date', 'next-date', 'today'], date: TODAY },
  ];
  for (const { view, clicks, date, todos } of cases) {
    const page = await openFrame({ seed: { todos: todos ?? [] }, storage: { 'list.view': view } });
    for (const action of clicks) {
      const before = (await service(page).requests()).length;
      await page.click(`[data-action="${action}"]`);
      // Each move refreshes the store so the events around the new date are read.
      await page.waitForFunction((count) => window.__SERVICE__.calls.filter((call) => call.command === 'list_request').length > count, before);
    }
    assert.equal(await page.inputValue('#calendar-date'), date, `${view}: ${clicks.join(', ')}`);
    const events = (await service(page).requests()).filter((request) => request.path.startsWith('calendar-events/'));
    assert.ok(events.length >= clicks.length + 1, 'every move reads the calendar again');
    await page.context().close();
  }
});

test('the date field goes to the entered day, and to today when emptied', async () => {
  const page = await openFrame({ storage: { 'list.view': 'day' } });
  await page.fill('#calendar-date', '2027-01-05');
  await page.waitForFunction(() => document.querySelector('.day-column')?.getAttribute('data-drop-date') === '2027-01-05');
  await page.fill('#calendar-date', '');
  await page.waitForFunction((today) => document.querySelector('.day-column')?.getAttribute('data-drop-date') === today, TODAY);
});

test('quick add ignores a blank title, files the task in the chosen group and is off while offline', async () => {
  const page = await openFrame({
    seed: { categories: [{ id: 7, name: 'Errands', access: 'owner', parent: null }] },
  });
  await page.click('.view-options > summary');
  await page.fill('#quick-add-field', '   ');
  await page.press('#quick-add-field', 'Enter');
  await page.click('.quick-add button[type="submit"]');
  assert.deepEqual(await writes(page), []);

  await page.click('.group-link[data-id="7"]');
  await page.click('.view-options > summary');
  await page.fill('#quick-add-field', '  Buy stamps  ');
  await page.press('#quick-add-field', 'Enter');
  await page.waitForFunction(() => document.querySelector('#view-content')?.textContent?.includes('Buy stamps'));
  assert.deepEqual((await writes(page)).map((request) => [request.method, request.path, request.body]), [
    ['POST', 'todos/', { title: 'Buy stamps', category: 7 }],
  ]);
  assert.equal(await page.inputValue('#quick-add-field'), '', 'the draft empties once saved');

  await service(page).run((service) => {
    service.db.offline = true;
  });
  await page.click('[data-action="refresh"]');
  await page.waitForSelector('.notice.is-offline');
  assert.equal(await page.isDisabled('#quick-add-field'), true);
  assert.equal(await page.isDisabled('.quick-add button[type="submit"]'), true);
});

test('quick add shows what it understood as chips, keeps the words of a dismissed chip, and saves the fields', async () => {
  const page = await openFrame({
    seed: { categories: [{ id: 7, name: 'Errands', access: 'owner', parent: null }, { id: 8, name: 'Home', access: 'owner', parent: null }] },
  });
  await page.click('.group-link[data-id="7"]');
  await page.click('.view-options > summary');
  await page.locator('#quick-add-field').pressSequentially('Pay rent tomorrow 9am #home !high ~30m');
  const chips = () => page.locator('#quick-add-parts .quick-chip-label').allTextContents();
  await page.waitForFunction(() => document.querySelectorAll('#quick-add-parts .quick-chip').length === 4);
  assert.deepEqual(await chips(), ['Due: Tomorrow 09:00', 'Group: Home', 'Priority: High', 'Estimate: 30m']);
  assert.equal(await page.locator('#quick-add-parts .quick-title').textContent(), 'Title: Pay rent');

  await page.click('#quick-add-parts [aria-label="Keep “!high” in the title"]');
  assert.deepEqual(await chips(), ['Due: Tomorrow 09:00', 'Group: Home', 'Estimate: 30m']);
  assert.equal(await page.locator('#quick-add-parts .quick-title').textContent(), 'Title: Pay rent !high');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'quick-add-field');

  await page.press('#quick-add-field', 'Enter');
  // Filed in Home, so not in the Errands group the window shows.
  await page.waitForFunction(() => /** @type {any} */ (window).__SERVICE__.db.todos.length === 1);
  assert.deepEqual((await writes(page)).map((request) => [request.method, request.body]), [
    ['POST', { title: 'Pay rent !high', category: 8, estimated_minutes: 30, due_date: '2026-12-17', due_time: '09:00' }],
  ]);
  assert.equal(await page.inputValue('#quick-add-field'), '');
  await page.waitForFunction(() => document.querySelectorAll('#quick-add-parts .quick-chip').length === 0);

  // Without a # the group the sidebar shows applies.
  await page.locator('#quick-add-field').pressSequentially('Post the parcel fri');
  await page.press('#quick-add-field', 'Enter');
  await page.waitForFunction(() => document.querySelector('#view-content')?.textContent?.includes('Post the parcel'));
  assert.deepEqual((await writes(page)).at(-1).body, { title: 'Post the parcel', category: 7, due_date: '2026-12-18', due_time: null });
});

test('the group tree lifts groups with a missing parent and draws a cycle once', async () => {
  const page = await openFrame({
    seed: {
      categories: [
        { id: 1, name: 'Yarrow', access: 'owner', parent: 2 },
        { id: 2, name: 'alder', access: 'owner', parent: 1 },
        { id: 3, name: 'Orphan', access: 'owner', parent: 404 },
        { id: 4, name: 'Élan', access: 'owner', parent: null },
        { id: 5, name: 'Child of Élan', access: 'owner', parent: 4 },
        { id: 6, name: 'Club', access: 'read', parent: null },
        { id: 7, name: 'Trip', access: 'write', parent: null },
      ],
      todos: [task(1, { category: 5 }), task(2, { category: 4, completed: true }), task(3, { category: 1 })],
    },
  });
  const tree = await page.evaluate(() => [...document.querySelectorAll('.group-tree')].map((part) =>
    [...part.querySelectorAll('.group-entry')].map((entry) => [
      entry.querySelector('.group-name')?.textContent,
      Number(getComputedStyle(entry).getPropertyValue('--level')),
      entry.querySelector('.group-count')?.textContent ?? '',
    ])));
  assert.deepEqual(tree, [
    [['Élan', 0, '2'], ['Child of Élan', 1, '1'], ['Orphan', 0, ''], ['alder', 0, '1'], ['Yarrow', 1, '1']],
    [['Club', 0, ''], ['Trip', 0, '']],
  ]);
  assert.equal(await page.locator('.groups-shared').textContent(), 'Shared with me');
  assert.equal(await page.locator('.group-entry', { hasText: 'Club' }).locator('.group-badge').getAttribute('title'), 'View only');
  assert.equal(await page.locator('.group-entry', { hasText: 'Trip' }).locator('.group-badge').getAttribute('title'), 'Shared with you');

  await page.click('[aria-label="Collapse Élan"]');
  assert.equal(await page.locator('.group-entry', { hasText: 'Child of Élan' }).count(), 0);
  await page.click('[aria-label="Expand Élan"]');
  assert.equal(await page.locator('.group-entry', { hasText: 'Child of Élan' }).count(), 1);
});

test('the saved copy shows at once, read only, until the first refresh ends; offline it stays', async () => {
  const user = { id: 1, name: 'Ann Example', username: 'ann@example.com', email: 'ann@example.com' };
  const snapshot = JSON.stringify({
    format: 1, accountId: '1', checkedAt: new Date(new Date(NOW).getTime() - 60000).toISOString(),
    data: { user, todos: [task(1, { title: 'From the saved copy' })], categories: [], events: [], invitations: [] },
  });
  for (const outcome of ['answered', 'offline']) {
    const page = await browser.open({ now: NOW, autoboot: false, seed: { snapshot, todos: [task(1, { title: 'From the service' })] } });
    await page.evaluate(async () => {
      const release = /** @type {any} */ (window).__SERVICE__.hold('GET auth/me/');
      Object.assign(window, { __release: release });
      const { boot } = await import('./main.js');
      void boot(window, { noTimer: true });
    });
    await page.locator('.task-title', { hasText: 'From the saved copy' }).waitFor();
    const shown = () => page.evaluate(() => ({
      connection: document.querySelector('.connection-text')?.textContent,
      check: /** @type {HTMLButtonElement} */ (document.querySelector('.task-row .task-check')).disabled,
      newTask: /** @type {HTMLButtonElement} */ (document.querySelector('.new-task')).disabled,
      loading: document.querySelector('.loading-line') !== null,
    }));
    assert.deepEqual(await shown(), { connection: 'Saved copy · updating…', check: true, newTask: true, loading: false }, outcome);
    await service(page).run((service, offline) => {
      service.db.offline = offline;
    }, outcome === 'offline');
    await page.evaluate(() => /** @type {any} */ (window).__release());
    if (outcome === 'answered') {
      await page.locator('.task-title', { hasText: 'From the service' }).waitFor();
      assert.deepEqual(await shown(), { connection: 'Up to date', check: false, newTask: false, loading: false });
    } else {
      await page.waitForSelector('.connection.is-offline');
      assert.deepEqual(await shown(), { connection: 'Offline copy', check: true, newTask: true, loading: false });
      assert.deepEqual(await page.locator('.task-title').allTextContents(), ['From the saved copy']);
    }
    await page.context().close();
  }
});

test('a signed-out window shows the sign-in card without an error; a failed sign-in shows its error above it', async () => {
  const page = await openFrame({ seed: { signedIn: false } });
  assert.equal(await page.locator('.sign-in-card h2').textContent(), 'Sign in to Vantrel');
  assert.equal(await page.locator('.notice.is-error').count(), 0);
  assert.equal(await page.locator('.sidebar .account-text strong').textContent(), 'Welcome to Vantrel');

  await service(page).run((service) => {
    service.failures.await_sign_in = 'The browser was closed.';
  });
  await page.click('text=Sign in with Pellory');
  await page.waitForSelector('.notice.is-error');
  assert.equal(await page.locator('.notice.is-error span').textContent(), 'The sign-in was not completed.');
  assert.equal(await page.locator('.sign-in-card').count(), 1);

  await service(page).run((service) => {
    delete service.failures.await_sign_in;
    service.db.todos = [{ id: 1, title: 'After signing in', access: 'owner', completed: false }];
  });
  await page.click('text=Sign in with Pellory');
  await page.waitForFunction(() => document.querySelector('#view-content')?.textContent?.includes('After signing in'));
  assert.equal(await page.locator('.notice.is-error').count(), 0);
});

test('typing a search redraws only the view area and keeps the field, its focus and its caret', async () => {
  const page = await openFrame({
    seed: { todos: [task(1, { title: 'Plan the garden' }), task(2, { title: 'Plant bulbs' }), task(3, { title: 'Call Sam' })] },
  });
  await page.keyboard.press('Control+k');
  await page.evaluate(() => {
    Object.assign(/** @type {any} */ (document.getElementById('search-field')), { marker: 'kept' });
    Object.assign(/** @type {any} */ (document.querySelector('.sidebar')), { marker: 'kept' });
  });
  await page.keyboard.type('plan');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('x');
  const after = await page.evaluate(() => {
    const field = /** @type {any} */ (document.getElementById('search-field'));
    return {
      same: field.marker,
      sidebar: /** @type {any} */ (document.querySelector('.sidebar')).marker,
      focused: document.activeElement === field,
      value: field.value,
      caret: field.selectionStart,
      count: document.getElementById('result-count')?.textContent,
    };
  });
  assert.deepEqual(after, { same: 'kept', sidebar: 'kept', focused: true, value: 'plxan', caret: 3, count: '0 shown' });
  await page.keyboard.press('Backspace');
  assert.deepEqual(await page.locator('#view-content .task-title').allTextContents(), ['Plan the garden', 'Plant bulbs']);
  assert.equal(await page.locator('#result-count').textContent(), '2 shown');
});

test('a full redraw keeps the header element, the open panel and the focused field with its caret', async () => {
  const page = await openFrame({ seed: { todos: [task(1)] } });
  await page.evaluate(() => Object.assign(/** @type {any} */ (document.querySelector('.app-header')), { marker: 'kept' }));
  await page.click('.view-options > summary');
  await page.fill('#quick-add-field', 'Draft text');
  await page.press('#quick-add-field', 'Home');
  await page.press('#quick-add-field', 'ArrowRight');
  await service(page).run((service) => {
    service.db.offline = true;
  });
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.waitForSelector('.connection.is-offline');
  const state = await page.evaluate(() => ({
    header: /** @type {any} */ (document.querySelector('.app-header')).marker,
    connection: document.querySelector('.app-header .connection-text')?.textContent,
    panel: /** @type {HTMLDetailsElement} */ (document.querySelector('.view-options')).open,
    draft: /** @type {HTMLInputElement} */ (document.getElementById('quick-add-field')).value,
    menu: document.querySelectorAll('#app-menu-host .app-menu').length,
    initials: document.querySelector('#app-menu-host summary')?.getAttribute('data-initials'),
  }));
  assert.deepEqual(state, { header: 'kept', connection: 'Offline copy', panel: true, draft: 'Draft text', menu: 1, initials: 'AN' });
});

test("a row's menu stays open across a redraw and folds on a click outside, on a choice or on Escape", async () => {
  const page = await openFrame({ seed: { todos: [task(1), task(2)] } });
  const openMenus = () => page.evaluate(() => [...document.querySelectorAll('.row-menu[open] [data-action="open-todo"]')]
    .map((item) => item.getAttribute('data-id')));
  await page.click('.task-row[data-todo-id="2"] .row-menu-button');
  await service(page).run((service) => {
    service.db.offline = true;
  });
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.waitForSelector('.connection.is-offline');
  assert.deepEqual(await openMenus(), ['2']);

  await page.click('.page-title h1');
  assert.deepEqual(await openMenus(), []);

  await page.click('.task-row[data-todo-id="1"] .row-menu-button');
  await page.keyboard.press('Escape');
  assert.deepEqual(await openMenus(), []);
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('row-menu-button')), true);

  await page.click('.task-row[data-todo-id="1"] .row-menu-button');
  await page.click('.task-row[data-todo-id="1"] .row-menu-item[data-action="share-todo"]');
  await page.keyboard.press('Escape');
  assert.deepEqual(await openMenus(), []);
});

test('after another account signs in, folded groups, the selected task and the draft are gone', async () => {
  const page = await openFrame({
    seed: {
      categories: [{ id: 1, name: 'Home', access: 'owner', parent: null }, { id: 2, name: 'Garden', access: 'owner', parent: 1 }],
      todos: [task(1, { title: 'Shared title', category: 2 })],
    },
  });
  await page.click('[aria-label="Collapse Home"]');
  await page.click('.task-row [data-action="open-todo"]');
  await page.waitForSelector('.task-row.is-selected');
  // Opening a task shows its editor; it is closed again before going on.
  await page.waitForSelector('dialog[open]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  await page.click('.view-options > summary');
  await page.fill('#quick-add-field', 'Half-typed');

  await service(page).run((service) => {
    service.db.user = { id: 2, name: 'Bea', email: 'bea@example.com' };
    service.db.tag = 'tag-2';
  });
  await page.click('.options-panel [data-action="refresh"]');
  await page.waitForFunction(() => document.querySelector('.account-text strong')?.textContent === 'Bea');
  assert.equal(await page.locator('[aria-label="Collapse Home"]').count(), 1);
  assert.equal(await page.locator('.task-row.is-selected').count(), 0);
  await page.click('.view-options > summary');
  assert.equal(await page.inputValue('#quick-add-field'), '');
});

test('the page heading names the owner of a read-only group, or "another account"', async () => {
  const cases = [
    { group: { id: 1, name: 'Book club', access: 'read', parent: null }, line: 'Shared by another account · view only' },
    { group: { id: 1, name: 'Book club', access: 'read', parent: null, owner_name: 'Maya' }, line: 'Shared by Maya · view only' },
    { group: { id: 1, name: 'Trip', access: 'write', parent: null, owner_name: 'Maya' }, line: 'Wednesday 16 Dec' },
  ];
  for (const { group, line } of cases) {
    const page = await openFrame({ seed: { categories: [group] } });
    await page.click('.group-link[data-id="1"]');
    assert.equal(await page.locator('.page-title h1').textContent(), group.name);
    assert.equal(await page.locator('.page-title p').textContent(), line);
    assert.equal(await page.isDisabled('.new-task'), group.access === 'read', group.access);
    await page.context().close();
  }
});

test('a task title made of markup is shown as text', async () => {
  const title = '<img src=x onerror=alert(1)>';
  const page = await openFrame({
    seed: {
      todos: [task(1, { title, due_date: TODAY, due_time: '10:00', category: 1 })],
      categories: [{ id: 1, name: title, access: 'read', parent: null, owner_name: '<b>x</b>' }],
    },
  });
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  for (const view of ['list', 'week', 'day', 'timeline', 'focus']) {
    await page.click(`[data-view="${view}"]`);
    assert.ok((await page.locator('#view-content').textContent())?.includes(title), view);
  }
  await page.click('.group-link[data-id="1"]');
  assert.equal(await page.locator('.page-title h1').textContent(), title);
  assert.equal(await page.locator('.page-title p').textContent(), 'Shared by <b>x</b> · view only');
  assert.equal(await page.locator('#root img[src="x"], #root b').count(), 0);
  assert.deepEqual(dialogs, []);
});

test('dropping a task on a day column sets its date and time; on the "No time" row its date alone', async () => {
  const cases = [
    { name: '3 pixels below 10:00', target: '.day-column', offset: 560 + 3, fields: { due_date: TODAY, due_time: '10:00' } },
    { name: 'the bottom of the column', target: '.day-column', offset: 24 * 56 - 1, fields: { due_date: TODAY, due_time: '23:59' } },
    { name: 'the "No time" cell', target: '.no-time-cell', offset: 5, fields: { due_date: TODAY, due_time: null } },
  ];
  for (const { name, target, offset, fields } of cases) {
    const page = await openFrame({
      seed: { todos: [task(1, { title: 'Move me', due_date: TODAY, due_time: '08:00', estimated_minutes: 60, priority: 3, notes: 'kept' })] },
      storage: { 'list.view': 'day' },
    });
    const marked = await page.evaluate(({ target, offset }) => {
      const data = new DataTransfer();
      const source = /** @type {HTMLElement} */ (document.querySelector('.time-block[data-todo-id]'));
      source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: data }));
      const zone = /** @type {HTMLElement} */ (document.querySelector(target));
      const top = zone.getBoundingClientRect().top;
      const point = { bubbles: true, cancelable: true, dataTransfer: data, clientX: zone.getBoundingClientRect().left + 4, clientY: top + offset };
      zone.dispatchEvent(new DragEvent('dragover', point));
      const over = zone.classList.contains('is-drop-target');
      zone.dispatchEvent(new DragEvent('drop', point));
      return { over, after: document.querySelectorAll('.is-drop-target').length };
    }, { target, offset });
    assert.deepEqual(marked, { over: true, after: 0 }, name);
    await page.waitForFunction(() => window.__SERVICE__.calls.some((call) => call.command === 'list_request' && call.args.method === 'PATCH'));
    assert.deepEqual((await writes(page)).map((request) => [request.method, request.path, request.body]), [['PATCH', 'todos/1/', fields]], name);
    const saved = (await service(page).db()).todos[0];
    assert.deepEqual([saved.due_date, saved.due_time, saved.notes, saved.priority], [fields.due_date, fields.due_time, 'kept', 3], name);
    await page.context().close();
  }
});

test('tasks that may not be changed cannot be dragged, and nothing is saved while offline', async () => {
  const page = await openFrame({
    seed: { todos: [task(1, { title: 'Read only', access: 'read', due_date: TODAY }), task(2, { title: 'Mine', due_date: TODAY })] },
    storage: { 'list.view': 'day' },
  });
  const started = await page.evaluate(() => ['1', '2'].map((id) => {
    const source = document.querySelector(`[data-todo-id="${id}"]`);
    return source?.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
  }));
  assert.deepEqual(started, [false, true], 'a read-only task cancels its drag');

  await service(page).run((service) => {
    service.db.offline = true;
  });
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.waitForSelector('.notice.is-offline');
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('application/x-vantrel-todo', '2');
    const zone = /** @type {HTMLElement} */ (document.querySelector('.day-column'));
    zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data, clientY: zone.getBoundingClientRect().top + 100 }));
  });
  assert.deepEqual(await writes(page), []);
});

test('frame actions mark the window busy and report a failure in place of the store error', async () => {
  const page = await openFrame({ seed: { todos: [task(1, { title: 'Will fail' })] } });
  await service(page).run((service) => {
    service.routes['PATCH todos/1/'] = { status: 403, body: { detail: 'You cannot change this task.' }, etag: null };
  });
  await page.evaluate(() => {
    /** @type {any} */ (window).__release = window.__SERVICE__.hold('PATCH todos/1/');
  });
  await page.click('.task-row .task-check');
  await page.waitForFunction(() => document.querySelector('.new-task')?.getAttribute('aria-disabled') === 'true');
  // What waits stays where the person is, and a second press starts nothing.
  assert.equal(await page.getAttribute('.task-row .task-check', 'aria-disabled'), 'true');
  await page.keyboard.press('Space');
  assert.equal((await service(page).requests()).filter((request) => request.method === 'PATCH').length, 1);
  await page.evaluate(() => /** @type {any} */ (window).__release());
  await page.waitForSelector('.notice.is-error');
  assert.equal(await page.locator('.notice.is-error span').textContent(), 'You cannot change this task.');
  assert.equal(await page.getAttribute('.new-task', 'aria-disabled'), null);
  assert.equal(await page.evaluate(() => document.activeElement?.className), 'task-check');
});

test('the options panel\'s Refresh keeps the focus while the refresh it started runs', async () => {
  const page = await openFrame({ seed: { todos: [task(1)] } });
  await page.click('.view-options > summary');
  await page.focus('.options-panel [data-action="refresh"]');
  await page.evaluate(() => Object.assign(window, { __release: /** @type {any} */ (window).__SERVICE__.hold('GET todos/') }));
  await page.keyboard.press('Enter');
  await page.waitForSelector('.options-panel [data-action="refresh"][aria-disabled="true"]');
  await page.evaluate(() => /** @type {any} */ (window).__release());
  await page.waitForSelector('.options-panel [data-action="refresh"]:not([aria-disabled])');
  assert.equal(await page.evaluate(() => document.activeElement?.closest('.options-panel') !== null && document.activeElement?.getAttribute('data-action')), 'refresh');
});

test('boot without a root element shows the failure screen with "Try again"', async () => {
  const page = await browser.open({ autoboot: false, now: NOW });
  const message = await page.evaluate(async () => {
    document.getElementById('root')?.remove();
    const { boot } = await import('./main.js');
    return boot(window).then(() => 'booted', (error) => error.message);
  });
  assert.equal(message, 'Vantrel needs a root element.');
  assert.equal(await page.locator('.boot-title').textContent(), 'Vantrel could not open');
  assert.equal(await page.locator('.boot-line').textContent(), 'Vantrel needs a root element.');
  assert.equal(await page.locator('text=Try again').count(), 1);
});

test('theme events and settings apply the theme and the view', async () => {
  const page = await openFrame({ seed: { settings: { uiTheme: 'dark' } } });
  const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  assert.equal(await theme(), 'dark');
  const cases = [
    { type: 'vantrel-theme-change', detail: { theme: 'light' }, theme: 'light' },
    { type: 'vantrel-theme-change', detail: 'dark', theme: 'dark' },
    { type: 'vantrel-theme-change', detail: { value: 'sepia' }, theme: 'system' },
    { type: 'vantrel-settings-change', detail: { theme: 'dark', defaultView: 'focus' }, theme: 'dark', view: 'focus' },
    { type: 'list-settings-changed', detail: { key: 'ui.list.view', value: 'week' }, theme: 'dark', view: 'week' },
    { type: 'list-settings-changed', detail: { key: 'uiTheme', value: 'light' }, theme: 'light', view: 'week' },
  ];
  for (const { type, detail, theme: expected, view } of cases) {
    await page.evaluate(({ type, detail }) => window.dispatchEvent(new CustomEvent(type, { detail })), { type, detail });
    assert.equal(await theme(), expected, JSON.stringify(detail));
    if (view) assert.equal(await shownView(page), view, JSON.stringify(detail));
  }
});

test('saving Settings leaves the view alone unless the default view changed', async () => {
  const cases = [
    { name: 'nothing stored, List kept', stored: {}, choose: null, view: 'week' },
    { name: 'Day stored, Day kept', stored: { 'ui.list.view': 'day' }, choose: null, view: 'week' },
    { name: 'the default changed to Focus', stored: {}, choose: 'focus', view: 'focus' },
  ];
  for (const { name, stored, choose, view } of cases) {
    const page = await openFrame({ seed: { todos: [task(1)], settings: stored } });
    await service(page).run((service) => {
      service.routes['PATCH auth/me/'] = { status: 200, body: service.db.user, etag: null };
    });
    await page.click('.view-tab[data-view="week"]');
    await page.keyboard.press('Control+Comma');
    await page.waitForSelector('dialog.list-settings[open]:not([aria-busy])');
    if (choose !== null) await page.getByLabel('Default view').selectOption(choose);
    await page.click('dialog.list-settings button[type="submit"]');
    await page.waitForSelector('dialog.list-settings', { state: 'detached' });
    assert.equal(await shownView(page), view, name);
  }
});

test('a screen reader hears the connection go and come back, not each refresh', async () => {
  const page = await openFrame({ seed: { todos: [task(1)] } });
  /** Every live region's text, and the connection line's role. */
  const heard = () => page.evaluate(() => ({
    news: document.querySelector('.app-header [role="status"]')?.textContent,
    connectionRole: document.querySelector('.connection')?.getAttribute('role') ?? null,
    // What is drawn: the result count of the folded options panel is not.
    live: [...document.querySelectorAll('#root [role="status"], #root [role="alert"], #root [aria-live]')]
      .filter((region) => region.checkVisibility()).map((region) => region.textContent?.trim()).filter(Boolean),
  }));
  const refresh = async (offline) => {
    await service(page).run((service, value) => { service.db.offline = value; }, offline);
    const before = (await service(page).requests()).length;
    await page.keyboard.press('Control+r');
    await page.waitForFunction((count) => /** @type {any} */ (window).__SERVICE__.calls.filter((call) => call.command === 'list_request').length > count
      && document.querySelector('[data-action="refresh"][aria-disabled="true"]') === null, before);
  };
  assert.deepEqual(await heard(), { news: '', connectionRole: null, live: [] });
  await refresh(false);
  assert.deepEqual((await heard()).live, []);
  await refresh(true);
  assert.equal((await heard()).news, 'Offline. You are reading the last saved copy.');
  await refresh(false);
  assert.deepEqual(await heard(), { news: 'Back online.', connectionRole: null, live: ['Back online.'] });
});

test('an error notice is announced once: a refresh that fails again leaves its alert as it is', async () => {
  const page = await openFrame({ seed: { todos: [task(1)] } });
  await service(page).run((service) => {
    service.routes['GET auth/me/'] = { status: 500, body: { detail: 'Broken.' }, etag: null };
  });
  await page.keyboard.press('Control+r');
  const alert = await page.waitForSelector('.notice.is-error[role="alert"]');
  await page.evaluate((element) => Object.assign(window, { __alert: element }), alert);
  const before = (await service(page).requests()).length;
  await page.keyboard.press('Control+r');
  await page.waitForFunction((count) => /** @type {any} */ (window).__SERVICE__.calls.filter((call) => call.command === 'list_request').length > count
    && document.querySelector('[data-action="refresh"][aria-disabled="true"]') === null, before);
  assert.equal(await page.evaluate(() => document.querySelector('.notice.is-error') === /** @type {any} */ (window).__alert), true);
});

test('the minute tick moves the now line', async () => {
  const page = await openFrame({ storage: { 'list.view': 'day' } });
  const nowLine = () => page.evaluate(() => /** @type {HTMLElement} */ (document.querySelector('.now-line')).style.top);
  const before = await nowLine();
  await page.clock.runFor(60_000);
  await page.waitForFunction((top) => /** @type {HTMLElement} */ (document.querySelector('.now-line')).style.top !== top, before);
});

test('a torn-down frame no longer draws, dispatches or answers keys', async () => {
  const page = await browser.open({ now: NOW, autoboot: false, storage: { 'list.view': 'day' } });
  await page.evaluate(async () => {
    const { boot } = await import('./main.js');
    const frame = await boot(window, { noTimer: true });
    frame.destroy();
  });
  const tally = () => page.evaluate(() => window.__SERVICE__.calls.length);
  const calls = await tally();
  await page.evaluate(() => {
    document.querySelector('[data-view="week"]')?.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, bubbles: true }));
  });
  assert.equal(await shownView(page), 'day', 'clicks are no longer dispatched');
  assert.equal(await tally(), calls, 'Ctrl+R no longer refreshes');
  assert.equal(await page.locator('#app-menu-host .app-menu').count(), 0, 'the menu is unmounted');
});

test('a day heading of the week opens that day in the day view', async () => {
  const page = await openFrame({ storage: { 'list.view': 'week' } });
  await page.click('.day-head[data-date="2026-12-18"]');
  await page.waitForSelector('#view-content.view-day');
  assert.equal(await page.inputValue('#calendar-date'), '2026-12-18');
  assert.equal(await page.evaluate(() => localStorage.getItem('list.view')), 'day');
});

test('on a narrow window the sidebar opens over the content and a filter choice closes it', async () => {
  const page = await openFrame({ viewport: { width: 430, height: 640 }, seed: { todos: [task(1, { completed: true }), task(2)] } });
  assert.ok(await page.evaluate(() => (document.querySelector('.sidebar')?.getBoundingClientRect().right ?? 1) <= 0), 'hidden off the left edge');
  await page.click('.nav-toggle');
  await page.waitForSelector('.app-shell.sidebar-open');
  await page.click('.nav-item[data-status="completed"]');
  await page.waitForSelector('.app-shell:not(.sidebar-open)');
  assert.deepEqual(await page.locator('#view-content .task-title').allTextContents(), ['Task 1']);
  assert.equal(await page.locator('.fab').isVisible(), true);
  assert.equal(await page.locator('.app-footer').isVisible(), false);
});

test('deleting a task and signing out ask first and do nothing when refused', async () => {
  const cases = [
    { accept: false, writes: [] },
    { accept: true, writes: [['DELETE', 'todos/1/']] },
  ];
  for (const { accept, writes: expected } of cases) {
    const page = await openFrame({ seed: { todos: [task(1, { title: 'Old plan' })] } });
    const asked = [];
    page.on('dialog', (dialog) => {
      asked.push(dialog.message());
      void (accept ? dialog.accept() : dialog.dismiss());
    });
    await page.click('.row-menu-button');
    await page.click('.row-menu-item[data-action="delete-todo"]');
    if (accept) await page.waitForFunction(() => !document.querySelector('#view-content')?.textContent?.includes('Old plan'));
    await page.click('.sidebar [data-action="sign-out"]');
    if (accept) await page.waitForSelector('.sign-in-card');
    assert.deepEqual(asked, ['Delete “Old plan”? This cannot be undone.', 'Sign out of Vantrel on this computer?']);
    assert.deepEqual((await writes(page)).map((request) => [request.method, request.path]), expected);
    assert.equal((await service(page).db()).signedIn, !accept);
    await page.context().close();
  }
});

test('a task another program asks to open shows in its editor once the first load has answered; one not in the list gets a notice', async () => {
  const page = await browser.open({ now: NOW, autoboot: false, seed: { todos: [task(3, { title: 'Water the plants' })] } });
  const ask = (todoId) => page.evaluate((todoId) => window.dispatchEvent(new CustomEvent('vantrel-open-task', { detail: { todoId } })), todoId);
  await page.evaluate(async () => {
    Object.assign(window, { __release: /** @type {any} */ (window).__SERVICE__.hold('GET auth/me/') });
    const { boot } = await import('./main.js');
    void boot(window, { noTimer: true });
  });
  await page.waitForFunction(() => /** @type {any} */ (window).__SERVICE__.calls.some((call) => call.args?.path === 'auth/me/'));
  await ask('3');
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  assert.equal(await page.locator('dialog[open]').count(), 0, 'nothing opens while the account is read');
  await page.evaluate(() => /** @type {any} */ (window).__release());
  await page.waitForSelector('dialog[open]');
  assert.deepEqual(await page.evaluate(() => {
    const top = [...document.querySelectorAll('dialog[open]')].pop();
    return [top?.querySelector('h2')?.textContent, /** @type {HTMLInputElement | null} */ (top?.querySelector('input[type="text"]'))?.value];
  }), ['Edit task', 'Water the plants']);
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog', { state: 'detached' });

  for (const todoId of ['99', null]) {
    await ask(todoId);
    await page.waitForSelector('.toast.is-shown');
    assert.equal(await page.locator('.toast').textContent(), 'That task is no longer in your list.', String(todoId));
    assert.equal(await page.locator('dialog[open]').count(), 0);
  }
});

test('Quit, from the menu or with Ctrl+Q in a field, asks the host to end the program', async () => {
  const page = await openFrame();
  await page.click('#app-menu-host summary');
  await page.getByRole('menuitem', { name: 'Quit' }).click();
  await page.waitForFunction(() => /** @type {any} */ (window).__SERVICE__.db.quits === 1);
  await page.click('[aria-label="Search and view options"]');
  await page.locator('#search-field').focus();
  await page.keyboard.press('Control+q');
  await page.waitForFunction(() => /** @type {any} */ (window).__SERVICE__.db.quits === 2);
});

test("a notification's action completes only an open task the user may change, and opens a task in its editor", async () => {
  const page = await openFrame({
    seed: { todos: [task(1, { title: 'Done already', completed: true }), task(2, { title: 'Read only', access: 'read' }), task(3, { title: 'Water the plants' })] },
  });
  const act = (action, todoId) => page.evaluate(({ action, todoId }) =>
    window.dispatchEvent(new CustomEvent('vantrel-notification-action', { detail: { action, todoId } })), { action, todoId });
  // Refused at once, before anything is awaited: a completed task is not reopened.
  for (const todoId of ['1', '2', '99', null]) await act('complete', todoId);
  await act('snooze', '3');
  await act('complete', '3');
  await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent === 'Up to date'
    && /** @type {any} */ (window).__SERVICE__.calls.some((/** @type {any} */ call) => call.args?.method === 'PATCH'));
  assert.deepEqual((await writes(page)).map((request) => [request.method, request.path, request.body?.completed]), [['PATCH', 'todos/3/', true]]);

  await act('open', '1');
  await page.waitForSelector('dialog[open]');
  assert.deepEqual(await page.evaluate(() => {
    const top = [...document.querySelectorAll('dialog[open]')].pop();
    return [top?.querySelector('h2')?.textContent, /** @type {HTMLInputElement | null} */ (top?.querySelector('input[type="text"]'))?.value];
  }), ['Edit task', 'Done already']);
});
