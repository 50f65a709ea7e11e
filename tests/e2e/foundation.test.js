import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startDisplay, startDriver, openSession, ROOT, sleep } from './harness.js';

const run = promisify(execFile);

const BUILD_KEYS = ['app', 'version', 'suiteVersion', 'release', 'build', 'commit', 'commitDate', 'modified',
  'gitState', 'built', 'target', 'profile', 'shellVersion'];

describe('the app in its window', () => {
  let display;
  let driver;
  let session;

  before(async () => {
    display = await startDisplay();
    driver = await startDriver({ display: display.display });
    session = await openSession(driver);
    // The frame replaces the start-up screen as soon as it boots.
    await session.waitFor('the frame', async () => session.execute("return document.querySelector('#root .app-shell') !== null"));
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await display?.stop();
  });

  test('serves the packed document with its start-up screen, then boots the frame', async () => {
    assert.equal(await session.url(), 'vantrel://localhost/index.html');
    assert.equal(await session.title(), 'Vantrel');
    const screen = await session.executeAsync(`const done = arguments[0];
      fetch('./index.html').then((reply) => reply.text()).then((text) => {
        const packed = new DOMParser().parseFromString(text, 'text/html');
        const mark = new Image();
        mark.onload = mark.onerror = () => done({
          heading: packed.querySelector('#root h1')?.textContent,
          line: packed.querySelector('#root .boot-line')?.textContent,
          mark: packed.querySelector('#root img')?.getAttribute('src'),
          markLoaded: mark.naturalWidth > 0,
          lang: document.documentElement.lang,
          theme: document.querySelector('meta[name=theme-color]')?.content,
          font: document.fonts.check('16px Roboto'),
          booted: document.querySelector('#root .boot-screen') === null,
        });
        mark.src = packed.querySelector('#root img')?.getAttribute('src') ?? '';
      }, (error) => done(String(error)));`);
    assert.deepEqual(screen, {
      heading: 'Vantrel', line: 'Opening your tasks…', mark: './mark.svg', markLoaded: true, lang: 'en-GB', theme: '#0f766e',
      font: true, booted: true,
    });
  });

  test('about_info answers the build record with its keys in order', async () => {
    const reply = await session.invoke('about_info', {});
    assert.ok(reply.ok, JSON.stringify(reply));
    // WebDriver does not keep key order on its way back, so read it in the page.
    const keys = await session.executeAsync(`const done = arguments[0];
      window.__VANTREL__.invoke('about_info').then((record) => done(Object.keys(record)), done);`);
    assert.deepEqual(keys, BUILD_KEYS);
    assert.equal(reply.ok.app, 'List');
    assert.equal(reply.ok.version, readFileSync(join(ROOT, 'CMakeLists.txt'), 'utf8').match(/^project\(vantrel VERSION (\S+)/m)?.[1]);
    assert.equal(typeof reply.ok.modified, 'boolean');
    assert.match(reply.ok.shellVersion, /^\d+\.\d+\.\d+$/);
  });

  test('rejections are plain texts', async () => {
    assert.deepEqual(await session.invoke('nope', {}), { error: 'Command nope not found' });
    assert.deepEqual(await session.invoke('About_Info', {}), { error: 'Command About_Info not found' });
    assert.deepEqual(await session.invoke('get_setting', {}), {
      error: 'invalid args `key` for command `get_setting`: command get_setting missing required key key',
    });
    assert.deepEqual(await session.invoke('get_setting', { key: 'accountToken' }), {
      error: 'That setting is not available to the window.',
    });
  });

  test('only the injected bridge in the main frame reaches the host', async () => {
    // Straight to the channel, past the bridge: from the page's own script and from a frame in it.
    const envelopes = await session.executeAsync(`const done = arguments[0];
      const call = JSON.stringify({ kind: 'command', command: 'about_info', args: {} });
      const frame = document.createElement('iframe');
      document.body.append(frame);
      Promise.all([
        window.webkit.messageHandlers.vantrel.postMessage(call),
        frame.contentWindow.webkit.messageHandlers.vantrel.postMessage(call),
      ]).then((replies) => { frame.remove(); done(replies.map((reply) => JSON.parse(reply))); }, (error) => done(String(error)));`);
    assert.deepEqual(envelopes, [
      { error: 'This page may not use the desktop app.' },
      { error: 'This page may not use the desktop app.' },
    ]);
    assert.equal((await session.invoke('about_info', {})).ok.app, 'List');
  });

  test('every call is answered: one is read to its end, and what nests too deep is refused alone', async () => {
    const replies = await session.executeAsync(`const done = arguments[0];
      const settle = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error }));
      let deep = [];
      for (let i = 0; i < 10000; i += 1) deep = [deep];
      const call = JSON.stringify({ kind: 'command', command: 'about_info', args: {} });
      Promise.all([
        window.webkit.messageHandlers.vantrel.postMessage(call + '\\u0000junk').then((reply) => JSON.parse(reply)),
        settle(window.__VANTREL__.invoke('list_request', { method: 'GET', path: 'todos/', body: deep })),
        settle(window.__VANTREL__.window.setSize({ width: deep, height: 700 })),
        settle(window.__VANTREL__.invoke('nope\\ud800', {})),
      ]).then(done, (error) => done(String(error)));`);
    assert.deepEqual(replies, [
      { error: 'The desktop app could not read this call.' },
      { error: 'invalid args `body` for command `list_request`: the value nests deeper than the 512 levels a call may have' },
      { error: 'Window operation setSize needs a width and a height' },
      // JavaScript writes half of a character pair as its escape; it arrives as U+FFFD.
      { error: 'Command nope\ufffd not found' },
    ]);
  });

  test('the window is the configured one', async () => {
    assert.deepEqual(await session.windowOp('title'), { ok: 'List' });
    assert.deepEqual(await session.windowOp('innerSize'), { ok: { width: 1440, height: 900 } });
    assert.deepEqual(await session.windowOp('isResizable'), { ok: true });
    assert.deepEqual(await session.windowOp('isDecorated'), { ok: true });
    assert.deepEqual(await session.windowOp('isMaximized'), { ok: false });
    // The desktop finds the window's entry, app.pellory.list.desktop, by its class and name.
    const env = { ...process.env, DISPLAY: display.display };
    for (const field of ['--class', '--classname']) {
      const { stdout } = await run('xdotool', ['search', field, '^app\\.pellory\\.list$'], { env, timeout: 30000 });
      assert.match(stdout, /^\d+/m, `no window with ${field} app.pellory.list`);
    }
  });

  test('window events reach listeners registered through the bridge', async () => {
    const seen = await session.executeAsync(`const done = arguments[0];
      const stop = window.__VANTREL__.window.listen('resized', (size) => { stop(); done(size); });
      window.__VANTREL__.window.setSize({ width: 1000, height: 700 });`);
    assert.deepEqual(seen, { width: 1000, height: 700 });
    await session.windowOp('setSize', { width: 1440, height: 900 });
  });

  test('the page policy refuses inline script', async () => {
    const result = await session.executeAsync(`const done = arguments[0];
      let violation = null;
      document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      setTimeout(() => done({ ran: window.__inlineRan === true, violation }), 200);`);
    assert.equal(result.ran, false);
    assert.match(result.violation ?? '', /^script-src/);
  });

  test('the page policy lets the page connect to no origin the app does not serve', async () => {
    for (const address of ['http://ipc.localhost/', 'ipc://localhost/', 'http://127.0.0.1:9/']) {
      const violation = await session.executeAsync(`const [address, done] = arguments;
        let seen = null;
        document.addEventListener('securitypolicyviolation', (e) => { seen = e.violatedDirective; }, { once: true });
        fetch(address).catch(() => null).then(() => setTimeout(() => done(seen), 100));`, [address]);
      assert.match(violation ?? '', /^connect-src/, address);
    }
  });

  test('window operations refuse coordinates and sizes beyond what a screen can have', async () => {
    const huge = 1e300;
    const cases = [
      ['monitorFromPoint', { x: huge, y: 0 }, 'Window operation monitorFromPoint needs x and y'],
      ['monitorFromPoint', { x: 0, y: -huge }, 'Window operation monitorFromPoint needs x and y'],
      ['setPosition', { x: huge, y: 0 }, 'Window operation setPosition needs x and y'],
      ['setSize', { width: huge, height: 700 }, 'Window operation setSize needs a width and a height'],
      ['setMinSize', { width: 400, height: huge }, 'Window operation setMinSize needs a width and a height'],
    ];
    for (const [op, args, error] of cases) assert.deepEqual(await session.windowOp(op, args), { error }, `${op} ${JSON.stringify(args)}`);
    assert.deepEqual(await session.windowOp('innerSize'), { ok: { width: 1440, height: 900 } });
    assert.equal(typeof (await session.windowOp('monitorFromPoint', { x: 10, y: 10 })).ok?.scaleFactor, 'number');
  });

  test('the document stays on the private origin', async () => {
    await session.execute("location.href = 'https://example.invalid/'; return null;");
    await sleep(300);
    assert.equal(await session.url(), 'vantrel://localhost/index.html');
    assert.equal(await session.execute("return window.open('https://example.invalid/') === null"), true);
    assert.equal(await session.execute('return window.isSecureContext'), true);
  });

  test('a missing file is not found', async () => {
    const status = await session.executeAsync(`const done = arguments[0];
      fetch('./no-such-file.js').then((r) => done(r.status), (e) => done(String(e)));`);
    assert.equal(status, 404);
  });
});

describe('closing the window', () => {
  test('ends the process with status 0', async () => {
    const display = await startDisplay();
    const statusFile = join(ROOT, 'build', `e2e-exit-${process.pid}`);
    rmSync(statusFile, { force: true });
    let driver;
    try {
      driver = await startDriver({ display: display.display, env: { VANTREL_EXIT_FILE: statusFile } });
      const session = await openSession(driver, { binary: join(ROOT, 'tests/e2e/record-exit.sh') });
      // The window may close before WebDriver hands back this call's answer,
      // so only the exit status written once the app is reaped counts.
      await session.execute('setTimeout(() => window.__VANTREL__.window.close(), 50); return null;').catch(() => null);
      await session.waitFor('the app to exit', () => existsSync(statusFile), 60000);
      assert.equal(readFileSync(statusFile, 'utf8').trim(), '0');
      await session.close();
    } finally {
      rmSync(statusFile, { force: true });
      await driver?.stop();
      await display.stop();
    }
  });
});
