// The window updates only what changed, yet must always show exactly what a
// window drawn from scratch would show: random sequences of store changes and
// choices, each followed by a comparison with a fresh copy of the window
// (markup, and the focused control kept). Also: focus across a refresh, a
// long list drawn in chunks, and dialog openers that open once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

const NOW = '2026-12-16T14:20:00';
const DAYS = ['2026-12-14', '2026-12-15', '2026-12-16', '2026-12-17', '2026-12-19', '2026-12-22', null];
const CATEGORIES = [
  { id: 1, name: 'Home', access: 'owner', parent: null, color: '#16a34a' },
  { id: 2, name: 'Garden', access: 'owner', parent: 1 },
  { id: 3, name: 'Work', access: 'owner', parent: null },
  { id: 4, name: 'Book club', access: 'read', owner_name: 'Bo' },
];

/** A small generator of repeatable choices. @param {number} seed */
function randomness(seed) {
  let value = seed;
  const next = () => {
    value = (value * 1103515245 + 12345) % 2147483648;
    return value / 2147483648;
  };
  return {
    below: (/** @type {number} */ n) => Math.floor(next() * n),
    pick: (/** @type {any[]} */ list) => list[Math.floor(next() * list.length)],
  };
}

/** @param {ReturnType<typeof randomness>} random @param {number} id */
function randomTask(random, id) {
  const day = random.pick(DAYS);
  return {
    id,
    title: random.pick(['Plan the garden', 'Call Sam', 'Pay rent', 'Read <b>this</b>', 'Water plants', 'Book trip']) + ` ${id}`,
    notes: random.pick(['', 'Bring the list']),
    access: random.pick(['owner', 'owner', 'write', 'read']),
    completed: random.below(4) === 0,
    priority: random.pick([1, 2, 3]),
    category: random.pick([null, 1, 2, 3, 4]),
    due_date: day,
    due_time: day && random.below(2) ? random.pick(['08:00', '09:30', '14:00', '18:15']) : null,
    estimated_minutes: random.pick([null, 15, 60, 120]),
    is_shared: random.below(5) === 0,
  };
}

/** A booted window on a paused clock, its handle as `__frame`. @param {any} seed */
async function openWindow(seed) {
  const page = await browser.open({ autoboot: false, now: NOW, seed });
  await page.evaluate(async () => {
    const { boot } = await import('./main.js');
    Object.assign(window, { __frame: await boot(window, { noTimer: true }) });
  });
  await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent === 'Up to date');
  return page;
}

/** Waits until the window has drawn what it was asked to. */
const drawn = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

/** The address of an element: what it is and what it acts on. @param {Element} element */
function addressOf(element) {
  if (element.id) return `#${element.id}`;
  const data = ['action', 'id', 'status', 'view', 'command', 'date'].map((name) => element.getAttribute(`data-${name}`) ?? '').join('/');
  return `${element.tagName}.${element.className}/${data}`;
}

/**
 * The live window and a fresh copy of it, drawn from scratch with caches of
 * its own and every row of a long view, each in one canonical text: markup,
 * the values of fields and the open fold-outs. A chunk of rows the live
 * window leaves empty, away from the visible part, stands in both as its
 * key. Also whether the control focused before the step still has the focus
 * when a fresh window would show it, and where the focus is.
 */
const compare = (page, focusedBefore) => page.evaluate(({ address, addressSource }) => {
  const addressOf = new Function(`return (${addressSource})`)();
  /** @type {Set<string>} */
  const pending = new Set();
  /** @param {Node} node @param {boolean} live @returns {string} */
  const canonical = (node, live) => {
    if (node.nodeType === Node.TEXT_NODE) return node.nodeValue ?? '';
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    const element = /** @type {HTMLElement} */ (node);
    if (element.id === 'app-menu-host') return '<menu-host>';
    if (element.classList.contains('row-chunk')) {
      const key = element.dataset.chunk ?? '';
      if (live && element.classList.contains('is-pending')) pending.add(key);
      if (pending.has(key)) return `<chunk ${key}>`;
    }
    const attributes = [...element.attributes].map((attribute) => `${attribute.name}="${attribute.value}"`);
    if ('value' in element && /^(INPUT|SELECT|TEXTAREA)$/.test(element.tagName)) attributes.push(`.value="${/** @type {any} */ (element).value}"`);
    if ('checked' in element && element.tagName === 'INPUT') attributes.push(`.checked="${/** @type {any} */ (element).checked}"`);
    return `<${element.tagName.toLowerCase()} ${attributes.sort().join(' ')}>${[...element.childNodes].map((child) => canonical(child, live)).join('')}</>`;
  };
  const root = /** @type {Element} */ (document.getElementById('root'));
  const live = [...root.childNodes].map((child) => canonical(child, true)).join('');
  const copy = document.createElement('div');
  document.body.append(copy);
  /** @type {any} */ (window).__frame.drawCopy(copy);
  const fresh = [...copy.childNodes].map((child) => canonical(child, false)).join('');
  const active = document.activeElement;
  const focusKept = address === null || copy.querySelector('*') === null
    || ![...copy.querySelectorAll('*')].some((element) => addressOf(element) === address && !(/** @type {any} */ (element).disabled))
    || (active !== null && root.contains(active) && addressOf(active) === address);
  copy.remove();
  return { live, fresh, focusKept, focus: active === null || active === document.body ? 'page' : root.contains(active) ? addressOf(active) : 'elsewhere' };
}, { address: focusedBefore, addressSource: String(addressOf) });

/** Focuses one of the window's controls at random, and gives its address. */
const focusSomething = (page, pick) => page.evaluate(({ pick, addressSource }) => {
  const addressOf = new Function(`return (${addressSource})`)();
  const controls = [...document.querySelectorAll('#root button:not(:disabled), #root input:not(:disabled), #root select, #root summary')]
    .filter((element) => /** @type {HTMLElement} */ (element).offsetParent !== null);
  if (!controls.length) return null;
  const element = /** @type {HTMLElement} */ (controls[Math.floor(pick * controls.length)]);
  element.focus();
  return document.activeElement === element ? addressOf(element) : null;
}, { pick, addressSource: String(addressOf) });

/**
 * A control of the view on screen, picked at random: its address, after
 * focusing it when asked. Null when the view shows none.
 */
const pickInView = (page, { selector, pick, focus }) => page.evaluate(({ selector, pick, focus, addressSource }) => {
  const addressOf = new Function(`return (${addressSource})`)();
  const area = document.getElementById('view-content');
  if (area === null) return null;
  const box = area.getBoundingClientRect();
  const shown = [...area.querySelectorAll(selector)].filter((element) => {
    const place = element.getBoundingClientRect();
    return place.height > 0 && place.top >= box.top && place.bottom <= box.bottom;
  });
  if (!shown.length) return null;
  const element = /** @type {HTMLElement} */ (shown[Math.floor(pick * shown.length)]);
  if (focus) element.focus({ preventScroll: true });
  return addressOf(element);
}, { selector, pick, focus, addressSource: String(addressOf) });

/** Where two canonical texts part, with what leads there. @param {string} live @param {string} fresh */
function firstDifference(live, fresh) {
  let at = 0;
  while (at < live.length && live[at] === fresh[at]) at += 1;
  const from = Math.max(0, at - 300);
  return `live:  …${live.slice(from, at + 200)}\nfresh: …${fresh.slice(from, at + 200)}`;
}

// Seeds to replay a failure: VANTREL_SEEDS=42,99 node --test tests/browser/incremental.test.js
const RUNS = process.env.VANTREL_SEEDS
  ? process.env.VANTREL_SEEDS.split(',').map((seed) => ({ seed: Number(seed), tasks: Number(seed) % 2 ? 14 : 360 }))
  : [1, 7, 42, 99, 2024, 31337].map((seed) => ({ seed, tasks: seed % 2 ? 14 : 360 }));

test('after every change the window shows what a window drawn from scratch shows, and keeps the person\'s place', async (t) => {
  for (const { seed, tasks } of RUNS) {
    await t.test(`seed ${seed}, ${tasks} tasks`, () => propertyRun(seed, tasks));
  }
});

/** @param {number} seed @param {number} tasks */
async function propertyRun(seed, tasks) {
  const random = randomness(seed);
  let nextId = 1;
  const todos = Array.from({ length: tasks }, () => randomTask(random, nextId++));
  const page = await openWindow({ todos, categories: CATEGORIES, user: { id: 1, name: 'Ann Example', email: 'ann@example.com' } });
  // What the person opened, kept until a click elsewhere may fold it.
  /** @type {{ appMenu: boolean, rowMenu: string | null }} */
  const opened = { appMenu: false, rowMenu: null };
  const clicked = () => {
    opened.appMenu = false;
    opened.rowMenu = null;
  };
  /** A click, as a person makes it: an open application menu over the control is folded first, by a click beside it. @param {string} selector */
  const clickOn = async (selector) => {
    clicked();
    if (await page.evaluate(() => /** @type {HTMLDetailsElement} */ (document.querySelector('.app-menu')).open)) await page.click('.page-title h1');
    await page.click(selector);
  };
  const refresh = async () => {
    await page.evaluate(() => /** @type {any} */ (window).__frame.store.refresh());
    await drawn(page);
  };
  /** @param {string} name @param {string | null} focusedBefore @param {boolean} [movesFocus] */
  const check = async (name, focusedBefore, movesFocus = false) => {
    const where = `seed ${seed}, ${name} (replay: VANTREL_SEEDS=${seed})`;
    const seen = await compare(page, movesFocus ? null : focusedBefore);
    assert.ok(seen.live === seen.fresh, `${where}: the window differs from a fresh draw\n${firstDifference(seen.live, seen.fresh)}`);
    assert.ok(seen.focusKept, `${where}: moved the focus from ${focusedBefore} to ${seen.focus}`);
    if (!movesFocus && focusedBefore !== null) assert.notEqual(seen.focus, 'page', `${where}: the focus fell to the page from ${focusedBefore}`);
    const menus = await page.evaluate((id) => ({
      app: /** @type {HTMLDetailsElement | null} */ (document.querySelector('.app-menu'))?.open ?? false,
      row: id === null ? null : [...document.querySelectorAll('.row-menu-button')].filter((summary) => summary.getAttribute('data-id') === id)
        .map((summary) => /** @type {HTMLDetailsElement} */ (summary.parentElement).open),
    }), opened.rowMenu);
    if (opened.appMenu) assert.equal(menus.app, true, `${where}: the application menu folded by itself`);
    if (menus.row !== null) assert.ok(menus.row.every(Boolean), `${where}: the menu of task ${opened.rowMenu} folded by itself`);
  };

  /** Each step changes something, then the window refreshes and is compared. @type {[string, () => Promise<any>][]} */
  const steps = [
    ['add a task', () => service(page).run((s, task) => { s.db.todos.push(task); }, randomTask(random, nextId++))],
    ['change a task', () => service(page).run((s, fields) => {
      if (s.db.todos.length) Object.assign(s.db.todos[fields.index % s.db.todos.length], fields.changes);
    }, { index: random.below(1000), changes: { title: `Renamed ${random.below(100)}`, completed: random.below(2) === 0, due_date: random.pick(DAYS), access: random.pick(['owner', 'read']) } })],
    ['remove a task', () => service(page).run((s, index) => { s.db.todos.splice(index % Math.max(1, s.db.todos.length), 1); }, random.below(1000))],
    // Pages read while another device adds tasks can repeat a record.
    ['repeat a task', () => service(page).run((s, index) => {
      if (s.db.todos.length) s.db.todos.push({ ...s.db.todos[index % s.db.todos.length], title: 'Seen twice' });
    }, random.below(1000))],
    ['rename a group', () => service(page).run((s, name) => { s.db.categories[0].name = name; }, random.pick(['Home', 'House', 'Flat']))],
    ['go offline or online', () => service(page).run((s, offline) => { s.db.offline = offline; }, random.below(3) === 0)],
    ['choose a status', async () => {
      await clickOn(`.pill-toggle[data-status="${random.pick(['all', 'today', 'active', 'completed'])}"]`);
      return 'moves';
    }],
    ['choose a view', async () => {
      await clickOn(`[data-view="${random.pick(['list', 'week', 'day', 'timeline', 'focus'])}"]`);
      return 'moves';
    }],
    ['choose a group', () => page.evaluate((id) => /** @type {any} */ (window).__frame.store.setFilter({ categoryId: id }), random.pick([null, 1, 2, 3, 4]))],
    ['sort and group', () => page.evaluate(({ sort, grouping }) => {
      const panel = /** @type {HTMLDetailsElement} */ (document.querySelector('.view-options'));
      panel.open = true;
      for (const [id, value] of [['sort-select', sort], ['group-select', grouping]]) {
        const select = /** @type {HTMLSelectElement | null} */ (document.getElementById(id));
        if (select === null) continue;
        select.value = value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }
    }, { sort: random.pick(['due', 'priority', 'title']), grouping: random.pick(['date', 'category', 'none']) })],
    ['search', () => page.evaluate((query) => /** @type {any} */ (window).__frame.store.setFilter({ query }), random.pick(['', '', 'plan', 'a', 'zzz', '<b>']))],
    ['fold a group', async () => {
      clicked();
      await page.evaluate(() => /** @type {HTMLElement | null} */ (document.querySelector('.group-fold[data-action]'))?.click());
    }],
    ['scroll', async () => {
      await page.evaluate((share) => {
        const area = document.getElementById('view-content');
        if (area) area.scrollTop = share * area.scrollHeight;
      }, random.below(1000) / 1000);
      await drawn(page);
      await drawn(page);
    }],
    ['open a row menu', async () => {
      const summary = await pickInView(page, { selector: '.row-menu-button', pick: random.below(1000) / 1000, focus: true });
      if (summary === null) return 'moves';
      await page.keyboard.press('Enter');
      await page.waitForSelector('.row-menu[open] .row-menu-list');
      clicked();
      opened.rowMenu = summary.split('/')[2] ?? null;
      // The keys go on inside the menu, as a person's would.
      await page.keyboard.press('Tab');
      return { focused: await page.evaluate((source) => new Function(`return (${source})`)()(document.activeElement), String(addressOf)) };
    }],
    ['open the application menu', async () => {
      clicked();
      // A press on the summary of an open menu folds it.
      if (!(await page.evaluate(() => /** @type {HTMLDetailsElement} */ (document.querySelector('.app-menu')).open))) await clickOn('#app-menu-host summary');
      else await page.focus('#app-menu-host summary');
      opened.appMenu = true;
      await page.keyboard.press('Tab');
      return { focused: await page.evaluate((source) => new Function(`return (${source})`)()(document.activeElement), String(addressOf)) };
    }],
    ['type', async () => {
      const field = random.pick(['#search-field', '#quick-add-field']);
      const usable = await page.evaluate((id) => {
        /** @type {HTMLDetailsElement} */ (document.querySelector('.view-options')).open = true;
        const input = /** @type {HTMLInputElement | null} */ (document.querySelector(id));
        if (input === null || input.disabled) return false;
        input.focus();
        return true;
      }, field);
      if (!usable) return 'moves';
      await page.keyboard.type(random.pick(['pl', 'a', 'x', ' n']));
      return { focused: field };
    }],
  ];

  for (let step = 0; step < 30; step += 1) {
    const [name, act] = random.pick(steps);
    const focused = await focusSomething(page, random.below(1000) / 1000);
    const outcome = await act();
    await refresh();
    const focusedBefore = outcome?.focused ?? focused;
    await check(`step ${step}: ${name}`, focusedBefore, outcome === 'moves');
    // Now and then an action runs while the window refreshes, and a dialog opens.
    if (random.below(6) === 0) await busyStep(`step ${step}: a tick waits`);
    if (random.below(8) === 0) await dialogStep(`step ${step}: a dialog opens`);
  }
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();

  /** A tick by keyboard whose save is held while the window refreshes. @param {string} name */
  async function busyStep(name) {
    const box = await pickInView(page, { selector: '.task-check:not([disabled]):not([aria-disabled="true"])', pick: random.below(1000) / 1000, focus: true });
    if (box === null) return;
    // Space presses the check box: a click, which folds an open menu elsewhere.
    clicked();
    await page.evaluate(() => Object.assign(window, { __release: /** @type {any} */ (window).__SERVICE__.hold('PATCH todos/') }));
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-disabled') === 'true');
    await refresh();
    await check(`${name} (busy)`, box);
    await page.evaluate(() => /** @type {any} */ (window).__release());
    await page.waitForFunction(() => document.querySelector('#root [aria-disabled="true"]') === null);
    await drawn(page);
    await check(`${name} (done)`, box);
  }

  /** A task's editor opened from its row and closed by Escape, the window refreshing meanwhile. @param {string} name */
  async function dialogStep(name) {
    const opener = await pickInView(page, { selector: '.task-main', pick: random.below(1000) / 1000, focus: true });
    if (opener === null) return;
    clicked();
    await page.keyboard.press('Enter');
    await page.waitForSelector('dialog[open]');
    await refresh();
    await check(`${name} (open)`, null, true);
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog', { state: 'detached' });
    await drawn(page);
    const seen = await compare(page, null);
    assert.ok(seen.live === seen.fresh, `seed ${seed}, ${name} (closed)\n${firstDifference(seen.live, seen.fresh)}`);
    assert.ok(seen.focus !== 'page' && seen.focus !== 'elsewhere', `seed ${seed}, ${name}: the focus went to ${seen.focus}`);
  }
}

test('a focused row button keeps the focus across a refresh that changes the row', async () => {
  const page = await openWindow({ todos: [
    { id: 1, title: 'First', access: 'owner', completed: false },
    { id: 2, title: 'Second', access: 'owner', completed: false },
  ] });
  await page.focus('.task-row[data-todo-id="2"] .task-main');
  await service(page).run((s) => {
    s.db.todos[1].title = 'Second, renamed';
    s.db.todos.unshift({ id: 3, title: 'Third', access: 'owner', completed: false });
  });
  await page.evaluate(() => /** @type {any} */ (window).__frame.store.refresh());
  await drawn(page);
  assert.deepEqual(await page.evaluate(() => ({
    focused: document.activeElement?.closest('.task-row')?.getAttribute('data-todo-id'),
    button: document.activeElement?.className,
    title: document.activeElement?.querySelector('.task-title')?.textContent,
  })), { focused: '2', button: 'task-main', title: 'Second, renamed' });
});

test('an open row menu keeps its entries, its focus and its place while its row is drawn again', async (t) => {
  const cases = [
    ['Ctrl+R marks the window busy and then not', async (page) => page.keyboard.press('Control+r')],
    ['another device renames the task', async (page) => {
      await service(page).run((s) => { s.db.todos[0].title = 'Renamed'; });
      await page.evaluate(() => /** @type {any} */ (window).__frame.store.refresh());
    }],
    ['the minute tick marks the task late', async (page) => {
      await page.clock.runFor(20 * 60_000);
      await page.evaluate(() => /** @type {any} */ (window).__frame.render());
    }],
  ];
  for (const [name, change] of cases) {
    await t.test(name, async () => {
      const page = await openWindow({ todos: [
        { id: 1, title: 'Due soon', access: 'owner', completed: false, due_date: '2026-12-16', due_time: '14:30' },
        { id: 2, title: 'Later', access: 'owner', completed: false },
      ] });
      await page.focus('.row-menu-button[data-id="1"]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.row-menu[open] .row-menu-list');
      for (let press = 0; press < 3; press += 1) await page.keyboard.press('Tab');
      const row = await page.evaluateHandle(() => document.querySelector('.task-row[data-todo-id="1"]'));
      const before = await page.evaluate(() => document.activeElement?.textContent);
      assert.equal(before, 'Sharing');
      await change(page);
      await page.waitForFunction(() => document.querySelector('[data-action="refresh"][aria-disabled="true"]') === null);
      await drawn(page);
      assert.deepEqual(await page.evaluate((element) => ({
        same: element === document.querySelector('.task-row[data-todo-id="1"]'),
        open: /** @type {HTMLDetailsElement} */ (element.querySelector('.row-menu')).open,
        entries: [...element.querySelectorAll('.row-menu-list > .row-menu-item')].map((item) => item.textContent),
        focused: document.activeElement?.textContent,
        lists: element.querySelectorAll('.row-menu-list').length,
      }), row), { same: true, open: true, entries: ['Edit task', 'Files (0)', 'Sharing', 'Delete task…'], focused: 'Sharing', lists: 1 });
      await page.context().close();
    });
  }
});

test('a long list holds only the rows near the visible part, keeps its scroll height and its positions', async () => {
  const todos = Array.from({ length: 3000 }, (_, index) => ({
    id: index + 1, title: `Task ${String(index + 1).padStart(4, '0')}`, access: 'owner', completed: false,
  }));
  const page = await openWindow({ todos });
  const shown = () => page.evaluate(() => {
    const area = /** @type {HTMLElement} */ (document.getElementById('view-content'));
    const rows = [...area.querySelectorAll('.task-row')];
    const box = area.getBoundingClientRect();
    const visible = rows.filter((row) => {
      const r = row.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    return {
      drawn: rows.length,
      scrollHeight: area.scrollHeight,
      first: visible[0]?.querySelector('.task-title')?.textContent,
      position: visible[0]?.getAttribute('aria-posinset'),
      size: visible[0]?.getAttribute('aria-setsize'),
    };
  });
  const top = await shown();
  assert.ok(top.drawn >= 40 && top.drawn < 400, `${top.drawn} rows drawn`);
  assert.deepEqual([top.first, top.position, top.size], ['Task 0001', '1', '3000']);
  // Every row stands for about the same height, drawn or not.
  const rowHeight = await page.evaluate(() => /** @type {HTMLElement} */ (document.querySelector('.task-row')).offsetHeight);
  assert.ok(Math.abs(top.scrollHeight - 3000 * (rowHeight + 8)) < 3000 * 4, `scroll height ${top.scrollHeight}`);

  await page.evaluate(() => {
    const area = /** @type {HTMLElement} */ (document.getElementById('view-content'));
    area.scrollTop = area.scrollHeight / 2;
  });
  await page.waitForFunction(() => {
    const area = /** @type {HTMLElement} */ (document.getElementById('view-content'));
    const box = area.getBoundingClientRect();
    return [...area.querySelectorAll('.task-row')].some((row) => {
      const r = row.getBoundingClientRect();
      return r.top >= box.top && r.bottom <= box.bottom;
    });
  });
  const middle = await shown();
  assert.ok(middle.drawn < 600, `${middle.drawn} rows drawn in the middle`);
  const index = Number(middle.position);
  assert.ok(index > 1300 && index < 1700, `the middle shows row ${index}`);
  assert.equal(middle.first, `Task ${String(index).padStart(4, '0')}`);

  // Tab from the last row of the last drawn chunk reaches the first row of
  // the chunk after it, which stood empty until then.
  const edge = await page.evaluate(() => {
    const chunk = [...document.querySelectorAll('.row-chunk:not(.is-pending)')]
      .find((filled) => filled.nextElementSibling?.classList.contains('is-pending'));
    const next = chunk?.nextElementSibling;
    /** @type {HTMLElement | undefined} */ ([...chunk?.querySelectorAll('.row-menu-button') ?? []].at(-1))?.focus();
    return { chunk: next?.getAttribute('data-chunk') ?? null, first: Number(chunk?.querySelector('.task-row:last-child')?.getAttribute('aria-posinset')) + 1 };
  });
  assert.notEqual(edge.chunk, null, 'a drawn chunk followed by an empty one');
  await page.keyboard.press('Tab');
  assert.deepEqual(await page.evaluate(() => {
    const row = document.activeElement?.closest('.task-row');
    return { chunk: row?.closest('.row-chunk')?.getAttribute('data-chunk'), position: Number(row?.getAttribute('aria-posinset')), control: document.activeElement?.className };
  }), { chunk: edge.chunk, position: edge.first, control: 'task-check' });
});

test('a record that comes twice is drawn twice, as a fresh draw would', async () => {
  const page = await openWindow({ todos: [
    { id: 1, title: 'First', access: 'owner', completed: false },
    { id: 2, title: 'Second', access: 'owner', completed: false },
  ] });
  const seen = await page.evaluate(async () => {
    const frame = /** @type {any} */ (window).__frame;
    const [first, second] = frame.store.state.todos;
    frame.store.state.todos = [first, second, { ...first }];
    frame.render();
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const copy = document.createElement('div');
    frame.drawCopy(copy);
    /** @param {ParentNode} where */
    const rows = (where) => [...where.querySelectorAll('.task-row')].map((row) => [row.getAttribute('data-todo-id'), row.getAttribute('aria-posinset'), row.getAttribute('aria-setsize')]);
    return { live: rows(document), fresh: rows(copy) };
  });
  assert.deepEqual(seen.live.map(([id]) => id).sort(), ['1', '1', '2']);
  assert.deepEqual(seen.live.map(([, position, size]) => [position, size]), [['1', '3'], ['2', '3'], ['3', '3']]);
  assert.deepEqual(seen.live, seen.fresh);
});

test('a dialog action pressed twice while its dialog loads opens one dialog', async () => {
  const page = await openWindow({ todos: [{ id: 1, title: 'First', access: 'owner', completed: false }] });
  await page.evaluate(() => {
    const frame = /** @type {any} */ (window).__frame;
    void frame.run('new-todo');
    void frame.run('new-todo');
  });
  await page.waitForSelector('dialog.list-dialog[open]');
  await drawn(page);
  assert.equal(await page.locator('dialog.list-dialog').count(), 1);
});
