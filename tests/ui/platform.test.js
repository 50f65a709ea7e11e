import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPlatform, unwrapReply, apiError } from '../../ui/platform.js';
import { scriptedBridge, fakeWindow, setHidden } from './support/window.js';

/** A platform whose bridge records calls and answers from a table. */
function setUp(replies = {}, parts = {}) {
  const script = scriptedBridge((command, args) => {
    const reply = replies[command];
    return typeof reply === 'function' ? reply(args) : reply ?? null;
  });
  const win = fakeWindow({ bridge: script.bridge, ...parts });
  return { platform: createPlatform(win), script, win };
}

test('without a command bridge every command fails', async () => {
  const platform = createPlatform(fakeWindow());
  assert.equal(platform.isDesktop, false);
  assert.equal(platform.name, 'desktop');
  for (const call of [
    () => platform.invoke('about_info'),
    () => platform.desktop.invoke('about_info'),
    () => platform.cache.tag(),
    () => platform.signedIn(),
  ]) {
    await assert.rejects(call(), { message: 'Open Vantrel in the desktop app.' });
  }
  await assert.rejects(platform.request('GET', 'todos/'), (error) => {
    assert.equal(error.message, 'Could not load data from the server.');
    assert.equal(error.cause.message, 'Open Vantrel in the desktop app.');
    return error.offline;
  });
  assert.equal(createPlatform(fakeWindow({ bridge: { invoke: 'no' } })).isDesktop, false);
});

test('commands pass their arguments and native rejections through unchanged', async () => {
  const { platform, script } = setUp({
    about_info: { version: '1' },
    list_attachment_download: () => {
      throw 'Could not save the file: disk full';
    },
  });
  assert.equal(platform.isDesktop, true);
  assert.deepEqual(await platform.invoke('about_info'), { version: '1' });
  await assert.rejects(platform.downloadAttachment({ id: 4 }), (error) => error === 'Could not save the file: disk full');
  await platform.downloadAttachment({ id: 5, name: 'plan.pdf' }).catch(() => {});
  assert.deepEqual(script.calls.map((call) => [call.command, call.args]), [
    ['about_info', {}],
    ['list_attachment_download', { attachmentId: 4, name: 'file' }],
    ['list_attachment_download', { attachmentId: 5, name: 'plan.pdf' }],
  ]);
});

test('request checks the method and path before anything is sent', async () => {
  const { platform, script } = setUp({ list_request: { status: 200, body: { ok: true } } });
  const allowed = [
    ['get', 'todos/'],
    ['PATCH', 'auth/me/'],
    ['put', 'categories/7/'],
    ['GET', 'todos/?q=..'],
    ['GET', 'calendar-events/?from=2024-01-01&to=2024-02-01'],
    ['DELETE', 'public-links/3/'],
  ];
  for (const [method, path] of allowed) {
    assert.deepEqual(await platform.request(method, path), { ok: true }, `${method} ${path}`);
  }
  assert.deepEqual(script.calls.map((call) => call.args), allowed.map(([method, path]) => ({ method: method.toUpperCase(), path, body: null })));
  const refused = [
    ['GET', 'todos'],
    ['GET', '/todos/'],
    ['GET', 'users/'],
    ['GET', 'auth/'],
    ['GET', 'todos/../auth/me/'],
    ['GET', 'todos/./'],
    ['GET', 'todos/?q=a b'],
    ['GET', 'todos/#top'],
    ['GET', 'todos\\1/'],
    ['GET', 'todos/\t'],
    ['HEAD', 'todos/'],
    ['GET', null],
    [undefined, 'todos/'],
  ];
  for (const [method, path] of refused) {
    await assert.rejects(platform.request(method, path), (error) => {
      assert.equal(error.message, 'Vantrel refused an invalid API request.');
      assert.equal(error.status, undefined);
      return true;
    }, `${method} ${path}`);
  }
  assert.equal(script.calls.length, allowed.length);
  await platform.request('post', 'todos/', { title: 'x' });
  assert.deepEqual(script.calls.at(-1).args, { method: 'POST', path: 'todos/', body: { title: 'x' } });
});

test('entity tags: a write names the version it was made from, a read the version in hand', async () => {
  const replies = {
    'PATCH todos/1/': { status: 200, body: { id: 1 }, etag: '"v2"' },
    'GET todos/': { status: 200, body: [1], etag: '"p1"' },
    'GET todos/?page=2': { status: 304, body: null, etag: '"p2"' },
    'GET todos/?page=3': { status: 304, body: null, etag: null },
    'GET auth/me/': { status: 200, body: { id: 1 }, etag: 'W/"\u00e9"' },
  };
  const { platform, script } = setUp({ list_request: (args) => replies[`${args.method} ${args.path}`] });
  assert.deepEqual(await platform.request('PATCH', 'todos/1/', { title: 'x' }, { ifMatch: '"v1"' }), { id: 1 });
  await platform.request('PATCH', 'todos/1/', { title: 'x' }, { ifMatch: null, ifNoneMatch: '"never on a write"' });
  assert.deepEqual(await platform.read('todos/', null), { changed: true, body: [1], etag: '"p1"' });
  assert.deepEqual(await platform.read('todos/?page=2', '"p2"'), { changed: false, body: null, etag: '"p2"' });
  assert.deepEqual(await platform.read('todos/?page=3', '"p3"'), { changed: false, body: null, etag: '"p3"' });
  assert.deepEqual(await platform.read('auth/me/', '"old"'), { changed: true, body: { id: 1 }, etag: 'W/"\u00e9"' });
  // A 304 to a read that named no version is no answer.
  await assert.rejects(platform.read('todos/?page=2', null), (error) => error.status === 304);
  await assert.rejects(platform.read('todos/?q=a b', null), /refused an invalid API request/);
  assert.deepEqual(script.calls.map((call) => call.args), [
    { method: 'PATCH', path: 'todos/1/', body: { title: 'x' }, ifMatch: '"v1"' },
    { method: 'PATCH', path: 'todos/1/', body: { title: 'x' } },
    { method: 'GET', path: 'todos/', body: null },
    { method: 'GET', path: 'todos/?page=2', body: null, ifNoneMatch: '"p2"' },
    { method: 'GET', path: 'todos/?page=3', body: null, ifNoneMatch: '"p3"' },
    { method: 'GET', path: 'auth/me/', body: null, ifNoneMatch: '"old"' },
    { method: 'GET', path: 'todos/?page=2', body: null },
  ]);
});

test('a failed list_request becomes an offline error, keeping its cause', async () => {
  const statusFailure = Object.assign(new Error('kept'), { status: 418 });
  const failures = { text: 'socket closed', status: statusFailure, zero: { status: 0, message: 'zero' } };
  let which = 'text';
  const { platform } = setUp({
    list_request: () => {
      throw failures[which];
    },
  });
  await assert.rejects(platform.request('GET', 'todos/'), (error) => {
    assert.equal(error.message, 'Could not load data from the server.');
    assert.deepEqual([error.status, error.data, error.offline, error.uncertain, error.cause], [0, null, true, false, 'socket closed']);
    return true;
  });
  await assert.rejects(platform.request('PATCH', 'todos/1/', {}), (error) => {
    assert.equal(error.message, 'Could not confirm the change. Refresh before trying again.');
    assert.deepEqual([error.offline, error.uncertain], [true, true]);
    return true;
  });
  which = 'status';
  await assert.rejects(platform.request('GET', 'todos/'), (error) => error === statusFailure);
  which = 'zero';
  await assert.rejects(platform.request('GET', 'todos/'), (error) => error.status === 0 && error.cause === failures.zero);
});

test('unwrapReply gives the body of a 2xx reply and an API error otherwise', () => {
  const bodies = [
    [{ status: 200, body: [1] }, [1]],
    [{ status: 204, body: null }, null],
    [{ status: 201, data: { id: 3 } }, { id: 3 }],
    [{ status: 200, body: null, data: 'ignored' }, null],
    [{ status: 299 }, null],
  ];
  for (const [reply, body] of bodies) assert.deepEqual(unwrapReply(reply), body, JSON.stringify(reply));
  const failures = [
    // reply, method, message, status, offline, uncertain
    [null, 'GET', 'Could not load data from the server.', 0, true, false],
    [{ status: '200', body: 1 }, 'GET', 'Could not load data from the server.', 0, true, false],
    [{ body: 1 }, 'POST', 'Could not confirm the change. Refresh before trying again.', 0, true, true],
    [{ status: 404, body: { detail: 'No such task.' } }, 'GET', 'No such task.', 404, false, false],
    [{ status: 404, body: null }, 'GET', 'That could not be found.', 404, false, false],
    [{ status: 401, body: {} }, 'GET', 'Your session has ended. Sign in again.', 401, false, false],
    [{ status: 403, body: '' }, 'DELETE', 'You do not have permission to do that.', 403, false, false],
    [{ status: 409 }, 'PATCH', 'That changed elsewhere. Refresh and try again.', 409, false, false],
    [{ status: 412 }, 'PATCH', 'That changed elsewhere. Refresh and try again.', 412, false, false],
    [{ status: 500, body: '  <html><body>Oops</body></html>' }, 'GET', 'Could not load data from the server.', 500, false, false],
    [{ status: 500, body: '<html></html>' }, 'PATCH', 'Could not confirm the change. Refresh before trying again.', 500, false, false],
    [{ status: 503 }, 'PATCH', 'Could not confirm the change. Refresh before trying again.', 503, true, true],
    [{ status: 503 }, 'GET', 'Could not load data from the server.', 503, true, false],
    [{ status: 502 }, 'post', 'Could not confirm the change. Refresh before trying again.', 502, true, true],
    [{ status: 504, body: { detail: 'Gateway timed out' } }, 'GET', 'Gateway timed out', 504, true, false],
    [{ status: 400, body: { title: ['Too long.'], due_date: ['Bad date.'] } }, 'POST', 'Too long. Bad date.', 400, false, false],
    [{ status: 400, body: { errors: [{ field: 'x', why: ['deep'] }, 3, true, null], note: 'end' } }, 'POST', 'x deep end', 400, false, false],
    [{ status: 302, body: null }, 'GET', 'Could not load data from the server.', 302, false, false],
    [{ status: 199, body: 'Early' }, 'GET', 'Early', 199, false, false],
  ];
  for (const [reply, method, message, status, offline, uncertain] of failures) {
    assert.throws(() => unwrapReply(reply, method), (error) => {
      assert.equal(error.message, message, JSON.stringify(reply));
      assert.deepEqual([error.status, error.offline, error.uncertain], [status, offline, uncertain], JSON.stringify(reply));
      assert.deepEqual(error.data, typeof reply?.status === 'number' ? reply.body ?? reply.data ?? null : null);
      return true;
    });
  }
  const plain = apiError(undefined);
  assert.deepEqual([plain.message, plain.status, plain.data, plain.offline, plain.uncertain], ['Could not load data from the server.', 0, null, true, false]);
});

test('setSetting keeps to the key rule and announces each stored value', async () => {
  const stored = {};
  const { platform, script, win } = setUp({
    set_setting: ({ key, value }) => {
      if (key === 'ui.broken') throw 'Could not save settings';
      stored[key] = value;
      return null;
    },
    get_setting: ({ key }) => stored[key] ?? null,
  });
  const seen = [];
  const stop = platform.onSettings((change) => seen.push(change));
  for (const key of ['accountSite', 'accountToken', 'listApiBase', 'ui', 'uitheme', 'titlebar', 42]) {
    await assert.rejects(platform.setSetting(/** @type {any} */ (key), 'x'), { message: 'This preference cannot be changed here.' });
  }
  assert.equal(script.count('set_setting'), 0);
  await platform.setSetting('uiTheme', 'dark');
  await platform.setSetting('ui.list.notifications', true);
  await assert.rejects(platform.setSetting('ui.broken', 1), (error) => error === 'Could not save settings');
  assert.deepEqual(seen, [{ key: 'uiTheme', value: 'dark' }, { key: 'ui.list.notifications', value: true }]);

  await platform.writeSettings({ 'ui.list.view': 'week', 'ui.list.sort': 'title' });
  assert.deepEqual(seen.slice(2).map((change) => change.key), ['ui.list.view', 'ui.list.sort']);
  await assert.rejects(platform.writeSettings({ 'ui.list.groupBy': 'none', accountSite: 'x', 'ui.list.view': 'day' }));
  assert.equal(stored['ui.list.view'], 'week');
  assert.deepEqual(await platform.readSettings(), {
    uiTheme: 'dark', 'ui.list.view': 'week', 'ui.list.sort': 'title', 'ui.list.groupBy': 'none',
  });
  assert.deepEqual(await platform.getSetting('ui.list.notifications'), true);
  stop();
  win.dispatchEvent(new CustomEvent('list-settings-changed', { detail: { key: 'uiTheme', value: 'light' } }));
  assert.equal(seen.length, 5);
});

test('notify cleans and shortens both texts', async () => {
  const { platform, script } = setUp({});
  const title = `${'a'.repeat(10)}\n${'b'.repeat(239)}`;
  const body = `line\none\ttab\r\u0000\u0007\u000b\u000c\u001b\u007f${'c'.repeat(2100)}`;
  await platform.notify(title, body);
  const sent = script.calls[0].args;
  assert.equal(sent.title.length, 200);
  assert.equal(sent.title, `${'a'.repeat(10)} ${'b'.repeat(189)}`);
  assert.equal(sent.body.length, 2000);
  assert.ok(sent.body.startsWith('line\none\ttab\r      c'));
  await platform.notify('x\u007fy\tz', null);
  assert.deepEqual(script.calls[1].args, { title: 'x y z', body: '' });
});

test('notify names the task only when the native side can name it back', async () => {
  const { platform, script } = setUp({});
  const cases = [
    [42, '42'],
    ['3f2504e0-4f89', '3f2504e0-4f89'],
    ['x'.repeat(128), 'x'.repeat(128)],
    ['x'.repeat(129), undefined],
    ['4 2', undefined],
    ['t\u00e2che', undefined],
    ['', undefined],
    [null, undefined],
    [undefined, undefined],
  ];
  for (const [todoId] of cases) await platform.notify('Task due', 'Call', todoId);
  assert.deepEqual(script.calls.map((call) => call.args.todoId), cases.map(([, sent]) => sent));
  assert.deepEqual(Object.keys(script.calls.at(-1).args), ['title', 'body']);
});

test('openExternal sends only https addresses, normalised', async () => {
  const { platform, script } = setUp({});
  await platform.openExternal('HTTPS://Account.Pellory.APP');
  await platform.openExternal('https://pellory.app/a b?x=1');
  assert.deepEqual(script.calls.map((call) => call.args.url), ['https://account.pellory.app/', 'https://pellory.app/a%20b?x=1']);
  await assert.rejects(platform.openExternal('http://pellory.app/'), { message: 'Open an HTTPS address.' });
  await assert.rejects(platform.openExternal('javascript:alert(1)'), { message: 'Open an HTTPS address.' });
  await assert.rejects(platform.openExternal('not an address'), TypeError);
  assert.equal(script.calls.length, 2);
});

test('replies of the account, snapshot and attachment commands', async () => {
  let upload = null;
  const { platform } = setUp({
    account_signed_in: true,
    list_cache_read: '',
    account_whoami: { status: 200, body: { id: 1, name: 'Ann' } },
    list_attachment_upload: () => upload,
  });
  assert.equal(await platform.signedIn(), true);
  assert.equal(await platform.cache.read(), null);
  assert.deepEqual(await platform.whoAmI(), { id: 1, name: 'Ann' });
  assert.equal(await platform.uploadAttachment(3), null);
  upload = { status: 201, body: { id: 9 } };
  assert.deepEqual(await platform.uploadAttachment(3), { id: 9 });
  upload = { status: 413, body: null };
  await assert.rejects(platform.uploadAttachment(3), (error) => {
    assert.equal(error.message, 'Could not confirm the change. Refresh before trying again.');
    assert.equal(error.status, 413);
    return true;
  });
  const other = setUp({ account_signed_in: 'yes', list_cache_read: { text: 1 }, account_whoami: { status: 0, body: null } }).platform;
  assert.equal(await other.signedIn(), false);
  assert.equal(await other.cache.read(), null);
  await assert.rejects(other.whoAmI(), { status: 0, offline: true });
});

test('sign-in and sign-out go through the Account object when it is there', async () => {
  const asked = [];
  const account = {
    signIn: async (...args) => {
      asked.push(['signIn', ...args]);
      return { name: 'Ann' };
    },
    signOut: async () => {
      asked.push(['signOut']);
    },
  };
  const withAccount = setUp({}, { account });
  assert.deepEqual(await withAccount.platform.signIn(), { name: 'Ann' });
  await withAccount.platform.signOut();
  assert.deepEqual(asked, [['signIn', 'list', 'List'], ['signOut']]);
  assert.equal(withAccount.script.calls.length, 0);

  const without = setUp({});
  await assert.rejects(without.platform.signIn(), { message: 'Pellory sign-in is unavailable. Restart Vantrel and try again.' });
  await without.platform.signOut();
  assert.deepEqual(without.script.calls.map((call) => call.command), ['account_sign_out']);
});

test('copyText writes through the clipboard when there is one', async () => {
  const copied = [];
  const { platform } = setUp({}, { clipboard: { writeText: async (text) => copied.push(text) } });
  await platform.copyText('https://pellory.app/p/1');
  assert.deepEqual(copied, ['https://pellory.app/p/1']);
  await assert.rejects(setUp({}).platform.copyText('x'), { message: 'Copy is unavailable on this computer.' });
});

test('window event hooks call their handlers and remove themselves', async () => {
  const { platform, win } = setUp({});
  let online = 0;
  let visible = 0;
  const stopOnline = platform.onOnline(() => (online += 1));
  const stopVisible = platform.onVisible(() => (visible += 1));
  win.dispatchEvent(new Event('online'));
  setHidden(win, true);
  assert.equal(platform.isHidden(), true);
  setHidden(win, false);
  assert.equal(platform.isHidden(), false);
  assert.deepEqual([online, visible], [1, 1]);
  stopOnline();
  stopVisible();
  win.dispatchEvent(new Event('online'));
  setHidden(win, false);
  assert.deepEqual([online, visible], [1, 1]);
});

test('schedule runs once after the delay and can be cancelled', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const { platform } = setUp({});
  const runs = [];
  platform.schedule(() => runs.push('a'), 100);
  const cancelled = platform.schedule(() => runs.push('b'), 100);
  platform.cancelSchedule(cancelled);
  t.mock.timers.tick(99);
  assert.deepEqual(runs, []);
  t.mock.timers.tick(1);
  assert.deepEqual(runs, ['a']);
  assert.equal(typeof platform.now(), 'number');
});
