// The account object's read side: the site address, who-am-I with the
// remembered account, destinations, sign-out and the names it shows. None of
// these may fail; each falls back to what the window can still show.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadAccount, scriptedBridge, settingsAnswers, fails, assertRecord, plain, DEFAULT_SITE } from './load-account.js';

const ANN = { username: 'ann.lee@example.com', name: '  Ann Lee ', id: 7 };
const REMEMBERED = { username: 'ann.lee@example.com', name: 'Ann Lee', at: 1_700_000_000_000 };
const OLDER = { username: 'bob', name: '', at: 1_600_000_000_000 };

/** @param {Record<string, (args: any) => any>} answers */
function withBridge(answers) {
  const scripted = scriptedBridge(answers);
  const { Account, warnings } = loadAccount({ bridge: scripted.bridge });
  return { Account, warnings, ...scripted };
}

describe('site', () => {
  const cases = [
    { stored: 'https://id.example.test', expected: 'https://id.example.test' },
    { stored: 'https://id.example.test//', expected: 'https://id.example.test' },
    { stored: 'https://id.example.test/base/', expected: 'https://id.example.test/base' },
    { stored: ' https://id.example.test/ ', expected: ' https://id.example.test/ ', why: 'only final slashes go' },
    { stored: null, expected: DEFAULT_SITE },
    { stored: ' \t\n', expected: DEFAULT_SITE },
    { stored: '', expected: DEFAULT_SITE },
    { stored: 42, expected: DEFAULT_SITE },
  ];
  for (const { stored, expected, why } of cases) {
    test(`accountSite ${JSON.stringify(stored)} gives ${expected}${why ? ` (${why})` : ''}`, async () => {
      const { Account, argsOf } = withBridge(settingsAnswers({ accountSite: stored }));
      assert.equal(await Account.site(), expected);
      assert.deepEqual(argsOf('get_setting'), [{ key: 'accountSite' }]);
    });
  }

  test('a failed read gives the default site and is logged', async () => {
    const { Account, warnings } = withBridge({ get_setting: fails('That setting is not available to the window.') });
    assert.equal(await Account.site(), DEFAULT_SITE);
    assert.deepEqual(warnings, [['[account] get_setting failed:', 'That setting is not available to the window.']]);
  });
});

describe('refresh and whoAmI', () => {
  /**
   * whoami: the reply, or a function answering instead; settings: what the
   * settings file holds beforehand.
   */
  const cases = [
    {
      name: 'signed out (status 0): null, nothing remembered',
      whoami: { status: 0, body: null },
      settings: { accountState: REMEMBERED },
      refresh: null,
      whoAmI: null,
      remembers: false,
    },
    {
      name: 'a missing reply counts as signed out',
      whoami: null,
      settings: { accountState: REMEMBERED },
      refresh: null,
      whoAmI: null,
      remembers: false,
    },
    {
      name: 'an answer is returned and remembered',
      whoami: { status: 200, body: ANN },
      settings: {},
      refresh: ANN,
      whoAmI: 'Ann Lee',
      remembers: true,
    },
    {
      name: 'a site error gives the remembered account',
      whoami: { status: 503, body: null },
      settings: { accountState: REMEMBERED, accountCache: OLDER },
      refresh: REMEMBERED,
      whoAmI: 'Ann Lee',
      remembers: false,
    },
    {
      name: 'the older client\'s accountCache is read when accountState holds no record',
      whoami: { status: 500, body: null },
      settings: { accountState: 'Ann', accountCache: OLDER },
      refresh: OLDER,
      whoAmI: 'bob',
      remembers: false,
    },
    {
      name: 'an array counts as a remembered account',
      whoami: { status: 502, body: null },
      settings: { accountCache: ['bob'] },
      refresh: ['bob'],
      whoAmI: null,
      remembers: false,
    },
    {
      name: 'offline: the remembered account and its name',
      whoami: fails('Could not reach Pellory.'),
      settings: { accountState: REMEMBERED },
      refresh: REMEMBERED,
      whoAmI: 'Ann Lee',
      remembers: false,
    },
    {
      name: 'offline with nothing remembered: null',
      whoami: fails('Pellory took too long to answer.'),
      settings: {},
      refresh: null,
      whoAmI: null,
      remembers: false,
    },
    {
      name: 'a success without an account object keeps the remembered account',
      whoami: { status: 200, body: null },
      settings: { accountState: REMEMBERED },
      refresh: REMEMBERED,
      whoAmI: 'Ann Lee',
      remembers: false,
    },
    {
      name: 'a success whose body is a list is no account either',
      whoami: { status: 200, body: [ANN] },
      settings: { accountCache: OLDER },
      refresh: OLDER,
      whoAmI: 'bob',
      remembers: false,
    },
    {
      name: 'an account with neither name nor username shows as no name',
      whoami: { status: 200, body: { username: '', name: ' ' } },
      settings: {},
      refresh: { username: '', name: ' ' },
      whoAmI: null,
      remembers: true,
    },
  ];

  for (const { name, whoami, settings, refresh, whoAmI, remembers } of cases) {
    test(name, async () => {
      const values = { ...settings };
      const answer = typeof whoami === 'function' ? whoami : () => whoami;
      const { Account, argsOf } = withBridge({ ...settingsAnswers(values), account_whoami: answer });
      assert.deepEqual(await Account.refresh(), refresh);
      assert.equal(await Account.whoAmI(), whoAmI);
      assert.equal(argsOf('set_setting').length, remembers ? 2 : 0);
      assert.equal(Account.sessionEnded(), null);
    });
  }

  test('remembering keeps the username, the name and the time, each text or ""', async () => {
    const values = {};
    const { Account, argsOf } = withBridge({
      ...settingsAnswers(values),
      account_whoami: () => ({ status: 200, body: { username: 'ann', name: null, email: 'ann@example.com' } }),
    });
    const before = Date.now();
    await Account.refresh();
    const after = Date.now();
    const [{ key, value }] = argsOf('set_setting');
    assert.equal(key, 'accountState');
    assert.deepEqual(Object.keys(value), ['username', 'name', 'at']);
    assert.equal(value.username, 'ann');
    assert.equal(value.name, '');
    assert.ok(value.at >= before && value.at <= after);
  });

  test('a failed remembering gives the account remembered before', async () => {
    const { Account, warnings } = withBridge({
      get_setting: ({ key }) => (key === 'accountState' ? REMEMBERED : null),
      set_setting: fails('No space left on device'),
      account_whoami: () => ({ status: 200, body: ANN }),
    });
    assert.deepEqual(await Account.refresh(), REMEMBERED);
    assert.deepEqual(warnings, [['[account] set_setting failed:', 'No space left on device']]);
  });

  test('a failed read of the remembered account counts as none', async () => {
    const { Account, commands } = withBridge({
      get_setting: fails('Failed to create app config dir: Permission denied'),
      account_whoami: fails('Could not reach Pellory.'),
    });
    assert.equal(await Account.refresh(), null);
    assert.deepEqual(commands(), ['account_whoami', 'get_setting', 'get_setting']);
  });
});

test('ended: set by a 401, kept by failures, cleared by a success or a sign-out', async () => {
  /** @type {() => any} */
  let whoami = () => ({ status: 401, body: { detail: 'Invalid token.' } });
  const { Account } = withBridge({
    ...settingsAnswers({ accountState: REMEMBERED }),
    account_whoami: () => whoami(),
    account_sign_out: fails('Could not reach Pellory.'),
  });
  const reason = 'The site no longer recognises this device.';

  assert.equal(await Account.whoAmI(), null);
  const before = Date.now();
  assert.equal(await Account.refresh(), null);
  const after = Date.now();
  const ended = Account.sessionEnded();
  assertRecord(assert, ended, reason, before, after);
  assert.equal(Account.sessionEnded(), ended, 'reading does not clear it');

  whoami = () => Promise.reject('Could not reach Pellory.');
  assert.deepEqual(await Account.refresh(), REMEMBERED);
  assert.equal(Account.sessionEnded(), ended, 'an unreachable site disproves nothing');
  whoami = () => ({ status: 500, body: null });
  await Account.refresh();
  assert.equal(Account.sessionEnded(), ended, 'a site error disproves nothing');

  whoami = () => ({ status: 200, body: ANN });
  await Account.refresh();
  assert.equal(Account.sessionEnded(), null);

  whoami = () => ({ status: 401, body: null });
  await Account.refresh();
  assert.notEqual(Account.sessionEnded(), null);
  await assert.rejects(Account.signOut(), (error) => error === 'Could not reach Pellory.', 'a sign-out the host could not finish is passed on');
  assert.equal(Account.sessionEnded(), null);
});

describe('destinations', () => {
  const LIST = [{ id: 'd1', name: 'Studio' }];
  const cases = [
    { name: 'signed out', reply: { status: 0, body: null }, expected: [] },
    { name: 'a missing reply', reply: null, expected: [] },
    { name: 'the body\'s list', reply: { status: 200, body: { destinations: LIST } }, expected: LIST },
    { name: 'no destinations member', reply: { status: 200, body: { other: 1 } }, expected: [] },
    { name: 'a null destinations member', reply: { status: 200, body: { destinations: null } }, expected: [] },
    { name: 'a body that is not JSON', reply: { status: 204, body: null }, expected: [] },
    { name: 'a site error', reply: { status: 500, body: { destinations: LIST } }, expected: [] },
    { name: 'the site refusing the token', reply: { status: 401, body: null }, expected: [] },
    { name: 'offline', reply: fails('Could not reach Pellory.'), expected: [] },
  ];
  for (const { name, reply, expected } of cases) {
    test(name, async () => {
      const answer = typeof reply === 'function' ? reply : () => reply;
      const { Account, commands } = withBridge({ account_destinations: answer });
      assert.deepEqual(plain(await Account.destinations()), expected);
      assert.deepEqual(commands(), ['account_destinations']);
      assert.equal(Account.streamingUnavailable(), null);
    });
  }

  test('streamingGone: set by a 404, kept by other failures, cleared by a success', async () => {
    /** @type {() => any} */
    let reply = () => ({ status: 404, body: null });
    const { Account } = withBridge({ account_destinations: () => reply() });

    const before = Date.now();
    assert.deepEqual(plain(await Account.destinations()), []);
    const after = Date.now();
    const gone = Account.streamingUnavailable();
    assertRecord(assert, gone, 'This site does not serve streaming.', before, after);
    assert.equal(Account.streamingUnavailable(), gone, 'reading does not clear it');

    for (const other of [() => ({ status: 503, body: null }), () => ({ status: 0, body: null }), fails('Could not reach Pellory.')]) {
      reply = other;
      assert.deepEqual(plain(await Account.destinations()), []);
      assert.equal(Account.streamingUnavailable(), gone);
    }

    reply = () => ({ status: 200, body: {} });
    assert.deepEqual(plain(await Account.destinations()), []);
    assert.equal(Account.streamingUnavailable(), null);
  });
});

test('signOut asks the host once; a sign-out the host could not finish is passed on', async () => {
  const locked = 'The keyring is locked, so List is still signed in. Unlock it and try again.';
  const cases = [
    { answer: () => null, warnings: [], failure: null },
    { answer: fails(locked), warnings: [['[account] account_sign_out failed:', locked]], failure: locked },
  ];
  for (const { answer, warnings: expected, failure } of cases) {
    const { Account, commands, warnings } = withBridge({ account_sign_out: answer });
    if (failure === null) assert.equal(await Account.signOut(), undefined);
    else await assert.rejects(Account.signOut(), (error) => error === failure);
    assert.deepEqual(commands(), ['account_sign_out']);
    assert.deepEqual(warnings, expected);
  }
});

test('displayName', () => {
  const { Account } = loadAccount();
  const cases = [
    [null, ''],
    [undefined, ''],
    ['Ann', ''],
    [{}, ''],
    [{ name: '  Ann Lee \n', username: 'ann' }, 'Ann Lee'],
    [{ name: '', username: 'ann.lee@example.com' }, 'ann.lee'],
    [{ name: ' ', username: '  bob  ' }, 'bob'],
    [{ username: 'a@b@example.com' }, 'a'],
    [{ name: null, username: 'carol' }, 'carol'],
    [{ name: '', username: '' }, ''],
  ];
  for (const [account, expected] of cases) assert.equal(Account.displayName(account), expected, JSON.stringify(account));
});

test('without a command bridge every member falls back and the reason is logged', async () => {
  for (const bridge of [undefined, {}, { invoke: 'not a function' }]) {
    const { Account, warnings } = loadAccount({ bridge });
    assert.equal(await Account.site(), DEFAULT_SITE);
    assert.equal(await Account.refresh(), null);
    assert.equal(await Account.whoAmI(), null);
    assert.deepEqual(plain(await Account.destinations()), []);
    assert.equal(await Account.signOut(), undefined);
    assert.equal(Account.sessionEnded(), null);
    assert.equal(Account.streamingUnavailable(), null);
    assert.ok(warnings.length > 0);
    for (const [, error] of warnings) assert.equal(error.message, 'this needs the desktop app');
  }
});

test('the window gets one Account object with exactly its members', () => {
  const { Account } = loadAccount();
  assert.deepEqual(Object.keys(Account).sort(), [
    'destinations', 'displayName', 'refresh', 'sessionEnded', 'signIn', 'signOut', 'site',
    'streamingUnavailable', 'whoAmI',
  ]);
});
