// The browser sign-in as the page runs it: proof key and state from the web
// crypto source, the sign-in page address, the wait and what comes back.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { loadAccount, scriptedBridge, settingsAnswers, fails } from './load-account.js';

const PORT = 49152;
const ANN = { username: 'ann.lee@example.com', name: 'Ann Lee' };
const LINUX = { platform: 'Linux x86_64' };

// Bytes that exercise both characters base64url replaces ("+" and "/").
const VERIFIER_BYTES = Uint8Array.from({ length: 32 }, (_, i) => [0xfb, 0xff, 0xbf][i % 3]);
const STATE_BYTES = Uint8Array.from({ length: 16 }, (_, i) => 0xf8 + (i % 8));
const VERIFIER = Buffer.from(VERIFIER_BYTES).toString('base64url');
const CHALLENGE = createHash('sha256').update(VERIFIER).digest('base64url');
const STATE = Buffer.from(STATE_BYTES).toString('base64url');

/** A web crypto source that hands out the fixed bytes above, in order, and the real digest. */
function scriptedCrypto() {
  const draws = [VERIFIER_BYTES, STATE_BYTES];
  /** @type {number[]} */
  const sizes = [];
  return {
    sizes,
    crypto: {
      subtle: globalThis.crypto.subtle,
      getRandomValues(array) {
        sizes.push(array.length);
        array.set(draws.shift().subarray(0, array.length));
        return array;
      },
    },
  };
}

/**
 * A sign-in where every command succeeds unless `answers` says otherwise; the
 * browser comes back with the code "abc" and the state that was sent.
 * @param {{ answers?: Record<string, (args: any) => any>, navigator?: any, crypto?: any }} [setup]
 */
function signInSetup({ answers = {}, navigator = LINUX, crypto = scriptedCrypto().crypto } = {}) {
  const settings = { accountSite: 'https://id.example.test/' };
  const scripted = scriptedBridge({
    ...settingsAnswers(settings),
    begin_sign_in: () => PORT,
    open_in_browser: () => null,
    await_sign_in: () => ({ code: 'abc', state: sentState(), error: null }),
    cancel_sign_in: () => null,
    account_exchange: () => null,
    account_whoami: () => ({ status: 200, body: ANN }),
    ...answers,
  });
  const sentState = () => new URL(scripted.argsOf('open_in_browser')[0].url).searchParams.get('state');
  const { Account, warnings } = loadAccount({ bridge: scripted.bridge, navigator, crypto });
  /** Steps go into the command log so their order against the commands shows. */
  const onStep = (step) => scripted.log.push({ command: `step: ${step}`, args: undefined });
  return { Account, warnings, settings, onStep, ...scripted };
}

test('a whole sign-in: page address, proof key, exchange, and the account at the end', async () => {
  const { sizes, crypto } = scriptedCrypto();
  const { Account, onStep, commands, argsOf, settings } = signInSetup({ crypto });

  const account = await Account.signIn('list', 'List', { onStep });

  assert.deepEqual(account, ANN);
  assert.deepEqual(commands(), [
    'get_setting', 'begin_sign_in', 'open_in_browser', 'step: Waiting for your browser...',
    'await_sign_in', 'step: Finishing...', 'account_exchange', 'account_whoami', 'set_setting',
  ]);
  assert.deepEqual(sizes, [32, 16], 'verifier bytes first, then state bytes');

  const [{ url }] = argsOf('open_in_browser');
  const [base, query] = url.split('?');
  assert.equal(base, 'https://id.example.test/account/authorize/');
  assert.deepEqual(query.split('&'), [
    `redirect=${encodeURIComponent(`http://127.0.0.1:${PORT}/callback`)}`,
    'device=List%20on%20Linux',
    'app=list',
    `challenge=${CHALLENGE}`,
    `state=${STATE}`,
  ]);
  assert.match(VERIFIER, /^[A-Za-z0-9_-]{43}$/);
  assert.match(CHALLENGE, /^[A-Za-z0-9_-]{43}$/);
  assert.match(STATE, /^[A-Za-z0-9_-]{22}$/);
  assert.ok(/[-_]/.test(VERIFIER + STATE), 'the fixture must exercise the URL-safe alphabet');

  assert.deepEqual(argsOf('account_exchange'), [{ code: 'abc', verifier: VERIFIER }]);
  assert.equal(settings.accountState.username, ANN.username);
});

test('each attempt draws new values from the real random source', async () => {
  const drawn = [];
  for (let attempt = 0; attempt < 2; attempt += 1) {
    const { Account, argsOf } = signInSetup({ crypto: globalThis.crypto });
    await Account.signIn('list', 'List');
    const params = new URL(argsOf('open_in_browser')[0].url).searchParams;
    const [{ verifier }] = argsOf('account_exchange');
    assert.match(verifier, /^[A-Za-z0-9_-]{43}$/);
    assert.equal(params.get('challenge'), createHash('sha256').update(verifier).digest('base64url'));
    assert.match(params.get('state'), /^[A-Za-z0-9_-]{22}$/);
    drawn.push(params.get('state'), verifier);
  }
  assert.equal(new Set(drawn).size, 4);
});

describe('the sign-in page address', () => {
  /** Stops the sign-in at the browser and returns the address it was asked to open. */
  async function pageAddress({ app, name, navigator = LINUX, port = PORT, site = 'https://id.example.test' }) {
    const { Account, argsOf, commands } = signInSetup({
      navigator,
      answers: {
        get_setting: () => site,
        begin_sign_in: () => port,
        open_in_browser: fails('Could not open the browser: No such file or directory'),
      },
    });
    await assert.rejects(Account.signIn(app, name), (error) => error === 'Could not open the browser: No such file or directory');
    assert.deepEqual(commands(), ['get_setting', 'begin_sign_in', 'open_in_browser'], 'the listener stays for the next attempt');
    return new URL(argsOf('open_in_browser')[0].url);
  }

  const devices = [
    { navigator: { userAgentData: { platform: 'Windows' }, platform: 'Win32' }, name: 'List', device: 'List on Windows' },
    { navigator: { userAgentData: { platform: '' }, platform: 'MacIntel' }, name: 'List', device: 'List on MacIntel' },
    { navigator: { platform: 'Linux x86_64' }, name: 'List', device: 'List on Linux' },
    { navigator: { platform: '' }, name: 'List', device: 'List on a computer' },
    { navigator: null, name: 'List', device: 'List on a computer' },
    { navigator: { platform: 'Linux x86_64' }, name: undefined, device: 'Linux' },
    { navigator: { platform: 'Linux x86_64' }, name: '', device: 'Linux' },
    { navigator: { platform: 'Linux x86_64' }, name: 'Tasks & Notes', device: 'Tasks & Notes on Linux' },
  ];
  for (const { navigator, name, device } of devices) {
    test(`device name "${device}"`, async () => {
      const address = await pageAddress({ navigator, app: 'list', name });
      assert.equal(address.searchParams.get('device'), device);
    });
  }

  test('values are percent-encoded as URI components', async () => {
    const address = await pageAddress({ app: 'to do/1', name: 'Tasks & Notes' });
    assert.match(address.search, /&device=Tasks%20%26%20Notes%20on%20Linux&app=to%20do%2F1&/);
  });

  const redirects = [
    { port: 0, app: 'list', redirect: 'pellory-list://account/callback' },
    { port: 0, app: 'notes', redirect: 'pellory-notes://account/callback' },
    { port: 0, app: undefined, redirect: 'pellory-list://account/callback', key: 'list' },
    { port: 65535, app: 'list', redirect: 'http://127.0.0.1:65535/callback' },
  ];
  for (const { port, app, redirect, key = app } of redirects) {
    test(`port ${port} with app ${app} returns to ${redirect}`, async () => {
      const address = await pageAddress({ port, app, name: 'List' });
      assert.equal(address.searchParams.get('redirect'), redirect);
      assert.equal(address.searchParams.get('app'), key);
    });
  }

  test('the site as the UI resolves it: default when unset', async () => {
    const address = await pageAddress({ site: null, app: 'list', name: 'List' });
    assert.equal(address.origin + address.pathname, 'https://account.pellory.app/account/authorize/');
  });
});

describe('refusals: nothing is exchanged or stored', () => {
  const NOT_COMPLETED = 'The sign-in was not completed.';
  const MISMATCH = 'That sign-in did not match the one this app started.';
  const NO_CODE = 'The browser came back without a code.';

  /** callback: what the browser brought back, given the state that was sent. */
  const cases = [
    { name: 'the site reported an error', callback: (state) => ({ code: null, state, error: 'access_denied' }), message: 'access_denied' },
    { name: 'an error wins over a code', callback: (state) => ({ code: 'abc', state, error: 'server_error' }), message: 'server_error' },
    { name: 'no state', callback: () => ({ code: 'abc', state: null, error: null }), message: MISMATCH },
    { name: 'an empty state', callback: () => ({ code: 'abc', state: '', error: null }), message: MISMATCH },
    { name: 'another state', callback: (state) => ({ code: 'abc', state: `${state}x`, error: null }), message: MISMATCH },
    { name: 'no code', callback: (state) => ({ code: null, state, error: null }), message: NO_CODE },
    { name: 'an empty code', callback: (state) => ({ code: '', state, error: '' }), message: NO_CODE },
    { name: 'a reply that is no callback record', callback: () => null, message: MISMATCH },
  ];
  for (const { name, callback, message } of cases) {
    test(name, async () => {
      const { Account, commands, onStep } = signInSetup({
        answers: { await_sign_in: () => callback(STATE) },
      });
      await assert.rejects(Account.signIn('list', 'List', { onStep }), { message });
      assert.deepEqual(commands(), [
        'get_setting', 'begin_sign_in', 'open_in_browser', 'step: Waiting for your browser...',
        'await_sign_in', 'step: Finishing...',
      ]);
    });
  }

  const waits = [
    { name: 'the wait timed out', cancel: () => null },
    { name: 'the wait failed and so did the cancel', cancel: fails('the sign-in was not started') },
  ];
  for (const { name, cancel } of waits) {
    test(`${name}: the listener is cancelled and the native text is not shown`, async () => {
      const { Account, commands, onStep, warnings } = signInSetup({
        answers: { await_sign_in: fails('Sign-in timed out. Nothing was changed.'), cancel_sign_in: cancel },
      });
      await assert.rejects(Account.signIn('list', 'List', { onStep }), { message: NOT_COMPLETED });
      assert.deepEqual(commands(), [
        'get_setting', 'begin_sign_in', 'open_in_browser', 'step: Waiting for your browser...',
        'await_sign_in', 'cancel_sign_in',
      ]);
      assert.equal(warnings[0][1], 'Sign-in timed out. Nothing was changed.');
    });
  }

  test('a failed begin passes its text on unchanged', async () => {
    const { Account, commands } = signInSetup({ answers: { begin_sign_in: fails('Could not listen: Address already in use') } });
    await assert.rejects(Account.signIn('list', 'List'), (error) => error === 'Could not listen: Address already in use');
    assert.deepEqual(commands(), ['get_setting', 'begin_sign_in']);
  });
});

describe('the exchange', () => {
  const cases = [
    { name: 'the site\'s error text', rejection: 'invalid_grant', message: 'invalid_grant' },
    { name: 'a native text', rejection: 'Pellory took too long to answer.', message: 'Pellory took too long to answer.' },
    { name: 'an error with a message', rejection: new Error('Could not reach Pellory.'), message: 'Could not reach Pellory.' },
    { name: 'a rejection that is no text', rejection: { status: 400 }, message: 'The site would not issue a token.' },
    { name: 'a rejection with nothing in it', rejection: undefined, message: 'The site would not issue a token.' },
  ];
  for (const { name, rejection, message } of cases) {
    test(`refused with ${name}`, async () => {
      const { Account, commands } = signInSetup({ answers: { account_exchange: () => Promise.reject(rejection) } });
      await assert.rejects(Account.signIn('list', 'List'), { message });
      assert.equal(commands().at(-1), 'account_exchange', 'nothing is asked or stored after it');
    });
  }

  test('a sign-in whose who-am-I cannot reach the site still ends, with the remembered account', async () => {
    const remembered = { username: 'ann', name: '', at: 1 };
    const { Account } = signInSetup({
      answers: {
        account_whoami: fails('Could not reach Pellory.'),
        get_setting: ({ key }) => ({ accountSite: null, accountState: remembered })[key] ?? null,
      },
    });
    assert.deepEqual(await Account.signIn('list', 'List'), remembered);
  });
});

test('without a command bridge sign-in says it needs the desktop app', async () => {
  for (const bridge of [undefined, { invoke: null }]) {
    const { Account } = loadAccount({ bridge, navigator: LINUX });
    await assert.rejects(Account.signIn('list', 'List'), { message: 'this needs the desktop app' });
  }
});
