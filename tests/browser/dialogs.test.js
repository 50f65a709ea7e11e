// Sharing, Invitations, Attachments and Settings in Chromium, against the
// harness's scripted account extended with the sharing, public-link,
// attachment and account-settings routes these dialogs use. Each test reads
// back the requests the dialogs sent and the texts they showed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';
import { extendService } from './support/dialog-service.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

const NOW = '2026-12-16T14:20:00';
const TASK = { id: 12, title: 'Plan the trip', access: 'owner', completed: false };

/**
 * A page with the store loaded from the seeded account and the dialogs
 * module at hand as `__t`; nothing is drawn but the dialogs themselves.
 * @param {{ seed?: any, extra?: any }} [options]
 */
async function openPage({ seed = {}, extra = {} } = {}) {
  const page = await browser.open({ autoboot: false, now: NOW, seed: { todos: [TASK], ...seed } });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: browser.base });
  await page.evaluate(extendService, extra);
  await page.evaluate(async () => {
    const { createPlatform } = await import('./platform.js');
    const { createStore } = await import('./store.js');
    const dialogs = await import('./dialogs.js');
    const store = createStore(createPlatform(window));
    await store.load();
    Object.assign(window, { __t: { store, dialogs, result: null, settled: undefined } });
  });
  return page;
}

/**
 * The message of a dialog that refuses to open.
 * @param {import('playwright-core').Page} page @param {string} name @param {any} arg
 * @returns {Promise<string | null>}
 */
const refusal = (page, name, arg) => page.evaluate(async ({ name, arg }) => {
  const t = /** @type {any} */ (window).__t;
  try {
    await t.dialogs[name](t.store, arg);
    return null;
  } catch (error) {
    return /** @type {Error} */ (error).message;
  }
}, { name, arg });

/** Opens a dialog without waiting for it to close; waits until its first load ends. */
async function show(page, name, arg) {
  await page.evaluate(({ name, arg }) => {
    const t = /** @type {any} */ (window).__t;
    const target = arg === 'first-task' ? t.store.state.todos[0] : arg;
    t.settled = undefined;
    t.result = t.dialogs[name](t.store, target);
    t.result.then((value) => {
      t.settled = value;
    }, (/** @type {Error} */ error) => {
      t.settled = { refused: error.message };
    });
  }, { name, arg });
  await idle(page);
}

/** Waits until the open dialog runs no action. */
const idle = (page) => page.waitForFunction(() => {
  const dialog = document.querySelector('dialog.list-dialog:not(.list-confirm)');
  return dialog === null || !dialog.hasAttribute('aria-busy');
});

/** The dialog's message line: its text, and whether it is marked as an error. */
const message = (page) => page.evaluate(() => {
  const line = document.querySelector('dialog.list-dialog:not(.list-confirm) .list-dialog-message');
  return line === null || /** @type {HTMLElement} */ (line).hidden ? null : { text: line.textContent, error: line.classList.contains('is-error') };
});

/** The list-service requests sent since `mark`, as "METHOD path" with their bodies. */
async function requestsSince(page, mark = 0) {
  return (await service(page).requests()).slice(mark).map((request) => ({ request: `${request.method} ${request.path}`, body: request.body }));
}

/** Just the "METHOD path" of the requests since `mark`, skipping the store's refresh. */
async function actionsSince(page, mark = 0) {
  const refresh = /^GET (auth\/me\/|todos\/\?|categories\/|invitations\/|calendar-events\/)/;
  return (await requestsSince(page, mark)).map((entry) => entry.request).filter((request) => !refresh.test(request));
}

const requestCount = async (page) => (await service(page).requests()).length;

/** Whether the store was refreshed since `mark` (it reads the account first). */
const refreshedSince = async (page, mark) => (await requestsSince(page, mark)).some((entry) => entry.request === 'GET auth/me/');

/** Answers the open confirmation with its accept button (or Cancel) and returns its texts. */
async function answerConfirmation(page, accept = true) {
  const confirm = page.locator('dialog.list-confirm');
  await confirm.waitFor();
  const texts = {
    title: await confirm.locator('h2').textContent(),
    detail: await confirm.locator('.list-confirm-detail').textContent(),
    accept: await confirm.locator('button.list-danger').textContent(),
  };
  await confirm.locator(accept ? 'button.list-danger' : 'button:not(.list-danger)').click();
  await idle(page);
  return texts;
}

/** A button of the open dialog, by its exact text. */
const dialogButton = (page, name) => page.locator('dialog.list-dialog:not(.list-confirm)').getByRole('button', { name, exact: true });

test('the sharing target: kind, query and body from a task, a group or a wrapper; unsaved items are refused', async () => {
  const page = await openPage();
  const outcomes = await page.evaluate(async () => {
    const { sharingTarget } = await import('./dialogs.js');
    const cases = [
      { id: 12, title: 'Plan' },
      { id: 13, title: '' },
      { id: 5, name: 'Home' },
      { todo: { id: 3, name: 'No title' } },
      { category: { id: 'a b', name: 'Garden' } },
      { id: 4, title: 'Titled', kind: 'category' },
      { todo: 'not a record', id: 8, name: 'Group' },
      { id: 0, title: 'Zero' },
      { id: '', name: 'Empty' },
      { title: 'No id' },
      { id: 9, kind: 'event' },
      null,
    ];
    return cases.map((value) => {
      try {
        const target = sharingTarget(value);
        return [target.kind, target.query, JSON.stringify(target.body), target.noun];
      } catch (error) {
        return /** @type {Error} */ (error).message;
      }
    });
  });
  const refused = 'Choose a saved task or group to share.';
  assert.deepEqual(outcomes, [
    ['todo', 'todo=12', '{"todo":12}', 'task'],
    ['todo', 'todo=13', '{"todo":13}', 'task'],
    ['category', 'category=5', '{"category":5}', 'group'],
    ['todo', 'todo=3', '{"todo":3}', 'task'],
    ['category', 'category=a%20b', '{"category":"a b"}', 'group'],
    ['category', 'category=4', '{"category":4}', 'group'],
    ['category', 'category=8', '{"category":8}', 'group'],
    refused, refused, refused, refused, refused,
  ]);
  assert.equal(await refusal(page, 'showSharing', { id: 0, title: 'Zero' }), refused);
  assert.equal(await page.locator('dialog').count(), 0);
});

test('sharing an item the user does not own says who shares it and loads nothing', async () => {
  const cases = [
    { item: { id: 7, name: 'Allotment', access: 'write' }, text: 'Shared by the owner. Your access: Can edit. Only the owner can manage sharing.' },
    { item: { id: 7, title: 'Borrowed', access: 'read', owner_name: 'Bo' }, text: 'Shared by Bo. Your access: View only. Only the owner can manage sharing.' },
    { item: { id: 7, title: 'Undescribed', owner_name: 'Cy' }, text: 'Shared by Cy. Your access: View only. Only the owner can manage sharing.' },
  ];
  const page = await openPage();
  for (const { item, text } of cases) {
    const mark = await requestCount(page);
    await show(page, 'showSharing', item);
    const dialog = page.locator('dialog.list-dialog');
    assert.equal(await dialog.locator('.list-sharing-readonly').textContent(), text);
    assert.equal(await dialog.locator('section').count(), 0, text);
    assert.deepEqual(await dialog.locator('.list-dialog-actions button').allTextContents(), ['Cancel'], text);
    assert.deepEqual(await actionsSince(page, mark), [], text);
    await dialogButton(page, 'Cancel').click();
    await page.waitForFunction(() => /** @type {any} */ (window).__t.settled === null);
  }
});

test('share rows show each person with access and status, and waiting invitations their link to copy', async () => {
  const page = await openPage({
    extra: {
      shares: [
        { id: 1, todo: 12, person: 'Bo Example', email: 'bo@example.com', status: 'accepted', access: 'read' },
        { id: 2, todo: 12, person: '', email: 'cy@example.com', status: 'waiting', access: 'write', invite_url: 'https://pellory.app/invite/cy' },
        { id: 3, todo: 12, person: 'Di', email: 'di@example.com', status: 'waiting', access: 'read' },
        { id: 4, todo: 12, person: 'Ed' },
        { id: 5, todo: 99, person: 'Elsewhere', email: 'x@example.com', status: 'accepted', access: 'read' },
      ],
    },
  });
  await show(page, 'showSharing', 'first-task');
  const dialog = page.locator('dialog.list-dialog');
  assert.equal(await dialog.locator('h2').textContent(), 'Sharing');
  assert.equal(await dialog.locator('.list-dialog-hint').textContent(), 'Plan the trip');
  assert.deepEqual(await dialog.locator('section h3').allTextContents(), ['People', 'Public link']);
  const rows = await dialog.locator('.list-share-list > *').evaluateAll((items) => items.map((item) => {
    if (item.classList.contains('list-link-row')) {
      return { link: item.querySelector('label')?.textContent, address: /** @type {HTMLInputElement} */ (item.querySelector('input')).value };
    }
    const choice = /** @type {HTMLSelectElement} */ (item.querySelector('select'));
    return {
      who: item.querySelector('strong')?.textContent,
      line: item.querySelector('.list-hint')?.textContent,
      access: choice.value,
      label: choice.getAttribute('aria-label'),
      remove: item.querySelector('button')?.textContent,
    };
  }));
  assert.deepEqual(rows, [
    { who: 'Bo Example', line: 'bo@example.com · accepted', access: 'read', label: 'Access for bo@example.com', remove: 'Remove access' },
    { who: 'cy@example.com', line: 'cy@example.com · waiting', access: 'write', label: 'Access for cy@example.com', remove: 'Remove access' },
    { link: 'Invitation link', address: 'https://pellory.app/invite/cy' },
    { who: 'Di', line: 'di@example.com · waiting', access: 'read', label: 'Access for di@example.com', remove: 'Remove access' },
    { who: 'Ed', line: ' · Invited', access: '', label: 'Access for Ed', remove: 'Remove access' },
  ]);
  assert.deepEqual(await dialog.locator('select').first().locator('option').allTextContents(), ['View only', 'Can edit']);
  assert.deepEqual(await dialog.locator('.list-dialog-actions button').allTextContents(), ['Cancel', 'Reload sharing']);

  await dialog.locator('.list-invite-link button').click();
  await idle(page);
  assert.deepEqual(await message(page), { text: 'Link copied.', error: false });
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://pellory.app/invite/cy');
  await dialog.locator('.list-invite-link input').focus();
  assert.equal(await page.evaluate(() => {
    const field = /** @type {HTMLInputElement} */ (document.activeElement);
    return field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0);
  }), 'https://pellory.app/invite/cy');
});

test('inviting sends the trimmed address with the chosen access, reloads the people and refreshes; bad addresses send nothing', async () => {
  const page = await openPage();
  await show(page, 'showSharing', 'first-task');
  const dialog = page.locator('dialog.list-dialog');
  assert.equal(await dialog.locator('.list-share-list').textContent(), 'No invitations or collaborators yet.');

  for (const typed of ['', '   ', 'not-an-address', 'two@@example.com']) {
    const mark = await requestCount(page);
    await dialog.getByLabel('Email address').fill(typed);
    await dialogButton(page, 'Invite person').click();
    await idle(page);
    assert.deepEqual(await message(page), { text: 'Enter a valid email address.', error: true }, typed);
    assert.deepEqual(await requestsSince(page, mark), [], typed);
  }

  const mark = await requestCount(page);
  await dialog.getByLabel('Email address').fill('  new@example.com  ');
  await dialog.getByLabel('Access', { exact: true }).selectOption({ label: 'Can edit' });
  await dialogButton(page, 'Invite person').click();
  await idle(page);
  const sent = await requestsSince(page, mark);
  assert.deepEqual(sent.slice(0, 3).map((entry) => entry.request), ['POST shares/', 'GET shares/?todo=12', 'GET auth/me/']);
  assert.deepEqual(sent[0].body, { todo: 12, email: 'new@example.com', access: 'write' });
  assert.deepEqual(await message(page), { text: 'Invitation created.', error: false });
  assert.equal(await dialog.getByLabel('Email address').inputValue(), '');
  assert.equal(await dialog.locator('.list-share-row strong').textContent(), 'new@example.com');
  assert.equal(await dialog.locator('.list-invite-link input').inputValue(), 'https://pellory.app/invite/501');

  // Nothing is left unsaved: closing does not ask about discarding.
  await dialogButton(page, 'Cancel').click();
  await page.waitForFunction(() => /** @type {any} */ (window).__t.settled === null);
});

test('an access change is sent and kept; a refused one is put back with the service text', async () => {
  const page = await openPage({
    extra: { shares: [{ id: 1, todo: 12, person: 'Bo', email: 'bo@example.com', status: 'accepted', access: 'read' }] },
  });
  await show(page, 'showSharing', 'first-task');
  const choice = page.getByLabel('Access for bo@example.com');

  await service(page).run((s) => {
    s.routes['PATCH shares/1/'] = { status: 400, body: { access: ['You cannot grant edit access here.'] }, etag: null };
  });
  let mark = await requestCount(page);
  await choice.selectOption('write');
  await idle(page);
  assert.equal(await choice.inputValue(), 'read');
  assert.deepEqual(await message(page), { text: 'access: You cannot grant edit access here.', error: true });
  assert.deepEqual(await actionsSince(page, mark), ['PATCH shares/1/']);
  assert.equal(await refreshedSince(page, mark), false);

  await service(page).run((s) => {
    delete s.routes['PATCH shares/1/'];
  });
  mark = await requestCount(page);
  await choice.selectOption('write');
  await idle(page);
  assert.equal(await choice.inputValue(), 'write');
  assert.equal(await message(page), null);
  const sent = await requestsSince(page, mark);
  assert.deepEqual(sent[0], { request: 'PATCH shares/1/', body: { access: 'write' } });
  assert.equal(await refreshedSince(page, mark), true);

  // A later refusal puts the choice back to the last accepted value.
  await service(page).run((s) => {
    s.routes['PATCH shares/1/'] = { status: 403, body: null, etag: null };
  });
  await choice.selectOption('read');
  await idle(page);
  assert.equal(await choice.inputValue(), 'write');
  assert.deepEqual(await message(page), { text: 'You do not have permission to do that.', error: true });
});

test('removing access asks first, then deletes the share and refreshes', async () => {
  const page = await openPage({
    seed: { categories: [{ id: 4, name: 'Garden', access: 'owner' }] },
    extra: { shares: [{ id: 1, category: 4, person: 'Bo', email: 'bo@example.com', status: 'waiting', access: 'read', invite_url: 'https://pellory.app/invite/bo' }] },
  });
  await show(page, 'showSharing', { category: { id: 4, name: 'Garden', access: 'owner' } });
  const dialog = page.locator('dialog.list-dialog:not(.list-confirm)');

  let mark = await requestCount(page);
  await dialogButton(page, 'Remove access').click();
  assert.deepEqual(await answerConfirmation(page, false), { title: 'Remove access?', detail: 'Remove bo@example.com from this group?', accept: 'Remove access' });
  assert.deepEqual(await actionsSince(page, mark), []);

  mark = await requestCount(page);
  await dialogButton(page, 'Remove access').click();
  await answerConfirmation(page);
  assert.deepEqual(await actionsSince(page, mark), ['DELETE shares/1/']);
  assert.equal(await refreshedSince(page, mark), true);
  assert.equal(await dialog.locator('.list-share-list').textContent(), 'No invitations or collaborators yet.');
});

test('the public link: the first active one is shown; publishing, replacing and stopping', async () => {
  const choices = [
    { name: 'the first is inactive', links: [{ id: 1, todo: 12, url: 'https://pellory.app/p/old', is_active: false }, { id: 2, todo: 12, url: 'https://pellory.app/p/live' }], url: 'https://pellory.app/p/live' },
    { name: 'neither says', links: [{ id: 1, todo: 12, url: 'https://pellory.app/p/one' }, { id: 2, todo: 12, url: 'https://pellory.app/p/two' }], url: 'https://pellory.app/p/one' },
  ];
  for (const { name, links, url } of choices) {
    const page = await openPage({ extra: { links } });
    await show(page, 'showSharing', 'first-task');
    assert.equal(await page.getByLabel('Public link').inputValue(), url, name);
    await page.context().close();
  }

  const page = await openPage();
  await show(page, 'showSharing', 'first-task');
  const area = page.locator('.list-public-link');
  assert.equal(await area.locator('.list-hint').textContent(), 'No active public link.');

  let mark = await requestCount(page);
  await dialogButton(page, 'Publish public link').click();
  assert.deepEqual(await answerConfirmation(page), {
    title: 'Publish a public link?',
    detail: 'Anyone with the link will be able to view this task and its published details.',
    accept: 'Publish link',
  });
  let sent = await requestsSince(page, mark);
  assert.deepEqual(sent[0], { request: 'POST public-links/', body: { todo: 12 } });
  assert.equal(await refreshedSince(page, mark), true);
  assert.equal(await page.getByLabel('Public link').inputValue(), 'https://pellory.app/p/new-501');
  assert.equal(await page.getByLabel('Include completed tasks').isChecked(), false);

  await dialogButton(page, 'Copy link').click();
  await idle(page);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://pellory.app/p/new-501');
  assert.deepEqual(await message(page), { text: 'Link copied.', error: false });

  mark = await requestCount(page);
  await page.getByLabel('Include completed tasks').check();
  await idle(page);
  sent = await requestsSince(page, mark);
  assert.deepEqual(sent, [{ request: 'PATCH public-links/500/', body: { show_completed: true } }]);
  await service(page).run((s) => {
    s.routes['PATCH public-links/500/'] = { status: 400, body: { detail: 'Publishing is paused.' }, etag: null };
  });
  await page.getByLabel('Include completed tasks').click();
  await idle(page);
  assert.equal(await page.getByLabel('Include completed tasks').isChecked(), true);
  assert.deepEqual(await message(page), { text: 'Publishing is paused.', error: true });

  mark = await requestCount(page);
  await dialogButton(page, 'Replace link').click();
  assert.deepEqual(await answerConfirmation(page), {
    title: 'Replace public link?', detail: 'Existing copies of this link will stop working.', accept: 'Replace link',
  });
  assert.deepEqual(await requestsSince(page, mark), [{ request: 'POST public-links/500/rotate/', body: null }]);
  assert.equal(await page.getByLabel('Public link').inputValue(), 'https://pellory.app/p/new-501-replaced');

  mark = await requestCount(page);
  await dialogButton(page, 'Stop publishing').click();
  assert.deepEqual(await answerConfirmation(page), {
    title: 'Stop publishing?', detail: 'The public link will stop working.', accept: 'Stop publishing',
  });
  assert.deepEqual(await actionsSince(page, mark), ['DELETE public-links/500/']);
  assert.equal(await refreshedSince(page, mark), true);
  assert.equal(await area.locator('.list-hint').textContent(), 'No active public link.');
});

test('invitations: rows, accepting even when the refresh then fails, declining after the question', async () => {
  const page = await openPage({
    seed: {
      invitations: [
        { id: 7, target_name: 'Garden', from_name: 'Bo Example', from_email: 'bo@example.com', access: 'write' },
        { id: 8, target_name: 'Budget', from_name: '', from_email: 'cy@example.com', access: 'read' },
        { id: 9, target_name: 'Trip', from_email: 'di@example.com' },
      ],
    },
  });
  await show(page, 'showInvitations');
  const dialog = page.locator('dialog.list-dialog:not(.list-confirm)');
  assert.equal(await dialog.locator('.list-dialog-hint').textContent(), 'Review invitations before giving a shared task or group a place in your lists.');
  assert.deepEqual(await dialog.locator('.list-invitation-row').evaluateAll((rows) => rows.map((row) => [
    row.querySelector('strong')?.textContent, row.querySelector('.list-hint')?.textContent,
    [...row.querySelectorAll('button')].map((control) => control.textContent),
  ])), [
    ['Garden', 'From Bo Example. Can edit.', ['Accept', 'Decline']],
    ['Budget', 'From cy@example.com. View only.', ['Accept', 'Decline']],
    ['Trip', 'From di@example.com. View only.', ['Accept', 'Decline']],
  ]);
  assert.deepEqual(await dialog.locator('.list-dialog-actions button').allTextContents(), ['Cancel', 'Reload invitations']);

  await service(page).run((s) => {
    s.routes['GET todos/?scope=all'] = { status: 500, body: { detail: 'The list is resting.' }, etag: null };
  });
  let mark = await requestCount(page);
  await dialog.locator('.list-invitation-row').first().getByRole('button', { name: 'Accept' }).click();
  await idle(page);
  assert.deepEqual((await requestsSince(page, mark)).slice(0, 2).map((entry) => entry.request), ['POST invitations/7/accept/', 'GET auth/me/']);
  assert.deepEqual(await message(page), { text: 'Invitation accepted.', error: false });
  assert.equal(await dialog.locator('.list-invitation-row').count(), 2);

  await service(page).run((s) => {
    delete s.routes['GET todos/?scope=all'];
  });
  mark = await requestCount(page);
  await dialog.locator('.list-invitation-row').first().getByRole('button', { name: 'Decline' }).click();
  assert.deepEqual(await answerConfirmation(page), { title: 'Decline invitation?', detail: 'Decline the invitation to “Budget”?', accept: 'Decline' });
  assert.deepEqual(await actionsSince(page, mark), ['POST invitations/8/decline/']);
  assert.equal(await refreshedSince(page, mark), true);
  assert.deepEqual(await message(page), { text: 'Invitation declined.', error: false });

  await dialogButton(page, 'Reload invitations').click();
  await idle(page);
  assert.deepEqual(await dialog.locator('.list-invitation-row strong').allTextContents(), ['Trip']);
  await service(page).run((s) => {
    s.db.invitations = [];
  });
  await dialogButton(page, 'Reload invitations').click();
  await idle(page);
  assert.equal(await dialog.locator('.list-invitation-list').textContent(), 'No pending invitations.');
});

test('attachments of an editable task: storage line, rows, download, add and remove', async () => {
  const page = await openPage({
    extra: {
      attachments: [
        { id: 31, todo: 12, name: 'tickets.pdf', size_label: '1.2 MB', size_bytes: 1200000 },
        { id: 32, todo: 12, name: 'map.png', size_bytes: 2048 },
        { id: 33, todo: 12, name: 'empty.txt' },
        { id: 34, todo: 13, name: 'other.txt' },
      ],
      storage: { used_label: '1.2 MB', quota_label: '25 MB', free: 23800000 },
    },
  });
  await show(page, 'showAttachments', 'first-task');
  const dialog = page.locator('dialog.list-dialog:not(.list-confirm)');
  assert.equal(await dialog.locator('h2').textContent(), 'Attachments');
  assert.equal(await dialog.locator('.list-dialog-hint').textContent(), 'Plan the trip');
  assert.equal(await dialog.locator('.list-storage').textContent(), '1.2 MB used of 25 MB. 23800000 available.');
  assert.deepEqual(await dialog.locator('.list-attachment-row').evaluateAll((rows) => rows.map((row) => [
    row.querySelector('strong')?.textContent, row.querySelector('.list-hint')?.textContent,
    [...row.querySelectorAll('button')].map((control) => control.textContent),
  ])), [
    ['tickets.pdf', '1.2 MB', ['Download', 'Remove attachment']],
    ['map.png', '2048 bytes', ['Download', 'Remove attachment']],
    ['empty.txt', '0 bytes', ['Download', 'Remove attachment']],
  ]);
  assert.deepEqual(await dialog.locator('.list-dialog-actions button').allTextContents(), ['Cancel', 'Add attachment', 'Reload attachments']);
  assert.deepEqual(await actionsSince(page), ['GET todos/12/attachments/', 'GET attachments/storage/?todo=12']);

  // Downloads: a chosen place says so, a cancelled one says nothing.
  for (const [savedPath, shown] of [['/tmp/tickets.pdf', { text: 'Attachment saved.', error: false }], [null, null]]) {
    await service(page).run((s, path) => {
      s.extra.savedPath = path;
    }, savedPath);
    await dialog.locator('.list-attachment-row').first().getByRole('button', { name: 'Download' }).click();
    await idle(page);
    assert.deepEqual(await message(page), shown, String(savedPath));
  }
  const downloads = await page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls
    .filter((call) => call.command === 'list_attachment_download').map((call) => call.args));
  assert.deepEqual(downloads, [{ attachmentId: 31, name: 'tickets.pdf' }, { attachmentId: 31, name: 'tickets.pdf' }]);

  // Adding: a cancelled picker sends nothing further; a refused upload is shown; a new file is listed.
  let mark = await requestCount(page);
  await dialogButton(page, 'Add attachment').click();
  await idle(page);
  assert.deepEqual(await requestsSince(page, mark), []);
  assert.equal(await message(page), null);

  await service(page).run((s) => {
    s.extra.picked = { status: 413, body: { detail: 'Choose a file of 25 MB or less' }, etag: null };
  });
  await dialogButton(page, 'Add attachment').click();
  await idle(page);
  assert.deepEqual(await message(page), { text: 'Choose a file of 25 MB or less', error: true });

  await service(page).run((s) => {
    s.extra.picked = 'packing list.txt';
  });
  mark = await requestCount(page);
  await dialogButton(page, 'Add attachment').click();
  await idle(page);
  assert.equal(await refreshedSince(page, mark), true);
  assert.deepEqual(await message(page), { text: 'Attachment added.', error: false });
  assert.deepEqual(await dialog.locator('.list-attachment-row strong').allTextContents(), ['tickets.pdf', 'map.png', 'empty.txt', 'packing list.txt']);
  const uploads = await page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls
    .filter((call) => call.command === 'list_attachment_upload').map((call) => call.args));
  assert.deepEqual(uploads, [{ todoId: 12 }, { todoId: 12 }, { todoId: 12 }]);

  mark = await requestCount(page);
  await dialog.locator('.list-attachment-row').nth(1).getByRole('button', { name: 'Remove attachment' }).click();
  assert.deepEqual(await answerConfirmation(page), {
    title: 'Remove attachment?', detail: 'Remove “map.png” from this task? This cannot be undone.', accept: 'Remove attachment',
  });
  assert.deepEqual(await actionsSince(page, mark), ['DELETE attachments/32/', 'GET todos/12/attachments/', 'GET attachments/storage/?todo=12']);
  assert.equal(await refreshedSince(page, mark), true);
  assert.deepEqual(await dialog.locator('.list-attachment-row strong').allTextContents(), ['tickets.pdf', 'empty.txt', 'packing list.txt']);
});

test('attachments of a view-only task offer downloads only and no storage line', async () => {
  const page = await openPage({
    seed: { todos: [{ id: 77, title: 'Borrowed', access: 'read', completed: false }] },
    extra: { attachments: [{ id: 41, todo: 77, name: 'notes.txt', size_label: '1 KB' }], storage: { used: 1 } },
  });
  await show(page, 'showAttachments', 'first-task');
  const dialog = page.locator('dialog.list-dialog');
  assert.deepEqual(await dialog.locator('.list-attachment-row button').allTextContents(), ['Download']);
  assert.deepEqual(await dialog.locator('.list-dialog-actions button').allTextContents(), ['Cancel', 'Reload attachments']);
  assert.equal(await dialog.locator('.list-storage').textContent(), '');
  assert.equal(await dialog.locator('.list-storage').isVisible(), false);
  assert.deepEqual(await actionsSince(page), ['GET todos/77/attachments/']);
});

test('a failing storage request leaves its reason in the usage line and the list in place', async () => {
  const page = await openPage({ extra: { attachments: [{ id: 31, todo: 12, name: 'tickets.pdf', size_label: '1.2 MB' }] } });
  await service(page).run((s) => {
    s.routes['GET attachments/storage/?todo=12'] = { status: 503, body: { detail: 'Storage figures are being counted.' }, etag: null };
  });
  await show(page, 'showAttachments', 'first-task');
  const dialog = page.locator('dialog.list-dialog');
  assert.equal(await dialog.locator('.list-storage').textContent(), 'Storage information unavailable: Storage figures are being counted.');
  assert.deepEqual(await dialog.locator('.list-attachment-row strong').allTextContents(), ['tickets.pdf']);
  assert.equal(await message(page), null);
});

test('attachments refuse a task that is not saved yet', async () => {
  const page = await openPage();
  for (const todo of [{ title: 'Draft' }, { id: '', title: 'Draft' }, null]) {
    assert.equal(await refusal(page, 'showAttachments', todo), 'Save the task before adding attachments.');
  }
  assert.equal(await page.locator('dialog').count(), 0);
});

/** The Settings dialog's controls as the user sees them. */
const settingsForm = (page) => page.evaluate(() => {
  const dialog = /** @type {HTMLElement} */ (document.querySelector('dialog.list-settings'));
  const byLabel = (text) => {
    const label = [...dialog.querySelectorAll('label')].find((item) => item.textContent === text);
    return /** @type {any} */ (label?.control ?? null);
  };
  const zone = byLabel('Account time zone');
  return {
    sections: [...dialog.querySelectorAll('section h3')].map((heading) => heading.textContent),
    email: dialog.querySelector('.list-settings-email')?.textContent,
    weekStart: byLabel('Week starts on').value,
    weekends: byLabel('Show weekends').checked,
    zone: zone.value,
    zoneList: zone.getAttribute('list'),
    zoneHasLondon: [...(zone.list?.options ?? [])].some((option) => option.value === 'Europe/London'),
    theme: byLabel('Theme').value,
    view: byLabel('Default view').value,
    notifications: byLabel('Enable task notifications while Vantrel is open').checked,
    keepRunning: byLabel('Keep reminders running when the window is closed').checked,
    startAtLogin: byLabel('Start at login').checked,
    startAtLoginUsable: !byLabel('Start at login').disabled,
    singleKeys: byLabel('Single-key shortcuts').checked,
    dayStarts: byLabel('Working day starts').value,
    dayEnds: byLabel('Working day ends').value,
    actions: [...dialog.querySelectorAll('.list-dialog-actions button')].map((control) => control.textContent),
  };
});

test('settings open with the account and the stored window preferences; only a stored true ticks notifications and keeps the process, only a stored false clears single keys', async () => {
  const cases = [
    {
      name: 'stored values',
      seed: { autostart: true, user: { id: 1, email: 'ann@example.com', week_starts_on: 6, show_weekend: true, timezone: 'Europe/Paris' }, settings: { uiTheme: 'dark', 'ui.list.view': 'week', 'ui.list.notifications': true, 'ui.list.background': true, 'ui.list.singleKeys': false, 'ui.list.workingHours': { start: '07:30', end: '16:00' } } },
      expected: { weekStart: '6', weekends: true, zone: 'Europe/Paris', theme: 'dark', view: 'week', notifications: true, keepRunning: true, startAtLogin: true, startAtLoginUsable: true, singleKeys: false, dayStarts: '07:30', dayEnds: '16:00' },
    },
    {
      name: 'notifications and the background stored as the text true, a login entry left behind, single keys as the text false, unknown view and theme, a backward working day',
      seed: { autostart: true, user: { id: 1, email: 'ann@example.com' }, settings: { uiTheme: 'sepia', 'ui.list.view': 'auto', 'ui.list.notifications': 'true', 'ui.list.background': 'true', 'ui.list.singleKeys': 'false', 'ui.list.workingHours': { start: '18:00', end: '08:00' } } },
      expected: { weekStart: '0', weekends: false, zone: 'UTC', theme: 'system', view: 'list', notifications: false, keepRunning: false, startAtLogin: false, startAtLoginUsable: false, singleKeys: true, dayStarts: '08:00', dayEnds: '18:00' },
    },
  ];
  for (const { name, seed, expected } of cases) {
    const page = await openPage({ seed });
    await show(page, 'showSettings');
    const form = await settingsForm(page);
    assert.deepEqual(form.sections, ['Pellory account', 'Calendar', 'Appearance', 'Background', 'Keyboard'], name);
    assert.equal(form.email, 'ann@example.com', name);
    assert.match(form.zoneList ?? '', /^list-zones-\d+$/, name);
    assert.equal(form.zoneHasLondon, true, name);
    assert.deepEqual(form.actions, ['Cancel', 'Save settings', 'Sign out'], name);
    for (const [key, value] of Object.entries(expected)) assert.equal(form[key], value, `${name}: ${key}`);
    await page.context().close();
  }
});

test('saving settings with a time zone the web view cannot use sends nothing', async () => {
  const page = await openPage();
  await show(page, 'showSettings');
  const mark = await page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls.length);
  for (const zone of ['Mars/Olympus', '   ']) {
    await page.getByLabel('Account time zone').fill(zone);
    await dialogButton(page, 'Save settings').click();
    await idle(page);
    assert.deepEqual(await message(page), { text: 'Choose a valid time zone, such as Europe/London.', error: true }, zone);
  }
  const calls = await page.evaluate((from) => /** @type {any} */ (window).__SERVICE__.calls.slice(from).map((call) => call.command), mark);
  assert.deepEqual(calls, []);
  assert.equal(await page.locator('dialog.list-settings').count(), 1);
});

test('saving settings: the account first, then the six preferences in order and the login entry, the theme mark, the event, and the updated user', async () => {
  const page = await openPage({ seed: { settings: { uiTheme: 'light' } } });
  await page.evaluate(() => {
    const t = /** @type {any} */ (window).__t;
    t.events = [];
    window.addEventListener('vantrel-settings-change', (event) => t.events.push(/** @type {CustomEvent} */ (event).detail));
    document.documentElement.setAttribute('data-theme', 'light');
  });
  await show(page, 'showSettings');
  const mark = await page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls.length);
  await page.getByLabel('Week starts on').selectOption({ label: 'Sunday' });
  await page.getByLabel('Show weekends').check();
  await page.getByLabel('Account time zone').fill('  Asia/Tokyo ');
  await page.getByLabel('Theme').selectOption({ label: 'System' });
  await page.getByLabel('Default view').selectOption({ label: 'Timeline' });
  await page.getByLabel('Enable task notifications while Vantrel is open').check();
  await page.getByLabel('Keep reminders running when the window is closed').check();
  await page.getByLabel('Start at login').check();
  await page.getByLabel('Single-key shortcuts').uncheck();
  await dialogButton(page, 'Save settings').click();
  await page.waitForFunction(() => /** @type {any} */ (window).__t.settled !== undefined);

  const calls = await page.evaluate((from) => /** @type {any} */ (window).__SERVICE__.calls.slice(from)
    .filter((call) => ['set_setting', 'autostart_set'].includes(call.command) || (call.command === 'list_request' && call.args.method !== 'GET'))
    .map((call) => [call.command, call.args.key ?? call.args.path, call.args.value ?? call.args.body ?? call.args.enabled]), mark);
  assert.deepEqual(calls, [
    ['list_request', 'auth/me/', { week_starts_on: 6, show_weekend: true, timezone: 'Asia/Tokyo' }],
    ['set_setting', 'uiTheme', 'system'],
    ['set_setting', 'ui.list.view', 'timeline'],
    ['set_setting', 'ui.list.notifications', true],
    ['set_setting', 'ui.list.workingHours', { start: '08:00', end: '18:00' }],
    ['set_setting', 'ui.list.singleKeys', false],
    ['set_setting', 'ui.list.background', true],
    ['autostart_set', undefined, true],
  ]);
  const outcome = await page.evaluate(() => {
    const t = /** @type {any} */ (window).__t;
    return {
      settled: t.settled,
      user: t.store.state.user.timezone,
      mark: document.documentElement.getAttribute('data-theme'),
      events: t.events,
    };
  });
  assert.equal(outcome.settled.timezone, 'Asia/Tokyo');
  assert.equal(outcome.settled.week_starts_on, 6);
  assert.equal(outcome.user, 'Asia/Tokyo');
  assert.equal(outcome.mark, null);
  assert.deepEqual(outcome.events, [{ theme: 'system', defaultView: 'timeline' }]);
  assert.equal(await page.locator('dialog').count(), 0);
});

test('start at login can be chosen only while the process is kept running; turning that off removes the login entry', async () => {
  const page = await openPage({ seed: { autostart: true, settings: { 'ui.list.background': true } } });
  await show(page, 'showSettings');
  const keepRunning = page.getByLabel('Keep reminders running when the window is closed');
  const startAtLogin = page.getByLabel('Start at login');
  assert.equal(await startAtLogin.isChecked(), true);
  await keepRunning.uncheck();
  assert.deepEqual([await startAtLogin.isChecked(), await startAtLogin.isDisabled()], [false, true]);
  await keepRunning.check();
  assert.deepEqual([await startAtLogin.isChecked(), await startAtLogin.isDisabled()], [false, false]);
  await keepRunning.uncheck();
  await dialogButton(page, 'Save settings').click();
  await page.waitForFunction(() => /** @type {any} */ (window).__t.settled !== undefined);
  const db = await service(page).db();
  assert.deepEqual([db.settings['ui.list.background'], db.autostart], [false, false]);
});

test('a failing step of saving leaves the dialog open with the message and keeps what was stored before it', async () => {
  const page = await openPage();
  await show(page, 'showSettings');
  await service(page).run((s) => {
    s.failures.set_setting = 'The settings file is read-only';
  });
  await page.getByLabel('Account time zone').fill('Europe/London');
  await dialogButton(page, 'Save settings').click();
  await idle(page);
  assert.deepEqual(await message(page), { text: 'The settings file is read-only', error: true });
  assert.equal((await service(page).db()).user.timezone, 'Europe/London');
  assert.equal(await page.getByLabel('Account time zone').inputValue(), 'Europe/London');
  assert.equal(await page.locator('dialog.list-settings').count(), 1);
});

test('Manage account opens the stored account site only when it is an https address', async () => {
  const cases = [
    { stored: 'https://accounts.example.test/profile', opened: 'https://accounts.example.test/profile' },
    { stored: 'http://accounts.example.test/', opened: 'https://account.pellory.app/' },
    { stored: null, opened: 'https://account.pellory.app/' },
  ];
  for (const { stored, opened } of cases) {
    const page = await openPage({ seed: { settings: { accountSite: stored } } });
    await show(page, 'showSettings');
    await dialogButton(page, 'Manage account').click();
    await idle(page);
    const urls = await page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls
      .filter((call) => call.command === 'open_in_browser').map((call) => call.args.url));
    assert.deepEqual(urls, [opened], String(stored));
    await page.context().close();
  }
});

test('signing out from settings asks, signs out and closes with signedOut', async () => {
  const page = await openPage();
  await show(page, 'showSettings');
  await dialogButton(page, 'Sign out').click();
  assert.deepEqual(await answerConfirmation(page, false), { title: 'Sign out?', detail: 'Sign out of Vantrel on this computer?', accept: 'Sign out' });
  assert.equal((await service(page).db()).signedIn, true);

  await dialogButton(page, 'Sign out').click();
  await answerConfirmation(page);
  await page.waitForFunction(() => /** @type {any} */ (window).__t.settled !== undefined);
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__t.settled), { signedOut: true });
  assert.equal((await service(page).db()).signedIn, false);
  assert.equal(await page.locator('dialog').count(), 0);
});

/**
 * The whole window booted over the extended account, with its frame handle
 * as `__frame`; the dialogs are the ones the frame opens by itself.
 * @param {{ seed?: any, extra?: any }} [options]
 */
async function openWindow({ seed = {}, extra = {} } = {}) {
  const page = await browser.open({ autoboot: false, now: NOW, seed: { todos: [TASK], ...seed } });
  await page.evaluate(extendService, extra);
  await page.evaluate(async () => {
    const { boot } = await import('./main.js');
    Object.assign(window, { __frame: await boot(window) });
  });
  await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent === 'Up to date');
  return page;
}

/** Runs a frame action from a control carrying `data-id`, as a click on a row would. */
const runAction = (page, action, id = null) => page.evaluate(({ action, id }) => {
  const control = document.createElement('button');
  if (id !== null) control.dataset.id = String(id);
  void (/** @type {any} */ (window).__frame.run(action, control));
}, { action, id });

test('each dialog action of the window opens its dialog for the right record', async () => {
  const seed = {
    categories: [{ id: 4, name: 'Garden', access: 'owner', parent: null }, { id: 5, name: 'Work', access: 'owner', parent: null }],
    todos: [TASK, { id: 13, title: 'Prune the roses', access: 'owner', completed: false, category: 4 }],
  };
  const cases = [
    { action: 'new-todo', heading: 'New task' },
    { action: 'new-category', heading: 'New group' },
    { action: 'open-todo', id: 13, heading: 'Edit task', title: 'Prune the roses', selected: '13' },
    { action: 'attachments', id: 13, heading: 'Attachments', hint: 'Prune the roses', request: 'GET todos/13/attachments/' },
    { action: 'share-todo', id: 13, heading: 'Sharing', hint: 'Prune the roses', request: 'GET shares/?todo=13' },
    { action: 'share-category', category: 4, heading: 'Sharing', hint: 'Garden', request: 'GET shares/?category=4' },
    { action: 'edit-category', category: 4, heading: 'Edit group', name: 'Garden' },
    { action: 'settings', heading: 'Settings' },
    { action: 'invitations', heading: 'Invitations', request: 'GET invitations/' },
  ];
  for (const { action, id = null, category, heading, hint, title, name, selected, request } of cases) {
    const page = await openWindow({ seed });
    if (category !== undefined) {
      await page.evaluate((categoryId) => /** @type {any} */ (window).__frame.store.setFilter({ categoryId }), category);
    }
    const mark = await requestCount(page);
    await runAction(page, action, id);
    const dialog = page.locator('dialog.list-dialog');
    await dialog.waitFor();
    await idle(page);
    assert.equal(await dialog.locator('h2').first().textContent(), heading, action);
    if (hint) assert.equal(await dialog.locator('.list-dialog-hint').textContent(), hint, action);
    if (title) assert.equal(await dialog.getByLabel('Title', { exact: true }).inputValue(), title, action);
    if (name) assert.equal(await dialog.getByLabel('Group name').inputValue(), name, action);
    if (selected) assert.equal(await page.locator('.task-row.is-selected .task-main').getAttribute('data-id'), selected, action);
    if (request) assert.ok((await requestsSince(page, mark)).some((entry) => entry.request === request), action);
    await page.context().close();
  }
});

test('About from the window opens over it and silences its keys until closed', async () => {
  const page = await openWindow();
  await runAction(page, 'about');
  const about = page.locator('dialog.shortcut-dialog');
  await about.waitFor();
  // The scripted host has no build record: the failure shows in the dialog.
  assert.match(await about.locator('.about-body').textContent() ?? '', /^The build details could not be read: /);
  await page.keyboard.press('n');
  assert.equal(await page.locator('dialog').count(), 1);
  await about.getByRole('button', { name: 'Close' }).click();
  await page.waitForSelector('dialog', { state: 'detached' });
});

test('the working day set in Settings reaches the week heads at once; one that ends before it starts is refused', async () => {
  // Wednesday 16 holds six hours of work and a two-hour meeting.
  const todos = [
    { id: 1, title: 'Report', access: 'owner', completed: false, due_date: '2026-12-16', due_time: '15:00', estimated_minutes: 360 },
  ];
  const events = [{ id: 'e1', summary: 'Review', starts_at: '2026-12-16T10:00:00', ends_at: '2026-12-16T12:00:00' }];
  const page = await openWindow({ seed: { todos, events, settings: { 'ui.list.view': 'week' } } });
  const head = page.locator('.day-head[data-date="2026-12-16"]');
  const load = async () => ({ text: await head.locator('.day-load').textContent(), over: await head.evaluate((node) => node.classList.contains('is-overcommitted')) });
  assert.deepEqual(await load(), { text: '6h / 8h', over: false });

  await runAction(page, 'settings');
  await page.locator('dialog.list-settings').waitFor();
  await idle(page);
  const mark = await page.evaluate(() => /** @type {any} */ (window).__SERVICE__.calls.length);
  await page.getByLabel('Working day starts').fill('17:00');
  await page.getByLabel('Working day ends').fill('09:00');
  await dialogButton(page, 'Save settings').click();
  assert.deepEqual(await message(page), { text: 'The working day must end after it starts.', error: true });
  assert.equal(await page.getByLabel('Working day ends').getAttribute('aria-invalid'), 'true');
  assert.equal(await page.getByLabel('Working day ends').evaluate((node) => node === document.activeElement), true);
  const sent = await page.evaluate((from) => /** @type {any} */ (window).__SERVICE__.calls.slice(from).map((call) => call.command), mark);
  assert.deepEqual(sent, []);

  await page.getByLabel('Working day starts').fill('09:00');
  await page.getByLabel('Working day ends').fill('14:00');
  assert.equal(await page.getByLabel('Working day ends').getAttribute('aria-invalid'), null);
  await dialogButton(page, 'Save settings').click();
  await page.waitForSelector('dialog.list-settings', { state: 'detached' });
  assert.deepEqual(await load(), { text: '6h / 3h', over: true });
  assert.match(await head.getAttribute('title') ?? '', /Planned 6h of 3h free \(1 task\)\. Overcommitted by 3h$/);
  assert.deepEqual((await service(page).db()).settings['ui.list.workingHours'], { start: '09:00', end: '14:00' });
});

test('saving settings switches the window to the chosen view and theme at once', async () => {
  const page = await openWindow({ seed: { settings: { uiTheme: 'light', 'ui.list.view': 'list' } } });
  assert.equal(await page.locator('#view-content.view-list').count(), 1);
  await runAction(page, 'settings');
  await page.locator('dialog.list-settings').waitFor();
  await idle(page);
  await page.getByLabel('Default view').selectOption({ label: 'Week' });
  await page.getByLabel('Theme').selectOption({ label: 'Dark' });
  await dialogButton(page, 'Save settings').click();
  await page.waitForSelector('dialog.list-settings', { state: 'detached' });
  await page.waitForSelector('#view-content.view-week');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
  assert.equal(await page.locator('[data-view="week"][aria-pressed="true"]').count(), 1);
});
