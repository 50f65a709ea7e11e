// Steps a person takes in the window, run inside the page (any engine). Each
// function must not close over anything: it is sent as source text.

/**
 * Takes the steps in order, then waits until the window has settled: the
 * topmost dialog not busy, no running animation, fonts loaded and nothing changing for a
 * moment. Gives the heading (or label) of the topmost open dialog, if any.
 * A step is `{ click: selector }`, `{ press: text }` (a button of the
 * topmost dialog, by its text) or `{ fill: [selector, text] }`.
 * @param {({ click: string } | { press: string } | { fill: [string, string] })[]} steps
 * @returns {Promise<string | null>}
 */
export async function perform(steps) {
  const pause = (/** @type {number} */ ms) => new Promise((done) => setTimeout(done, ms));
  /** @template T @param {string} what @param {() => T} check @returns {Promise<NonNullable<T>>} */
  const until = async (what, check) => {
    const end = Date.now() + 15000;
    for (;;) {
      const value = check();
      if (value) return /** @type {NonNullable<T>} */ (value);
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await pause(30);
    }
  };
  const top = () => [...document.querySelectorAll('dialog[open]')].pop() ?? null;
  for (const step of steps) {
    if ('click' in step) {
      /** @type {HTMLElement} */ (await until(step.click, () => document.querySelector(step.click))).click();
    } else if ('press' in step) {
      const button = await until(`the button "${step.press}"`, () => [...(top()?.querySelectorAll('button') ?? [])]
        .find((candidate) => candidate.textContent === step.press && !candidate.disabled));
      button.click();
    } else {
      const field = /** @type {HTMLInputElement} */ (await until(step.fill[0], () => document.querySelector(step.fill[0])));
      field.value = step.fill[1];
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
    await pause(0);
  }
  await document.fonts.ready;
  let changed = Date.now();
  const watch = new MutationObserver(() => {
    changed = Date.now();
  });
  watch.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  try {
    await until('the window to settle', () => Date.now() - changed > 200
      && document.querySelector('.boot-screen') === null && top()?.getAttribute('aria-busy') !== 'true'
      && document.getAnimations().every((animation) => animation.playState !== 'running'));
  } finally {
    watch.disconnect();
  }
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const shown = top();
  return shown === null ? null : shown.querySelector('h2')?.textContent ?? shown.getAttribute('aria-label');
}

/**
 * Closes every open dialog as a person would: a confirmation by "Discard
 * changes" or "Cancel", a dialog by its close button.
 * @returns {Promise<void>}
 */
export async function closeDialogs() {
  for (let tries = 0; tries < 10; tries += 1) {
    const open = [...document.querySelectorAll('dialog[open]')];
    const top = open[open.length - 1];
    if (!top) return;
    const buttons = [...top.querySelectorAll('button')];
    const choice = top.classList.contains('list-confirm')
      ? buttons.find((button) => button.textContent === 'Discard changes') ?? buttons.find((button) => button.textContent === 'Cancel')
      : top.querySelector('.list-dialog-close, .shortcut-close');
    if (!choice) throw new Error('an open dialog has no close button');
    /** @type {HTMLElement} */ (choice).click();
    const end = Date.now() + 5000;
    // It closes, or asks first in a confirmation of its own.
    while (top.isConnected && top.open && document.querySelectorAll('dialog[open]').length === open.length && Date.now() < end) {
      await new Promise((done) => setTimeout(done, 20));
    }
  }
  throw new Error('the dialogs would not close');
}
