// The dialog kit in Chromium: the lock while an action runs, closing with and
// without unsaved changes, confirmations owned by a dialog, account changes,
// keys kept inside and server text shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

// A page with a loaded store and a dialog holding a required title, a notes
// area, a select, a check box, a field that is disabled from the start and a
// submit whose task waits for the test to release it. `window.__kit` holds the
// kit, the store, the dialog, its settled value and the tasks it ran.
async function openDialog() {
  const page = await browser.open({ autoboot: false });
  await page.evaluate(async () => {
    const kit = await import('./dialog-kit.js');
    const { createPlatform } = await import('./platform.js');
    const { createStore } = await import('./store.js');
    const store = createStore(createPlatform(window));
    await store.load();
    const dialog = kit.createDialog('Edit <b>thing</b>', 'A hint.', store);
    const title = kit.field(dialog.body, 'Title', kit.input('text', 'First', { id: 'title', required: true, maxLength: 10 }));
    kit.field(dialog.body, 'Notes', kit.node('textarea'));
    kit.field(dialog.body, 'Priority', kit.select([[1, 'Low'], [2, 'Medium']], 2));
    kit.checkbox(dialog.body, 'Done', false, 'Check when done.');
    kit.field(dialog.body, 'Fixed', kit.input('text', 'locked', { id: 'fixed', disabled: true }));
    const state = {
      kit, store, dialog, settled: /** @type {any} */ (undefined), runs: 0,
      release: /** @type {(() => void) | null} */ (null),
      snapshot: /** @type {boolean[] | null} */ (null),
    };
    dialog.submit('Save', async () => {
      state.runs += 1;
      state.snapshot = [...dialog.element.querySelectorAll('input, select, textarea, button')].map((control) => /** @type {any} */ (control).disabled);
      await new Promise((resolve) => {
        state.release = () => resolve(undefined);
      });
      await store.saveTodo({ title: title.value });
      dialog.close({ saved: title.value });
    });
    dialog.result.then((value) => {
      state.settled = value === null ? 'null' : value;
    });
    Object.assign(window, { __kit: state });
  });
  return page;
}

/** @param {import('playwright-core').Page} page */
const kitState = (page) => page.evaluate(() => {
  const state = /** @type {any} */ (window).__kit;
  return {
    open: state.dialog.element.isConnected && state.dialog.element.open,
    busy: state.dialog.busy,
    dirty: state.dialog.dirty,
    settled: state.settled ?? null,
    runs: state.runs,
    confirmations: document.querySelectorAll('dialog.list-confirm').length,
  };
});

/** @param {import('playwright-core').Page} page */
const disabledStates = (page) => page.evaluate(() =>
  [...document.querySelectorAll('dialog.list-dialog:not(.list-confirm) :is(input, select, textarea, button)')]
    .map((control) => /** @type {any} */ (control).disabled));

test('while an action runs every control is locked and closing does nothing; afterwards each control is as it was', async () => {
  const page = await openDialog();
  const before = await disabledStates(page);
  assert.ok(before.includes(true) && before.includes(false), 'one control starts disabled');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForFunction(() => /** @type {any} */ (window).__kit.release !== null);
  assert.ok((await disabledStates(page)).every(Boolean), 'every control is disabled during the run');
  assert.equal(await page.locator('dialog.list-dialog').getAttribute('aria-busy'), 'true');

  // Repeated: the web view force-closes a dialog on a second Escape without other input.
  for (let press = 0; press < 3; press += 1) await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Close' }).click({ force: true });
  await page.getByRole('button', { name: 'Cancel' }).click({ force: true });
  await page.evaluate(() => {
    const { dialog } = /** @type {any} */ (window).__kit;
    dialog.element.querySelector('button[type="submit"]').disabled = false;
    dialog.form.requestSubmit();
  });
  let state = await kitState(page);
  assert.equal(state.open, true, 'Escape, Close and Cancel leave a busy dialog open');
  assert.equal(state.runs, 1, 'a second submit while busy is ignored');

  // A failing action keeps the dialog and the entered text.
  await service(page).run((svc) => {
    svc.routes['POST todos/'] = { status: 400, body: { title: ['Ensure this field has no more than 5 characters.'] }, etag: null };
  });
  await page.evaluate(() => /** @type {any} */ (window).__kit.release());
  await page.waitForFunction(() => !(/** @type {any} */ (window).__kit.dialog.busy));
  assert.deepEqual(await disabledStates(page), before, 'each control is given back its former state');
  assert.equal(await page.locator('#fixed').isDisabled(), true);
  assert.equal(await page.locator('.list-dialog-message').textContent(), 'title: Ensure this field has no more than 5 characters.');
  assert.match(await page.locator('.list-dialog-message').getAttribute('class') ?? '', /\bis-error\b/);
  assert.equal(await page.locator('#title').inputValue(), 'First');
  assert.equal(await page.locator('dialog.list-dialog').getAttribute('aria-busy'), null);
  state = await kitState(page);
  assert.equal(state.open, true);
  await page.context().close();
});

test('the form constraints are checked before the task runs, in the message line', async () => {
  const page = await openDialog();
  const cases = [
    { name: 'empty required title', value: '', runs: 0 },
    { name: 'acceptable title', value: 'Short', runs: 1 },
  ];
  for (const { name, value, runs } of cases) {
    await page.locator('#title').fill(value);
    await page.getByRole('button', { name: 'Save' }).click();
    const state = await kitState(page);
    assert.equal(state.runs, runs, name);
    const message = page.locator('.list-dialog-message');
    if (runs === 0) {
      assert.equal(await message.isVisible(), true, name);
      assert.notEqual((await message.textContent())?.trim(), '', name);
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'title', name);
    } else {
      assert.equal(await message.isHidden(), true, `${name}: the message line is cleared when the run starts`);
    }
  }
  await page.context().close();
});

test('Escape asks before discarding changes; declining keeps the values, a clean dialog closes with null', async () => {
  const cases = [
    { name: 'clean, Escape', edit: false, close: 'Escape', answer: null, open: false },
    { name: 'clean, Cancel', edit: false, close: 'Cancel', answer: null, open: false },
    { name: 'dirty, Escape, declined by Cancel', edit: true, close: 'Escape', answer: 'Cancel', open: true },
    { name: 'dirty, Escape, declined by Escape', edit: true, close: 'Escape', answer: 'Escape', open: true },
    { name: 'dirty, Close, discarded', edit: true, close: 'Close', answer: 'Discard changes', open: false },
  ];
  for (const { name, edit, close, answer, open } of cases) {
    const page = await openDialog();
    if (edit) {
      await page.locator('#title').fill('Changed');
      await page.getByLabel('Priority').selectOption('1');
    }
    if (close === 'Escape') await page.keyboard.press('Escape');
    else await page.locator('dialog.list-dialog:not(.list-confirm)').getByRole('button', { name: close, exact: true }).click();
    if (answer !== null) {
      const confirmation = page.locator('dialog.list-confirm');
      await confirmation.waitFor();
      assert.equal(await confirmation.locator('h2').textContent(), 'Discard unsaved changes?', name);
      assert.equal(await confirmation.locator('p').textContent(), 'Your unsaved changes in this window will be lost.', name);
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancel', `${name}: focus starts on Cancel`);
      if (answer === 'Escape') await page.keyboard.press('Escape');
      else await confirmation.getByRole('button', { name: answer }).click();
      await confirmation.waitFor({ state: 'detached' });
    }
    await page.waitForFunction(() => /** @type {any} */ (window).__kit.settled !== undefined || /** @type {any} */ (window).__kit.dialog.element.open);
    const state = await kitState(page);
    assert.equal(state.open, open, name);
    if (open) {
      assert.equal(await page.locator('#title').inputValue(), 'Changed', name);
      assert.equal(await page.getByLabel('Priority').inputValue(), '1', name);
      assert.equal(state.dirty, true, name);
    } else {
      await page.waitForFunction(() => /** @type {any} */ (window).__kit.settled !== undefined);
      assert.equal((await kitState(page)).settled, 'null', name);
      assert.equal(await page.locator('dialog').count(), 0, `${name}: the element is removed`);
    }
    await page.context().close();
  }
});

test('a confirmation closes as cancelled when its owner closes underneath it', async () => {
  const page = await openDialog();
  const answer = page.evaluate(() => /** @type {any} */ (window).__kit.dialog.confirm('Delete task?', 'Gone for good.'));
  await page.locator('dialog.list-confirm').waitFor();
  assert.equal(await page.locator('dialog.list-confirm .list-danger').textContent(), 'Delete');
  await page.evaluate(() => /** @type {any} */ (window).__kit.dialog.close());
  assert.equal(await answer, false);
  assert.equal(await page.locator('dialog').count(), 0);
  // A confirmation asked for a dialog that has already closed is declined at once.
  assert.equal(await page.evaluate(() => /** @type {any} */ (window).__kit.dialog.confirm('Again?', 'No owner.')), false);
  await page.context().close();
});

test('an account change closes the dialog with accountChanged, and a run after it sends nothing', async () => {
  const cases = [
    {
      name: 'another account at the next refresh',
      change: async (page) => {
        await service(page).run((svc) => {
          svc.db.tag = 'tag-2';
          svc.db.user = { id: 2, name: 'Bo', username: 'bo@example.com', email: 'bo@example.com' };
        });
        await page.evaluate(() => /** @type {any} */ (window).__kit.store.refresh());
      },
    },
    {
      name: 'signed out at the next refresh',
      change: async (page) => {
        await service(page).run((svc) => {
          svc.db.signedIn = false;
          svc.db.tag = null;
        });
        await page.evaluate(() => /** @type {any} */ (window).__kit.store.refresh());
      },
    },
    {
      name: 'a submit before any store change',
      change: async (page) => {
        // The user changed but no change has been announced yet.
        await page.evaluate(() => {
          /** @type {any} */ (window).__kit.store.state.user = { id: 2 };
        });
        await page.locator('#title').fill('Leak');
        await page.getByRole('button', { name: 'Save' }).click();
      },
    },
  ];
  for (const { name, change } of cases) {
    const page = await openDialog();
    await change(page);
    await page.waitForFunction(() => /** @type {any} */ (window).__kit.settled !== undefined);
    const state = await kitState(page);
    assert.deepEqual(state.settled, { accountChanged: true }, name);
    assert.equal(state.open, false, name);
    assert.equal(state.runs, 0, name);
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).__kit.dialog.hasAccount), false, name);
    const posts = (await service(page).requests()).filter((request) => request.method !== 'GET');
    assert.deepEqual(posts, [], `${name}: nothing is sent`);
    await page.context().close();
  }
});

test('a confirmation accepted after the account changed counts as declined', async () => {
  const page = await openDialog();
  const answer = page.evaluate(() => /** @type {any} */ (window).__kit.dialog.confirm('Delete task?', 'Gone.'));
  await page.locator('dialog.list-confirm').waitFor();
  await page.evaluate(() => {
    /** @type {any} */ (window).__kit.store.state.user = { id: 2 };
  });
  await page.locator('dialog.list-confirm').getByRole('button', { name: 'Delete' }).click();
  assert.equal(await answer, false);
  await page.context().close();
});

test('keys pressed inside a dialog or a confirmation never reach the document', async () => {
  const page = await openDialog();
  await page.evaluate(() => {
    const seen = /** @type {string[]} */ ([]);
    document.addEventListener('keydown', (event) => seen.push(event.key));
    Object.assign(window, { __seen: seen });
  });
  await page.locator('#title').press('n');
  await page.locator('#title').press('Control+r');
  await page.locator('#title').press('Delete');
  const answer = page.evaluate(() => /** @type {any} */ (window).__kit.dialog.confirm('Delete task?', 'Gone.'));
  await page.locator('dialog.list-confirm').waitFor();
  await page.keyboard.press('x');
  await page.keyboard.press('Escape');
  assert.equal(await answer, false);
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__seen), []);
  await page.evaluate(() => /** @type {any} */ (window).__kit.dialog.close());
  await page.keyboard.press('n');
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__seen), ['n'], 'keys outside still arrive');
  await page.context().close();
});

test('text from the service and from callers is shown as text, never as markup', async () => {
  const page = await openDialog();
  const markup = '<img src="x" onerror="window.__owned = true">Bad';
  await page.evaluate((text) => {
    const { kit, dialog } = /** @type {any} */ (window).__kit;
    dialog.body.append(kit.node('p', text, 'from-service'));
    kit.field(dialog.body, text, kit.input('text', text), text);
    kit.section(dialog.body, text, text);
    return dialog.run(() => Promise.reject({ body: { detail: text } }));
  }, markup);
  assert.equal(await page.locator('dialog img').count(), 0);
  assert.equal(await page.locator('dialog b').count(), 0);
  assert.equal(await page.locator('.list-dialog-message').textContent(), markup);
  assert.equal(await page.locator('.from-service').textContent(), markup);
  assert.equal(await page.locator('dialog h2').textContent(), 'Edit <b>thing</b>');
  assert.equal(await page.evaluate(() => /** @type {any} */ (window).__owned ?? false), false);
  await page.context().close();
});

test('ids come from one counter; hints describe their controls; the heading labels the dialog', async () => {
  const page = await openDialog();
  const ids = await page.evaluate(() => {
    const dialog = document.querySelector('dialog.list-dialog');
    const check = /** @type {HTMLInputElement} */ (dialog?.querySelector('input[type="checkbox"]'));
    return {
      labelledBy: dialog?.getAttribute('aria-labelledby'),
      heading: dialog?.querySelector('h2')?.id,
      check: check.id,
      name: check.name,
      describedBy: check.getAttribute('aria-describedby'),
      hint: check.closest('.list-field')?.querySelector('.list-hint')?.id,
      labels: [...document.querySelectorAll('dialog .list-field > label')].map((label) => /** @type {HTMLLabelElement} */ (label).control?.id ?? null),
    };
  });
  assert.match(ids.heading ?? '', /^list-dialog-\d+$/);
  assert.equal(ids.labelledBy, ids.heading);
  assert.match(ids.check, /^list-field-\d+$/);
  assert.equal(ids.name, ids.check);
  assert.equal(ids.describedBy, `${ids.check}-hint`);
  assert.equal(ids.hint, `${ids.check}-hint`);
  assert.ok(ids.labels.every((id) => id !== null), 'every label is tied to its control');
  await page.context().close();
});

test('refreshAfter reports a failed refresh in the dialog and stays quiet when it succeeds', async () => {
  const cases = [
    { name: 'the service fails', route: { status: 500, body: { detail: 'Server down.' }, etag: null }, message: 'Saved. Refresh failed: Server down.' },
    { name: 'the refresh succeeds', route: null, message: null },
  ];
  for (const { name, route, message } of cases) {
    const page = await openDialog();
    await service(page).run((svc, answer) => {
      if (answer) svc.routes['GET auth/me/'] = answer;
    }, route);
    await page.evaluate(() => {
      const { kit, store, dialog } = /** @type {any} */ (window).__kit;
      return kit.refreshAfter(store, dialog);
    });
    const line = page.locator('.list-dialog-message');
    if (message === null) {
      assert.equal(await line.isHidden(), true, name);
    } else {
      assert.equal(await line.textContent(), message, name);
      assert.match(await line.getAttribute('class') ?? '', /is-error/, name);
    }
    await page.context().close();
  }
});
