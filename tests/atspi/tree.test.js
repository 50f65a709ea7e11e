// What a screen reader is told of the real app, read through AT-SPI with
// pyatspi: the names of task rows, menus and dialogs, no control of an
// unknown kind, no words run together, and the focus moving into a dialog
// and back to where it was opened from.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../e2e/harness.js';
import { APP_NAME, startReadableApp } from './app.js';
import { describeObject, objects, readTree, watchFocus } from './reader.js';
import { rowName, runTogether } from './names.js';

const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const CONTROL = '\uE009';
const BUTTONS = ['push button', 'toggle button'];
const MENU_ITEMS = ['menu item', 'check menu item', 'radio menu item'];
const ROW = 'Submit expense claim';

describe('the app as a screen reader reads it', () => {
  let app;
  let session;
  let focus;
  /** @type {{ state: string, tree: any }[]} every tree read, by the window's state then */
  const seen = [];
  let listTree;

  const key = (...keys) => session.press(...keys);
  const request = async (path) => {
    const reply = await session.invoke('list_request', { method: 'GET', path });
    assert.equal(reply.ok?.status, 200, `${path}: ${JSON.stringify(reply)}`);
    return reply.ok.body;
  };
  // The tree once the page has drawn, read again until `ready` holds of it
  // (the web process updates its tree after the page) or for ten seconds.
  const read = async (state, ready = () => true) => {
    await session.painted();
    const end = Date.now() + 10000;
    let tree = await readTree(APP_NAME, app.readerEnv);
    while (!ready(tree) && Date.now() < end) tree = await readTree(APP_NAME, app.readerEnv);
    seen.push({ state, tree });
    return tree;
  };
  const named = (tree, name) => [...objects(tree)].filter(({ node }) => node.name === name);
  // A control by its name (an open menu may carry its opener's name).
  const control = (tree, name) => named(tree, name).filter(({ node }) => node.states.includes('focusable'));
  const idOf = (todos, title) => {
    const todo = todos.find((candidate) => candidate.title === title);
    assert.ok(todo, `no task "${title}" in the demo data`);
    return todo.id;
  };
  const showsView = (view) => session.waitFor(`the ${view} view`, () => session.execute(
    'return document.getElementById("view-content")?.classList.contains("view-" + arguments[0]) ?? false;', [view]));

  before(async () => {
    app = await startReadableApp();
    session = app.session;
    // From the start, so that the app knows of the listener long before it matters.
    focus = watchFocus(app.readerEnv);
    await focus.ready;
    await session.signIn('Alex Morgan');
    await session.waitFor('the demo tasks', () => session.execute('return document.querySelector("#view-content .task-row") !== null;'), 60000);
    for (const view of ['week', 'day', 'timeline', 'focus']) {
      await session.click(`.view-tab[data-view="${view}"]`);
      await showsView(view);
      await session.settled();
      await read(`the ${view} view`);
    }
    await session.click('.view-tab[data-view="list"]');
    await showsView('list');
    await session.settled();
    listTree = await read('the list view');
  });

  after(async () => {
    await focus?.stop();
    await app?.stop();
  });

  test('the application has the window "List"', () => {
    assert.deepEqual(listTree.children.map(describeObject), ['frame "List"']);
  });

  describe('a task row\'s main button is named from its task, parts in order', () => {
    // None of these is due today, where the time of day would decide lateness.
    const titles = [ROW, 'Update the team wiki', 'Plan the sprint', 'Finalise launch checklist', 'Draft the roadmap for next quarter',
      'Lend Alex the projector', 'Fix the dripping kitchen tap', 'Think about holiday destinations'];
    let todos;
    let groups;
    let today;
    before(async () => {
      todos = (await request('todos/')).results;
      groups = new Map((await request('categories/')).results.map((group) => [group.id, group.name]));
      today = new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/London' }).format(new Date());
    });
    for (const title of titles) {
      test(title, async () => {
        const todo = await request(`todos/${idOf(todos, title)}/`);
        assert.ok(todo.due_date !== today, `${title} is due today`);
        const expected = rowName(todo, {
          group: groups.get(todo.category) ?? todo.category_name ?? null,
          late: !todo.completed && Boolean(todo.due_date) && todo.due_date < today,
        });
        // The row's button, whatever words follow the title in its name,
        // and the list item it stands in, named by the title alone.
        const shown = [...objects(listTree)]
          .filter(({ node }) => node.role === 'push button' && node.name.startsWith(title) && !/^\p{L}/u.test(node.name.slice(title.length)))
          .map(({ node, path }) => [node.name, path.findLast((above) => above.role === 'list item')?.name]);
        assert.deepEqual(shown, [[expected, title]]);
      });
    }
  });

  describe('a menu opener is a button that says whether its popup is open', () => {
    // The row menu and the application menu open menus of menu items; the
    // options open a panel.
    const openers = [
      { name: `Actions for ${ROW}`, selector: null, menu: true },
      { name: 'Vantrel menu', selector: '[aria-label="Vantrel menu"]', menu: true },
      { name: 'Search and view options', selector: '[aria-label="Search and view options"]', menu: false },
    ];
    const isOpen = (selector) => session.execute('return document.querySelector(arguments[0]).closest("details")?.open === true;', [selector]);
    // The objects that open beside the opener: those under its nearest
    // ancestor that holds a focusable object besides the opener's own.
    const popupOf = (tree, name) => {
      const { node: opener, path } = control(tree, name)[0];
      for (const ancestor of [...path].reverse()) {
        const inside = [...objects(ancestor)].filter(({ node, path: above }) => node !== opener && !above.includes(opener));
        if (inside.some(({ node }) => node.states.includes('focusable'))) return inside;
      }
      return [];
    };
    const opens = (name) => (tree) => control(tree, name).length === 1 && popupOf(tree, name).some(({ node }) => node.states.includes('focusable'));

    // What a screen reader hears of the opener (`expandable`: it opens
    // something; `expanded`: it is open), and of the entries of an open menu.
    const say = (node) => ({ role: BUTTONS.includes(node.role) ? 'a button' : node.role, expandable: node.states.includes('expandable'), expanded: node.states.includes('expanded') });
    const strayEntries = (tree, name) => {
      const entries = popupOf(tree, name).filter(({ node }) => node.states.includes('focusable'));
      if (entries.length === 0) return ['none: the open menu shows no entries'];
      return entries.filter(({ node, path }) => !MENU_ITEMS.includes(node.role) || !path.some((above) => above.role === 'menu'))
        .map(({ node }) => describeObject(node));
    };

    for (const opener of openers) {
      test(opener.name, async () => {
        const selector = opener.selector ?? `.task-row[data-todo-id="${idOf((await request('todos/')).results, ROW)}"] .row-menu-button`;
        const closed = control(listTree, opener.name).map(({ node }) => node);
        assert.equal(closed.length, 1, `controls named "${opener.name}": ${closed.map(describeObject)}`);

        await session.click(selector);
        await session.waitFor(`"${opener.name}" to open`, () => isOpen(selector));
        try {
          const tree = await read(`${opener.name} open`, opens(opener.name));
          const open = control(tree, opener.name)[0].node;
          const heard = { closed: say(closed[0]), open: say(open) };
          const wanted = { closed: { role: 'a button', expandable: true, expanded: false }, open: { role: 'a button', expandable: true, expanded: true } };
          if (opener.menu) {
            heard.entriesNotMenuItemsOfAMenu = strayEntries(tree, opener.name);
            wanted.entriesNotMenuItemsOfAMenu = [];
          }
          assert.deepEqual(heard, wanted, `${describeObject(closed[0])} closed, ${describeObject(open)} open`);
        } finally {
          await session.click(selector);
          await session.waitFor(`"${opener.name}" to close`, async () => !(await isOpen(selector)));
        }
      });
    }
  });

  describe('a dialog is named by its heading, takes the focus and gives it back to its opener', () => {
    const dialogs = [
      { heading: 'Edit task', keys: [ENTER] },
      { heading: 'Settings', keys: [CONTROL, ','] },
    ];
    const since = (mark) => focus.events.slice(mark);
    // The focus ends on an object that `holds`, within ten seconds.
    const settlesOn = async (mark, what, holds) => {
      try {
        await waitFor(what, () => holds(since(mark).at(-1)), 10000);
      } catch {
        assert.fail(`the focus did not end on ${what}; it went last to:\n${since(mark).slice(-8).map((event) =>
          `  ${[...event.path.slice(event.path.findIndex((above) => above.role === 'document web') + 1), event].map(describeObject).join(' > ')}`).join('\n')}`);
      }
      return since(mark).at(-1);
    };
    const dialogOpen = (heading) => session.execute(`const top = [...document.querySelectorAll('dialog[open]')].pop();
      return top?.querySelector('h2')?.textContent === arguments[0]
        && top.getAnimations({ subtree: true }).every((animation) => animation.playState !== 'running');`, [heading]);

    for (const { heading, keys } of dialogs) {
      test(heading, async () => {
        const id = idOf((await request('todos/')).results, ROW);
        // The focus may be on it already, from the dialog before.
        await session.execute('document.querySelector(arguments[0]).focus();', [`.task-row[data-todo-id="${id}"] .task-main`]);
        const opener = await settlesOn(0, `the main button of "${ROW}"`, (event) => event?.role === 'push button' && event.name.startsWith(ROW));

        let mark = focus.events.length;
        await key(...keys);
        await session.waitFor(`the dialog "${heading}"`, () => dialogOpen(heading), 30000);
        const tree = await read(`the dialog "${heading}" open`, (shown) => [...objects(shown)].some(({ node }) => node.role === 'dialog'));
        assert.deepEqual([...objects(tree)].filter(({ node }) => node.role === 'dialog').map(({ node }) => node.name), [heading]);
        await settlesOn(mark, `a control in the dialog "${heading}"`,
          (event) => event !== undefined && event.path.some((above) => above.role === 'dialog' && above.name === heading));

        mark = focus.events.length;
        await key(ESCAPE);
        await session.waitFor(`"${heading}" to close`, async () => !(await dialogOpen(heading)));
        await settlesOn(mark, describeObject(opener), (event) => event?.role === opener.role && event.name === opener.name);
      });
    }
  });

  // Skipped: objects with neither a name nor the focus, such as the
  // <details> around each menu and the page's own wrappers, which a screen
  // reader passes by.
  test('no named or focusable object has the role "unknown"', () => {
    const unknown = seen.flatMap(({ state, tree }) => [...objects(tree)]
      .filter(({ node }) => node.role === 'unknown' && (node.name !== '' || node.states.includes('focusable')))
      .map(({ node }) => `${state}: ${describeObject(node)}`));
    assert.ok(seen.length > 0);
    assert.deepEqual([...new Set(unknown)], []);
  });

  // A field's text is what was typed into it, not what the app says.
  test('no name or text leaf runs words together, and the brand reads "Vantrel tasks"', () => {
    const joined = seen.flatMap(({ state, tree }) => [...objects(tree)].flatMap(({ node }) => [node.name, node.states.includes('editable') ? '' : node.text]
      .filter((text) => runTogether(text) !== null)
      .map((text) => `${state}: ${node.role} ${JSON.stringify(text)} at "${runTogether(text)}"`)));
    assert.ok(seen.length > 0);
    assert.deepEqual([...new Set(joined)], []);
    const brand = [...objects(listTree)].filter(({ node }) => node.role === 'push button' && /^vantrel\W*tasks$/i.test(node.name));
    assert.deepEqual(brand.map(({ node }) => node.name), ['Vantrel tasks']);
  });
});
