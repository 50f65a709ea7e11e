// The window by keyboard alone: every dialog hands the focus back to the
// control that opened it (or, when a redraw or a folding menu took that
// control away, to its stand-in), and a task moves to another day through
// its row menu as a drag onto the week would move it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { service, startBrowser } from './support/browser.js';
import { extendService } from './support/dialog-service.js';

// A Wednesday morning.
const NOW = '2026-12-16T09:00:00';
const TODAY = '2026-12-16';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

/** @param {number} id @param {Record<string, any>} [fields] */
const task = (id, fields = {}) => ({ id, title: `Task ${id}`, access: 'owner', completed: false, priority: 2, attachments: [], ...fields });

const TODOS = [
  task(1, { due_date: TODAY, due_time: '14:30:00' }),
  task(2, { due_date: '2026-12-18' }),
  task(3, { access: 'read', owner_name: 'Bo Example', due_date: TODAY }),
];

/**
 * A booted window, list view, that has finished its first load.
 * @param {Record<string, any>} [seed]
 */
async function openWindow(seed = {}) {
  const page = await browser.open({ now: NOW, seed: { todos: TODOS, ...seed }, storage: { 'list.view': 'list' } });
  await page.addInitScript(extendService, {});
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent === 'Up to date');
  await page.waitForSelector('.task-row');
  return page;
}

/** What has the focus: its tag, action, task, command, or class. */
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (element === null || element === document.body) return 'nothing';
  const parts = [element.tagName.toLowerCase()];
  for (const name of ['data-action', 'data-id', 'data-command']) {
    if (element.hasAttribute(name)) parts.push(`[${name}="${element.getAttribute(name)}"]`);
  }
  if (parts.length === 1 && element.className) parts.push(`.${String(element.className).split(' ')[0]}`);
  if (parts.length === 1 && element.parentElement?.className) parts.unshift(`.${element.parentElement.className.split(' ')[0]} >`);
  return parts.join('');
});

/** The heading (or label) of the topmost open dialog. */
const topDialog = (page) => page.evaluate(() => {
  const shown = [...document.querySelectorAll('dialog[open]')].pop();
  return shown === undefined ? null : shown.querySelector('h2')?.textContent ?? shown.getAttribute('aria-label');
});

/**
 * Presses Tab until the focus is on the control the check accepts.
 * @param {import('playwright-core').Page} page @param {string} selector
 */
async function tabTo(page, selector) {
  for (let presses = 0; presses < 40; presses += 1) {
    if (await page.evaluate((wanted) => document.activeElement?.matches(wanted) ?? false, selector)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${selector}`);
}

/**
 * How each dialog is opened by keyboard: the control to start from, then the
 * keys, the heading it shows, the control that has the focus once it has
 * gone, and how the close button is told apart.
 */
const DIALOGS = [
  { name: 'the task editor from the task title', start: '.task-main[data-id="1"]', keys: ['Enter'], heading: 'Edit task', back: 'button[data-action="open-todo"][data-id="1"]' },
  { name: 'a new task from the header', start: '.page-actions [data-action="new-todo"], [data-action="new-todo"]', keys: ['Enter'], heading: 'New task', back: 'button[data-action="new-todo"]' },
  {
    name: 'attachments from the row menu, which folds as the entry is chosen',
    start: '.row-menu-button[data-id="1"]',
    keys: ['Enter'],
    tab: '.row-menu-item[data-action="attachments"]',
    then: ['Enter'],
    heading: 'Attachments',
    back: 'summary',
    backSelector: '.row-menu-button[data-id="1"]',
  },
  {
    name: 'Settings from the application menu',
    start: '.app-menu > summary',
    keys: ['Enter'],
    tab: '[data-command="settings"]',
    then: ['Enter'],
    heading: 'Settings',
    back: '.app-menu > summary',
    backSelector: '.app-menu > summary',
  },
  {
    name: 'About from the application menu',
    start: '.app-menu > summary',
    keys: ['Enter'],
    tab: '[data-command="about"]',
    then: ['Enter'],
    heading: 'About Vantrel',
    back: '.app-menu > summary',
    backSelector: '.app-menu > summary',
  },
  { name: 'the keyboard shortcuts from the footer', start: '[data-action="shortcuts"]', keys: ['Enter'], heading: 'Keyboard shortcuts', back: 'button[data-action="shortcuts"]' },
];

test('every dialog gives the focus back to its opener, closed by Escape or by its close button', async () => {
  const page = await openWindow();
  for (const dialog of DIALOGS) {
    for (const way of ['Escape', 'close button']) {
      const name = `${dialog.name}, ${way}`;
      await page.focus(dialog.start);
      for (const key of dialog.keys) await page.keyboard.press(key);
      if (dialog.tab) await tabTo(page, dialog.tab);
      for (const key of dialog.then ?? []) await page.keyboard.press(key);
      await page.waitForFunction((heading) => {
        const shown = [...document.querySelectorAll('dialog[open]')].pop();
        return shown !== undefined && (shown.querySelector('h2')?.textContent ?? shown.getAttribute('aria-label')) === heading
          && !shown.hasAttribute('aria-busy');
      }, dialog.heading);
      if (way === 'Escape') await page.keyboard.press('Escape');
      else {
        await page.focus('dialog[open] .list-dialog-close, dialog[open] .shortcut-close');
        await page.keyboard.press('Enter');
      }
      await page.waitForFunction(() => document.querySelector('dialog[open]') === null);
      // Past the redraw that may follow the close.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const expected = dialog.backSelector ?? dialog.back;
      assert.ok(await page.evaluate((selector) => document.activeElement?.matches(selector) ?? false, expected), `${name}: focus on ${await focused(page)}`);
    }
  }
});

test('a confirmation gives the focus back to the button in its dialog, and the dialog then to its opener', async () => {
  const page = await openWindow();
  await page.focus('.task-main[data-id="1"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('dialog[open] h2')?.textContent === 'Edit task');
  await page.fill('dialog[open] input[type="text"], dialog[open] input:not([type])', 'Task 1 renamed');
  await page.focus('dialog[open] .list-dialog-close');
  await page.keyboard.press('Enter');
  assert.equal(await topDialog(page), 'Discard unsaved changes?');
  await page.keyboard.press('Escape');
  assert.equal(await topDialog(page), 'Edit task');
  assert.ok(await page.evaluate(() => document.activeElement?.matches('dialog[open] .list-dialog-close') ?? false), `focus on ${await focused(page)}`);
  await page.keyboard.press('Enter');
  await page.waitForSelector('dialog.list-confirm[open]');
  await page.click('dialog.list-confirm[open] .list-danger');
  await page.waitForFunction(() => document.querySelector('dialog[open]') === null);
  assert.equal(await focused(page), 'button[data-action="open-todo"][data-id="1"]');
});

test('when the opener is gone for good the focus lands in the main content', async () => {
  const page = await openWindow();
  await page.focus('.task-main[data-id="2"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('dialog[open] h2')?.textContent === 'Edit task');
  await page.click('dialog[open] .list-dialog-actions .list-danger');
  await page.click('dialog.list-confirm[open] .list-danger');
  await page.waitForFunction(() => document.querySelector('dialog[open]') === null && document.querySelector('[data-todo-id="2"]') === null);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  assert.ok(await page.evaluate(() => document.getElementById('view-content')?.contains(document.activeElement) === true), `focus on ${await focused(page)}`);
});

/** The entries of the open row menu: their text and, for "Move to…" days, their date. */
const menuEntries = (page) => page.evaluate(() => [...document.querySelectorAll('.row-menu[open] .row-menu-list button, .row-menu[open] .row-menu-list summary')]
  .map((entry) => (entry.getAttribute('data-date') ? `${entry.textContent} ${entry.getAttribute('data-date')}` : entry.textContent)));

test('Move to… lists today, tomorrow and the next five days, only for a task the user may move while online', async () => {
  const cases = [
    {
      name: 'an own task',
      id: 1,
      entries: ['Edit task', 'Files (0)', 'Sharing', 'Move to…', 'Today 2026-12-16', 'Tomorrow 2026-12-17', 'Friday 18 Dec 2026-12-18',
        'Saturday 19 Dec 2026-12-19', 'Sunday 20 Dec 2026-12-20', 'Monday 21 Dec 2026-12-21', 'Tuesday 22 Dec 2026-12-22', 'Delete task…'],
    },
    { name: 'a view-only task', id: 3, entries: ['View task', 'Files (0)', 'Sharing'] },
    { name: 'an own task while offline', id: 1, offline: true, entries: ['Edit task', 'Files (0)', 'Sharing', 'Delete task…'] },
  ];
  const page = await openWindow();
  for (const { name, id, offline, entries } of cases) {
    if (offline) {
      await service(page).run((account) => {
        account.db.offline = true;
      });
      await page.keyboard.press('Control+r');
      await page.waitForSelector('.notice.is-offline');
    }
    await page.focus(`.row-menu-button[data-id="${id}"]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.row-menu[open] .row-menu-list');
    assert.deepEqual(await menuEntries(page), entries, name);
    await page.keyboard.press('Escape');
  }
});

test('a task moves to tomorrow by keyboard, keeping its time, and the keys stay on its row', async () => {
  const page = await openWindow();
  await page.focus('.row-menu-button[data-id="1"]');
  await page.keyboard.press('Enter');
  await tabTo(page, '.row-menu-move-button');
  assert.equal(await page.locator('.row-menu[open] .row-menu-move').evaluate((menu) => /** @type {HTMLDetailsElement} */ (menu).open), false);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'button[data-action="move-to"][data-id="1"]');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Tomorrow');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__SERVICE__.db.todos.find((todo) => todo.id === 1).due_date === '2026-12-17');
  const patches = (await service(page).requests()).filter((request) => request.method === 'PATCH');
  assert.deepEqual(patches, [{ method: 'PATCH', path: 'todos/1/', body: { due_date: '2026-12-17', due_time: '14:30:00' } }]);
  await page.waitForFunction(() => document.querySelector('.row-menu[open]') === null && document.activeElement !== document.body);
  assert.ok(await page.evaluate(() => document.activeElement?.matches('.row-menu-button[data-id="1"]')), `focus on ${await focused(page)}`);
});

test('Escape inside the day choices folds the whole menu and gives the focus to its button', async () => {
  const page = await openWindow();
  await page.focus('.row-menu-button[data-id="2"]');
  await page.keyboard.press('Enter');
  await tabTo(page, '.row-menu-move-button');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.row-menu[open]').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement?.matches('.row-menu-button[data-id="2"]')), true);
  assert.deepEqual((await service(page).requests()).filter((request) => request.method === 'PATCH'), []);
});

/** The count of native calls so far, to look at only the later ones. */
const callCount = (page) => page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls.length);

/**
 * What the keys did since the mark: the heading of the dialog they opened,
 * "search" when the search field has the focus, "export" or "refresh" for
 * the native calls those make; null for nothing.
 */
const effectSince = (page, mark) => page.evaluate((from) => {
  const heading = document.querySelector('dialog[open] h2')?.textContent;
  if (heading) return heading;
  if (document.activeElement?.id === 'search-field') return 'search';
  const calls = /** @type {any} */ (window).__SERVICE__.calls.slice(from);
  if (calls.some((call) => call.command === 'save_text_file')) return 'export';
  if (calls.some((call) => call.command === 'list_request' && call.args.path.startsWith('todos/'))) return 'refresh';
  return null;
}, mark);

/**
 * The effect of the keys since the mark, once there is one; a moment is
 * enough to see that there is none.
 * @param {import('playwright-core').Page} page @param {number} mark @param {string | null} expected
 */
async function effectOf(page, mark, expected) {
  const deadline = Date.now() + (expected === null ? 150 : 5000);
  let effect = await effectSince(page, mark);
  while (effect === null && Date.now() < deadline) {
    await page.waitForTimeout(20);
    effect = await effectSince(page, mark);
  }
  return effect;
}

/**
 * Presses the keys one at a time on the window's body and tells, for each,
 * what it did and whether it reached the page with its default prevented.
 * @param {import('playwright-core').Page} page @param {string[]} keys
 */
async function pressEach(page, keys) {
  await page.evaluate(() => {
    const record = /** @type {any} */ (window);
    if (record.__prevented) return;
    record.__prevented = [];
    window.addEventListener('keydown', (event) => record.__prevented.push(event.defaultPrevented));
  });
  const outcomes = [];
  for (const key of keys) {
    await page.evaluate(() => /** @type {HTMLElement | null} */ (document.activeElement)?.blur());
    const mark = await callCount(page);
    await page.keyboard.press(key);
    const effect = await effectOf(page, mark, null);
    const prevented = await page.evaluate(() => /** @type {any} */ (window).__prevented.at(-1));
    outcomes.push({ key, effect, prevented });
    if (await page.locator('dialog[open]').count() > 0) {
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog[open]', { state: 'detached' });
    }
  }
  return outcomes;
}

const SINGLE_KEYS = ['n', 'Shift+N', 't', '/', 'Shift+Slash'];

test('with single-key shortcuts stored as off, the keys without Ctrl or Alt reach the page untouched; the others still work', async () => {
  const page = await openWindow({ settings: { 'ui.list.singleKeys': false } });
  assert.deepEqual(await pressEach(page, [...SINGLE_KEYS, 'Alt+t', 'Control+k']), [
    ...SINGLE_KEYS.map((key) => ({ key, effect: null, prevented: false })),
    { key: 'Alt+t', effect: 'refresh', prevented: true },
    { key: 'Control+k', effect: 'search', prevented: true },
  ]);
});

/**
 * Opens Settings by its key, sets the single-key check box and saves.
 * @param {import('playwright-core').Page} page @param {boolean} on
 */
async function saveSingleKeys(page, on) {
  await page.keyboard.press('Control+Comma');
  await page.waitForSelector('dialog.list-settings[open]:not([aria-busy])');
  await page.getByLabel('Single-key shortcuts').setChecked(on);
  await page.getByRole('button', { name: 'Save settings' }).click();
  await page.waitForSelector('dialog.list-settings', { state: 'detached' });
}

test('turning single-key shortcuts off in Settings stores it and takes effect at once, in the keys and in their list', async () => {
  const page = await openWindow();
  await page.keyboard.press('Control+Comma');
  await page.waitForSelector('dialog.list-settings[open]:not([aria-busy])');
  assert.equal(await page.getByLabel('Single-key shortcuts').isChecked(), true);
  await page.keyboard.press('Escape');

  await saveSingleKeys(page, false);
  assert.equal((await service(page).db()).settings['ui.list.singleKeys'], false);
  assert.deepEqual((await pressEach(page, SINGLE_KEYS)).map(({ effect }) => effect), [null, null, null, null, null]);
  await page.click('[data-action="shortcuts"]');
  const entries = await page.locator('dialog.shortcut-dialog dt').evaluateAll((terms) => terms.map((term) => [term.textContent, term.nextElementSibling?.textContent]));
  assert.deepEqual(entries, [
    ['Search', 'Ctrl+K'],
    ['Refresh', 'Ctrl+R'],
    ['Settings', 'Ctrl+,'],
    ['Switch views', 'Alt+1 to Alt+5'],
    ['Today', 'Alt+T'],
    ['Undo', 'Ctrl+Z'],
    ['Export tasks', 'Ctrl+E'],
    ['Quit', 'Ctrl+Q'],
  ]);
  await page.keyboard.press('Escape');
  await page.click('#app-menu-host summary');
  assert.deepEqual(await page.locator('.app-menu kbd:visible').allTextContents(), ['Ctrl+K', 'Ctrl+R', 'Ctrl+E', 'Ctrl+,', 'Ctrl+Q']);
  await page.keyboard.press('Escape');

  await saveSingleKeys(page, true);
  assert.deepEqual(await pressEach(page, ['n']), [{ key: 'n', effect: 'New task', prevented: true }]);
});

test('menus open from their button by the arrows, move by arrows, Home and End, and say whether they are open', async (t) => {
  const text = (page) => page.evaluate(() => document.activeElement?.textContent?.replace(/[A-Z][a-z]*\+.*|[N?]$/, '').trim());
  const cases = [
    { name: 'a row menu', opener: '.row-menu-button[data-id="1"]', first: 'Edit task', last: 'Delete task…' },
    { name: 'the application menu', opener: '#app-menu-host summary', first: 'New task', last: 'Quit' },
  ];
  for (const { name, opener, first, last } of cases) {
    await t.test(name, async () => {
      const page = await openWindow();
      // The opener says so as the menu's toggle event comes, a moment after the key.
      const expanded = async (value = null) => {
        if (value !== null) await page.waitForFunction(([selector, wanted]) => document.querySelector(selector)?.getAttribute('aria-expanded') === wanted, [opener, value]);
        return page.getAttribute(opener, 'aria-expanded');
      };
      await page.focus(opener);
      assert.equal(await expanded(), 'false');
      await page.keyboard.press('ArrowDown');
      assert.deepEqual([await text(page), await expanded('true')], [first, 'true']);
      await page.keyboard.press('ArrowUp');
      assert.equal(await text(page), last);
      await page.keyboard.press('ArrowDown');
      assert.equal(await text(page), first);
      await page.keyboard.press('End');
      assert.equal(await text(page), last);
      await page.keyboard.press('Home');
      assert.equal(await text(page), first);
      await page.keyboard.press('Escape');
      assert.equal(await expanded('false'), 'false');
      assert.equal(await page.evaluate((selector) => document.activeElement === document.querySelector(selector), opener), true);
    });
  }
  await t.test('"Move to…" opens by Right onto today and folds by Left', async () => {
    const page = await openWindow();
    await page.focus('.row-menu-button[data-id="1"]');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await text(page), 'Move to…');
    /** Waits until "Move to…" says it is open, or closed. */
    const saysOpen = (wanted) => page.waitForFunction((value) => document.querySelector('.row-menu-move-button')?.getAttribute('aria-expanded') === value, wanted);
    await page.keyboard.press('ArrowRight');
    await saysOpen('true');
    assert.equal(await text(page), 'Today');
    await page.keyboard.press('ArrowDown');
    assert.equal(await text(page), 'Tomorrow');
    await page.keyboard.press('ArrowLeft');
    await saysOpen('false');
    assert.equal(await text(page), 'Move to…');
  });
});
