// The suite's title bar script in Chromium with a scripted native side: the
// mode it decides, where it mounts the caption, which presses move the
// window, the Windows and GTK families' buttons, and its fallbacks.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, service } from './support/browser.js';

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

const WINDOWS = { platform: 'windows', style: 'system', layout: ':minimize,maximize,close', icons: {}, cornerRadius: null };
// A one-pixel PNG stands in for the theme's symbolic icons.
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const LINUX = {
  platform: 'linux', style: 'adwaita', layout: 'menu:minimize,maximize,close',
  icons: { minimize: PIXEL, maximize: PIXEL, restore: PIXEL, close: PIXEL }, cornerRadius: 8,
};

// A page of the suite without a row marked as the caption.
const PLAIN = `<!doctype html><html><head><title>Plain page</title>
  <link rel="stylesheet" href="./shell/titlebar.css"><script src="./shell/titlebar.js"></script></head>
  <body><p>Content</p></body></html>`;

/** @param {import('playwright-core').Page} page */
const settled = (page) => page.waitForFunction(() => {
  const mode = document.documentElement.dataset.titlebar;
  return mode === 'system' || (mode === 'integrated' && document.querySelector('.qx-caption-buttons') !== null
    && document.documentElement.dataset.windowMaximized !== undefined);
});

/** @param {import('playwright-core').Page} page */
const rootState = (page) => page.evaluate(() => ({ ...document.documentElement.dataset }));

/** @param {import('playwright-core').Page} page */
async function callsOf(page, prefix = '') {
  return (await service(page).run((s) => s.calls)).filter((/** @type {any} */ call) => call.command.startsWith(prefix));
}

/** @param {import('playwright-core').Page} page */
function warnings(page) {
  /** @type {string[]} */
  const seen = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') seen.push(message.text());
  });
  return seen;
}

describe('deciding the mode', () => {
  const cases = [
    { name: 'a stored "system" beats a true default', stored: 'system', default: true, mode: 'system' },
    { name: 'a stored "integrated" beats a false default', stored: 'integrated', default: false, mode: 'integrated' },
    { name: 'a stored "classic" counts as none', stored: 'classic', default: true, mode: 'integrated' },
    { name: 'no preference and a false default', stored: undefined, default: false, mode: 'system' },
    { name: 'a failing default counts as false', stored: undefined, failing: 'titlebar_default', mode: 'system',
      warning: '[titlebar] titlebar_default failed: no window' },
    { name: 'a failing setting counts as none', stored: 'system', default: true, failing: 'get_setting', mode: 'integrated',
      warning: '[titlebar] get_setting failed: no window' },
  ];
  for (const row of cases) {
    test(row.name, async () => {
      const settings = row.stored === undefined ? {} : { titlebar: row.stored };
      const failures = row.failing ? { [row.failing]: 'no window' } : {};
      const page = await browser.open({
        seed: { settings, failures, titlebar: { default: row.default, appearance: WINDOWS } }, path: '/plain.html', html: PLAIN,
      });
      const seen = warnings(page);
      await page.reload();
      await settled(page);
      assert.equal((await rootState(page)).titlebar, row.mode);
      assert.equal(await page.evaluate(() => /** @type {any} */ (window).CorvaneTitlebar.mode()), row.mode);
      if (row.warning) assert.ok(seen.includes(row.warning), seen.join('\n'));
      if (row.mode === 'system') {
        assert.equal(await page.locator('.qx-caption-buttons').count(), 0);
        assert.equal(await page.locator('.qx-titlebar').isVisible().catch(() => false), false);
      }
    });
  }
});

test('a failing install puts the window back into system mode without the buttons', async () => {
  const page = await browser.open({
    seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS, install: 'The window keeps its caption.' } },
    path: '/plain.html', html: PLAIN,
  });
  const seen = warnings(page);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.titlebar === 'system');
  assert.equal(await page.locator('.qx-caption-buttons').count(), 0);
  assert.equal(await page.locator('.qx-titlebar').isVisible(), false);
  assert.ok(seen.includes('Could not install integrated window controls The window keeps its caption.'), seen.join('\n'));
  assert.equal(await page.evaluate(() => /** @type {any} */ (window).CorvaneTitlebar.mode()), 'system');
});

test('without the window object the caption is built but nothing is wired, and the install still runs', async () => {
  const page = await browser.open({
    seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS, window: false } },
    path: '/plain.html', html: PLAIN,
  });
  await page.waitForFunction(() => document.querySelector('.qx-caption-buttons') !== null);
  await page.waitForFunction(() => /** @type {any} */ (window).__SERVICE__.calls.some((/** @type {any} */ c) => c.command === 'titlebar_install'));
  assert.equal((await rootState(page)).titlebar, 'integrated');
  assert.equal(await page.locator('.qx-resize-edge').count(), 0);
  assert.deepEqual(await callsOf(page, 'titlebar_set_max_button'), []);
});

describe('mounting the caption', () => {
  test('a page without a marked row gets a standalone bar with its title', async () => {
    const page = await browser.open({ seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS } }, path: '/plain.html', html: PLAIN });
    await settled(page);
    const bar = await page.evaluate(() => {
      const first = document.body.firstElementChild;
      return {
        first: first?.className,
        children: [...(first?.children ?? [])].map((child) => child.className),
        title: first?.querySelector('.qx-titlebar-title')?.textContent,
        height: first?.getBoundingClientRect().height,
      };
    });
    assert.deepEqual(bar, { first: 'qx-titlebar', children: ['qx-titlebar-title', 'qx-titlebar-drag', 'qx-caption-buttons qx-caption-end'], title: 'Plain page', height: 32 });
    assert.equal((await rootState(page)).titlebarMount, 'standalone');
    await page.evaluate(() => /** @type {any} */ (window).CorvaneTitlebar.setTitle('Other title'));
    assert.equal(await page.textContent('.qx-titlebar-title'), 'Other title');
    await page.evaluate(() => /** @type {any} */ (window).CorvaneTitlebar.suppress(true));
    assert.equal(await page.locator('.qx-titlebar').isVisible(), false);
    assert.equal((await rootState(page)).captionSuppressed, 'true');
  });

  test("the frame's header becomes the caption once it is drawn, and keeps its buttons when it is redrawn", async () => {
    const page = await browser.open({ seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS } } });
    await page.waitForSelector('.app-header > .qx-caption-buttons');
    assert.equal((await rootState(page)).titlebarMount, 'host');
    assert.equal(await page.locator('.qx-titlebar').count(), 0);
    const group = await page.$('.app-header > .qx-caption-buttons');
    // Going offline redraws the header's connection state.
    await service(page).run((s) => {
      s.db.offline = true;
    });
    await page.keyboard.press('Control+r');
    await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent !== 'Up to date');
    await service(page).run((s) => {
      s.db.offline = false;
    });
    await page.keyboard.press('Control+r');
    await page.waitForFunction(() => document.querySelector('.connection-text')?.textContent === 'Up to date');
    assert.equal(await page.evaluate((element) => element?.isConnected && element.parentElement?.matches('.app-header')
      && element === element.parentElement.lastElementChild, group), true);
    assert.equal(await page.locator('.qx-caption-buttons').count(), 1);
  });
});

describe('presses in the caption', () => {
  test('the empty header moves the window, its controls do not, and a double press toggles maximised', async () => {
    const page = await browser.open({ seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: LINUX } } });
    await page.waitForSelector('.app-header > .qx-caption-buttons');
    const presses = [
      { target: '.header-space', moves: true },
      { target: '.connection-text', moves: true },
      { target: '.app-menu > summary', moves: false },
      { target: '.qx-caption-min', moves: false },
    ];
    for (const press of presses) {
      await service(page).run((s) => s.calls.splice(0));
      const box = /** @type {{ x: number, y: number, width: number, height: number }} */ (await page.locator(press.target).boundingBox());
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.up();
      const drags = await callsOf(page, 'window:startDragging');
      assert.equal(drags.length, press.moves ? 1 : 0, press.target);
      if (press.target === '.app-menu > summary') await page.keyboard.press('Escape');
    }
    await service(page).run((s) => s.calls.splice(0));
    await page.dblclick('.header-space');
    assert.equal((await callsOf(page, 'window:toggleMaximize')).length, 1);
    await service(page).run((s) => s.calls.splice(0));
    await page.click('.header-space', { button: 'right' });
    assert.equal((await callsOf(page, 'window:showWindowMenu')).length, 1);
  });

  test('the buttons minimise, maximise and close; the resize strips start a resize towards their edge', async () => {
    const page = await browser.open({ seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS } } });
    await page.waitForSelector('.app-header > .qx-caption-buttons');
    await service(page).run((s) => s.calls.splice(0));
    await page.click('.qx-caption-min');
    await page.click('.qx-caption-max');
    await page.click('.qx-caption-close');
    for (const strip of ['.qx-resize-n', '.qx-resize-nw', '.qx-resize-ne']) {
      const box = /** @type {{ x: number, y: number, width: number, height: number }} */ (await page.locator(strip).boundingBox());
      await page.mouse.move(box.x + box.width / 2, box.y + 2);
      await page.mouse.down();
      await page.mouse.up();
    }
    const ops = (await callsOf(page, 'window:'))
      .filter((/** @type {any} */ call) => call.command !== 'window:isMaximized')
      .map((/** @type {any} */ call) => [call.command, call.args.edge ?? null]);
    assert.deepEqual(ops, [
      ['window:minimize', null], ['window:toggleMaximize', null], ['window:close', null],
      ['window:startResizeDragging', 'North'], ['window:startResizeDragging', 'NorthWest'], ['window:startResizeDragging', 'NorthEast'],
    ]);
  });
});

describe('the caption families', () => {
  test('Windows: three square buttons at the right with the SVG faces, the Maximise rectangle reported', async () => {
    const page = await browser.open({ seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS } } });
    await page.waitForSelector('.app-header > .qx-caption-buttons');
    const markup = await page.evaluate(() => [...document.querySelectorAll('.qx-caption-buttons')].map((group) => ({
      side: group.className,
      buttons: [...group.children].map((button) => {
        const box = button.getBoundingClientRect();
        return {
          className: button.className, label: button.getAttribute('aria-label'), tabIndex: /** @type {HTMLElement} */ (button).tabIndex,
          type: button.getAttribute('type'), size: [box.width, box.height],
          face: button.querySelector('svg')?.innerHTML ?? null,
        };
      }),
      right: Math.round(group.getBoundingClientRect().right) === window.innerWidth,
    })));
    assert.deepEqual(markup, [{
      side: 'qx-caption-buttons qx-caption-end',
      buttons: [
        { className: 'qx-caption-btn qx-caption-min', label: 'Minimise', tabIndex: -1, type: 'button', size: [46, 32], face: '<path d="M0 5h10"></path>' },
        { className: 'qx-caption-btn qx-caption-max', label: 'Maximise', tabIndex: -1, type: 'button', size: [46, 32], face: '<rect x="0.5" y="0.5" width="9" height="9"></rect>' },
        { className: 'qx-caption-btn qx-caption-close', label: 'Close', tabIndex: -1, type: 'button', size: [46, 32], face: '<path d="M0 0l10 10M10 0L0 10"></path>' },
      ],
      right: true,
    }]);
    const box = await page.evaluate(() => JSON.parse(JSON.stringify(document.querySelector('.qx-caption-max')?.getBoundingClientRect())));
    const reports = await callsOf(page, 'titlebar_set_max_button');
    assert.deepEqual(reports.at(-1)?.args, { x: box.x, y: box.y, width: box.width, height: box.height });
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--qx-caption-height')), '32px');

    // Suppressed, the button leaves hit testing.
    await page.evaluate(() => /** @type {any} */ (window).CorvaneTitlebar.suppress(true));
    await page.waitForFunction(() => {
      const calls = /** @type {any} */ (window).__SERVICE__.calls.filter((/** @type {any} */ c) => c.command === 'titlebar_set_max_button');
      return calls.at(-1).args.width === 0;
    });
    assert.deepEqual((await callsOf(page, 'titlebar_set_max_button')).at(-1)?.args, { x: 0, y: 0, width: 0, height: 0 });
  });

  test('Windows, maximised at 125 %: the Restore face and an 8-pixel inset', async () => {
    const page = await browser.open({
      seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS, maximized: true } }, deviceScaleFactor: 1.25,
    });
    await page.waitForFunction(() => document.documentElement.dataset.windowMaximized === 'true');
    const state = await page.evaluate(() => ({
      label: document.querySelector('.qx-caption-max')?.getAttribute('aria-label'),
      face: document.querySelector('.qx-caption-max svg')?.innerHTML,
      inset: document.documentElement.style.getPropertyValue('--qx-caption-inset'),
      strips: [...document.querySelectorAll('.qx-resize-edge')].filter((strip) => getComputedStyle(strip).display !== 'none').length,
    }));
    assert.deepEqual(state, {
      label: 'Restore',
      face: '<rect x="0.5" y="2.5" width="7" height="7"></rect><path d="M2.5 2.5V0.5h7v7h-2"></path>',
      inset: '8px',
      strips: 0,
    });
  });

  test('GTK: round buttons with the theme icons, on the sides the layout names, rebuilt when the look changes', async () => {
    const appearance = { ...LINUX, layout: 'close,minimize:appmenu,maximize' };
    const page = await browser.open({ seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance } } });
    await page.waitForSelector('.app-header > .qx-caption-buttons');
    const sides = () => page.evaluate(() => [...document.querySelectorAll('.app-header > .qx-caption-buttons')].map((group) => ({
      side: group.classList.contains('qx-caption-start') ? 'start' : 'end',
      first: group === group.parentElement?.firstElementChild,
      last: group === group.parentElement?.lastElementChild,
      buttons: [...group.children].map((button) => button.getAttribute('aria-label')),
    })));
    assert.deepEqual(await sides(), [
      { side: 'start', first: true, last: false, buttons: ['Close', 'Minimise'] },
      { side: 'end', first: false, last: true, buttons: ['Maximise'] },
    ]);
    const look = await page.evaluate(() => {
      const button = /** @type {HTMLElement} */ (document.querySelector('.qx-caption-max'));
      const style = getComputedStyle(button);
      return {
        size: [button.offsetWidth, button.offsetHeight], radius: style.borderRadius,
        icon: button.querySelector('.qx-caption-icon')?.getAttribute('style')?.includes('data:image/png'),
        platform: document.documentElement.dataset.captionPlatform, style: document.documentElement.dataset.captionStyle,
        corner: document.documentElement.style.getPropertyValue('--qx-caption-radius'),
      };
    });
    assert.deepEqual(look, { size: [24, 24], radius: '50%', icon: true, platform: 'linux', style: 'adwaita', corner: '8px' });
    // GTK reports the platform only for Windows' hit testing.
    assert.deepEqual(await callsOf(page, 'titlebar_set_max_button'), []);

    await service(page).run((s) => {
      s.db.titlebar.appearance = { ...s.db.titlebar.appearance, layout: 'appmenu:close', icons: {} };
      s.emit('titlebar-appearance-changed', null);
    });
    await page.waitForFunction(() => document.querySelectorAll('.qx-caption-btn').length === 1);
    assert.deepEqual(await sides(), [{ side: 'end', first: false, last: true, buttons: ['Close'] }]);
    assert.equal(await page.locator('.qx-caption-close svg').count(), 1);
  });
});

test('the hover flag is asked for only while the pointer is in the caption', async () => {
  const page = await browser.open({ seed: { settings: { titlebar: 'integrated' }, titlebar: { appearance: WINDOWS, hovered: true } } });
  await page.waitForSelector('.app-header > .qx-caption-buttons');
  await page.mouse.move(600, 400);
  await page.waitForTimeout(150);
  assert.equal((await callsOf(page, 'titlebar_max_hovered')).length, 0);
  const box = /** @type {{ x: number, y: number, width: number, height: number }} */ (await page.locator('.header-space').boundingBox());
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.waitForSelector('.qx-caption-max.is-hovered');
  await page.mouse.move(600, 400);
  await page.waitForSelector('.qx-caption-max:not(.is-hovered)');
  const asked = (await callsOf(page, 'titlebar_max_hovered')).length;
  await page.waitForTimeout(150);
  assert.equal((await callsOf(page, 'titlebar_max_hovered')).length, asked);
});
