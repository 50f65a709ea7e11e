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

/**
 * The live window and a fresh copy of it in one canonical text each (the
 * application menu and open fold-outs are the person's, not the state's),
 * and whether the control focused before the step still has the focus when
 * a fresh window would show it.
 */
const compare = (page, focusedBefore) => page.evaluate((address) => {
  /** @param {Element} element */
  const addressOf = (element) => {
    if (element.id) return `#${element.id}`;
    const data = ['action', 'id', 'status', 'view', 'command'].map((name) => element.getAttribute(`data-${name}`) ?? '').join('/');
    return `${element.tagName}.${element.className}/${data}`;
  };
  /** @param {Node} node @returns {string} */
  const canonical = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return node.nodeValue ?? '';
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    const element = /** @type {Element} */ (node);
    if (element.id === 'app-menu-host') return '<menu-host>';
    const attributes = [...element.attributes].filter((attribute) => attribute.name !== 'open')
      .map((attribute) => `${attribute.name}="${attribute.value}"`).sort().join(' ');
    return `<${element.tagName.toLowerCase()} ${attributes}>${[...element.childNodes].map(canonical).join('')}</>`;
  };
  const root = /** @type {Element} */ (document.getElementById('root'));
  const copy = document.createElement('div');
  document.body.append(copy);
  /** @type {any} */ (window).__frame.drawCopy(copy);
  const fresh = [...copy.childNodes].map(canonical).join('');
  const focusKept = address === null || copy.querySelector('*') === null
    || ![...copy.querySelectorAll('*')].some((element) => addressOf(element) === address)
    || (document.activeElement !== null && root.contains(document.activeElement) && addressOf(document.activeElement) === address);
  copy.remove();
  return { live: [...root.childNodes].map(canonical).join(''), fresh, focusKept };
}, focusedBefore);

/** Focuses one of the window's controls at random, and gives its address. */
const focusSomething = (page, pick) => page.evaluate((pick) => {
  const controls = [...document.querySelectorAll('#root button:not(:disabled), #root input:not(:disabled), #root select')]
    .filter((element) => /** @type {HTMLElement} */ (element).offsetParent !== null);
  if (!controls.length) return null;
  const element = /** @type {HTMLElement} */ (controls[Math.floor(pick * controls.length)]);
  element.focus();
  if (document.activeElement !== element) return null;
  if (element.id) return `#${element.id}`;
  const data = ['action', 'id', 'status', 'view', 'command'].map((name) => element.getAttribute(`data-${name}`) ?? '').join('/');
  return `${element.tagName}.${element.className}/${data}`;
}, pick);

test('after every change the window shows what a window drawn from scratch shows, focus included', async () => {
  for (const seed of [1, 7, 42]) {
    const random = randomness(seed);
    let nextId = 1;
    const todos = Array.from({ length: 14 }, () => randomTask(random, nextId++));
    const page = await openWindow({ todos, categories: CATEGORIES, user: { id: 1, name: 'Ann Example', email: 'ann@example.com' } });
    const steps = [
      ['add a task', async () => service(page).run((s, task) => { s.db.todos.push(task); }, randomTask(random, nextId++))],
      ['change a task', async () => service(page).run((s, fields) => {
        if (s.db.todos.length) Object.assign(s.db.todos[fields.index % s.db.todos.length], fields.changes);
      }, { index: random.below(100), changes: { title: `Renamed ${random.below(100)}`, completed: random.below(2) === 0, due_date: random.pick(DAYS) } })],
      ['remove a task', async () => service(page).run((s, index) => { s.db.todos.splice(index % Math.max(1, s.db.todos.length), 1); }, random.below(100))],
      ['rename a group', async () => service(page).run((s, name) => { s.db.categories[0].name = name; }, random.pick(['Home', 'House', 'Flat']))],
      ['go offline or online', async () => service(page).run((s, offline) => { s.db.offline = offline; }, random.below(3) === 0)],
      // A click puts the focus on what it pressed.
      ['choose a status', async () => page.click(`.pill-toggle[data-status="${random.pick(['all', 'today', 'active', 'completed'])}"]`), 'moves'],
      ['choose a view', async () => page.click(`[data-view="${random.pick(['list', 'week', 'day', 'timeline', 'focus'])}"]`), 'moves'],
      ['choose a group', async () => page.evaluate((id) => /** @type {any} */ (window).__frame.store.setFilter({ categoryId: id }), random.pick([null, 1, 2, 3, 4]))],
      ['sort and group', async () => {
        await page.evaluate(({ sort, grouping }) => {
          /** @type {any} */ (window).__frame.store.setFilter({});
          const panel = /** @type {HTMLDetailsElement} */ (document.querySelector('.view-options'));
          panel.open = true;
          for (const [id, value] of [['sort-select', sort], ['group-select', grouping]]) {
            const select = /** @type {HTMLSelectElement | null} */ (document.getElementById(id));
            if (select === null) continue;
            select.value = value;
            select.dispatchEvent(new Event('change', { bubbles: true }));
          }
        }, { sort: random.pick(['due', 'priority', 'title']), grouping: random.pick(['date', 'category', 'none']) });
      }],
      ['search', async () => page.evaluate((query) => /** @type {any} */ (window).__frame.store.setFilter({ query }), random.pick(['', 'plan', 'a', 'zzz', '<b>']))],
      ['fold a group', async () => page.evaluate(() => /** @type {HTMLElement | null} */ (document.querySelector('.group-fold[data-action]'))?.click())],
    ];
    for (let step = 0; step < 30; step += 1) {
      const [name, act, moves] = random.pick(steps);
      const focused = await focusSomething(page, random.below(1000) / 1000);
      const focusedBefore = moves === 'moves' ? null : focused;
      await act();
      await page.evaluate(() => /** @type {any} */ (window).__frame.store.refresh());
      await drawn(page);
      const seen = await compare(page, focusedBefore);
      assert.equal(seen.live, seen.fresh, `seed ${seed}, step ${step}: ${name}`);
      assert.ok(seen.focusKept, `seed ${seed}, step ${step}: ${name} moved the focus from ${focusedBefore}`);
    }
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  }
});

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

  // Tab from the last row of a chunk reaches the first row of the next one.
  const order = await page.evaluate(async () => {
    const rows = [...document.querySelectorAll('.row-chunk:not(.is-pending)')];
    const chunk = rows[0];
    const last = /** @type {HTMLElement} */ ([...chunk.querySelectorAll('.task-row')].at(-1)?.querySelector('.row-menu-button'));
    last.focus();
    await new Promise((done) => requestAnimationFrame(done));
    const next = chunk.nextElementSibling;
    return { next: next?.classList.contains('is-pending') ? 'pending' : 'filled' };
  });
  assert.deepEqual(order, { next: 'filled' });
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
