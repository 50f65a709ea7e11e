// Drives build/bin/vantrel-console: one JSON request a line in, one reply a line out.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { ROOT } from './harness.js';

export const CONSOLE = process.env.VANTREL_CONSOLE ?? join(ROOT, 'build/bin/vantrel-console');

// With `captureErrors` the console's standard error is kept in `errors` instead of shown.
export function startConsole({ env, args = [], captureErrors = false } = {}) {
  const child = spawn(CONSOLE, args, { env, stdio: ['pipe', 'pipe', captureErrors ? 'pipe' : 'inherit'] });
  const errors = [];
  child.stderr?.on('data', (chunk) => errors.push(chunk.toString()));
  const waiting = new Map();
  const replies = [];
  let next = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const reply = JSON.parse(line);
    replies.push(reply);
    waiting.get(reply.id)?.(reply);
    waiting.delete(reply.id);
  });
  return {
    // Every reply seen so far, as written on the console's output.
    replies,
    errors,
    call(command, callArgs = {}) {
      const id = next++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, command, args: callArgs })}\n`);
      });
    },
    async close() {
      child.stdin.end();
      if (child.exitCode === null) await new Promise((done) => child.once('exit', done));
      return child.exitCode;
    },
  };
}

// Signs the console in as the account the service approves at once, the way
// a browser on its auto-approving page would: the code comes from the redirect.
export async function signInThroughConsole(app, service) {
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest().toString('base64url');
  const query = new URLSearchParams({ redirect: 'http://127.0.0.1:5000/callback', device: 'tests', app: 'list', challenge, state: 's' });
  const approved = await fetch(`${service.base}/account/authorize/?${query}`, { redirect: 'manual' });
  const code = new URL(approved.headers.get('location')).searchParams.get('code');
  return app.call('account_exchange', { code, verifier });
}
