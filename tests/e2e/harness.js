// Starts the real app under Xvfb or headless weston through WebKitWebDriver,
// with every XDG folder pinned to a temporary folder and a private session bus.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const ROOT = resolve(import.meta.dirname, '../..');
export const APP = process.env.VANTREL_APP ?? join(ROOT, 'build/bin/vantrel');

// A child in a process group of its own. `stop` ends the group and settles
// once the child has been reaped (forcing it after five seconds).
function startGroup(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  const exited = new Promise((done) => child.once('exit', done));
  const signal = (name) => {
    try {
      process.kill(-child.pid, name);
    } catch {
      // already gone
    }
  };
  return {
    child,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      signal('SIGTERM');
      const force = setTimeout(() => signal('SIGKILL'), 5000);
      await exited;
      clearTimeout(force);
    },
  };
}

async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

async function waitFor(what, check, timeoutMs = 20000, everyMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
      // A WebDriver session that is gone never comes back.
      if (/invalid session id/.test(error?.message ?? '')) break;
    }
    await sleep(everyMs);
  }
  throw new Error(`Timed out waiting for ${what}${last ? `: ${last.message ?? last}` : ''}`);
}

// A capture once two in a row agree: the web view paints what came into
// sight in parts.
async function steadyCapture(capture) {
  let shown = capture();
  for (let tries = 0; tries < 20; tries += 1) {
    await sleep(100);
    const again = capture();
    if (again.equals(shown)) break;
    shown = again;
  }
  return shown;
}

export async function startDisplay() {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-xvfb-'));
  const displayFile = join(folder, 'display');
  const xvfb = startGroup('sh', ['-c', `exec Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"${displayFile}"`], {
    stdio: 'ignore',
  });
  const number = await waitFor('Xvfb', () => {
    const text = existsSync(displayFile) ? readFileSync(displayFile, 'utf8').trim() : '';
    return text ? text : null;
  });
  // Ready once its socket takes a connection, not once it names its number.
  await waitFor(`the display :${number}`, () => new Promise((done) => {
    const probe = connect(`/tmp/.X11-unix/X${number}`);
    probe.once('connect', () => {
      probe.destroy();
      done(true);
    });
    probe.once('error', () => done(false));
  }));
  return {
    display: `:${number}`,
    async stop() {
      await xvfb.stop();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Headless weston with its desktop shell on a socket of its own runtime
// folder: `display` is the socket's path, for WAYLAND_DISPLAY. `--debug` lets
// its screenshooter read the output; no idle time, as no input ever comes.
export async function startWayland({ width = 1600, height = 1000 } = {}) {
  const runtime = mkdtempSync(join(tmpdir(), 'vantrel-weston-'));
  const socket = join(runtime, 'wayland-0');
  const weston = startGroup('weston', ['--backend=headless-backend.so', '--use-pixman', `--width=${width}`, `--height=${height}`,
    '--socket=wayland-0', '--idle-time=0', '--debug'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    stdio: 'ignore',
  });
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: socket };
  delete env.DISPLAY;
  try {
    // Its shell is loaded once a client's request gets an answer.
    await waitFor('weston', () => {
      try {
        execFileSync('weston-screenshooter', { env, cwd: runtime, stdio: 'ignore', timeout: 10000 });
        return true;
      } catch {
        return false;
      }
    }, 30000);
  } catch (error) {
    await weston.stop();
    rmSync(runtime, { recursive: true, force: true });
    throw error;
  }
  const shoot = () => {
    const folder = mkdtempSync(join(runtime, 'shot-'));
    try {
      execFileSync('weston-screenshooter', { env, cwd: folder, stdio: 'ignore', timeout: 15000 });
      const [name] = readdirSync(folder);
      return readFileSync(join(folder, name));
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  };
  return {
    display: socket,
    // Every output, layer and view as weston holds them at this moment.
    sceneGraph: () => execFileSync('weston-debug', ['scene-graph'], { env, encoding: 'utf8', timeout: 15000 }),
    // The output as weston composes it, once two captures in a row agree.
    async screenshot(file) {
      writeFileSync(file, await steadyCapture(shoot));
    },
    async stop() {
      await weston.stop();
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

// Openbox on the display, ready once it has taken the screen over.
export async function startWindowManager(display) {
  const env = { ...process.env, DISPLAY: display };
  let said = '';
  const start = () => {
    const started = startGroup('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    started.child.stderr.on('data', (chunk) => { said = (said + chunk).slice(-2000); });
    return started;
  };
  let wm = start();
  let restarts = 0;
  try {
    // A loaded machine may take a while to start it; one that ended before
    // taking the screen is started again, once.
    await waitFor('the window manager', () => {
      if (wm.child.exitCode !== null && restarts === 0) {
        restarts += 1;
        wm = start();
        return false;
      }
      try {
        return /window id/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8' }));
      } catch {
        return false;
      }
    }, 60000);
  } catch (error) {
    await wm.stop();
    throw new Error(`${error.message}; openbox said: ${said.trim() || 'nothing'}`);
  }
  return { stop: () => wm.stop() };
}

// One WebDriver service with its own home for the app: settings, data and
// cache. On an X display, or with `wayland` (a socket's path) on Wayland alone.
export async function startDriver({ display, wayland, env = {} }) {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-e2e-'));
  for (const sub of ['config', 'data', 'cache', 'runtime']) mkdirSync(join(home, sub), { mode: 0o700 });
  const port = await freePort();
  const driverEnv = {
    ...process.env,
    ...(wayland ? { WAYLAND_DISPLAY: wayland, GDK_BACKEND: 'wayland' } : { DISPLAY: display, GDK_BACKEND: 'x11' }),
    NO_AT_BRIDGE: '1',
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    ...env,
  };
  delete driverEnv[wayland ? 'DISPLAY' : 'WAYLAND_DISPLAY'];
  delete driverEnv.DBUS_SESSION_BUS_ADDRESS;
  // The bus address goes to a file first, for tests that put a service of their own on the app's bus.
  const busFile = join(home, 'bus-address');
  const driver = startGroup('dbus-run-session', ['--', 'sh', '-c', 'printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$0" && exec "$@"',
    busFile, 'WebKitWebDriver', `--port=${port}`], {
    env: driverEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  driver.child.stderr.on('data', (chunk) => {
    log += chunk;
  });
  const base = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok);
  return {
    base,
    home,
    pid: driver.child.pid,
    log: () => log,
    busAddress: () => readFileSync(busFile, 'utf8'),
    async stop() {
      await driver.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30000),
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value ?? reply)}`);
  return reply.value;
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/**
 * Closes every window on the display but the app's own (titled "List"), as
 * Escape would: a file chooser or message box that a failed test left open
 * would otherwise stand over the window for the tests after it.
 */
export function closeNativeDialogs(display) {
  const env = { ...process.env, DISPLAY: display };
  const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 15000 });
  let windows = [];
  try {
    windows = xdotool('search', '--onlyvisible', '--name', '.').trim().split('\n').filter(Boolean);
  } catch {
    return; // none: xdotool fails a search that finds nothing
  }
  for (const window of windows) {
    try {
      if (xdotool('getwindowname', window).trim() === 'List') continue;
      xdotool('windowfocus', '--sync', window);
      // Through the X test extension, as a keyboard: a key sent to the window
      // itself stops halfway once the press has closed it, and the release
      // that never came has been seen to close the next dialog too.
      xdotool('key', 'Escape');
    } catch {
      // it closed meanwhile
    }
  }
}

/**
 * Answers the GTK file chooser titled `title` with a full path, typed through
 * the X test extension as a keyboard would. The chooser's window is named as
 * soon as it is realised, before it is mapped: keys sent then reach the main
 * window. So this waits for it to be shown and to hold the focus (no window
 * manager runs on the test display to give it one), and settles once it has
 * closed.
 */
export async function answerFileChooser(display, title, path) {
  const env = { ...process.env, DISPLAY: display };
  const xdotool = (...args) => new Promise((done, fail) => execFile('xdotool', args, { env, timeout: 30000 },
    (error, stdout) => (error ? fail(error) : done(stdout.trim()))));
  const name = `^${title}$`;
  const window = (await xdotool('search', '--sync', '--onlyvisible', '--name', name)).split('\n').pop();
  await waitFor(`the ${title} chooser to hold the focus`, async () => {
    await xdotool('windowfocus', window);
    return (await xdotool('getwindowfocus')) === window;
  }, 30000);
  // The save chooser starts in its name field, the open chooser opens its
  // location field on Ctrl+L; either takes a full path.
  await xdotool('key', 'ctrl+l');
  await xdotool('key', 'ctrl+a');
  await xdotool('type', '--delay', '20', path);
  // The chooser completes what was typed as it goes; let it catch up.
  await sleep(500);
  await xdotool('key', 'Return');
  await waitFor(`the ${title} chooser to close`, () => xdotool('search', '--onlyvisible', '--name', name).then(() => false, () => true), 30000);
}

/**
 * The pixels on the display, from its top left corner: what a person sees,
 * once two captures in a row agree (the web view paints what came into
 * sight in parts). WebDriver's own screenshot is a separate rendering, and
 * has been seen to draw a dark dialog light.
 */
export async function captureDisplay(display, file, width, height) {
  const capture = () => execFileSync('import', ['-display', display, '-window', 'root', '-crop', `${width}x${height}+0+0`, '+repage', 'png:-'],
    { maxBuffer: 64 * 1024 * 1024 });
  writeFileSync(file, await steadyCapture(capture));
}

// The system browser as the app starts it: a headless Chromium that follows
// the account site's redirect back to the app's loopback listener. Gives the
// folder to put first on PATH.
export function browserShim(folder) {
  const bin = join(folder, 'bin');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh
exec chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \\
  --disable-component-update --disable-sync --password-store=basic --user-data-dir="${folder}/browser" --dump-dom "$1" > /dev/null 2>&1
`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return bin;
}

// The session bus starts a keyring daemon on demand; without a keyring that
// opens with no password it would ask for one in a window nobody answers.
export function openKeyring(dataHome) {
  const keyrings = join(dataHome, 'keyrings');
  mkdirSync(keyrings, { recursive: true, mode: 0o700 });
  writeFileSync(join(keyrings, 'default'), 'login');
  writeFileSync(join(keyrings, 'login.keyring'),
    '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n', { mode: 0o600 });
}

export async function openSession(driver, { binary = APP, args = ['--automation'] } = {}) {
  const created = await call(driver.base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  });
  const prefix = `/session/${created.sessionId}`;
  const session = {
    id: created.sessionId,
    capabilities: created.capabilities,
    execute: (script, args = []) => call(driver.base, 'POST', `${prefix}/execute/sync`, { script, args }),
    executeAsync: (script, args = []) => call(driver.base, 'POST', `${prefix}/execute/async`, { script, args }),
    title: () => call(driver.base, 'GET', `${prefix}/title`),
    url: () => call(driver.base, 'GET', `${prefix}/url`),
    navigate: (url) => call(driver.base, 'POST', `${prefix}/url`, { url }),
    close: () => call(driver.base, 'DELETE', prefix).catch(() => null),
    // Calls the command bridge and settles with {ok} or {error}.
    invoke: (command, args) =>
      session.executeAsync(
        `const [command, args, done] = arguments;
         window.__VANTREL__.invoke(command, args).then((ok) => done({ ok }), (error) => done({ error }));`,
        [command, args],
      ),
    // Runs a function, sent as its source text, in the page with one
    // argument; settles with what it gives or throws.
    run: async (fn, arg = null) => {
      const reply = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         Promise.resolve().then(() => (${fn})(arguments[0]))
           .then((ok) => done({ ok }), (error) => done({ error: String(error?.message ?? error) }));`,
        [arg],
      );
      if (reply.error !== undefined) throw new Error(reply.error);
      return reply.ok;
    },
    windowOp: (op, args) =>
      session.executeAsync(
        `const [op, args, done] = arguments;
         window.__VANTREL__.window[op](args).then((ok) => done({ ok }), (error) => done({ error }));`,
        [op, args],
      ),
    // A window that went away fails the wait with what the app and the
    // driver printed last.
    waitFor: async (what, check, timeoutMs) => {
      try {
        return await waitFor(what, check, timeoutMs);
      } catch (error) {
        if (!/invalid session id/.test(error.message)) throw error;
        throw new Error(`${error.message}\n--- the driver and the app printed ---\n${driver.log().slice(-6000)}`);
      }
    },
    // WebDriver's element commands, for clicks and typing as a user makes them.
    // A control that is still rising or settling is not yet interactable: such
    // a command is tried again a few times.
    element: async (method, path, body, attempts = 25) => {
      try {
        return await call(driver.base, method, `${prefix}${path}`, body ?? {});
      } catch (error) {
        if (attempts <= 1 || !/element not interactable/.test(error.message)) throw error;
        await sleep(200);
        return session.element(method, path, body, attempts - 1);
      }
    },
    find: async (selector) => (await session.element('POST', '/element', { using: 'css selector', value: selector }))[ELEMENT],
    // The page at this size: the window is sized through WebDriver (no
    // window manager on the display keeps it from any size).
    resize: async (width, height) => {
      await call(driver.base, 'POST', `${prefix}/window/rect`, { width, height });
      await session.waitFor(`a ${width}×${height} page`, async () => {
        const [shownWidth, shownHeight] = await session.execute('return [innerWidth, innerHeight];');
        return shownWidth === width && shownHeight === height;
      });
    },
    // The window has what the service holds, and no refresh is running.
    settled: () => session.waitFor('the window to settle', () => session.execute(
      `return document.querySelector('.connection-text')?.textContent === 'Up to date'
        && document.querySelector('[data-action="refresh"][aria-disabled="true"]') === null;`), 30000),
    // Signs in from the window's card as the named person; the development
    // service approves the sign-in by itself.
    signIn: async (name) => {
      await session.waitFor('the sign-in card', () => session.execute(
        `return document.querySelector('.sign-in-card [data-action="sign-in"]') !== null;`), 30000);
      await session.click('.sign-in-card [data-action="sign-in"]');
      await session.waitFor(`${name} to be signed in`, async () => (await session.execute(
        `return document.querySelector('.account-text strong')?.textContent ?? null;`)) === name, 60000);
      await session.settled();
    },
    pageHas: (selector) => session.execute('return document.querySelector(arguments[0]) !== null', [selector]),
    // The view the window shows, by its view area's class.
    shownView: () => session.execute(`const content = document.getElementById('view-content');
      const match = content && /\\bview-(?!content\\b)(\\w+)/.exec(content.className);
      return match ? match[1] : null;`),
    // A task as the service holds it now.
    todoAtService: async (id) => {
      const reply = await session.invoke('list_request', { method: 'GET', path: `todos/${id}/` });
      if (reply.ok?.status !== 200) throw new Error(`GET todos/${id}/: ${JSON.stringify(reply)}`);
      return reply.ok.body;
    },
    // Real key presses, sent to whatever holds the focus (an element's
    // send-keys would move the focus to it): down in order, up in reverse.
    press: async (...keys) => {
      await session.element('POST', '/actions', {
        actions: [{
          type: 'key',
          id: 'keyboard',
          actions: [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))],
        }],
      });
      await session.element('DELETE', '/actions');
    },
    // Two animation frames: what the page drew is on the screen.
    painted: () => session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));'),
    // A click lands only once the window has drawn what it is aimed at.
    click: async (selector) => {
      await session.painted();
      return session.element('POST', `/element/${await session.find(selector)}/click`);
    },
  };
  return session;
}

// The app in its window against the development service, not yet signed in:
// its settings point at the service, the system browser is the headless
// shim (its profile in `folder`), the keyring opens without a password and
// the clock is London's. `stop` ends the window, the driver and the display.
export async function startWindowAgainst(service, folder) {
  const display = await startDisplay();
  const driver = await startDriver({
    display: display.display,
    env: { PATH: `${browserShim(folder)}:${process.env.PATH}`, TZ: 'Europe/London' },
  });
  openKeyring(join(driver.home, 'data'));
  execFileSync('node', [join(ROOT, 'scripts/point-at-service.mjs'),
    join(driver.home, 'config/app.pellory.list/settings.json'), service.base]);
  const session = await openSession(driver);
  return {
    session,
    display,
    driver,
    async stop() {
      await session.close();
      await driver.stop();
      await display.stop();
    },
  };
}

export { waitFor, sleep };
