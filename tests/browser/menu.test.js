// The application menu, the keyboard map and the shortcuts dialog in Chromium,
// with real key presses and pointer presses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

// A page of the served origin with the menu mounted into a header and the
// keyboard map connected, both handing their commands to recorders. The
// recorder opens the shortcuts dialog for `shortcuts` as the frame does, and
// fails the commands named in `failing`.
async function openFixture() {
  const page = await browser.open({ autoboot: false });
  await page.evaluate(async () => {
    const menu = await import('./app-menu.js');
    document.body.insertAdjacentHTML('beforeend', `
      <header id="header"><span id="title">My Todos</span><div id="app-menu-host"></div></header>
      <input id="field"><textarea id="notes"></textarea>
      <select id="choice"><option>One</option></select>
      <div id="editable" contenteditable="true"></div>
      <div id="not-editable" contenteditable="false" tabindex="0">fixed</div>
      <div id="plain" tabindex="0">plain</div>`);
    const log = {
      runs: /** @type {string[]} */ ([]),
      views: /** @type {string[]} */ ([]),
      failures: /** @type {string[]} */ ([]),
      menuOpenAtRun: /** @type {boolean[]} */ ([]),
      keys: /** @type {{ key: string, prevented: boolean }[]} */ ([]),
    };
    const allowed = new Set(menu.commands.map((command) => command.id));
    /** @type {Map<string, 'throw' | 'reject'>} */
    const failing = new Map();
    const host = /** @type {HTMLElement} */ (document.getElementById('app-menu-host'));
    const removeMenu = menu.mountMenu(document, host, (id) => {
      log.runs.push(id);
      log.menuOpenAtRun.push(/** @type {HTMLDetailsElement} */ (host.querySelector('details')).open);
    }, (id) => allowed.has(id));
    const disconnect = menu.connectKeyboard(document, {
      run: (id) => {
        log.runs.push(id);
        if (failing.get(id) === 'throw') throw new Error(`${id} broke`);
        if (failing.get(id) === 'reject') return Promise.reject(new Error(`${id} was refused`));
        if (id === 'shortcuts') menu.openShortcuts(document);
        return Promise.resolve();
      },
      setView: (view) => log.views.push(view),
      fail: (error) => log.failures.push(error instanceof Error ? error.message : String(error)),
    });
    // Listeners on the window see the key after the document's map.
    const modifiers = new Set(['Control', 'Shift', 'Alt', 'Meta']);
    window.addEventListener('keydown', (event) => {
      if (!modifiers.has(event.key)) log.keys.push({ key: event.key, prevented: event.defaultPrevented });
    });
    Object.assign(window, { __fixture: { menu, log, allowed, failing, removeMenu, disconnect } });
  });
  return page;
}

/** @param {import('playwright-core').Page} page */
const readLog = (page) => page.evaluate(() => /** @type {any} */ (window).__fixture.log);

/** @param {import('playwright-core').Page} page */
const menuState = (page) => page.evaluate(() => {
  const details = /** @type {HTMLDetailsElement} */ (document.querySelector('#app-menu-host details.app-menu'));
  return {
    open: details.open,
    disabled: [...details.querySelectorAll('button')].filter((button) => button.disabled).map((button) => button.dataset.command),
    focused: document.activeElement?.tagName.toLowerCase() ?? null,
  };
});

const keyCases = [
  { name: 'N in an input types an "n" and runs nothing', focus: '#field', keys: ['n'], runs: [], value: 'n' },
  { name: 'Ctrl+K in an input still runs search', focus: '#field', keys: ['Control+k'], runs: ['search'], value: '', prevented: [true] },
  { name: 'N in a text area, a select or a contenteditable "true" element runs nothing', focus: ['#notes', '#choice', '#editable'], keys: ['n', '/', 't'], runs: [] },
  { name: 'N in an element whose contenteditable is "false" is a shortcut', focus: '#not-editable', keys: ['n'], runs: ['new-todo'] },
  { name: 'Alt+3 in an input chooses the day view directly', focus: '#field', keys: ['Alt+3'], runs: [], views: ['day'], prevented: [true] },
  { name: 'Alt+1 to Alt+5 choose the five views in order', keys: ['Alt+1', 'Alt+2', 'Alt+3', 'Alt+4', 'Alt+5'], runs: [], views: ['list', 'week', 'day', 'timeline', 'focus'] },
  { name: 'Ctrl or the meta key with Alt and a digit chooses no view', keys: ['Control+Alt+2', 'Meta+Alt+2'], runs: [] },
  { name: 'N and Shift+N', keys: ['n', 'Shift+N'], runs: ['new-todo', 'new-category'], prevented: [true, true] },
  { name: 'Ctrl+N, Ctrl+Shift+N and Alt+N do nothing', keys: ['Control+n', 'Control+Shift+N', 'Alt+n'], runs: [], prevented: [false, false, false] },
  { name: 'Ctrl+R and Meta+R refresh with the reload prevented', keys: ['Control+r', 'Meta+Shift+R'], runs: ['refresh', 'refresh'], prevented: [true, true] },
  { name: 'Ctrl+comma opens settings, Meta+K searches', keys: ['Control+Comma', 'Meta+K'], runs: ['settings', 'search'] },
  { name: '"/" searches and "?" shows the shortcuts, by the character produced', keys: ['/', 'Control+/', 'Shift+Slash'], runs: ['search', 'search', 'shortcuts'] },
  { name: 'T and Alt+T go to today; Ctrl+T does not', keys: ['t', 'Shift+T', 'Alt+t', 'Meta+t'], runs: ['today', 'today', 'today'] },
  { name: '"/" in an input types it', focus: '#field', keys: ['/', 'Shift+Slash'], runs: [], value: '/?' },
  { name: 'Ctrl+E and Meta+Shift+E export, also from an input, with the default prevented', focus: ['#plain', '#field'], keys: ['Control+e', 'Meta+Shift+E'], runs: ['export', 'export', 'export', 'export'], prevented: [true, true, true, true], value: '' },
  { name: 'Ctrl+Z and Meta+Z undo; with Shift they do not', keys: ['Control+z', 'Meta+Z', 'Control+Shift+Z', 'Meta+Shift+Z'], runs: ['undo', 'undo'], prevented: [true, true, false, false] },
  { name: 'Ctrl+Z in an input, a text area or a contenteditable element is theirs', focus: ['#field', '#notes', '#editable'], keys: ['Control+z'], runs: [], prevented: [false, false, false] },
];

for (const item of keyCases) {
  test(`keyboard map: ${item.name}`, async () => {
    const page = await openFixture();
    for (const selector of [item.focus ?? '#plain'].flat()) {
      await page.focus(selector);
      for (const key of item.keys) await page.keyboard.press(key);
    }
    const log = await readLog(page);
    assert.deepEqual(log.runs, item.runs);
    assert.deepEqual(log.views, item.views ?? []);
    assert.deepEqual(log.failures, []);
    if (item.prevented) assert.deepEqual(log.keys.map((key) => key.prevented), item.prevented);
    if (item.value !== undefined) assert.equal(await page.inputValue('#field'), item.value);
  });
}

test('keyboard map: a failing command reaches fail, whether it throws or rejects', async () => {
  const page = await openFixture();
  await page.evaluate(() => {
    const { failing } = /** @type {any} */ (window).__fixture;
    failing.set('refresh', 'throw');
    failing.set('search', 'reject');
  });
  await page.focus('#plain');
  await page.keyboard.press('Control+r');
  await page.keyboard.press('Control+k');
  const log = await readLog(page);
  assert.deepEqual(log.runs, ['refresh', 'search']);
  assert.deepEqual(log.failures, ['refresh broke', 'search was refused']);
});

test('keyboard map: no key has an effect while a dialog is open, and the map stops when disconnected', async () => {
  const page = await openFixture();
  await page.focus('#plain');
  await page.keyboard.press('?');
  assert.equal(await page.locator('dialog.shortcut-dialog[open]').count(), 1);
  for (const key of ['n', 'Shift+N', 'Control+k', 'Control+r', 'Alt+2', 't', '/', '?']) await page.keyboard.press(key);
  let log = await readLog(page);
  assert.deepEqual(log.runs, ['shortcuts']);
  assert.deepEqual(log.views, []);
  assert.deepEqual(log.keys.slice(1).map((key) => key.prevented), [false, false, false, false, false, false, false, false]);

  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog', { state: 'detached' });
  await page.keyboard.press('n');
  await page.evaluate(() => /** @type {any} */ (window).__fixture.disconnect());
  await page.keyboard.press('Shift+N');
  log = await readLog(page);
  assert.deepEqual(log.runs, ['shortcuts', 'new-todo']);
});

test('shortcuts dialog: modal, its entries in order, removed when closed by its button', async () => {
  const page = await openFixture();
  const shown = await page.evaluate(() => {
    const dialog = /** @type {any} */ (window).__fixture.menu.openShortcuts(document);
    const close = dialog.querySelector('button');
    return {
      modal: dialog.matches(':modal'),
      first: dialog.firstElementChild === close,
      close: [close.textContent, close.getAttribute('aria-label')],
      heading: dialog.querySelector('h2')?.textContent,
      entries: [...dialog.querySelectorAll('dt')].map((term) => [term.textContent, term.nextElementSibling.textContent]),
    };
  });
  assert.deepEqual(shown, {
    modal: true,
    first: true,
    close: ['×', 'Close'],
    heading: 'Keyboard shortcuts',
    entries: [
      ['New task', 'N'],
      ['New group', 'Shift+N'],
      ['Search', 'Ctrl+K or /'],
      ['Refresh', 'Ctrl+R'],
      ['Settings', 'Ctrl+,'],
      ['Switch views', 'Alt+1 to Alt+5'],
      ['Today', 'T'],
      ['Undo', 'Ctrl+Z'],
      ['Export tasks', 'Ctrl+E'],
      ['Quit', 'Ctrl+Q'],
    ],
  });
  assert.equal((await page.locator('dialog.shortcut-dialog').boundingBox())?.width, 440);
  await page.getByRole('button', { name: 'Close' }).click();
  // The dialog leaves the document on its close event, just after the click.
  await page.waitForSelector('dialog', { state: 'detached' });
  assert.deepEqual((await readLog(page)).runs, []);
});

test('shortcuts dialog: never wider than the window less 32 pixels', async () => {
  const page = await openFixture();
  await page.setViewportSize({ width: 400, height: 640 });
  await page.evaluate(() => /** @type {any} */ (window).__fixture.menu.openShortcuts(document));
  assert.equal((await page.locator('dialog.shortcut-dialog').boundingBox())?.width, 400 - 32);
});

test('menu: the commands in order with their labels and shortcuts, closed when mounted, its entries there only while open', async () => {
  const page = await openFixture();
  const closed = await page.evaluate(() => {
    const details = /** @type {HTMLDetailsElement} */ (document.querySelector('#app-menu-host > details.app-menu'));
    return { open: details.open, entries: details.querySelectorAll('button').length };
  });
  assert.deepEqual(closed, { open: false, entries: 0 });
  await page.getByText('Menu', { exact: true }).click();
  const menu = await page.evaluate(() => {
    const details = /** @type {HTMLDetailsElement} */ (document.querySelector('#app-menu-host > details.app-menu'));
    const summary = /** @type {HTMLElement} */ (details.querySelector(':scope > summary'));
    return {
      open: details.open,
      summary: [summary.textContent, summary.getAttribute('aria-label')],
      items: [...details.querySelectorAll('ul.menu-items button')].map((button) => [
        /** @type {HTMLButtonElement} */ (button).type,
        /** @type {HTMLElement} */ (button).dataset.command,
        button.firstChild?.textContent,
        button.querySelector('kbd')?.textContent ?? null,
      ]),
    };
  });
  assert.deepEqual(menu, {
    open: true,
    summary: ['Menu', 'Vantrel menu'],
    items: [
      ['button', 'new-todo', 'New task', 'N'],
      ['button', 'new-category', 'New group', 'Shift+N'],
      ['button', 'search', 'Search tasks', 'Ctrl+K'],
      ['button', 'refresh', 'Refresh', 'Ctrl+R'],
      ['button', 'export', 'Export tasks…', 'Ctrl+E'],
      ['button', 'invitations', 'Invitations', null],
      ['button', 'settings', 'Settings', 'Ctrl+,'],
      ['button', 'shortcuts', 'Keyboard shortcuts', '?'],
      ['button', 'about', 'About Vantrel', null],
      ['button', 'sign-out', 'Sign out', null],
      ['button', 'quit', 'Quit', 'Ctrl+Q'],
    ],
  });
});

test('menu: enabling is decided when it opens, not while it stays open', async () => {
  const page = await openFixture();
  const allow = (/** @type {string[]} */ ids) => page.evaluate((ids) => {
    const { allowed } = /** @type {any} */ (window).__fixture;
    allowed.clear();
    for (const id of ids) allowed.add(id);
  }, ids);
  const every = ['new-todo', 'new-category', 'search', 'refresh', 'export', 'invitations', 'settings', 'shortcuts', 'about', 'sign-out', 'quit'];

  await allow(every.filter((id) => id !== 'new-todo' && id !== 'new-category'));
  await page.getByText('Menu', { exact: true }).click();
  assert.deepEqual(await menuState(page), { open: true, disabled: ['new-todo', 'new-category'], focused: 'summary' });

  await allow(every.filter((id) => id !== 'sign-out'));
  assert.deepEqual((await menuState(page)).disabled, ['new-todo', 'new-category']);
  await page.locator('[data-command="new-todo"]').click({ force: true });
  assert.deepEqual((await readLog(page)).runs, []);

  await page.getByText('Menu', { exact: true }).click();
  await page.getByText('Menu', { exact: true }).click();
  assert.deepEqual((await menuState(page)).disabled, ['sign-out']);
});

test('menu: the open list is 250 pixels wide, 6 pixels below the summary, flush with its right edge', async () => {
  const page = await openFixture();
  await page.evaluate(() => {
    const host = /** @type {HTMLElement} */ (document.getElementById('app-menu-host'));
    host.style.cssText = 'position: absolute; top: 40px; left: 600px';
  });
  await page.getByText('Menu', { exact: true }).click();
  const summary = await page.locator('.app-menu > summary').boundingBox();
  const list = await page.locator('.app-menu .menu-items').boundingBox();
  assert.ok(summary && list);
  assert.equal(list.width, 250);
  assert.equal(list.x + list.width, summary.x + summary.width);
  assert.equal(list.y, summary.y + summary.height + 6);
  // Drawn above what follows it in the page.
  const top = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('.menu-items') !== null,
    { x: list.x + 20, y: list.y + list.height - 10 });
  assert.equal(top, true);
});

test('menu: choosing a command closes the menu before running it', async () => {
  const page = await openFixture();
  await page.getByText('Menu', { exact: true }).click();
  await page.getByRole('menuitem', { name: 'Search tasks' }).click();
  const log = await readLog(page);
  assert.deepEqual(log.runs, ['search']);
  assert.deepEqual(log.menuOpenAtRun, [false]);
  assert.equal((await menuState(page)).open, false);
});

test('menu: a pointer press outside closes it, one inside does not', async () => {
  const page = await openFixture();
  await page.getByText('Menu', { exact: true }).click();
  const list = await page.locator('ul.menu-items').boundingBox();
  assert.ok(list);
  await page.mouse.click(list.x + list.width / 2, list.y + 3);
  assert.equal((await menuState(page)).open, true);
  await page.locator('#title').click();
  assert.equal((await menuState(page)).open, false);
  assert.deepEqual((await readLog(page)).runs, []);
});

test('menu: Escape inside closes it and focuses its summary', async () => {
  const page = await openFixture();
  await page.getByText('Menu', { exact: true }).click();
  await page.locator('[data-command="refresh"]').focus();
  await page.keyboard.press('Escape');
  assert.deepEqual(await menuState(page), { open: false, disabled: [], focused: 'summary' });
  assert.deepEqual((await readLog(page)).runs, []);
});

test('menu: the remover takes the menu out and stops listening to the document', async () => {
  const page = await openFixture();
  const gone = await page.evaluate(() => {
    const fixture = /** @type {any} */ (window).__fixture;
    const details = /** @type {HTMLDetailsElement} */ (document.querySelector('details.app-menu'));
    fixture.removeMenu();
    const gone = document.querySelector('details.app-menu') === null;
    // Put the removed element back by hand: nothing of the menu may close it now.
    document.body.append(details);
    details.open = true;
    return gone;
  });
  assert.equal(gone, true);
  await page.locator('#title').click();
  assert.equal(await page.evaluate(() => /** @type {HTMLDetailsElement} */ (document.querySelector('details.app-menu')).open), true);
});

// ----- through the booted window -----

const NOW = '2026-12-16T14:20:00';

/** @param {Record<string, any>} [seed] a booted window after its first load */
async function openFrame(seed = {}) {
  const page = await browser.open({ now: NOW, seed: { todos: [{ id: 1, title: 'Water the plants', access: 'owner', completed: false }], ...seed } });
  await page.waitForFunction(() => document.querySelector('.sign-in-card') !== null
    || document.querySelector('.connection-text')?.textContent === 'Up to date');
  return page;
}

/** @param {import('playwright-core').Page} page */
const frameMenu = async (page) => {
  await page.click('#app-menu-host summary');
  return menuState(page);
};

test('window menu: entries are off while offline or signed out', async () => {
  const cases = [
    { name: 'signed in and online', seed: {}, offline: false, disabled: [] },
    { name: 'offline', seed: {}, offline: true, disabled: ['new-todo', 'new-category'] },
    { name: 'signed out', seed: { signedIn: false, todos: [] }, offline: false, disabled: ['new-todo', 'new-category', 'export', 'sign-out'] },
  ];
  for (const item of cases) {
    const page = await openFrame(item.seed);
    if (item.offline) {
      await service(page).run((service) => {
        service.db.offline = true;
      });
      await page.click('.view-options > summary');
      await page.click('.view-options [data-action="refresh"]');
      await page.waitForSelector('.connection.is-offline');
    }
    assert.deepEqual((await frameMenu(page)).disabled, item.disabled, item.name);
  }
});

test('window menu: an open menu stays open, its entry focused, across a periodic refresh that changes the window', async () => {
  const page = await openFrame();
  assert.equal((await frameMenu(page)).open, true);
  await page.focus('.app-menu [data-command="refresh"]');
  const before = (await service(page).requests()).length;
  await service(page).run((service) => { service.db.todos.push({ id: 99, title: 'From the phone', access: 'owner', completed: false }); });
  await page.clock.runFor(16000);
  await page.waitForFunction((count) => /** @type {any} */ (window).__SERVICE__.calls
    .filter((call) => call.command === 'list_request').length > count, before);
  await page.waitForSelector('.task-row[data-todo-id="99"]');
  await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent === 'Up to date');
  assert.deepEqual(await page.evaluate(() => ({
    open: [...document.querySelectorAll('#app-menu-host details')].map((menu) => /** @type {HTMLDetailsElement} */ (menu).open),
    focused: /** @type {HTMLElement} */ (document.activeElement).dataset.command,
  })), { open: [true], focused: 'refresh' });
});

test('window keys: Alt+3 from the quick-add field shows the day; "?" opens the shortcuts, which silence the map until closed', async () => {
  const page = await openFrame();
  await page.click('.view-options > summary');
  await page.focus('#quick-add-field');
  await page.keyboard.press('Alt+3');
  await page.waitForSelector('#view-content.view-day');
  // The panel folded away with the field: the focus went to its button, not into what is hidden.
  const onPanelButton = () => page.evaluate(() => document.activeElement?.matches('.view-options > summary'));
  assert.equal(await onPanelButton(), true);
  // Escape in the panel folds it, the focus back on its button.
  await page.keyboard.press('Enter');
  await page.focus('#search-field');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.view-options[open]').count(), 0);
  assert.equal(await onPanelButton(), true);
  await page.focus('.sidebar .brand');
  await page.keyboard.press('?');
  await page.waitForSelector('dialog.shortcut-dialog[open]');
  await page.keyboard.press('Alt+2');
  await page.keyboard.press('Control+r');
  assert.equal(await page.locator('#view-content.view-day').count(), 1);
  await page.keyboard.press('Escape');
  // The dialog leaves the document on its close event, just after the key.
  await page.waitForSelector('dialog', { state: 'detached' });
  await page.keyboard.press('Alt+2');
  await page.waitForSelector('#view-content.view-week');
});
