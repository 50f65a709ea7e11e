// Starts the development service on a free port and reads its address line.
import { spawn } from 'node:child_process';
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
