// Starts the development service on a free port and reads its address line,
// and signs in to its account site as a demo account would.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { ROOT, startWindowAgainst } from './harness.js';

export const DEVSERVICE = process.env.VANTREL_DEVSERVICE ?? join(ROOT, 'build/bin/vantrel-devservice');

export async function startDevservice(args = ['--seed', 'demo']) {
  const child = spawn(DEVSERVICE, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the development service exited with ${code}`)));
  });
  return {
    base,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await new Promise((done) => child.once('exit', done));
    },
  };
}

/**
 * The app in its window, not yet signed in, against a demo service of its
 * own that approves Alex Morgan's sign-in by itself; both keep their files
 * in a fresh folder, which `stop` removes with them.
 * @param {string} prefix the folder's name before its random part
 */
export async function startDemoWindow(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  let service;
  try {
    service = await startDevservice(['--db', join(folder, 'service.db'), '--seed', 'demo', '--auto-approve', 'alex@example.com']);
    const app = await startWindowAgainst(service, folder);
    return {
      folder,
      service,
      app,
      session: app.session,
      async stop() {
        await app.stop();
        await service.stop();
        rmSync(folder, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await service?.stop();
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
}

/**
 * A token of a demo account from the account site, as an app signing in
 * would get one: the sign-in page approved for that account (or approved by
 * the service itself), then the code exchanged with its verifier.
 */
export async function tokenFor(base, email) {
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const query = new URLSearchParams({
    redirect: 'http://127.0.0.1:9/callback', device: 'Test', app: 'list', challenge, state: 'state-1',
  });
  const asked = await fetch(`${base}/account/authorize/?${query}`, { redirect: 'manual' });
  // A service that approves this account by itself answers with the code at once.
  let decided = asked;
  if (asked.status === 200) {
    const page = await asked.text();
    const ticket = /name="ticket" value="([^"]+)"/.exec(page)[1];
    const account = [...page.matchAll(/<option value="(\d+)">[^<]*\(([^)]+)\)<\/option>/g)].find((match) => match[2] === email)[1];
    decided = await fetch(`${base}/account/authorize/`, {
      method: 'POST', redirect: 'manual', body: new URLSearchParams({ ticket, account, decision: 'approve' }),
    });
  }
  const code = new URL(decided.headers.get('location')).searchParams.get('code');
  const reply = await fetch(`${base}/api/token/`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ code, verifier }),
  });
  return (await reply.json()).token;
}
