// The node side of reader.py: the app's tree, its objects with their
// ancestors, and the objects that take the focus as they do.
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const run = promisify(execFile);
// Debian's own Python, which has pyatspi.
export const PYTHON = '/usr/bin/python3';
const READER = join(import.meta.dirname, 'reader.py');

/** The application's tree. @param {string} app @param {NodeJS.ProcessEnv} env */
export async function readTree(app, env) {
  const { stdout } = await run(PYTHON, [READER, 'tree', app], { env, maxBuffer: 256 * 1024 * 1024, timeout: 120000 });
  return JSON.parse(stdout);
}

/**
 * Every object under `node` with its ancestors, from the top.
 * @param {any} node @returns {Generator<{ node: any, path: any[] }>}
 */
export function* objects(node, path = []) {
  yield { node, path };
  for (const child of node.children) yield* objects(child, [...path, node]);
}

/** An object as a line of a message. @param {any} node */
export const describeObject = (node) => `${node.role} ${JSON.stringify(node.name)}${node.tag ? ` <${node.tag}>` : ''}`;

/**
 * Collects the objects on the accessibility bus that take the focus, from
 * once `ready` settles.
 * @param {NodeJS.ProcessEnv} env
 */
export function watchFocus(env) {
  const reader = spawn(PYTHON, [READER, 'focus'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((done) => reader.once('exit', done));
  /** @type {any[]} */
  const events = [];
  const ready = new Promise((resolve, reject) => {
    reader.once('exit', (code) => reject(new Error(`the focus reader exited with ${code}`)));
    createInterface({ input: reader.stdout }).on('line', (line) => {
      if (line === 'ready') resolve(undefined);
      else events.push(JSON.parse(line));
    });
  });
  return {
    events,
    ready,
    async stop() {
      reader.stdin.end();
      await exited;
    },
  };
}
