// The About dialog and the suite's About script in Chromium: the build record
// laid out from a scripted `about_info`, its failures, and the copied details
// read back from the real clipboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

const RECORD = {
  app: 'List',
  version: '0.8.1',
  suiteVersion: '0.8.1',
  release: '0.8.1-r20',
  build: '',
  commit: 'cfa36b90',
  commitDate: '',
  modified: true,
  gitState: 'modified, from .release-commit',
  built: '2026-11-20T04:48:05Z',
  target: 'x86_64-pc-linux-gnu',
  profile: 'release',
  shellVersion: '2.46.3',
};

/**
 * A page whose command bridge answers `about_info` with the record (or
 * rejects it with `failure`) and hands every other command to the harness.
 * @param {{ record?: any, failure?: string, boot?: boolean }} options
 */
async function openPage({ record = RECORD, failure, boot = false }) {
  const page = await browser.open({ autoboot: boot, now: '2026-12-16T14:20:00' });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: browser.base });
  await page.evaluate(({ record, failure }) => {
    const harness = /** @type {any} */ (window).__VANTREL__;
    const warnings = /** @type {string[]} */ ([]);
    const warn = console.warn.bind(console);
    console.warn = (...parts) => {
      warnings.push(parts.map(String).join(' '));
      warn(...parts);
    };
    Object.assign(window, {
      __warnings: warnings,
      __VANTREL__: Object.freeze({
        invoke: async (/** @type {string} */ command, /** @type {any} */ args) => {
          if (command !== 'about_info') return harness.invoke(command, args);
          if (failure !== undefined) throw failure;
          return structuredClone(record);
        },
      }),
    });
  }, { record, failure });
  if (boot) await page.waitForSelector('.connection-text');
  return page;
}

/** Opens the About dialog as the frame does and waits for it to be filled. */
const openAbout = (page) => page.evaluate(async () => {
  const { showAbout } = await import('./dialogs.js');
  await showAbout(document);
});

/** The dialog's body: its text, each fact list's rows and the copy button's label. */
const panel = (page) => page.evaluate(() => {
  const body = /** @type {HTMLElement} */ (document.querySelector('dialog.shortcut-dialog .about-body'));
  const facts = [...body.querySelectorAll('dl.about-facts')].map((list) =>
    [...list.querySelectorAll('dt')].map((term) => [term.textContent, term.nextElementSibling?.textContent]));
  return {
    text: body.textContent,
    app: body.querySelector('.about-app')?.textContent ?? null,
    summary: facts[0] ?? null,
    build: facts[1] ?? null,
    folded: body.querySelector('details.about-build > summary')?.textContent ?? null,
    copy: body.querySelector('button.about-copy')?.textContent ?? null,
  };
});

test('the About dialog shows its heading and line, is modal over a blue-grey backdrop and is removed when closed', async () => {
  const page = await openPage({});
  await page.evaluate(() => {
    // Without the suite's script the dialog keeps what it opened with.
    Object.defineProperty(window, 'CorvaneAbout', { value: undefined });
  });
  await openAbout(page);
  const dialog = page.locator('dialog.shortcut-dialog');
  assert.equal(await dialog.locator('.about-body h2').textContent(), 'Vantrel');
  assert.equal(await dialog.locator('.about-body p').textContent(),
    'Part of Pellory. Your tasks and groups use the same account as Vantrel on your phone.');
  assert.equal(await dialog.evaluate((element) => /** @type {HTMLDialogElement} */ (element).matches(':modal')), true);
  assert.equal(await dialog.evaluate((element) => getComputedStyle(element, '::backdrop').backgroundColor), 'rgba(15, 23, 42, 0.5)');
  await page.getByRole('button', { name: 'Close' }).click();
  await page.waitForSelector('dialog', { state: 'detached' });
});

test('the build record is laid out with the facts a report needs', async () => {
  const cases = [
    {
      name: 'a modified release build',
      record: RECORD,
      app: 'List 0.8.1',
      summary: [['Suite', 'Pellory 0.8.1'], ['Release', '0.8.1-r20']],
      build: { Build: 'not recorded', Commit: 'cfa36b90 (with uncommitted changes)', Platform: 'x86_64-pc-linux-gnu', WebKitGTK: '2.46.3' },
      absent: ['Committed'],
    },
    {
      name: 'commit facts that could not be gathered are never shown as clean',
      record: { ...RECORD, gitState: 'git failed: not a repository', modified: true, commit: 'cfa36b90' },
      build: { Commit: 'unknown (git failed: not a repository)' },
    },
    {
      name: 'a development build with a history',
      record: { ...RECORD, release: '', build: '412', modified: false, commitDate: '2026-11-19T10:00:00Z' },
      summary: [['Suite', 'Pellory 0.8.1'], ['Release', 'Development build']],
      build: { Build: '412', Commit: 'cfa36b90' },
      dated: ['Committed'],
    },
    {
      name: 'a debug build with a build time that is not a date',
      record: { ...RECORD, profile: 'debug', built: 'yesterday' },
      build: { Platform: 'x86_64-pc-linux-gnu, debug build', Built: 'yesterday' },
    },
  ];
  for (const { name, record, app, summary, build, absent = [], dated = [] } of cases) {
    const page = await openPage({ record });
    await openAbout(page);
    const shown = await panel(page);
    if (app) assert.equal(shown.app, app, name);
    if (summary) assert.deepEqual(shown.summary, summary, name);
    assert.equal(shown.folded, 'Build details', name);
    assert.equal(shown.copy, 'Copy details', name);
    assert.ok(!shown.text.includes('Part of Pellory'), `${name}: the opening line makes way for the panel`);
    const rows = Object.fromEntries(shown.build ?? []);
    for (const [label, value] of Object.entries(build)) assert.equal(rows[label], value, `${name}: ${label}`);
    for (const label of absent) assert.ok(!(label in rows), `${name}: no ${label} row`);
    for (const label of ['Built', ...dated]) {
      if (label === 'Built' && record.built === 'yesterday') continue;
      assert.match(rows[label], /Nov 2026/, `${name}: ${label} as a local date`);
      assert.ok(!rows[label].includes('T'), `${name}: ${label} is not the stored text`);
    }
    assert.match(rows.Engine, /^AppleWebKit \d/, name);
    await page.context().close();
  }
});

test('Copy details puts the lines on the clipboard, says so, and reads Copy details again two seconds later', async () => {
  const cases = [
    {
      name: 'a modified release build',
      record: RECORD,
      first: [
        'List 0.8.1',
        'Pellory 0.8.1 (0.8.1-r20)',
        'Build not recorded, commit cfa36b90 with uncommitted changes',
        'Built 2026-11-20T04:48:05Z for x86_64-pc-linux-gnu (release)',
        'WebKitGTK 2.46.3',
      ],
    },
    {
      name: 'a debug development build whose commit is unknown',
      record: { ...RECORD, release: '', profile: 'debug', build: '7', gitState: 'git failed: no git' },
      first: [
        'List 0.8.1',
        'Pellory 0.8.1, development build',
        'Build 7, commit unknown (git failed: no git)',
        'Built 2026-11-20T04:48:05Z for x86_64-pc-linux-gnu (debug)',
        'WebKitGTK 2.46.3',
      ],
    },
  ];
  for (const { name, record, first } of cases) {
    const page = await openPage({ record });
    await openAbout(page);
    // The page clock stands still from here on, so the two seconds are exact.
    await page.clock.pauseAt(new Date('2026-12-16T15:00:00'));
    await page.click('button.about-copy');
    await page.waitForFunction(() => document.querySelector('button.about-copy')?.textContent === 'Copied');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const agent = await page.evaluate(() => navigator.userAgent);
    assert.deepEqual(copied.split('\n'), [...first, agent], name);
    await page.clock.runFor(1999);
    assert.equal(await page.textContent('button.about-copy'), 'Copied', name);
    await page.clock.runFor(1);
    assert.equal(await page.textContent('button.about-copy'), 'Copy details', name);
    await page.context().close();
  }
});

test('a clipboard that refuses shows Could not reach the clipboard for two seconds', async () => {
  const page = await openPage({});
  await openAbout(page);
  await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', {
    value: { writeText: () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError')) },
  }));
  await page.clock.pauseAt(new Date('2026-12-16T15:00:00'));
  await page.click('button.about-copy');
  await page.waitForFunction(() => document.querySelector('button.about-copy')?.textContent === 'Could not reach the clipboard');
  await page.clock.runFor(1999);
  assert.equal(await page.textContent('button.about-copy'), 'Could not reach the clipboard');
  await page.clock.runFor(1);
  assert.equal(await page.textContent('button.about-copy'), 'Copy details');
});

test('failures show in the dialog and never stop it', async () => {
  const cases = [
    {
      name: 'about_info fails',
      prepare: () => {},
      failure: 'The build facts are missing',
      text: 'The build details could not be read: The build facts are missing',
      warning: '[titlebar] about_info failed: The build facts are missing',
    },
    {
      name: 'there is no command bridge',
      prepare: () => Object.assign(window, { __VANTREL__: undefined }),
      text: 'Build details are available in the desktop app.',
    },
    {
      name: 'the script itself fails',
      prepare: () => Object.defineProperty(window, 'CorvaneAbout', {
        value: { fill: () => Promise.reject(new Error('The panel broke')) },
      }),
      text: 'The panel broke',
    },
  ];
  for (const { name, prepare, failure, text, warning } of cases) {
    const page = await openPage({ failure });
    await page.evaluate(prepare);
    await openAbout(page);
    assert.equal(await page.textContent('dialog.shortcut-dialog .about-body'), text, name);
    const warnings = await page.evaluate(() => /** @type {any} */ (window).__warnings);
    if (warning) assert.ok(warnings.includes(warning), `${name}: ${JSON.stringify(warnings)}`);
    assert.deepEqual(/** @type {any} */ (page).pageErrors, [], name);
    await page.context().close();
  }
});

test('while About is open the keyboard map of the window is silent', async () => {
  const page = await openPage({ boot: true });
  await openAbout(page);
  await page.locator('button.about-copy').focus();
  await page.keyboard.press('?');
  await page.keyboard.press('n');
  assert.equal(await page.locator('dialog').count(), 1);
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog', { state: 'detached' });
  await page.keyboard.press('?');
  assert.equal(await page.locator('dialog.shortcut-dialog h2').textContent(), 'Keyboard shortcuts');
});
