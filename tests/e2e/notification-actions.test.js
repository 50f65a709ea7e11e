// A task's notification actions in the real app: dunst on the app's own
// session bus offers "Complete" and "Open", and a person choosing one through
// dunst's context menu (a scripted menu program that picks the line) completes
// the task at the development service or opens its editor in the window.
// The screen with each notice lands in build/test-artefacts/notifications/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { captureDisplay, ROOT, startWindowAgainst, startWindowManager, waitFor } from './harness.js';
import { startDevservice } from './devservice.js';

const ARTEFACTS = join(ROOT, 'build/test-artefacts/notifications');

describe('notification actions of a task', () => {
  let service;
  let app;
  let session;
  let folder;
  let dunst;
  let dunstEnv;
  let wm;

  // dunst hands its context menu to the `dmenu` program: ours keeps the lines
  // it was offered and answers with the first that starts with the choice.
  const choose = async (choice) => {
    const offered = join(folder, 'offered');
    rmSync(offered, { force: true });
    writeFileSync(join(folder, 'choice'), choice);
    // The menu offers what dunst shows at the moment: the notice must be on the screen first.
    await waitFor('the notice on the screen', () =>
      execFileSync('dunstctl', ['count', 'displayed'], { env: dunstEnv, encoding: 'utf8' }).trim() === '1');
    mkdirSync(ARTEFACTS, { recursive: true });
    await captureDisplay(app.display.display, join(ARTEFACTS, `notice-before-${choice.slice(1).toLowerCase()}.png`), 1600, 1000);
    execFileSync('dunstctl', ['context'], { env: dunstEnv, timeout: 15000 });
    // dunst runs the menu program on its own time, and reads its answer once it ends.
    return waitFor('the menu to be offered', () => {
      const lines = existsSync(offered) ? readFileSync(offered, 'utf8').split('\n').filter(Boolean) : [];
      return lines.length === 2 ? lines : null;
    });
  };
  const todoAtService = async (id) => {
    const reply = await session.invoke('list_request', { method: 'GET', path: `todos/${id}/` });
    assert.equal(reply.ok?.status, 200, JSON.stringify(reply));
    return reply.ok.body;
  };
  const openTasks = async () => {
    const reply = await session.invoke('list_request', { method: 'GET', path: 'todos/?scope=all' });
    const body = reply.ok.body;
    return (Array.isArray(body) ? body : body.results).filter((todo) => !todo.completed && todo.access === 'owner');
  };
  const notifyAbout = (todo) => session.invoke('list_notify', { title: 'Task reminder', body: todo.title, todoId: String(todo.id) });

  before(async () => {
    service = await startDevservice(['--seed', 'demo', '--auto-approve', 'alex@example.com']);
    folder = mkdtempSync(join(tmpdir(), 'vantrel-notice-actions-'));
    app = await startWindowAgainst(service, folder);
    session = app.session;
    // Minimising and raising the window needs a window manager.
    wm = await startWindowManager(app.display.display);
    writeFileSync(join(folder, 'pick'), `#!/bin/sh
cat > "${folder}/offered"
grep -m1 "^$(cat "${folder}/choice")" "${folder}/offered"
`);
    chmodSync(join(folder, 'pick'), 0o755);
    // Notices stay until closed, so the menu finds them whenever it is asked.
    writeFileSync(join(folder, 'dunstrc'), `[global]
    dmenu = ${folder}/pick
[urgency_normal]
    timeout = 0
`);
    dunstEnv = { ...process.env, DISPLAY: app.display.display, DBUS_SESSION_BUS_ADDRESS: app.driver.busAddress(), HOME: folder };
    const child = spawn('dunst', ['-config', join(folder, 'dunstrc')], { env: dunstEnv, stdio: 'ignore' });
    dunst = { child, exited: new Promise((done) => child.once('exit', done)) };
    await waitFor('dunst on the app\'s bus', () => {
      try {
        execFileSync('dunstctl', ['count'], { env: dunstEnv, timeout: 5000 });
        return true;
      } catch {
        return false;
      }
    });
    await session.signIn('Alex Morgan');
  });

  after(async () => {
    if (dunst && dunst.child.exitCode === null && dunst.child.signalCode === null) {
      process.kill(dunst.child.pid, 'SIGTERM');
      await dunst.exited;
    }
    await wm?.stop();
    await app?.stop();
    await service?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('"Complete" completes the task at the service', async () => {
    const [todo] = await openTasks();
    assert.ok(todo, 'the demo account has an open task of its own');
    assert.deepEqual(await notifyAbout(todo), { ok: null });
    const offered = await choose('#Complete');
    assert.deepEqual(offered.map((line) => line.replace(/ \(.*$/, '')), ['#Complete', '#Open']);
    await waitFor('the task to be completed at the service', async () => (await todoAtService(todo.id)).completed === true);
    await session.settled();
    execFileSync('dunstctl', ['close-all'], { env: dunstEnv });
  });

  test('"Open" brings the minimised window back and opens the task in its editor', async () => {
    const [todo] = await openTasks();
    await session.windowOp('minimize');
    await waitFor('the window to be minimised', async () => (await session.windowOp('isMinimized')).ok === true);
    assert.deepEqual(await notifyAbout(todo), { ok: null });
    await choose('#Open');
    await waitFor('the window to be back and focused', async () =>
      (await session.windowOp('isMinimized')).ok === false && (await session.windowOp('isFocused')).ok === true);
    const shown = await waitFor('the task\'s editor', () => session.execute(
      `const top = [...document.querySelectorAll('dialog[open]')].pop();
       return top ? [top.querySelector('h2')?.textContent, top.querySelector('input[type="text"]')?.value] : null;`));
    assert.deepEqual(shown, ['Edit task', todo.title]);
    assert.equal((await todoAtService(todo.id)).completed, false);
    execFileSync('dunstctl', ['close-all'], { env: dunstEnv });
  });
});
