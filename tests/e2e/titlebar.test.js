// The window's caption in the real app under a window manager: in integrated
// mode the page's header row moves, maximises, minimises and closes the
// window; in system mode the window manager draws its own caption.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openSession, ROOT, sleep, startDisplay, startDriver, startWindowManager, waitFor } from './harness.js';

/** Writes the caption preference into the app's settings before it starts. */
function preferCaption(driver, mode) {
  const folder = join(driver.home, 'config/app.pellory.list');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  writeFileSync(join(folder, 'settings.json'), JSON.stringify({ titlebar: mode }), { mode: 0o600 });
}

/** xdotool and xprop on one display. */
function desktop(display) {
  const env = { ...process.env, DISPLAY: display };
  const run = (command, args) => execFileSync(command, args, { env, encoding: 'utf8' }).trim();
  const x = (...args) => run('xdotool', args);
  // The app's window as it is first shown; found again by id once it is iconified.
  const id = x('search', '--onlyvisible', '--classname', '^app\\.pellory\\.list$').split('\n').pop();
  const window = () => id;
  const geometry = () => {
    const fields = Object.fromEntries(x('getwindowgeometry', '--shell', window()).split('\n').map((line) => line.split('=')));
    return { x: Number(fields.X), y: Number(fields.Y), width: Number(fields.WIDTH), height: Number(fields.HEIGHT) };
  };
  const property = (name, of = window()) => run('xprop', ['-id', of, name]);
  return { x, window, geometry, property };
}

/** The screen point at the centre of the page's element `selector`. */
async function screenPoint(session, screen, selector) {
  const [left, top, width, height, innerWidth] = await session.execute(`const box = document.querySelector(arguments[0]).getBoundingClientRect();
    return [box.left, box.top, box.width, box.height, innerWidth];`, [selector]);
  const frame = screen.geometry();
  // GTK draws the same border on every side of a window it decorates itself.
  const border = (frame.width - innerWidth) / 2;
  return { x: Math.round(frame.x + border + left + width / 2), y: Math.round(frame.y + border + top + height / 2) };
}

/** The desktop's live settings as a settings daemon serves them; `change` rewrites and reloads them. */
async function startDesktopSettings(display, settings) {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-xsettings-'));
  const file = join(folder, 'xsettingsd.conf');
  const write = (values) => writeFileSync(file, Object.entries(values).map(([key, value]) => `${key} "${value}"\n`).join(''));
  write(settings);
  const daemon = spawn('xsettingsd', ['-c', file], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  daemon.stderr.on('data', (chunk) => {
    log += chunk;
  });
  await waitFor('the settings daemon', () => log.includes('Took ownership of selection'));
  return {
    change(values) {
      write(values);
      daemon.kill('SIGHUP');
    },
    stop() {
      daemon.kill();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

describe('the integrated caption under a window manager', () => {
  let display;
  let wm;
  let desktopSettings;
  let driver;
  let session;
  let screen;
  const exitFile = join(ROOT, 'build', `titlebar-exit-${process.pid}`);

  before(async () => {
    rmSync(exitFile, { force: true });
    display = await startDisplay();
    wm = await startWindowManager(display.display);
    desktopSettings = await startDesktopSettings(display.display, { 'Net/ThemeName': 'Adwaita', 'Gtk/DecorationLayout': 'menu:minimize,maximize,close' });
    driver = await startDriver({ display: display.display, env: { VANTREL_EXIT_FILE: exitFile } });
    preferCaption(driver, 'integrated');
    session = await openSession(driver, { binary: join(ROOT, 'tests/e2e/record-exit.sh') });
    await session.waitFor('the caption on the header', () => session.execute(
      "return document.querySelector('.app-header .qx-caption-buttons') !== null && document.documentElement.dataset.windowMaximized !== undefined"));
    screen = desktop(display.display);
    // A known place and size, away from the screen's edges.
    screen.x('windowmove', screen.window(), '100', '80');
    screen.x('windowsize', screen.window(), '1200', '760');
    await waitFor('the window in place', () => screen.geometry().x === 100 && screen.geometry().width === 1200);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    desktopSettings?.stop();
    await wm?.stop();
    await display?.stop();
    rmSync(exitFile, { force: true });
  });

  test('the header is the caption: the window manager draws none, the buttons follow the theme', async () => {
    const state = await session.execute(`const root = document.documentElement;
      return { mode: root.dataset.titlebar, mount: root.dataset.titlebarMount, platform: root.dataset.captionPlatform,
        style: root.dataset.captionStyle, standalone: document.querySelector('.qx-titlebar') !== null,
        labels: [...document.querySelectorAll('.app-header .qx-caption-btn')].map((b) => b.getAttribute('aria-label')),
        icons: document.querySelectorAll('.app-header .qx-caption-icon').length };`);
    assert.deepEqual(state, { mode: 'integrated', mount: 'host', platform: 'linux', style: 'adwaita', standalone: false,
      labels: ['Minimise', 'Maximise', 'Close'], icons: 3 });
    assert.match(screen.property('_NET_FRAME_EXTENTS'), /= 0, 0, 0, 0$/);
    const appearance = await session.run(() => window.__VANTREL__.invoke('titlebar_appearance').then((record) => JSON.stringify(Object.keys(record))));
    assert.equal(appearance, '["platform","style","layout","icons","cornerRadius"]');
  });

  test("the buttons follow the desktop's button layout while the window is open", async () => {
    const sides = () => session.execute(`return [...document.querySelectorAll('.app-header > .qx-caption-buttons')]
      .map((group) => [...group.children].map((button) => button.getAttribute('aria-label')).join(' '));`);
    desktopSettings.change({ 'Net/ThemeName': 'Adwaita', 'Gtk/DecorationLayout': 'close,minimize:maximize' });
    await session.waitFor('the new layout', async () => JSON.stringify(await sides()) === '["Close Minimise","Maximise"]');
    desktopSettings.change({ 'Net/ThemeName': 'Adwaita', 'Gtk/DecorationLayout': 'menu:minimize,maximize,close' });
    await session.waitFor('the old layout', async () => JSON.stringify(await sides()) === '["Minimise Maximise Close"]');
  });

  test('a drag on the empty header moves the window; a press on a header control does not', async () => {
    const start = screen.geometry();
    const space = await screenPoint(session, screen, '.header-space');
    screen.x('mousemove', String(space.x), String(space.y), 'mousedown', '1', 'sleep', '0.2',
      'mousemove', String(space.x + 20), String(space.y + 10), 'sleep', '0.2',
      'mousemove', String(space.x + 90), String(space.y + 60), 'sleep', '0.3', 'mouseup', '1');
    await waitFor('the window to move', () => screen.geometry().x === start.x + 90 && screen.geometry().y === start.y + 60);

    for (const control of ['.app-menu > summary', '.qx-caption-max']) {
      const before = screen.geometry();
      const point = await screenPoint(session, screen, control);
      screen.x('mousemove', String(point.x), String(point.y), 'mousedown', '1', 'sleep', '0.2',
        'mousemove', String(point.x + 40), String(point.y + 50), 'sleep', '0.2',
        'mousemove', String(point.x + 80), String(point.y + 100), 'sleep', '0.3', 'mouseup', '1');
      await sleep(500);
      assert.deepEqual(screen.geometry(), before, `a press on ${control} moved the window`);
      screen.x('key', 'Escape');
    }
    assert.equal(await session.execute('return document.documentElement.dataset.windowMaximized'), 'false');
  });

  test('a secondary click on the empty header opens the window menu (GTK\'s own where openbox offers none)', async () => {
    const menus = () => screen.x('search', '--onlyvisible', '--classname', '^app\\.pellory\\.list$').split('\n')
      .filter((id) => /_NET_WM_WINDOW_TYPE_(POPUP|DROPDOWN)_MENU/.test(screen.property('_NET_WM_WINDOW_TYPE', id))).length;
    const space = await screenPoint(session, screen, '.header-space');
    screen.x('mousemove', String(space.x), String(space.y), 'click', '3');
    await waitFor('the window menu', () => menus() === 1);
    screen.x('key', 'Escape');
    await waitFor('the menu closed', () => menus() === 0);
  });

  test('a double click on the empty header maximises the window and another restores it', async () => {
    const restored = screen.geometry();
    const doubleClick = async () => {
      const space = await screenPoint(session, screen, '.header-space');
      screen.x('mousemove', String(space.x), String(space.y), 'click', '--repeat', '2', '--delay', '80', '1');
    };
    await doubleClick();
    await session.waitFor('the window maximised', async () => (await session.execute(
      'return document.documentElement.dataset.windowMaximized')) === 'true');
    assert.match(screen.property('_NET_WM_STATE'), /_NET_WM_STATE_MAXIMIZED_VERT/);
    assert.equal(await session.execute("return document.querySelector('.qx-caption-max').getAttribute('aria-label')"), 'Restore');
    await sleep(600);
    await doubleClick();
    await session.waitFor('the window restored', async () => (await session.execute(
      'return document.documentElement.dataset.windowMaximized')) === 'false');
    await waitFor('the old size', () => screen.geometry().width === restored.width && screen.geometry().height === restored.height);
    assert.equal(await session.execute("return document.querySelector('.qx-caption-max').getAttribute('aria-label')"), 'Maximise');
  });

  test('the top edge of the page resizes the window', async () => {
    const before = screen.geometry();
    const point = await screenPoint(session, screen, '.qx-resize-n');
    screen.x('mousemove', String(point.x), String(point.y), 'mousedown', '1', 'sleep', '0.2',
      'mousemove', String(point.x), String(point.y - 20), 'sleep', '0.2',
      'mousemove', String(point.x), String(point.y - 40), 'sleep', '0.3', 'mouseup', '1');
    await waitFor('the window to grow upwards', () => {
      const now = screen.geometry();
      return now.height === before.height + 40 && now.y === before.y - 40;
    });
  });

  test('Minimise iconifies the window', async () => {
    const point = await screenPoint(session, screen, '.qx-caption-min');
    screen.x('mousemove', String(point.x), String(point.y), 'click', '1');
    await waitFor('the window iconified', () => /Iconic/.test(screen.property('WM_STATE')));
    screen.x('windowactivate', '--sync', screen.window());
    await waitFor('the window shown again', () => /Normal/.test(screen.property('WM_STATE')));
  });

  test('Close ends the app with status 0', async () => {
    const point = await screenPoint(session, screen, '.qx-caption-close');
    screen.x('mousemove', String(point.x), String(point.y), 'click', '1');
    await waitFor('the app to exit', () => existsSync(exitFile), 60000);
    assert.equal(readFileSync(exitFile, 'utf8').trim(), '0');
  });
});

describe('the system caption under a window manager', () => {
  test('the window manager draws the caption and the page shows no window buttons', async () => {
    const display = await startDisplay();
    let wm;
    let driver;
    let session;
    try {
      wm = await startWindowManager(display.display);
      driver = await startDriver({ display: display.display });
      preferCaption(driver, 'system');
      session = await openSession(driver);
      // The title bar decides its mode once the host has answered, which may come after the frame.
      await session.waitFor('the frame and the caption mode', () => session.execute(
        "return document.querySelector('.app-header') !== null && document.documentElement.dataset.titlebar !== undefined"));
      const state = await session.execute(`const root = document.documentElement;
        return { mode: root.dataset.titlebar, buttons: document.querySelectorAll('.qx-caption-btn').length,
          strips: [...document.querySelectorAll('.qx-resize-edge')].filter((strip) => strip.offsetParent !== null).length };`);
      assert.deepEqual(state, { mode: 'system', buttons: 0, strips: 0 });
      const screen = await waitFor('the window on the screen', () => {
        try {
          return desktop(display.display);
        } catch {
          return null;
        }
      });
      // The caption's height is the top of the frame the window manager puts around the window.
      await waitFor("the window manager's caption", () => Number(screen.property('_NET_FRAME_EXTENTS').split(', ')[2]) > 0);
    } finally {
      await session?.close();
      await driver?.stop();
      await wm?.stop();
      await display.stop();
    }
  });
});
