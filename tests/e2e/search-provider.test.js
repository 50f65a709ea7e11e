// The desktop's search over the real app: signed in to the development
// service, the window keeps its offline snapshot, and the search provider on
// the app's own session bus answers from it as the shell would ask, and
// activating a result opens that task's editor in the running window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { captureDisplay, ROOT, waitFor } from './harness.js';
import { startDemoWindow } from './devservice.js';

const PROVIDER = process.env.VANTREL_SEARCH_PROVIDER ?? join(ROOT, 'build/bin/vantrel-search-provider');
const ARTEFACTS = join(ROOT, 'build/test-artefacts/search');
const DAY_FORMAT = new Intl.DateTimeFormat('en-GB', { weekday: 'short', day: 'numeric', month: 'short' });

describe('tasks in the desktop search', () => {
  let demo;
  let session;
  let env;
  let provider;

  // What gdbus prints for a call of the provider's interface.
  const ask = (method, ...args) => new Promise((done, fail) => execFile('gdbus', ['call', '--session',
    '--dest', 'app.pellory.list.SearchProvider', '--object-path', '/app/pellory/list/SearchProvider',
    '--method', `org.gnome.Shell.SearchProvider2.${method}`, ...args], { env, timeout: 20000, encoding: 'utf8' },
  (error, stdout, stderr) => (error ? fail(new Error(stderr || error.message)) : done(stdout.trim()))));
  const ids = (printed) => [...printed.matchAll(/'([^']*)'/g)].map((match) => match[1]);
  const field = (printed, name) => [...printed.matchAll(new RegExp(`'${name}': <'([^']*)'>`, 'g'))].map((match) => match[1]);
  const tasks = async () => {
    const reply = await session.invoke('list_request', { method: 'GET', path: 'todos/?scope=all' });
    const body = reply.ok.body;
    return Array.isArray(body) ? body : body.results;
  };

  before(async () => {
    demo = await startDemoWindow('vantrel-search-');
    session = demo.session;
    await session.signIn('Alex Morgan');
    const home = demo.app.driver.home;
    await waitFor('the offline snapshot', () => existsSync(join(home, 'config/app.pellory.list/list-cache.json')), 30000);
    // The program the shell would have the bus start, in the app's own session.
    env = {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: demo.app.driver.busAddress(),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_RUNTIME_DIR: join(home, 'runtime'),
      TZ: 'Europe/London',
    };
    provider = spawn(PROVIDER, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    await waitFor('the search provider on the bus', () => ask('GetInitialResultSet', '[]').then(() => true, () => false));
  });

  after(async () => {
    if (provider && provider.exitCode === null) {
      provider.kill('SIGTERM');
      await new Promise((done) => provider.once('exit', done));
    }
    await demo?.stop();
  });

  test('a word from the demo data finds its tasks with their titles, due dates and groups', async () => {
    const bill = (await tasks()).find((todo) => todo.title === 'Pay the electricity bill');
    assert.deepEqual(ids(await ask('GetInitialResultSet', "['Electricity']")), [String(bill.id)]);
    const metas = await ask('GetResultMetas', `['${bill.id}']`);
    assert.deepEqual(field(metas, 'name'), ['Pay the electricity bill']);
    const [year, month, day] = bill.due_date.split('-').map(Number);
    assert.deepEqual(field(metas, 'description'), [`Due ${DAY_FORMAT.format(new Date(year, month - 1, day))} 18:00 · Home`]);

    const found = ids(await ask('GetInitialResultSet', "['book']"));
    assert.equal(found.length, 5, `at most five: ${found}`);
    const titles = field(await ask('GetResultMetas', `[${found.map((id) => `'${id}'`).join(', ')}]`), 'name');
    assert.ok(titles.every((title) => /book/i.test(title)), titles.join(' | '));
  });

  test('activating a result opens that task\'s editor in the running app', async () => {
    const tap = (await tasks()).find((todo) => todo.title === 'Fix the dripping kitchen tap');
    const [id] = ids(await ask('GetInitialResultSet', "['dripping', 'tap']"));
    assert.equal(id, String(tap.id));
    await ask('ActivateResult', id, "['dripping', 'tap']", '0');
    const shown = await session.waitFor('the task\'s editor', () => session.execute(
      `const top = [...document.querySelectorAll('dialog[open]')].pop();
       return top ? [top.querySelector('h2')?.textContent, top.querySelector('input[type="text"]')?.value] : null;`), 30000);
    assert.deepEqual(shown, ['Edit task', tap.title]);
    await session.painted();
    mkdirSync(ARTEFACTS, { recursive: true });
    await captureDisplay(demo.app.display.display, join(ARTEFACTS, 'editor-from-search.png'), 1440, 900);
  });
});
