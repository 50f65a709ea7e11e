// The command console as a benchmark drives it: requests written and replies
// read synchronously through two named pipes, each reply into one buffer that
// is reused, so the time measured is the console's and not this script's
// event loop gathering and joining thousands of pieces of a large reply.
// Anything the console must talk to (a server) has to run in another thread.
import { spawn, execFileSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function openConsole(binary, env, { replyLimit = 512 * 1024 * 1024 } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-bench-pipes-'));
  const requests = join(folder, 'requests');
  const replies = join(folder, 'replies');
  execFileSync('mkfifo', ['-m', '600', requests, replies]);
  // Opened for reading and writing, a named pipe does not wait for its other
  // end. The console's input is read-only, so closing ours ends its input; its
  // output's copy here is closed, so the console's exit ends ours.
  const input = openSync(requests, 'r+');
  const childInput = openSync(requests, 'r');
  const childOutput = openSync(replies, 'r+');
  const child = spawn(binary, [], { env, stdio: [childInput, childOutput, 'inherit'] });
  const output = openSync(replies, 'r');
  closeSync(childInput);
  closeSync(childOutput);

  let buffer = Buffer.allocUnsafe(1024 * 1024);
  let filled = 0;
  let nextId = 1;

  // Sends one request and blocks until its reply line has arrived whole.
  // Returns the reply (a view of the shared buffer, valid until the next call)
  // and the milliseconds from the request's first byte to the reply's last.
  function call(command, args) {
    const line = Buffer.from(`${JSON.stringify({ id: nextId++, command, args })}\n`);
    return callWith(line);
  }

  function callWith(line) {
    filled = 0;
    const started = process.hrtime.bigint();
    for (let sent = 0; sent < line.length;) sent += writeSync(input, line, sent, line.length - sent);
    for (;;) {
      if (filled === buffer.length) {
        if (buffer.length >= replyLimit) throw new Error('the reply is larger than the benchmark expects');
        // Grown once, in the untimed first round; later rounds reuse it.
        const larger = Buffer.allocUnsafe(Math.min(buffer.length * 2, replyLimit));
        buffer.copy(larger, 0, 0, filled);
        buffer = larger;
      }
      const count = readSync(output, buffer, filled, buffer.length - filled, null);
      if (count === 0) throw new Error('the console closed its output');
      const newline = buffer.subarray(filled, filled + count).indexOf(10);
      filled += count;
      if (newline >= 0) {
        const end = filled - count + newline;
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        return { reply: buffer.subarray(0, end), ms };
      }
    }
  }

  function close() {
    closeSync(input);
    return new Promise((done) => {
      const finish = () => {
        closeSync(output);
        rmSync(folder, { recursive: true, force: true });
        done();
      };
      if (child.exitCode !== null) finish();
      else child.once('exit', finish);
    });
  }

  return { call, callWith, close, child };
}

// The JSON reply's `ok` value, or the process ends with the console's error.
export function okValue(reply, what) {
  const parsed = JSON.parse(reply);
  if ('error' in parsed) {
    console.error(`${what}: the console answered: ${parsed.error}`);
    process.exit(1);
  }
  return parsed.ok;
}
