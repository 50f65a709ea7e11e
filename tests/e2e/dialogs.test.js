// The dialogs of the real app against the development service with its demo
// data: a task made in the editor and seen on the week grid, edited, moved
// into a new subgroup, given an attachment through the file chooser and
// deleted; a group shared and published; Settings and About; and the shared
// group's invitation accepted by the second demo account.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerFileChooser, closeNativeDialogs, startWindowAgainst } from './harness.js';
import { startDevservice, tokenFor } from './devservice.js';

describe('the dialogs against the development service', () => {
  let app;
  let service;
  let session;
  let folder;
  /** Shared by the steps, in order. */
  const made = { todoId: null, groupId: null };

  const webdriver = (method, path, body) => session.element(method, path, body);
  const find = (selector) => session.find(selector);
  const click = (selector) => session.click(selector);
  const pageHas = (selector) => session.execute('return document.querySelector(arguments[0]) !== null', [selector]);

  // The topmost open dialog, and its controls by their visible texts.
  const TOP = `const top = [...document.querySelectorAll('dialog[open]')].pop() ?? null;`;
  const topHeading = () => session.execute(`${TOP} return top?.querySelector('h2')?.textContent ?? null;`);
  const dialogIdle = (heading) => session.waitFor(`the dialog "${heading}"`, async () => (await session.execute(
    `${TOP} return top !== null && top.querySelector('h2')?.textContent === arguments[0] && !top.hasAttribute('aria-busy')
      && top.getAnimations({ subtree: true }).every((animation) => animation.playState !== 'running');`,
    [heading])), 30000);
  const dialogGone = (heading) => session.waitFor(`"${heading}" to close`, async () => !(await session.execute(
    `return [...document.querySelectorAll('dialog[open] h2')].some((h) => h.textContent === arguments[0]);`, [heading])), 30000);
  /** Marks a control of the top dialog so that WebDriver can press it as a user would. */
  const mark = async (script, args) => {
    const found = await session.execute(`${TOP} document.querySelectorAll('[data-e2e]').forEach((e) => e.removeAttribute('data-e2e'));
      const control = (() => { ${script} })(); if (!control) return false; control.setAttribute('data-e2e', ''); return true;`, args);
    assert.ok(found, `${script} ${JSON.stringify(args)}`);
    return '[data-e2e]';
  };
  const idleTop = () => session.waitFor('the dialog to finish its action', async () =>
    session.execute(`${TOP} return top !== null && !top.hasAttribute('aria-busy');`), 30000);
  const press = async (text) => (await idleTop(), click(await mark(
    "return [...top.querySelectorAll('button')].find((b) => b.textContent === arguments[0] && !b.disabled);", [text])));
  const fieldOf = (label, index = 0) => mark(
    "return [...top.querySelectorAll('label')].filter((l) => l.textContent.trim() === arguments[0])[arguments[1]]?.control;", [label, index]);
  const type = async (label, text) => {
    const selector = await fieldOf(label);
    await webdriver('POST', `/element/${await find(selector)}/clear`);
    await webdriver('POST', `/element/${await find(selector)}/value`, { text });
  };
  // Date and time fields take their value as the page would from a picker.
  const setValue = async (label, value, index = 0) => {
    await fieldOf(label, index);
    await session.execute(`const control = document.querySelector('[data-e2e]');
      control.value = arguments[0];
      control.dispatchEvent(new Event('input', { bubbles: true }));
      control.dispatchEvent(new Event('change', { bubbles: true }));`, [value]);
  };
  const choose = async (label, optionText) => {
    await fieldOf(label);
    const chosen = await session.execute(`const control = document.querySelector('[data-e2e]');
      const option = [...control.options].find((o) => o.textContent === arguments[0]);
      if (!option) return false;
      control.value = option.value;
      control.dispatchEvent(new Event('change', { bubbles: true }));
      return true;`, [optionText]);
    assert.ok(chosen, `${label}: ${optionText}`);
  };
  const notice = () => session.execute(`${TOP} const line = top?.querySelector('.list-dialog-message');
    return line && !line.hidden ? line.textContent : null;`);
  const confirmWith = async (accept) => {
    await session.waitFor('the confirmation', () => pageHas('dialog.list-confirm[open]'));
    await click(await mark("return [...top.querySelectorAll('button')].find((b) => b.textContent === arguments[0]);", [accept]));
  };
  const atService = async (path) => {
    const reply = await session.invoke('list_request', { method: 'GET', path });
    return reply.ok ?? reply;
  };
  const today = () => session.execute(`const d = new Date();
    return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-');`);
  const answerChooser = (title, path) => answerFileChooser(app.display.display, title, path);

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'vantrel-dialogs-'));
    service = await startDevservice(['--db', join(folder, 'service.db'), '--seed', 'demo', '--auto-approve', 'alex@example.com']);
    app = await startWindowAgainst(service, folder);
    session = app.session;
  });

  after(async () => {
    await app?.stop();
    await service?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  afterEach(() => closeNativeDialogs(app.display.display));

  test('signing in as the first demo account', async () => {
    await session.signIn('Alex Morgan');
  });

  test('a task made in the editor with a date, time, estimate and two reminders is on the week grid', async () => {
    const day = await today();
    const later = await session.execute(`const d = new Date(); d.setDate(d.getDate() + 30);
      return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-');`);
    await click('.new-task');
    await dialogIdle('New task');
    await type('Title', 'Collect the seed trays');
    await setValue('Due date', day);
    await setValue('Due time', '12:00');
    await type('Estimate', '1h 30m');
    await press('Add reminder');
    await press('Add reminder');
    await setValue('Reminder time', `${later}T09:00`, 0);
    await setValue('Reminder time', `${later}T09:30`, 1);
    await press('Create task');
    await dialogGone('New task');
    await session.settled();

    await click('.view-tab[data-view="week"]');
    await session.waitFor('the block on the grid', () =>
      session.execute(`return [...document.querySelectorAll('#view-content .time-block[data-todo-id]')]
        .some((block) => block.textContent.includes('Collect the seed trays'));`), 30000);
    made.todoId = await session.execute(`return [...document.querySelectorAll('#view-content .time-block[data-todo-id]')]
      .find((block) => block.textContent.includes('Collect the seed trays')).dataset.todoId;`);
    const saved = await atService(`todos/${made.todoId}/`);
    assert.equal(saved.status, 200, JSON.stringify(saved));
    assert.equal(saved.body.due_date, day);
    assert.match(saved.body.due_time, /^12:00/);
    assert.equal(saved.body.estimated_minutes, 90);
    assert.equal(saved.body.reminders.length, 2, JSON.stringify(saved.body.reminders));
  });

  test('a new subgroup, and the task edited and moved into it', async () => {
    await click('[data-action="new-category"]');
    await dialogIdle('New group');
    await type('Group name', 'Seedlings');
    await choose('Parent group', 'Home');
    await press('Create group');
    await dialogGone('New group');
    await session.settled();
    const groups = await atService('categories/');
    const list = Array.isArray(groups.body) ? groups.body : groups.body.results;
    const home = list.find((group) => group.name === 'Home');
    const seedlings = list.find((group) => group.name === 'Seedlings');
    assert.ok(home && seedlings, JSON.stringify(list.map((group) => group.name)));
    assert.equal(String(seedlings.parent), String(home.id));
    made.groupId = seedlings.id;

    await click(`#view-content [data-todo-id="${made.todoId}"]`);
    await dialogIdle('Edit task');
    await type('Title', 'Collect the seed trays from the shed');
    await choose('Group', 'Home / Seedlings');
    await press('Save task');
    await dialogGone('Edit task');
    await session.settled();
    const saved = await atService(`todos/${made.todoId}/`);
    assert.equal(saved.body.title, 'Collect the seed trays from the shed');
    assert.equal(String(saved.body.category), String(made.groupId));
    assert.equal(saved.body.estimated_minutes, 90);
  });

  test('a file attached through the file chooser and downloaded back', async () => {
    const original = join(folder, 'tray plan.txt');
    writeFileSync(original, 'Three trays of tomatoes, two of basil.\n');
    const copy = join(folder, 'downloaded.txt');

    await click(`#view-content [data-todo-id="${made.todoId}"]`);
    await dialogIdle('Edit task');
    await press('Attachments');
    await dialogIdle('Attachments');
    assert.equal(await session.execute(`${TOP} return top.querySelector('.list-attachment-list').textContent;`), 'No attachments yet.');
    await press('Add attachment');
    await answerChooser('Attach a file', original);
    await session.waitFor('the upload', async () => (await notice()) === 'Attachment added.', 30000)
      .catch(async (error) => {
        throw new Error(`${error.message}: ${await notice()} ${await topHeading()}`);
      });
    assert.deepEqual(await session.execute(`${TOP} return [...top.querySelectorAll('.list-attachment-row strong')].map((e) => e.textContent);`), ['tray plan.txt']);
    assert.match(await session.execute(`${TOP} return top.querySelector('.list-storage').textContent;`), / used of .*\. .* available\.$/);

    await press('Download');
    await answerChooser('Save attachment', copy);
    await session.waitFor('the download', async () => (await notice()) === 'Attachment saved.', 30000);
    assert.equal(readFileSync(copy, 'utf8'), readFileSync(original, 'utf8'));

    await press('Cancel');
    await dialogGone('Attachments');
    await dialogIdle('Edit task');
    await press('Delete task');
    await confirmWith('Delete');
    await dialogGone('Edit task');
    await session.settled();
    assert.equal((await atService(`todos/${made.todoId}/`)).status, 404);
  });

  test('sharing the new group: an invitation for the second account and a public link that opens', async () => {
    await click(`.group-link[data-id="${made.groupId}"]`);
    await session.settled();
    await click('[data-action="share-category"]');
    await dialogIdle('Sharing');
    assert.equal(await session.execute(`${TOP} return top.querySelector('.list-share-list').textContent;`), 'No invitations or collaborators yet.');
    await type('Email address', 'sam@example.com');
    await choose('Access', 'Can edit');
    await press('Invite person');
    await session.waitFor('the invitation', async () => (await notice()) === 'Invitation created.', 30000);
    assert.deepEqual(await session.execute(`${TOP} return [...top.querySelectorAll('.list-share-row .list-hint')].map((e) => e.textContent);`),
      ['sam@example.com · waiting']);
    assert.equal(await session.execute(`${TOP} return top.querySelector('.list-invite-link label').textContent;`), 'Invitation link');

    await press('Publish public link');
    await confirmWith('Publish link');
    await session.waitFor('the public link', () => session.execute(`${TOP} return top.querySelector('.list-public-link input')?.value ?? '';`), 30000);
    const publicUrl = await session.execute(`${TOP} return top.querySelector('.list-public-link input').value;`);
    const published = await fetch(publicUrl);
    assert.equal(published.status, 200);
    assert.match(await published.text(), /Seedlings/);
    await press('Copy link');
    await dialogIdle('Sharing');
    assert.equal(await notice(), 'Link copied.');
    await press('Cancel');
    await dialogGone('Sharing');
  });

  test('Settings switch the theme and the default view at once', async () => {
    await click('[data-action="settings"]');
    await dialogIdle('Settings');
    await choose('Theme', 'Dark');
    await choose('Default view', 'Timeline');
    await press('Save settings');
    await dialogGone('Settings');
    await session.waitFor('the timeline view', () => pageHas('#view-content.view-timeline'), 30000);
    assert.equal(await session.execute("return document.documentElement.getAttribute('data-theme');"), 'dark');
    const stored = JSON.parse(readFileSync(join(app.driver.home, 'config/app.pellory.list/settings.json'), 'utf8'));
    assert.equal(stored.uiTheme, 'dark');
    assert.equal(stored['ui.list.view'], 'timeline');
  });

  test('About shows the build and copies its details', async () => {
    await click('#app-menu-host summary');
    await click('[data-command="about"]');
    await session.waitFor('the build record', () => pageHas('dialog.shortcut-dialog .about-app'), 30000);
    const shown = await session.execute(`return {
      app: document.querySelector('.about-app').textContent,
      rows: [...document.querySelectorAll('.about-facts dt')].map((term) => term.textContent),
    };`);
    assert.match(shown.app, /^List \d+\.\d+\.\d+$/);
    assert.ok(shown.rows.includes('Suite') && shown.rows.includes('Commit') && shown.rows.includes('WebKitGTK'), shown.rows.join(', '));
    await click('dialog.shortcut-dialog .about-copy');
    await session.waitFor('the copy', async () => (await session.execute(
      "return document.querySelector('.about-copy').textContent")) !== 'Copy details', 10000);
    assert.equal(await session.execute("return document.querySelector('.about-copy').textContent"), 'Copied');
    await click('dialog.shortcut-dialog .shortcut-close');
    await session.waitFor('About to close', async () => !(await pageHas('dialog.shortcut-dialog')));
  });

  test('signing out from Settings; the second account accepts the invitation, and the owner sees it accepted', async () => {
    await click('[data-action="settings"]');
    await dialogIdle('Settings');
    await press('Sign out');
    await confirmWith('Sign out');
    await dialogGone('Settings');
    await session.waitFor('the sign-in card', () => pageHas('.sign-in-card [data-action="sign-in"]'), 30000);

    // The service approves only the first account by itself: it is started
    // again on the same port and data while the second one signs in.
    const port = new URL(service.base).port;
    const restart = async (extra) => {
      await service.stop();
      service = await startDevservice(['--db', join(folder, 'service.db'), '--port', port, ...extra]);
    };
    await restart([]);
    const token = await tokenFor(service.base, 'sam@example.com');
    const api = (method, path) => fetch(`${service.base}/api/${path}`, { method, headers: { authorization: `Bearer ${token}` } });
    const invitations = await (await api('GET', 'invitations/')).json();
    const offered = invitations.results.find((invitation) => invitation.target_name === 'Seedlings');
    assert.ok(offered, JSON.stringify(invitations.results.map((invitation) => invitation.target_name)));
    assert.equal(offered.from_email, 'alex@example.com');
    assert.equal((await api('POST', `invitations/${offered.id}/accept/`)).status, 204);
    await restart(['--auto-approve', 'alex@example.com']);

    await session.signIn('Alex Morgan');
    await click(`.group-link[data-id="${made.groupId}"]`);
    await session.settled();
    await click('[data-action="share-category"]');
    await dialogIdle('Sharing');
    const line = await session.execute(`${TOP} return top.querySelector('.list-share-row .list-hint').textContent;`);
    assert.match(line, /^sam@example\.com · (?!waiting)/);
    assert.equal(await session.execute(`${TOP} return top.querySelectorAll('.list-invite-link').length;`), 0);
    await press('Cancel');
    await dialogGone('Sharing');
  });
});
