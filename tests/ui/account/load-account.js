// Runs ui/shell/account.js as the page does, as a classic script whose global
// is the window, with the native command bridge scripted by the test (the
// native host cannot run here).
import vm from 'node:vm';
import { readFileSync } from 'node:fs';

const source = readFileSync(new URL('../../../ui/shell/account.js', import.meta.url), 'utf8');
const script = new vm.Script(source, { filename: 'ui/shell/account.js' });

export const DEFAULT_SITE = 'https://account.pellory.app';

/** An answer that rejects the way the real bridge does: with a plain text. */
export const fails = (text) => () => Promise.reject(text);

/**
 * A command bridge whose replies come from `answers`, a map from command name
 * to a function of the arguments (its result, or the promise it returns, is the
 * reply). Every call is logged, in order, together with anything the test adds
 * to the same log.
 * @param {Record<string, (args: any) => any>} answers
 */
export function scriptedBridge(answers) {
  /** @type {{ command: string, args: any }[]} */
  const log = [];
  const bridge = {
    // The real bridge sends its arguments as JSON text, so they arrive as copies.
    invoke(command, args) {
      log.push({ command, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      const answer = answers[command];
      if (answer === undefined) return Promise.reject(`no reply scripted for ${command}`);
      return new Promise((resolve) => resolve(answer(args)));
    },
  };
  return {
    bridge,
    log,
    commands: () => log.map((entry) => entry.command),
    argsOf: (command) => log.filter((entry) => entry.command === command).map((entry) => entry.args),
  };
}

/**
 * Settings answers for get_setting/set_setting over a plain object.
 * @param {Record<string, any>} values
 */
export function settingsAnswers(values) {
  return {
    get_setting: ({ key }) => (key in values ? values[key] : null),
    set_setting: ({ key, value }) => {
      values[key] = value;
      return null;
    },
  };
}

/**
 * @param {{ bridge?: any, navigator?: any, crypto?: any }} [parts]
 */
export function loadAccount({ bridge, navigator, crypto = globalThis.crypto } = {}) {
  /** @type {any[][]} */
  const warnings = [];
  const context = vm.createContext({
    __VANTREL__: bridge,
    navigator,
    crypto,
    btoa,
    TextEncoder,
    console: { warn: (...args) => warnings.push(args) },
  });
  context.window = vm.runInContext('globalThis', context);
  script.runInContext(context);
  return { Account: context.Account, warnings };
}

/** A value made by the script, as a value of the test's own realm for deep comparison. */
export const plain = (value) => structuredClone(value);

/**
 * Checks a record of `ended` or `streamingGone` made between two moments.
 * @param {import('node:assert')} assert
 */
export function assertRecord(assert, record, reason, before, after) {
  assert.ok(record != null, `expected a record saying "${reason}"`);
  assert.equal(record.reason, reason);
  assert.ok(record.at >= before && record.at <= after, `time ${record.at} outside ${before}..${after}`);
  assert.deepEqual(Object.keys(record).sort(), ['at', 'reason']);
}
