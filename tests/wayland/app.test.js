// The built app on Wayland alone: headless weston with its desktop shell, no
// X display, against the development service with its demo data. One weston,
// one app start; the steps run in order on the same window and end with the
// caption's Close. Weston has no input devices: WebDriver's clicks are made
// inside the web view, so nothing here drags the window, resizes it by its
// border or opens the desktop's window menu.
// Screenshots land in build/test-artefacts/wayland/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { browserShim, openKeyring, openSession, ROOT, startDriver, startWayland, waitFor } from '../e2e/harness.js';
import { startDevservice } from '../e2e/devservice.js';
import { outputBox, windowBox, within } from './scene.js';

const ARTEFACTS = join(ROOT, 'build/test-artefacts/wayland');
const APP_ID = 'app.pellory.list';
// Smaller than the window's configured 1440×900, so the start must fit it.
const OUTPUT = { width: 1280, height: 800 };
const VIEWS = ['week', 'day', 'timeline', 'focus', 'list'];

/** The tests' notification server on the app's bus, recording what it is shown; `choose` acts as a person would. */
async function startNotificationServer(busAddress, record) {
  const child = spawn('/usr/bin/python3', [join(ROOT, 'tests/native/held_notification_server.py'),
    '--answer', '--caps', 'body,actions', '--record', record, '--control'], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((done) => child.once('exit', done));
  const ready = await new Promise((resolve) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(line === 'ready'));
    child.once('exit', () => resolve(false));
  });
  if (!ready) throw new Error('the notification server did not take its name on the app\'s bus');
  return {
    shown: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []),
    choose: (id, action) => child.stdin.write(`invoke ${id} ${action}\n`),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

describe('the app on Wayland', () => {
  let folder;
  let weston;
  let service;
  let driver;
  let notifier;
  let session;
  const exitFile = () => join(folder, 'exit-status');

  const pageHas = (selector) => session.pageHas(selector);
  const shownView = () => session.shownView();
  const todoAtService = (id) => session.todoAtService(id);
  const openOwnTasks = async () => {
    const body = (await session.invoke('list_request', { method: 'GET', path: 'todos/?scope=all' })).ok.body;
    return (Array.isArray(body) ? body : body.results).filter((todo) => !todo.completed && todo.access === 'owner');
  };
  const screenshot = async (name) => {
    await session.painted();
    await weston.screenshot(join(ARTEFACTS, `${name}.png`));
  };
  const shownWindow = () => windowBox(weston.sceneGraph(), APP_ID);
  const maximised = () => session.execute('return document.documentElement.dataset.windowMaximized');
  const maxLabel = () => session.execute("return document.querySelector('.qx-caption-max').getAttribute('aria-label')");

  before(async () => {
    rmSync(ARTEFACTS, { recursive: true, force: true });
    mkdirSync(ARTEFACTS, { recursive: true });
    folder = mkdtempSync(join(tmpdir(), 'vantrel-wayland-'));
    weston = await startWayland(OUTPUT);
    service = await startDevservice(['--db', join(folder, 'service.db'), '--seed', 'demo', '--auto-approve', 'alex@example.com']);
    driver = await startDriver({
      wayland: weston.display,
      env: {
        PATH: `${browserShim(folder)}:${process.env.PATH}`,
        TZ: 'Europe/London',
        VANTREL_EXIT_FILE: exitFile(),
        // GTK on Wayland reads the desktop's button layout from GSettings.
        GSETTINGS_BACKEND: 'keyfile',
      },
    });
    const gsettings = join(driver.home, 'config/glib-2.0/settings');
    mkdirSync(gsettings, { recursive: true });
    writeFileSync(join(gsettings, 'keyfile'), "[org/gnome/desktop/wm/preferences]\nbutton-layout='menu:minimize,maximize,close'\n");
    openKeyring(join(driver.home, 'data'));
    execFileSync('node', [join(ROOT, 'scripts/point-at-service.mjs'),
      join(driver.home, 'config/app.pellory.list/settings.json'), service.base]);
    notifier = await startNotificationServer(driver.busAddress(), join(folder, 'notifications.jsonl'));
    session = await openSession(driver, { binary: join(ROOT, 'tests/e2e/record-exit.sh') });
    await session.waitFor('the caption on the header', () => session.execute(
      "return document.querySelector('.app-header .qx-caption-buttons') !== null && document.documentElement.dataset.windowMaximized !== undefined"));
  });

  after(async () => {
    await session?.close();
    await notifier?.stop();
    await driver?.stop();
    await service?.stop();
    await weston?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('too large for the output, the window is fitted and maximised within it; the header is the caption', async () => {
    // The fit runs once the window is mapped, which may come after the page's first answers.
    await session.waitFor('the fitted window', async () => (await session.windowOp('isMaximized')).ok === true);
    const monitor = (await session.windowOp('currentMonitor')).ok;
    assert.deepEqual(monitor.size, OUTPUT);
    const outer = (await session.windowOp('outerSize')).ok;
    assert.ok(outer.width <= monitor.workArea.size.width && outer.height <= monitor.workArea.size.height,
      `window ${JSON.stringify(outer)}, work area ${JSON.stringify(monitor.workArea)}`);
    const scene = weston.sceneGraph();
    const shown = windowBox(scene, APP_ID);
    assert.ok(shown && within(shown, outputBox(scene)), scene);

    const caption = await session.execute(`const root = document.documentElement;
      return { mode: root.dataset.titlebar, mount: root.dataset.titlebarMount, platform: root.dataset.captionPlatform,
        maximised: root.dataset.windowMaximized,
        labels: [...document.querySelectorAll('.app-header .qx-caption-btn')].map((b) => b.getAttribute('aria-label')) };`);
    assert.deepEqual(caption, { mode: 'integrated', mount: 'host', platform: 'linux', maximised: 'true',
      labels: ['Minimise', 'Restore', 'Close'] });
  });

  test('signing in through the browser shows the demo tasks, and every view draws', async () => {
    await session.signIn('Alex Morgan');
    await session.waitFor('the demo tasks', () => pageHas('#view-content .task-row'), 30000);
    assert.equal(await shownView(), 'list');
    await screenshot('list');
    for (const view of VIEWS) {
      await session.click(`.view-tab[data-view="${view}"]`);
      await session.waitFor(`the ${view} view`, async () => (await shownView()) === view);
      await session.settled();
      assert.ok(await pageHas('#view-content [data-todo-id]'), `the ${view} view shows no task`);
    }
  });

  test("a task's editor saves a new title to the service", async () => {
    const [todo] = await openOwnTasks();
    await session.click(`#view-content .task-row[data-todo-id="${todo.id}"] .task-main`);
    const TOP = "const top = [...document.querySelectorAll('dialog[open]')].pop() ?? null;";
    await session.waitFor('the editor', async () => (await session.execute(
      `${TOP} return top !== null && top.querySelector('h2')?.textContent === 'Edit task' && !top.hasAttribute('aria-busy')
        && top.getAnimations({ subtree: true }).every((animation) => animation.playState !== 'running');`)));
    await screenshot('task-editor');
    await session.execute(`${TOP} [...top.querySelectorAll('label')].find((l) => l.textContent.trim() === 'Title')
      .control.setAttribute('data-wayland-title', '');`);
    const field = await session.find('[data-wayland-title]');
    await session.element('POST', `/element/${field}/clear`);
    await session.element('POST', `/element/${field}/value`, { text: 'Water the tomatoes on Wayland' });
    await session.click('dialog[open] button[type="submit"]');
    await session.waitFor('the editor to close', async () => !(await pageHas('dialog[open]')));
    await session.settled();
    assert.equal((await todoAtService(todo.id)).title, 'Water the tomatoes on Wayland');
  });

  test("a task's notification reaches the notification server, and its Complete completes the task at the service", async () => {
    const [todo] = await openOwnTasks();
    assert.deepEqual(await session.invoke('list_notify', { title: 'Task reminder', body: todo.title, todoId: String(todo.id) }), { ok: null });
    const shown = await waitFor('the notification', () => notifier.shown().find((notice) => notice.body === todo.title));
    assert.deepEqual({ summary: shown.summary, actions: shown.actions },
      { summary: 'Task reminder', actions: ['complete', 'Complete', 'open', 'Open'] });
    notifier.choose(shown.id, 'complete');
    await session.waitFor('the task to be completed at the service', async () => (await todoAtService(todo.id)).completed === true);
    await session.settled();
  });

  test('what Wayland does not tell a window is a plain failure, not a made-up answer', async () => {
    const cases = [
      ['innerPosition', undefined, 'Wayland does not tell a window where it is on the screen.'],
      ['outerPosition', undefined, 'Wayland does not tell a window where it is on the screen.'],
      ['setPosition', { x: 200, y: 100 }, 'Wayland does not let a window place itself on the screen.'],
      ['cursorPosition', undefined, 'Wayland does not tell a window where the pointer is on the screen.'],
      ['isMinimized', undefined, 'Wayland does not tell a window whether it is minimised.'],
    ];
    for (const [op, args, error] of cases) assert.deepEqual(await session.windowOp(op, args), { error }, op);
  });

  test("the caption's Restore restores the window within the output, and a double click on the empty header maximises it", async () => {
    await session.click('.qx-caption-max');
    await session.waitFor('the window restored', async () => (await maximised()) === 'false');
    assert.equal(await maxLabel(), 'Maximise');
    const monitor = (await session.windowOp('currentMonitor')).ok;
    const outer = (await session.windowOp('outerSize')).ok;
    assert.ok(outer.width < monitor.workArea.size.width && outer.height < monitor.workArea.size.height,
      `window ${JSON.stringify(outer)}, work area ${JSON.stringify(monitor.workArea)}`);
    // Weston lays the restored window out once the app commits its new size, a moment after GTK says so.
    const restoredOnOutput = (scene) => {
      const shown = windowBox(scene, APP_ID);
      const output = outputBox(scene);
      return Boolean(shown && within(shown, output) && shown.right - shown.x < output.right - output.x);
    };
    let scene = '';
    await waitFor('weston to show the window restored', () => restoredOnOutput(scene = weston.sceneGraph()), 10000)
      .catch(() => assert.fail(scene));

    const space = await session.find('.header-space');
    await session.element('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': space }, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
    ] }] });
    await session.waitFor('the window maximised', async () => (await maximised()) === 'true');
    assert.equal(await maxLabel(), 'Restore');
    assert.equal((await session.windowOp('isMaximized')).ok, true);
  });

  test("the caption's Minimise takes the window off weston's desktop", async () => {
    assert.ok(shownWindow(), 'the window is on the desktop');
    await session.click('.qx-caption-min');
    await waitFor('the window minimised', () => shownWindow() === null);
  });

  test("the caption's Close ends the app with status 0", async () => {
    // The window goes while WebDriver still answers the click.
    await session.click('.qx-caption-close').catch(() => null);
    await waitFor('the app to exit', () => existsSync(exitFile()), 60000);
    assert.equal(readFileSync(exitFile(), 'utf8').trim(), '0');
  });
});
