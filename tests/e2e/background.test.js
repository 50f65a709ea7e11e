// Keeping the app running once its window closes, in the real app under a
// window manager with dunst on its own session bus: the setting and the
// login entry from Settings, closing that only hides the window while a
// reminder still reaches the desktop, later launches handing over to the
// running window through its bus name, Quit, a start with --background, and,
// with the setting off, one process for each window as before.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  APP, browserShim, captureDisplay, openKeyring, openSession, ROOT, startDisplay, startDriver, startWindowManager, waitFor,
} from './harness.js';
import { startDevservice, tokenFor } from './devservice.js';

const ENTRY = 'config/autostart/app.pellory.list.desktop';
const SETTINGS = 'config/app.pellory.list/settings.json';
const KEEP_RUNNING = 'Keep reminders running when the window is closed';
const ARTEFACTS = join(ROOT, 'build/test-artefacts/background');

describe('the app kept running when its window closes', () => {
  let service;
  let folder;
  let display;
  let driver;
  let wm;
  let dunst;
  let session;
  let env;
  // The task with the reminder, made by the first test.
  let ferns;
  const exitFile = () => join(folder, 'exit-status');

  const x = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', stdio: 'pipe', timeout: 15000 }).trim();
  const appWindows = () => {
    try {
      return x('search', '--onlyvisible', '--name', '^List$').split('\n').filter(Boolean);
    } catch {
      return []; // xdotool fails a search that finds nothing
    }
  };
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { env, encoding: 'utf8', stdio: 'pipe', timeout: 15000 }).trim();
  // The process that holds the app's name on the bus, or null.
  const nameOwner = () => {
    try {
      const answer = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'app.pellory.list');
      return Number(/\(uint32 (\d+),\)/.exec(answer)[1]);
    } catch {
      return null;
    }
  };
  const alive = (pid) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  // A launch from the desktop, as a person or the session starts the app.
  const launch = (...args) => {
    const child = spawn(APP, args, { env, stdio: ['ignore', 'ignore', 'inherit'] });
    return { child, exited: new Promise((done) => child.once('exit', (code) => done(code))) };
  };
  const settled = (what, promise, ms = 20000) => Promise.race([
    promise, new Promise((_, fail) => setTimeout(() => fail(new Error(`${what} did not end within ${ms} ms`)), ms))]);
  const shownByDunst = () => {
    execFileSync('dunstctl', ['close-all'], { env });
    const history = JSON.parse(execFileSync('dunstctl', ['history'], { env, encoding: 'utf8' }));
    return history.data[0].map((entry) => entry.body.data);
  };
  const visible = async () => (await session.windowOp('isVisible')).ok === true && await session.execute('return !document.hidden');
  const byXpath = async (xpath) => (await session.element('POST', '/element', { using: 'xpath', value: xpath }))['element-6066-11e4-a52e-4f735466cecf'];
  const clickXpath = async (xpath) => {
    await session.painted();
    await session.element('POST', `/element/${await byXpath(xpath)}/click`);
  };
  // Ticks or clears the two background boxes in Settings and saves.
  const chooseInSettings = async ({ keepRunning, startAtLogin }) => {
    await session.click('#app-menu-host summary');
    await session.click('[data-command="settings"]');
    await session.waitFor('the settings', () => session.pageHas('dialog.list-settings[open]:not([aria-busy])'));
    const boxes = () => session.execute(`const named = (text) => [...document.querySelectorAll('dialog.list-settings label')]
      .find((label) => label.textContent === text).control;
      return [named(arguments[0]).checked, named('Start at login').checked];`, [KEEP_RUNNING]);
    const label = (text) => `//dialog[contains(@class,'list-settings')]//label[normalize-space(.)='${text}']`;
    if ((await boxes())[0] !== keepRunning) await clickXpath(label(KEEP_RUNNING));
    if ((await boxes())[1] !== startAtLogin) await clickXpath(label('Start at login'));
    assert.deepEqual(await boxes(), [keepRunning, startAtLogin]);
    if (keepRunning && startAtLogin) {
      await session.execute(`[...document.querySelectorAll('dialog.list-settings label')]
        .find((label) => label.textContent === 'Start at login').scrollIntoView({ block: 'center' });`);
      await session.painted();
      mkdirSync(ARTEFACTS, { recursive: true });
      await captureDisplay(display.display, join(ARTEFACTS, 'settings.png'), 1600, 1000);
    }
    await clickXpath("//dialog[contains(@class,'list-settings')]//button[.='Save settings']");
    await session.waitFor('the settings to close', async () => !(await session.pageHas('dialog.list-settings')));
  };
  const startApp = async (...args) => {
    rmSync(exitFile(), { force: true });
    session = await openSession(driver, { binary: join(ROOT, 'tests/e2e/record-exit.sh'), args: ['--automation', ...args] });
  };
  const appExited = async () => {
    await waitFor('the app to exit', () => existsSync(exitFile()), 30000);
    return readFileSync(exitFile(), 'utf8').trim();
  };

  before(async () => {
    service = await startDevservice(['--seed', 'demo', '--auto-approve', 'alex@example.com']);
    folder = mkdtempSync(join(tmpdir(), 'vantrel-background-'));
    display = await startDisplay();
    const shim = browserShim(folder);
    driver = await startDriver({
      display: display.display,
      env: { PATH: `${shim}:${process.env.PATH}`, TZ: 'Europe/London', VANTREL_EXIT_FILE: exitFile() },
    });
    openKeyring(join(driver.home, 'data'));
    execFileSync('node', [join(ROOT, 'scripts/point-at-service.mjs'), join(driver.home, SETTINGS), service.base]);
    const settings = JSON.parse(readFileSync(join(driver.home, SETTINGS), 'utf8'));
    writeFileSync(join(driver.home, SETTINGS), JSON.stringify({ ...settings, 'ui.list.notifications': true }), { mode: 0o600 });
    env = {
      ...process.env,
      PATH: `${shim}:${process.env.PATH}`,
      TZ: 'Europe/London',
      DISPLAY: display.display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      HOME: folder,
      XDG_CONFIG_HOME: join(driver.home, 'config'),
      XDG_DATA_HOME: join(driver.home, 'data'),
      XDG_CACHE_HOME: join(driver.home, 'cache'),
      XDG_RUNTIME_DIR: join(driver.home, 'runtime'),
      DBUS_SESSION_BUS_ADDRESS: driver.busAddress(),
    };
    delete env.WAYLAND_DISPLAY;
    wm = await startWindowManager(display.display);
    const child = spawn('dunst', [], { env, stdio: 'ignore' });
    dunst = { child, exited: new Promise((done) => child.once('exit', done)) };
    await waitFor('dunst on the app\'s bus', () => {
      try {
        execFileSync('dunstctl', ['count'], { env, timeout: 5000 });
        return true;
      } catch {
        return false;
      }
    });
    await startApp();
    await session.signIn('Alex Morgan');
  });

  after(async () => {
    await session?.close();
    if (dunst && dunst.child.exitCode === null && dunst.child.signalCode === null) {
      process.kill(dunst.child.pid, 'SIGTERM');
      await dunst.exited;
    }
    await wm?.stop();
    await driver?.stop();
    await display?.stop();
    await service?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('with the setting on, closing hides the window, the process goes on and a reminder due a minute later reaches the desktop', async () => {
    await chooseInSettings({ keepRunning: true, startAtLogin: true });
    assert.equal(JSON.parse(readFileSync(join(driver.home, SETTINGS), 'utf8'))['ui.list.background'], true);
    assert.match(readFileSync(join(driver.home, ENTRY), 'utf8'), new RegExp(`\\nExec=${APP.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} --background\\n`));
    const pid = nameOwner();
    assert.ok(pid !== null, 'the app holds its name on the bus');

    const due = Date.now() + 65000;
    const created = await session.invoke('list_request', {
      method: 'POST', path: 'todos/', body: { title: 'Water the ferns', reminder_times: [new Date(due).toISOString()] },
    });
    assert.equal(created.ok?.status, 201, JSON.stringify(created));
    await session.press('\uE009', 'r');
    await session.waitFor('the new task', () => session.pageHas('.task-title'));
    await session.settled();

    // Alt+F4, as the window manager closes a window.
    const [window] = appWindows();
    x('windowactivate', '--sync', window);
    x('key', 'alt+F4');
    await session.waitFor('the window to hide', async () => !(await visible()), 15000);
    assert.deepEqual(appWindows(), []);
    assert.equal(nameOwner(), pid);

    const shown = await waitFor('the reminder at the desktop', () => (shownByDunst().includes('Water the ferns') ? Date.now() : null), 120000, 1000);
    assert.ok(shown >= due - 1000, `shown ${due - shown} ms before it was due`);
    assert.equal(nameOwner(), pid);
    assert.equal(await session.execute('return document.hidden'), true);
    ferns = String(created.ok.body.id);
  });

  test('a later launch shows the running window and ends with 0; with --open-task it opens that task there', async () => {
    const pid = nameOwner();
    const plain = launch();
    assert.equal(await settled('the second launch', plain.exited), 0);
    await session.waitFor('the window shown again', visible, 15000);

    // The caption's Close, as the page asks the window for it.
    await session.windowOp('close');
    await session.waitFor('the window to hide', async () => !(await visible()), 15000);
    const atLogin = launch('--background');
    assert.equal(await settled('a launch at login', atLogin.exited), 0);
    assert.equal(await visible(), false, 'a start at login shows nothing');

    const opening = launch(`--open-task=${ferns}`);
    assert.equal(await settled('the launch with a task', opening.exited), 0);
    await session.waitFor('the window shown again', visible, 15000);
    const editor = await session.waitFor('the task\'s editor', () => session.execute(
      `const top = [...document.querySelectorAll('dialog[open]')].pop();
       return top ? [top.querySelector('h2')?.textContent, top.querySelector('input[type="text"]')?.value] : null;`));
    assert.deepEqual(editor, ['Edit task', 'Water the ferns']);
    await session.press('\uE00C');

    // The desktop's search asks the running window directly.
    gdbus('--dest', 'app.pellory.list', '--object-path', '/app/pellory/list', '--method', 'app.pellory.list.Window.OpenTask', '999999');
    await session.waitFor('the notice', async () => (await session.execute(
      "return document.querySelector('.toast.is-shown')?.textContent ?? null")) === 'That task is no longer in your list.');
    assert.equal(nameOwner(), pid);
    assert.equal(appWindows().length, 1);
  });

  test('Quit ends the process with 0', async () => {
    const pid = nameOwner();
    // The app may end before it answers the key press.
    await session.press('\uE009', 'q').catch(() => null);
    assert.equal(await appExited(), '0');
    await waitFor('the process to end', () => !alive(pid));
    assert.equal(nameOwner(), null);
    await session.close();
  });

  test('--background starts the app hidden with its data and reminders, and a later launch shows it', async () => {
    // Made elsewhere while no app runs: the hidden window reads it at its first load.
    const token = await tokenFor(service.base, 'alex@example.com');
    const made = await fetch(`${service.base}/api/todos/`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ title: 'Feed the cat', reminder_times: [new Date(Date.now() + 15000).toISOString()] }),
    });
    assert.equal(made.status, 201);
    await startApp('--background');
    assert.equal(await visible(), false);
    assert.deepEqual(appWindows(), []);
    await waitFor('the reminder at the desktop', () => shownByDunst().includes('Feed the cat'), 60000, 1000);
    assert.equal(await visible(), false);
    const shown = launch();
    assert.equal(await settled('the second launch', shown.exited), 0);
    await session.waitFor('the window shown', visible, 15000);
    await session.settled();
  });

  test('with the setting off, a second launch is a process of its own and closing ends the app', async () => {
    await chooseInSettings({ keepRunning: false, startAtLogin: false });
    assert.equal(existsSync(join(driver.home, ENTRY)), false, 'the login entry is gone');
    const pid = nameOwner();

    const second = launch();
    await waitFor('a second window', () => appWindows().length === 2, 30000);
    assert.equal(second.child.exitCode, null);
    assert.equal(nameOwner(), pid, 'the first keeps the name');
    second.child.kill('SIGTERM');
    await settled('the second process', second.exited);

    await session.windowOp('close').catch(() => null);
    assert.equal(await appExited(), '0');
    await waitFor('the process to end', () => !alive(pid));
  });
});
