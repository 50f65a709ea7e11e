// Small pieces every view's markup is built from: escaping, icons, colours
// and the British English formats of days, times and durations.
import { parseDate } from './model.js';

const ESCAPES = /** @type {Record<string, string>} */ ({
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
});

/**
 * Text made safe for element content and quoted attribute values.
 * @param {unknown} value @returns {string}
 */
export function escapeHTML(value) {
  if (value == null) return '';
  return String(value).replace(/[&<>"']/g, (char) => ESCAPES[char]);
}

// Strokes inside a 24 by 24 box; the svg element sets colour, width and joins.
const GLYPHS = /** @type {Record<string, string>} */ ({
  list: '<path d="M9 6h11M9 12h11M9 18h11"/><path d="M4.5 6h.01M4.5 12h.01M4.5 18h.01"/>',
  week: '<rect x="3" y="4.5" width="18" height="16" rx="2.5"/><path d="M3 9.5h18M9 9.5v11M15 9.5v11"/>',
  day: '<rect x="3" y="4.5" width="18" height="16" rx="2.5"/><path d="M3 9.5h18M8 2.5v4M16 2.5v4M7.5 13.5h9M7.5 17h5"/>',
  timeline: '<path d="M5.5 3.5v17"/><circle cx="5.5" cy="8" r="1.8"/><circle cx="5.5" cy="16" r="1.8"/><path d="M10 8h10M10 16h7"/>',
  focus: '<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="12" r="4.5"/><path d="M12 12h.01"/>',
  inbox: '<path d="M3 13.5 5.6 6a2 2 0 0 1 1.9-1.5h9a2 2 0 0 1 1.9 1.5l2.6 7.5V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/><path d="M3 13.5h5l1.5 2.5h5l1.5-2.5h5"/>',
  today: '<rect x="3" y="4.5" width="18" height="16" rx="2.5"/><path d="M3 9.5h18M8 2.5v4M16 2.5v4"/><circle cx="12" cy="15" r="2"/>',
  active: '<circle cx="12" cy="12" r="8.5"/><path d="M10.2 8.8v6.4l5-3.2z"/>',
  completed: '<circle cx="12" cy="12" r="8.5"/><path d="m8.3 12.3 2.5 2.5 5-5.3"/>',
  invitations: '<rect x="3" y="5" width="18" height="14" rx="2.5"/><path d="m3.5 6.5 8.5 6.5 8.5-6.5"/>',
  person: '<circle cx="12" cy="8" r="3.6"/><path d="M4.8 20a7.2 7.2 0 0 1 14.4 0"/>',
  eye: '<path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>',
  settings: '<path d="M4 7h9M17 7h3M4 17h3M11 17h9"/><circle cx="15" cy="7" r="2"/><circle cx="9" cy="17" r="2"/>',
  logout: '<path d="M14 4.5h3.5a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2H14"/><path d="M10 16.5 5.5 12 10 7.5M5.5 12H15"/>',
  search: '<circle cx="11" cy="11" r="6.5"/><path d="m20 20-4.2-4.2"/>',
  calendar: '<rect x="3.5" y="5" width="17" height="15.5" rx="2.5"/><path d="M3.5 10h17M8 3v4M16 3v4"/>',
  estimate: '<circle cx="12" cy="13.5" r="7"/><path d="M12 10v3.5l2.2 1.6M9.5 3h5"/>',
  notes: '<path d="M6 3.5h8.5L19 8v12.5H6z"/><path d="M14 3.5v5h5M9 13h6M9 16.5h4"/>',
  share: '<circle cx="17.5" cy="5.5" r="2.5"/><circle cx="6.5" cy="12" r="2.5"/><circle cx="17.5" cy="18.5" r="2.5"/><path d="m8.7 10.8 6.6-3.9M8.7 13.2l6.6 3.9"/>',
  check: '<path d="m6.5 12.5 3.6 3.6 7.4-7.7" stroke-width="3"/>',
  overload: '<path d="M10.3 4.3 2.8 17.5a2 2 0 0 0 1.7 3h15a2 2 0 0 0 1.7-3L13.7 4.3a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4.5M12 17h.01"/>',
});

const GLYPH_ALIASES = /** @type {Record<string, string>} */ ({
  '☷': 'active',
  '▦': 'inbox',
  '◷': 'today',
  '✓': 'completed',
  '♧': 'invitations',
  '⚙': 'settings',
  '⌕': 'search',
});

/**
 * A stroked icon in the colour of its text, hidden from assistive
 * technology: one element whose glyph comes from the icon style sheet. A
 * name outside the set is shown as its own text.
 * @param {string} name @returns {string}
 */
export function icon(name) {
  const key = Object.hasOwn(GLYPH_ALIASES, name) ? GLYPH_ALIASES[name] : name;
  if (!Object.hasOwn(GLYPHS, key)) return escapeHTML(name);
  return `<span class="icon icon-${key}" aria-hidden="true"></span>`;
}

/**
 * The style sheet that draws every icon: each glyph once, as a mask over
 * the text's colour, so that an icon costs the page one empty element.
 * @returns {string}
 */
export function iconStyles() {
  const rules = Object.entries(GLYPHS).map(([key, glyph]) => {
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">${glyph}</svg>`;
    return `.icon-${key}{--glyph:url("data:image/svg+xml,${encodeURIComponent(svg)}")}`;
  });
  return `.icon{display:inline-block;background-color:currentColor;`
    + '-webkit-mask:var(--glyph) center/contain no-repeat;mask:var(--glyph) center/contain no-repeat}'
    + rules.join('');
}

const FALLBACK_COLOUR = '#0f766e';

/**
 * A service colour when it is # and six hex digits, else the fallback.
 * @param {unknown} value @returns {string}
 */
export function colour(value) {
  return typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value) ? value : FALLBACK_COLOUR;
}

/**
 * Whole hours and the minutes left of a positive number of minutes, rounded;
 * null for anything else.
 * @param {unknown} minutes @returns {[number, number] | null}
 */
function hoursAndMinutes(minutes) {
  if (typeof minutes !== 'number' || !Number.isFinite(minutes)) return null;
  const total = Math.round(minutes);
  return total <= 0 ? null : [Math.floor(total / 60), total % 60];
}

/**
 * Minutes as "1h 30m", "1h" or "45m"; empty for nothing, zero or less.
 * @param {unknown} minutes @returns {string}
 */
export function duration(minutes) {
  const parts = hoursAndMinutes(minutes);
  if (parts === null) return '';
  const [hours, rest] = parts;
  return `${hours ? `${hours}h ` : ''}${rest ? `${rest}m` : ''}`.trim();
}

/**
 * A duration as a screen reader should say it: 90 gives "1 hour 30 minutes";
 * empty like `duration`.
 * @param {unknown} minutes @returns {string}
 */
export function durationWords(minutes) {
  const parts = hoursAndMinutes(minutes);
  if (parts === null) return '';
  const [hours, rest] = parts;
  /** @param {number} count @param {string} unit */
  const words = (count, unit) => (count ? `${count} ${unit}${count === 1 ? '' : 's'}` : '');
  return [words(hours, 'hour'), words(rest, 'minute')].filter(Boolean).join(' ');
}

const DAY_FORMAT = new Intl.DateTimeFormat('en-GB', { weekday: 'short', day: 'numeric', month: 'short' });
const TIME_FORMAT = new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

// Formatting a date costs far more than building a row, and a view repeats
// the same few days, so texts are kept per date key (a bounded number).
const REMEMBERED_DAYS = 2000;

/**
 * A formatter that remembers its text per date key.
 * @param {Intl.DateTimeFormat} format @returns {(value: unknown) => string}
 */
export function dayFormatter(format) {
  /** @type {Map<string, string>} */
  const texts = new Map();
  return (value) => {
    if (typeof value === 'string') {
      const known = texts.get(value);
      if (known !== undefined) return known;
    }
    const date = parseDate(value);
    const text = date ? format.format(date) : '';
    if (typeof value === 'string') {
      if (texts.size >= REMEMBERED_DAYS) texts.clear();
      texts.set(value, text);
    }
    return text;
  };
}

/**
 * A day heading such as "Mon 14 Dec"; empty when the value is no date.
 * @type {(value: unknown) => string} a date key or a date
 */
export const fmtDay = dayFormatter(DAY_FORMAT);

/**
 * An instant as the service writes it, or a date; a bare date key is local
 * midnight (all-day events), not UTC. Null when it is no time.
 * @param {unknown} value @returns {Date | null}
 */
export function parseInstant(value) {
  if (typeof value !== 'string') return parseDate(value);
  if (value === '') return null;
  const date = parseDate(value) ?? new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/**
 * The 24-hour clock time of an instant, "09:05"; empty when it is no time.
 * @param {unknown} value a date or an instant's text @returns {string}
 */
export function fmtTime(value) {
  const date = parseInstant(value);
  return date ? TIME_FORMAT.format(date) : '';
}
