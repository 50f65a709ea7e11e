// Starts the development service on a free port and reads its address line,
// and signs in to its account site as a demo account would.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { ROOT } from './harness.js';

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
