// list_request through the command console, signed in against the
// development service with the token that account_exchange stores.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { ROOT } from './harness.js';
import { signInThroughConsole, startConsole } from './console.js';
import { startDevservice } from './devservice.js';

// Written back with every record's keys in byte order, the value is unchanged.
function sortedEverywhere(value) {
  if (Array.isArray(value)) return value.every(sortedEverywhere);
  if (value === null || typeof value !== 'object') return true;
  const keys = Object.keys(value);
  const inByteOrder = keys.every((key, i) => i === 0 || Buffer.compare(Buffer.from(keys[i - 1]), Buffer.from(key)) < 0);
  return inByteOrder && keys.every((key) => sortedEverywhere(value[key]));
}

test('signed in through the console, list_request brings the first page sorted with its tag', async () => {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-list-request-'));
  const service = await startDevservice(['--seed', 'demo', '--auto-approve', 'alex@example.com']);
  const env = { ...process.env, XDG_CONFIG_HOME: home };
  // No session bus and no display: the token's home is the settings file.
  for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[name];
  const app = startConsole({ env });
  try {
    execFileSync('node', [join(ROOT, 'scripts/point-at-service.mjs'), join(home, 'app.pellory.list/settings.json'), service.base]);
    assert.deepEqual((await app.call('list_request', { method: 'GET', path: 'todos/' })).error, 'Sign in with Pellory first');

    assert.equal((await signInThroughConsole(app, service)).ok, null);

    const page = await app.call('list_request', { method: 'GET', path: 'todos/?scope=all' });
    assert.equal(page.ok?.status, 200, JSON.stringify(page).slice(0, 300));
    assert.deepEqual(Object.keys(page.ok), ['status', 'body', 'etag']);
    assert.ok(page.ok.body.results.length > 0);
    assert.ok(sortedEverywhere(page.ok.body));
    assert.equal(typeof page.ok.etag, 'string');

    const unchanged = await app.call('list_request', { method: 'GET', path: 'todos/?scope=all', ifNoneMatch: page.ok.etag });
    assert.deepEqual(unchanged.ok, { status: 304, body: null, etag: page.ok.etag });

    assert.equal((await app.call('list_request', { method: 'GET', path: 'todos/../auth/me/' })).error,
      'Vantrel refused a path outside its API');
    assert.equal((await app.call('list_request', { method: 'get', path: 'todos/' })).error,
      'Vantrel only sends GET, POST, PUT, PATCH and DELETE requests');
  } finally {
    await app.close();
    await service.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
