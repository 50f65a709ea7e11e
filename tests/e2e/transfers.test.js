// Attachments and text export through the command console, its dialogs
// answered from the command line, against the development service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { ROOT } from './harness.js';
import { signInThroughConsole, startConsole } from './console.js';
import { startDevservice } from './devservice.js';

async function signedInConsole(home, service, args) {
  const env = { ...process.env, XDG_CONFIG_HOME: home };
  // No session bus and no display: the token's home is the settings file.
  for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[name];
  const app = startConsole({ env, args, captureErrors: true });
  app.env = env;
  execFileSync('node', [join(ROOT, 'scripts/point-at-service.mjs'), join(home, 'app.pellory.list/settings.json'), service.base]);
  assert.equal((await signInThroughConsole(app, service)).ok, null);
  return app;
}

test('a file goes up to a task and comes back byte for byte, a text export lands as written, and cancelled dialogs write nothing', async () => {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-transfers-'));
  const downloads = join(home, 'downloads');
  mkdirSync(downloads);
  const bytes = randomBytes(300_000);
  writeFileSync(join(home, '..field notes.bin'), bytes);
  const service = await startDevservice(['--seed', 'demo', '--auto-approve', 'alex@example.com']);
  const app = await signedInConsole(home, service, ['--answer-open', join(home, '..field notes.bin'), '--answer-save', `${downloads}/`]);
  try {
    const page = await app.call('list_request', { method: 'GET', path: 'todos/?scope=all' });
    const task = page.ok.body.results.find((todo) => todo.access === 'owner');

    const uploaded = await app.call('list_attachment_upload', { todoId: String(task.id) });
    assert.equal(uploaded.ok?.status, 201, JSON.stringify(uploaded));
    assert.equal(uploaded.ok.body.name, 'field notes.bin');
    const listed = await app.call('list_request', { method: 'GET', path: `todos/${task.id}/attachments/` });
    assert.ok(listed.ok.body.some((attachment) => attachment.id === uploaded.ok.body.id));

    const saved = await app.call('list_attachment_download', { attachmentId: uploaded.ok.body.id, name: ' ..report?.pdf. ' });
    assert.equal(saved.ok, join(downloads, 'report.pdf'));
    assert.ok(readFileSync(saved.ok).equals(bytes));

    const text = 'Title,Due\r\nCafé au lait,2026-12-14\r\n';
    const exported = await app.call('save_text_file', { suggestedName: 'tasks/list?.csv', contents: text });
    assert.equal(exported.ok, join(downloads, 'list.csv'));
    assert.ok(readFileSync(exported.ok).equals(Buffer.from(text, 'utf8')));
    // Standard error is a pipe of its own: its line may come after the reply.
    const described = /suggests "list\.csv" with CSV \(\*\.csv\), All files \(\*\)/;
    for (let waited = 0; !described.test(app.errors.join('')) && waited < 5000; waited += 20) await sleep(20);
    assert.match(app.errors.join(''), described);

    assert.equal((await app.call('list_attachment_upload', { todoId: '0' })).error, 'A valid task or attachment ID is required');
    assert.match((await app.call('list_attachment_upload', {})).error, /^invalid args `todoId` for command `list_attachment_upload`: .*missing required key `?todoId`?$/);

    // The same sign-in, with every dialog cancelled: null replies and nothing written.
    const cancelling = startConsole({ env: app.env, args: ['--answer-open', 'cancel', '--answer-save', 'cancel'], captureErrors: true });
    try {
      assert.equal((await cancelling.call('list_attachment_upload', { todoId: task.id })).ok, null);
      const unchanged = await cancelling.call('list_request', { method: 'GET', path: `todos/${task.id}/attachments/` });
      assert.deepEqual(unchanged.ok.body, listed.ok.body);
      assert.equal((await cancelling.call('list_attachment_download', { attachmentId: uploaded.ok.body.id, name: 'again.bin' })).ok, null);
      assert.equal((await cancelling.call('save_text_file', { suggestedName: 'again.csv', contents: 'x' })).ok, null);
      assert.deepEqual(readdirSync(downloads).sort(), ['list.csv', 'report.pdf']);
    } finally {
      await cancelling.close();
    }
  } finally {
    await app.close();
    await service.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
