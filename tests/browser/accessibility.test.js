// The whole window checked by axe-core with its default WCAG rules (colour
// contrast included): every view, every dialog, an open row menu, the narrow
// navigation and the sign-in card, wide and narrow, light and dark. A scene
// passes with no violation of serious or critical impact.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startBrowser } from './support/browser.js';
import { extendService } from './support/dialog-service.js';
import { EDITED_TASK, GROUP, layoutAccount } from '../layout/support/account.js';
import { dialogsOf } from '../layout/support/dialogs.js';
import { closeDialogs, perform } from '../layout/support/window.js';

const AXE = fileURLToPath(new URL('../../node_modules/axe-core/axe.min.js', import.meta.url));
const SIZES = [{ width: 1280, height: 860 }, { width: 430, height: 640 }];
const THEMES = /** @type {const} */ (['light', 'dark']);
const VIEWS = ['list', 'week', 'day', 'timeline', 'focus'];
const NARROW = 900;

const click = (/** @type {string} */ selector) => ({ click: selector });

/**
 * What a person looks at, and how to get there from the list of all tasks.
 * @type {{ name: string, steps: any[], narrowOnly?: boolean, signedOut?: boolean }[]}
 */
const SCENES = [
  ...VIEWS.map((view) => ({ name: `${view} view`, steps: [click(`[data-view="${view}"]`)] })),
  {
    name: 'row menu with its move choices',
    steps: [click('.row-menu-button'), click('.row-menu[open] .row-menu-move > summary')],
  },
  { name: 'navigation drawer', steps: [click('.nav-toggle')], narrowOnly: true },
  ...dialogsOf(EDITED_TASK, GROUP).map((dialog) => ({ name: `${dialog.name} dialog`, steps: dialog.steps })),
  { name: 'sign-in card', steps: [], signedOut: true },
];

/** @typedef {{ id: string, impact: string, help: string, nodes: { target: any[], failureSummary: string }[] }} Violation */

/**
 * The serious and critical violations axe finds in the page as it stands.
 * @param {import('playwright-core').Page} page @returns {Promise<Violation[]>}
 */
async function violations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const result = await /** @type {any} */ (window).axe.run(document, { resultTypes: ['violations'] });
    // A task row, a block of the grid and a day's head each show several
    // facts and are named by all of them in words. Their name begins with
    // what they show as their title, which is what the label-in-name rule
    // is for (speech input); the rule's reading of the whole drawn text as
    // the label does not apply to them.
    /** @param {Element} element */
    const titleOf = (element) => (element.matches('.day-head')
      ? `${element.querySelector('.day-name')?.textContent} ${element.querySelector('.day-number')?.textContent}`
      : element.querySelector('.task-title, .block-title')?.textContent ?? null);
    /** @param {any} node */
    const namedByTitle = (node) => {
      const element = document.querySelector(node.target.join(' '));
      const title = element?.matches('.task-main, .time-block, .day-head') ? titleOf(element) : null;
      return title !== null && (element?.getAttribute('aria-label') ?? '').startsWith(title);
    };
    return result.violations.map((/** @type {any} */ violation) => ({
      id: violation.id,
      impact: violation.impact,
      help: violation.help,
      nodes: violation.nodes.filter((/** @type {any} */ node) => violation.id !== 'label-content-name-mismatch' || !namedByTitle(node))
        .map((/** @type {any} */ node) => ({ target: node.target, failureSummary: node.failureSummary })),
    })).filter((/** @type {any} */ violation) => violation.nodes.length > 0);
  });
  return found.filter((/** @type {Violation} */ violation) => violation.impact === 'serious' || violation.impact === 'critical');
}

/** @param {Violation[]} list @returns {string} */
function report(list) {
  return list.map((violation) => [
    `${violation.id} (${violation.impact}): ${violation.help}`,
    ...violation.nodes.map((node) => `  ${node.target.join(' ')}\n    ${String(node.failureSummary).replace(/\n/g, '\n    ')}`),
  ].join('\n')).join('\n');
}

/** @type {Awaited<ReturnType<typeof startBrowser>>} */
let browser;
/** @type {Record<'in' | 'out', import('playwright-core').Page>} */
const pages = /** @type {any} */ ({});
before(async () => {
  browser = await startBrowser();
  const { seed, extra } = layoutAccount();
  for (const [key, signedIn] of /** @type {const} */ ([['in', true], ['out', false]])) {
    const page = await browser.open({ seed: { ...seed, signedIn } });
    await page.addInitScript(extendService, extra);
    await page.reload();
    pages[key] = page;
  }
});
after(() => browser?.close());

for (const size of SIZES) {
  for (const theme of THEMES) {
    describe(`${theme} theme at ${size.width}×${size.height}`, () => {
      for (const scene of SCENES) {
        if (scene.narrowOnly && size.width > NARROW) continue;
        test(scene.name, async () => {
          const page = pages[scene.signedOut ? 'out' : 'in'];
          await page.setViewportSize(size);
          await page.emulateMedia({ colorScheme: theme });
          try {
            const prelude = scene.signedOut ? [] : [click('[data-action="all-tasks"]'), click('[data-view="list"]')];
            await page.evaluate(perform, [...prelude, ...scene.steps]);
            const found = await violations(page);
            assert.equal(found.length, 0, `${scene.name}, ${theme}, ${size.width}×${size.height}:\n${report(found)}`);
          } finally {
            await page.evaluate(closeDialogs);
            await page.keyboard.press('Escape');
            await page.evaluate(() => {
              for (const open of document.querySelectorAll('details[open]')) /** @type {HTMLDetailsElement} */ (open).open = false;
              if (document.querySelector('.nav-toggle[aria-expanded="true"]')) /** @type {HTMLElement} */ (document.querySelector('.nav-toggle')).click();
            });
          }
        });
      }
    });
  }
}
