// The browser harness itself: the served modules load in Chromium and the
// scripted native side answers the store like the development service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

test('the store loads the seeded account through the scripted bridge and writes back', async () => {
  const page = await browser.open({
    autoboot: false,
    seed: { todos: [{ id: 1, title: 'Water the plants', access: 'owner', completed: false }] },
  });
  const titles = await page.evaluate(async () => {
    const { createPlatform } = await import('./platform.js');
    const { createStore } = await import('./store.js');
    const store = createStore(createPlatform(window));
    await store.load();
    await store.saveTodo({ title: 'Buy stamps' });
    return store.state.todos.map((todo) => todo.title).sort();
  });
  assert.deepEqual(titles, ['Buy stamps', 'Water the plants']);
  const posted = (await service(page).requests()).filter((request) => request.method === 'POST');
  assert.deepEqual(posted.map((request) => [request.path, request.body.title]), [['todos/', 'Buy stamps']]);
});
