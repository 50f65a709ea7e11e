// What a person could not see or reach in the window as it is drawn now.
// Runs inside the page (any engine), so it must not close over anything: it
// is sent as source text.

/**
 * Checks the topmost open dialog, or the window itself when none is open:
 * - nothing makes the page wider than the window;
 * - the dialog lies inside the window, takes all the height it may before
 *   its body scrolls, and nothing in it scrolls or is clipped sideways;
 * - every visible control, once scrolled to, lies inside the window and
 *   inside every box that clips it, and a pointer at its centre reaches it;
 * - a button with content shows some of it: a label or an icon of a size.
 * Gives one line of text per problem, none when all is well.
 * @returns {Promise<string[]>}
 */
export async function layoutProblems() {
  const problems = [];
  const root = document.documentElement;
  const width = root.clientWidth;
  const height = root.clientHeight;
  const round = (/** @type {number} */ value) => Math.round(value * 10) / 10;
  /** @param {Element | null} element */
  const name = (element) => {
    if (!element) return 'nothing';
    const control = /** @type {any} */ (element);
    const text = (element.getAttribute('aria-label') || control.labels?.[0]?.textContent || element.textContent
      || control.placeholder || control.value || '').trim().replace(/\s+/g, ' ').slice(0, 40);
    return `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}${element.className && typeof element.className === 'string' ? `.${element.className.trim().split(/\s+/).join('.')}` : ''} "${text}"`;
  };
  /** @param {DOMRect | {left: number, top: number, right: number, bottom: number}} box */
  const where = (box) => `${round(box.left)},${round(box.top)} to ${round(box.right)},${round(box.bottom)}`;
  /** @param {Element} element */
  const shown = (element) => element.getClientRects().length > 0
    && getComputedStyle(element).visibility !== 'hidden'
    && (typeof element.checkVisibility !== 'function' || element.checkVisibility());
  /** @param {Element} element */
  const clips = (element) => {
    const style = getComputedStyle(element);
    return style.overflowX !== 'visible' || style.overflowY !== 'visible';
  };
  const FIELDS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
  /** @param {Element} element */
  const sized = (element) => {
    const box = element.getBoundingClientRect();
    return box.width >= 4 && box.height >= 4 && shown(element);
  };
  /** The pieces of a control's content: its texts' elements and its empty elements. @param {Element} control */
  const contentOf = (control) => {
    const pieces = [...control.querySelectorAll('*')].filter((element) => element.childNodes.length === 0);
    const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent?.trim() && node.parentElement) pieces.push(node.parentElement);
    }
    return pieces;
  };

  if (root.scrollWidth > width + 1) problems.push(`the page is ${root.scrollWidth} px wide in a ${width} px window`);

  const dialogs = [...document.querySelectorAll('dialog[open]')];
  const scope = dialogs.length > 0 ? dialogs[dialogs.length - 1] : document.body;
  if (scope !== document.body) {
    const box = scope.getBoundingClientRect();
    if (box.left < -0.5 || box.top < -0.5 || box.right > width + 0.5 || box.bottom > height + 0.5) {
      problems.push(`the dialog lies at ${where(box)}, outside the ${width}×${height} window`);
    }
    const maxHeight = parseFloat(getComputedStyle(scope).maxHeight);
    const room = Math.min(Number.isNaN(maxHeight) ? height : maxHeight, height);
    for (const element of [scope, ...scope.querySelectorAll('*')]) {
      if (FIELDS.has(element.tagName) || !shown(element) || !clips(element)) continue;
      const style = getComputedStyle(element);
      if (/auto|scroll/.test(style.overflowY) && element.scrollHeight > element.clientHeight + 1 && box.height < room - 1) {
        problems.push(`${name(element)} scrolls (${element.clientHeight} of ${element.scrollHeight} px shown) in a dialog ${round(box.height)} px high that may take ${round(room)} px`);
      }
      if (element.scrollWidth > element.clientWidth + 1 && style.textOverflow !== 'ellipsis') {
        problems.push(`${name(element)} is ${element.scrollWidth} px wide inside ${element.clientWidth} px`);
      }
    }
  }

  const controls = [...scope.querySelectorAll('input:not([type="hidden"]), select, textarea, button, summary, a[href]')].filter(shown);
  for (const control of controls) {
    control.scrollIntoView({ block: 'center', inline: 'nearest' });
    const box = control.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) {
      problems.push(`${name(control)} has no size`);
      continue;
    }
    if (/^(BUTTON|SUMMARY)$/.test(control.tagName)) {
      const pieces = contentOf(control);
      if (pieces.length > 0 && !pieces.some(sized)) problems.push(`${name(control)} shows none of its label or icon`);
    }
    let visible = { left: 0, top: 0, right: width, bottom: height };
    for (let outer = control.parentElement; outer && outer !== root; outer = outer.parentElement) {
      if (clips(outer)) {
        const frame = outer.getBoundingClientRect();
        const left = frame.left + outer.clientLeft;
        const top = frame.top + outer.clientTop;
        visible = {
          left: Math.max(visible.left, left),
          top: Math.max(visible.top, top),
          right: Math.min(visible.right, left + outer.clientWidth),
          bottom: Math.min(visible.bottom, top + outer.clientHeight),
        };
      }
      if (outer === scope) break;
    }
    if (box.left < visible.left - 0.5 || box.top < visible.top - 0.5 || box.right > visible.right + 0.5 || box.bottom > visible.bottom + 0.5) {
      problems.push(`${name(control)} lies at ${where(box)}, outside what shows of it (${where(visible)})`);
      continue;
    }
    const labels = /** @type {any} */ (control).labels ?? [];
    const reached = () => {
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit !== null && (control.contains(hit) || [...labels].some((label) => label.contains(hit)));
    };
    // What was scrolled into sight may only take part in hit testing once drawn.
    if (!reached()) await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    if (!reached()) {
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      problems.push(`a pointer at the centre of ${name(control)} reaches ${name(hit)}`);
    }
  }
  return problems;
}
