// The whole browser sign-in through the command console, with headless
// Chromium as the system browser and the development service as the site.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { ROOT, waitFor } from './harness.js';
import { startConsole } from './console.js';
import { startDevservice } from './devservice.js';

const base64url = (bytes) => bytes.toString('base64url');

test('a browser sign-in stores the token and never shows it to the window', async () => {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-sign-in-'));
  const service = await startDevservice(['--seed', 'demo', '--auto-approve', 'alex@example.com']);
  try {
    const settingsFile = join(home, 'config/app.pellory.list/settings.json');
    execFileSync('node', [join(ROOT, 'scripts/point-at-service.mjs'), settingsFile, service.base]);

    // The launcher the app starts is this shim: a headless browser that follows the redirects and exits.
    const bin = join(home, 'bin');
    execFileSync('mkdir', ['-p', bin]);
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \\
  --disable-component-update --disable-sync --user-data-dir="${home}/browser" --dump-dom "$1" > "${home}/browser.html" 2>/dev/null
touch "${home}/browser.done"
`);
    chmodSync(join(bin, 'xdg-open'), 0o755);

    const env = { ...process.env, XDG_CONFIG_HOME: join(home, 'config'), PATH: `${bin}:${process.env.PATH}` };
    // No session bus and no display: the token's home is the settings file.
    for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[name];
    const app = startConsole({ env });

    const begun = await app.call('begin_sign_in');
    assert.ok(Number.isInteger(begun.ok) && begun.ok > 0, JSON.stringify(begun));
    const verifier = base64url(randomBytes(32));
    const challenge = base64url(createHash('sha256').update(verifier).digest());
    const state = base64url(randomBytes(16));
    const query = [
      ['redirect', `http://127.0.0.1:${begun.ok}/callback`],
      ['device', 'List on Linux'],
      ['app', 'list'],
      ['challenge', challenge],
      ['state', state],
    ].map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&');
    assert.deepEqual(await app.call('open_in_browser', { url: `${service.base}/account/authorize/?${query}` }), { id: 2, ok: null });

    const callback = await app.call('await_sign_in');
    assert.equal(callback.ok?.state, state, JSON.stringify(callback));
    assert.equal(callback.ok.error, null);
    assert.ok(callback.ok.code);
    assert.deepEqual(await app.call('account_exchange', { code: callback.ok.code, verifier }), { id: 4, ok: null });
    assert.deepEqual(await app.call('account_signed_in'), { id: 5, ok: true });
    const whoami = await app.call('account_whoami');
    assert.equal(whoami.ok?.status, 200, JSON.stringify(whoami));
    assert.equal(whoami.ok.body.email, 'alex@example.com');

    const token = JSON.parse(readFileSync(settingsFile, 'utf8')).accountToken;
    assert.ok(typeof token === 'string' && token.length > 0, 'the token is stored');
    for (const key of ['accountToken', 'accountSite', 'accountState', 'uiTheme', 'listApiBase']) await app.call('get_setting', { key });
    assert.equal(await app.close(), 0);
    for (const reply of app.replies) assert.ok(!JSON.stringify(reply).includes(token), `reply ${reply.id} shows the token`);
    await waitFor('the browser to finish', () => existsSync(join(home, 'browser.done')));
    assert.match(readFileSync(join(home, 'browser.html'), 'utf8'), /You are signed in/);
  } finally {
    await service.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});
