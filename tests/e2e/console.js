// Drives build/bin/vantrel-console: one JSON request a line in, one reply a line out.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { ROOT } from './harness.js';

export const CONSOLE = process.env.VANTREL_CONSOLE ?? join(ROOT, 'build/bin/vantrel-console');

export function startConsole({ env, args = [] } = {}) {
  const child = spawn(CONSOLE, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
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
