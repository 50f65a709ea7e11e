// list_notify through the command console, against a real notification server
// (dunst under Xvfb) and against a server of our own that holds its answers,
// each on a private session bus. Every process here is a child of this test,
// stopped and reaped by its own id.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { ROOT, startDisplay, waitFor } from './harness.js';
import { startConsole } from './console.js';

const INVALID = 'The notification text is invalid or too long';
const TASK_INVALID = 'The task of the notification is not a valid task ID';
const BUSY = 'A previous notification is still waiting for the operating system';
const TIMED_OUT = 'The operating system did not acknowledge the notification: timed out waiting on channel';
const HELD_SERVER = join(ROOT, 'tests/native/held_notification_server.py');
const EMOJI = '\u{1F600}';

function startChild(command, args, env, stdio = ['ignore', 'ignore', 'inherit']) {
  const child = spawn(command, args, { env, stdio });
  const exited = new Promise((done) => child.once('exit', done));
  return {
    child,
    signal(name) {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, name);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        process.kill(child.pid, 'SIGCONT');
        process.kill(child.pid, 'SIGTERM');
      }
      await exited;
    },
  };
}

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream });
    lines.once('line', (line) => {
      lines.close();
      resolve(line);
    });
    stream.once('end', () => reject(new Error('the process ended before printing')));
  });
}

// A session bus of our own, with the folders of a home in a temporary folder.
async function startBus(display) {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-notify-'));
  const daemon = startChild('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], process.env, [
    'ignore',
    'pipe',
    'ignore',
  ]);
  const address = await firstLine(daemon.child.stdout);
  daemon.child.stdout.resume();
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), DBUS_SESSION_BUS_ADDRESS: address };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY']) delete env[name];
  if (display) env.DISPLAY = display;
  return {
    env,
    async stop() {
      await daemon.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function nameHasOwner(env) {
  const answer = execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.Notifications'],
    { env, encoding: 'utf8' },
  );
  return answer.includes('true');
}

// What dunst has shown, oldest first, once the given number is there.
async function shownByDunst(env, count) {
  return waitFor(`${count} notifications in dunst's history`, () => {
    execFileSync('dunstctl', ['close-all'], { env });
    const history = JSON.parse(execFileSync('dunstctl', ['history'], { env, encoding: 'utf8' }));
    const shown = history.data[0].map((entry) => ({
      summary: entry.summary.data,
      body: entry.body.data,
      appname: entry.appname.data,
    }));
    return shown.length >= count ? shown.reverse() : null;
  });
}

// The console's delivery threads: Linux keeps the first 15 bytes of a thread's name.
function consoleThreadNames() {
  const names = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent !== process.pid || !stat.includes('(vantrel-console)')) continue;
      for (const task of readdirSync(`/proc/${entry}/task`)) {
        names.push(readFileSync(`/proc/${entry}/task/${task}/comm`, 'utf8').trim());
      }
    } catch {
      // the process ended while we looked
    }
  }
  return names;
}

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

test('notifications reach the desktop as given, and texts that break a rule never do', { timeout: 60000 }, async () => {
  const bus = await startBus(display.display);
  const dunst = startChild('dunst', [], bus.env);
  const monitor = startChild(
    'dbus-monitor',
    ['--session', "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
    bus.env,
    ['ignore', 'pipe', 'ignore'],
  );
  let monitored = '';
  monitor.child.stdout.on('data', (chunk) => {
    monitored += chunk;
  });
  const app = startConsole({ env: bus.env });
  try {
    await waitFor('dunst on the bus', () => nameHasOwner(bus.env));
    await waitFor('dbus-monitor', () => monitored.length > 0);

    const shown = [
      { title: 'Tea is ready', body: 'Four minutes' },
      { title: ' Leading space kept', body: 'one\ttwo\nthree' },
      { title: 'x'.repeat(199) + EMOJI, body: '' },
      { title: 'No-break space', body: '4\u00a0min' },
      { title: 'Markup is text', body: '<b>bold</b> & more' },
      { title: 'Longest body', body: 'y'.repeat(1999) + EMOJI },
    ];
    const refused = [
      { title: 'x'.repeat(200) + EMOJI, body: '' },
      { title: '', body: 'body' },
      { title: '   ', body: 'body' },
      { title: 'Carriage return', body: 'one\r\ntwo' },
      { title: 'C1 control\u0085', body: '' },
      { title: 'Tab\tin title', body: '' },
      { title: 'Body too long', body: 'y'.repeat(2001) },
    ];
    for (const args of shown) {
      assert.equal((await app.call('list_notify', args)).ok, null, JSON.stringify(args).slice(0, 80));
    }
    for (const args of refused) {
      assert.equal((await app.call('list_notify', args)).error, INVALID, JSON.stringify(args).slice(0, 80));
    }
    // A task ID comes back to the page from the desktop, so only a short printable one is taken.
    for (const todoId of ['', '4 2', 'x'.repeat(129), 't\u00e2che', '42\n']) {
      const reply = await app.call('list_notify', { title: 'Task due', body: 'Call', todoId });
      assert.equal(reply.error, TASK_INVALID, JSON.stringify(todoId));
    }
    assert.match((await app.call('list_notify', { title: 'Task due', body: 'Call', todoId: 42 })).error, /`todoId`/);

    // dunst reads bodies as markup, so each arrives escaped and is drawn exactly as given.
    const escaped = (text) => text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
    assert.deepEqual(
      await shownByDunst(bus.env, shown.length),
      shown.map(({ title, body }) => ({ summary: title, body: escaped(body), appname: 'Vantrel' })),
    );

    const calls = monitored.split(/^(?=method call )/m).filter((block) => block.includes('member=Notify'));
    assert.equal(calls.length, shown.length, 'a refused text reached the server');
    const first = calls[0];
    // App name, no replaced id, no icon, the texts, no actions; then the hints and the server's own expiry.
    assert.match(
      first,
      /^\s*string "Vantrel"\n\s*uint32 0\n\s*string ""\n\s*string "Tea is ready"\n\s*string "Four minutes"\n\s*array \[\n\s*\]\n\s*array \[/m,
    );
    assert.match(first, /string "desktop-entry"\n\s*variant\s+string "app\.pellory\.list"/);
    const hints = [...first.matchAll(/dict entry\(\n\s*string "([^"]*)"/g)].map((found) => found[1]);
    assert.deepEqual(hints.filter((hint) => /sound|image|icon|urgency/.test(hint)), [], hints.join(', '));
    assert.match(first, /int32 -1\s*$/);
  } finally {
    await app.close();
    await monitor.stop();
    await dunst.stop();
    await bus.stop();
  }
});

test('of two requests at once, one is told the other is still waiting; later ones are shown', { timeout: 60000 }, async () => {
  const bus = await startBus(display.display);
  const dunst = startChild('dunst', [], bus.env);
  const app = startConsole({ env: bus.env });
  try {
    await waitFor('dunst on the bus', () => nameHasOwner(bus.env));
    // A stopped server takes the call and answers only when it runs again.
    dunst.signal('SIGSTOP');
    const both = [app.call('list_notify', { title: 'One', body: '' }), app.call('list_notify', { title: 'Two', body: '' })];
    const refused = await Promise.race(both);
    assert.equal(refused.error, BUSY);
    dunst.signal('SIGCONT');
    const replies = await Promise.all(both);
    assert.deepEqual(replies.map((reply) => ('ok' in reply ? 'shown' : reply.error)).sort(), [BUSY, 'shown'].sort());

    assert.equal((await app.call('list_notify', { title: 'Three', body: '' })).ok, null);
    const waited = replies.find((reply) => reply.ok === null).id === 1 ? 'One' : 'Two';
    assert.deepEqual((await shownByDunst(bus.env, 2)).map((entry) => entry.summary), [waited, 'Three']);
  } finally {
    await app.close();
    await dunst.stop();
    await bus.stop();
  }
});

test('a server that does not answer: the time-out text, then the busy text until it answers', { timeout: 60000 }, async () => {
  const bus = await startBus();
  const server = startChild(HELD_SERVER, [], bus.env, ['ignore', 'pipe', 'inherit']);
  const app = startConsole({ env: bus.env });
  try {
    assert.equal(await firstLine(server.child.stdout), 'ready');
    server.child.stdout.resume();

    assert.deepEqual(await app.call('list_notify', { title: 'Held', body: 'body' }), { id: 1, error: TIMED_OUT });
    assert.ok(consoleThreadNames().includes('list-notificati'), consoleThreadNames().join(', '));
    assert.deepEqual(await app.call('list_notify', { title: 'Meanwhile', body: '' }), { id: 2, error: BUSY });

    server.signal('SIGUSR1');
    const answered = await waitFor('the late answer to free the gate', async () => {
      const reply = await app.call('list_notify', { title: 'After', body: '' });
      if (reply.error === BUSY) return null;
      return reply;
    }, 20000, 50);
    assert.equal(answered.ok, null, JSON.stringify(answered));
    await waitFor('the delivery threads to end', () => !consoleThreadNames().includes('list-notificati'));
  } finally {
    await app.close();
    await server.stop();
    await bus.stop();
  }
});

test('a bus without a notification server refuses with its own reason', { timeout: 30000 }, async () => {
  const bus = await startBus();
  const app = startConsole({ env: bus.env });
  try {
    const first = await app.call('list_notify', { title: 'Nobody listens', body: '' });
    assert.match(first.error ?? '', /^Could not send the notification: \S/);
    const second = await app.call('list_notify', { title: 'Nobody listens', body: '' });
    assert.match(second.error ?? '', /^Could not send the notification: \S/, 'the gate stayed taken after a refusal');
  } finally {
    await app.close();
    await bus.stop();
  }
});
