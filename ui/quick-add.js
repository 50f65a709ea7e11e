// Reading the quick-add line: a date and time in British English, a group
// (#Home, #"Two words"), a priority (!high, !2) and an estimate (~30m, as
// the task editor reads one) come out of the title and become the task's
// fields. Text in quotes is never read, and a line that would leave no
// title is a title as it stands.
import { addDays, canEdit, dateKey, textOf } from './model.js';
import { duration, fmtDay } from './markup.js';
import { parseEstimate } from './editor-input.js';

/**
 * What was understood in the line: its words at `start`–`end`, the chip's
 * `label`, the `value` it gives its field (for a date, the date key and
 * the time), and the `key` by which the person may keep those words in the
 * title instead.
 * @typedef {{ kind: 'date' | 'group' | 'priority' | 'estimate', key: string, label: string, text: string,
 *   start: number, end: number, value: any }} QuickPart
 * @typedef {{ title: string, fields: Record<string, any>, parts: QuickPart[] }} QuickReading
 * The date parser: chrono-node's British English one, loaded on first use.
 * @typedef {{ parse: (text: string, ref: Date, option?: { forwardDate?: boolean }) => any[] }} DateParser
 * @typedef {{ now: Date, categories: any[], kept?: Set<string>, dates?: DateParser | null }} QuickContext
 */

/** @type {Record<string, number>} */
const PRIORITIES = { high: 3, medium: 2, med: 2, low: 1, 1: 3, 2: 2, 3: 1 };
const PRIORITY_LABELS = /** @type {Record<number, string>} */ ({ 3: 'High', 2: 'Medium', 1: 'Low' });
const QUOTES = /["“][^"“”]*["”]/g;
const QUOTED_GROUP = /(^|\s)#["“]([^"“”]+)["”]/g;
const GROUP = /(^|\s)#([^\s#!~"“”]+)/g;
const PRIORITY = /(^|\s)!(high|medium|med|low|[123])(?=$|[\s.,;:!?])/gi;
const ESTIMATE = /(^|\s)~(\d[\d:.,]*\s*[a-z]*(?:\s+\d[\d.,]*\s*[a-z]+)*)/gi;
// A date or time is taken only when its words name one: a digit, a day, or
// one of these. "A week off" and "now what" stay titles.
const DATE_WORDS = /\d|\b(today|tonight|tomorrow|noon|midnight|mon|tues?|wed|thu|thur|thurs|fri|sat|sun)/i;
// Said of round-the-clock service, not of the 24th of July.
const IDIOMS = new Set(['24/7']);

/** @param {number} value */
const two = (value) => String(value).padStart(2, '0');

/**
 * The groups a task may be added to by name, own groups first, each name
 * (case-blind) naming the first of them.
 * @param {any[]} categories @returns {Map<string, any>}
 */
function groupsByName(categories) {
  /** @type {Map<string, any>} */
  const byName = new Map();
  const usable = categories.filter((category) => canEdit(category));
  const ordered = [...usable.filter((category) => category.access === 'owner'), ...usable.filter((category) => category.access !== 'owner')];
  for (const category of ordered) {
    const name = textOf(category.name).trim().toLowerCase();
    if (name !== '' && !byName.has(name)) byName.set(name, category);
  }
  return byName;
}

/**
 * The line's reading under construction: which characters are taken by a
 * part or kept literal, and the parts found so far.
 * @param {string} text @param {Set<string>} kept
 */
function readingOf(text, kept) {
  const taken = new Array(text.length).fill(false);
  const literal = new Array(text.length).fill(false);
  /** @type {QuickPart[]} */
  const parts = [];
  const free = (/** @type {number} */ start, /** @type {number} */ end) => {
    for (let index = start; index < end; index += 1) if (taken[index] || literal[index]) return false;
    return true;
  };
  return {
    text, parts, taken, literal, free,
    /** @param {number} start @param {number} end */
    keepLiteral(start, end) {
      for (let index = start; index < end; index += 1) literal[index] = true;
    },
    /**
     * Takes the words at start–end as a part, unless they overlap another or
     * the person chose to keep them in the title. Tells whether it did.
     * @param {Omit<QuickPart, 'key' | 'text'>} part
     */
    take(part) {
      const words = text.slice(part.start, part.end);
      const key = `${part.kind}:${words.trim().toLowerCase()}`;
      if (!free(part.start, part.end) || kept.has(key)) return false;
      for (let index = part.start; index < part.end; index += 1) taken[index] = true;
      parts.push({ ...part, key, text: words.trim() });
      return true;
    },
    /** The line with everything taken or literal blanked out, for the date parser. */
    masked: () => [...text].map((char, index) => (taken[index] || literal[index] ? ' ' : char)).join(''),
  };
}

/** @typedef {ReturnType<typeof readingOf>} Reading */

/**
 * Every match of a pattern whose leading space is not part of the words.
 * @param {RegExp} pattern @param {string} text
 * @returns {{ start: number, end: number, groups: string[] }[]}
 */
function matchesOf(pattern, text) {
  return [...text.matchAll(pattern)].map((match) => {
    const start = /** @type {number} */ (match.index) + match[1].length;
    return { start, end: /** @type {number} */ (match.index) + match[0].length, groups: match.slice(2) };
  });
}

/**
 * The first group named with #, quoted or not; an unknown name, and any
 * group named after the first, stay in the title.
 * @param {Reading} reading @param {Map<string, any>} groups
 */
function readGroup(reading, groups) {
  let found = false;
  for (const { start, end, groups: [name] } of matchesOf(QUOTED_GROUP, reading.text)) {
    const group = found ? undefined : groups.get(name.trim().toLowerCase());
    if (group !== undefined && reading.take({ kind: 'group', label: textOf(group.name), start, end, value: group.id })) found = true;
    else reading.keepLiteral(start, end);
  }
  for (const match of reading.text.matchAll(QUOTES)) {
    const start = /** @type {number} */ (match.index);
    if (reading.free(start, start + match[0].length)) reading.keepLiteral(start, start + match[0].length);
  }
  for (const { start, end, groups: [name] } of matchesOf(GROUP, reading.text)) {
    const group = found ? undefined : groups.get(name.toLowerCase());
    if (group !== undefined && reading.take({ kind: 'group', label: textOf(group.name), start, end, value: group.id })) found = true;
  }
}

/** @param {Reading} reading */
function readPriority(reading) {
  for (const { start, end, groups: [word] } of matchesOf(PRIORITY, reading.text)) {
    const priority = PRIORITIES[word.toLowerCase()];
    if (reading.take({ kind: 'priority', label: PRIORITY_LABELS[priority], start, end, value: priority })) return;
  }
}

/**
 * The longest estimate at the start of the words after a ~, as the task
 * editor reads estimates: "~1h 30m call" reads "1h 30m".
 * @param {string} words @returns {{ minutes: number, length: number } | null}
 */
function leadingEstimate(words) {
  // Whole amounts only: "9 days" is too long, not "9" minutes.
  const ends = [...words.matchAll(/\d[\d:.,]*\s*[a-z]*/gi)].map((match) => /** @type {number} */ (match.index) + match[0].length);
  for (let count = ends.length; count > 0; count -= 1) {
    const candidate = words.slice(0, ends[count - 1]);
    try {
      const minutes = parseEstimate(candidate);
      if (minutes !== null) return { minutes, length: candidate.length };
    } catch {
      // Not an estimate this long; try a shorter one.
    }
  }
  return null;
}

/** An estimate marked with ~; an amount it cannot be stays in the title as typed. @param {Reading} reading */
function readEstimate(reading) {
  for (const { start, end: last, groups: [words] } of matchesOf(ESTIMATE, reading.text)) {
    const estimate = leadingEstimate(words);
    if (estimate === null) {
      reading.keepLiteral(start, last);
      continue;
    }
    const end = start + 1 + estimate.length;
    if (reading.take({ kind: 'estimate', label: duration(estimate.minutes), start, end, value: estimate.minutes })) return;
  }
}

/**
 * The date key and time of day a date parser's result names, when its words
 * name a day, or a time of day that cannot be a plain number ("5pm", "17:30",
 * "noon"); "at 5" alone, "1984" and "9 to 5" name neither.
 * @param {any} result @param {string} today @returns {{ date: string, time: string | null } | null}
 */
function dateOf(result, today) {
  const words = String(result.text);
  if (IDIOMS.has(words.trim()) || !DATE_WORDS.test(words)) return null;
  const { start } = result;
  const dated = start.isCertain('day') || start.isCertain('weekday');
  const clock = start.isCertain('hour') && (start.isCertain('meridiem') || /\d:\d\d|noon|midnight/i.test(words));
  if (!dated && !clock) return null;
  const date = `${start.get('year')}-${two(start.get('month'))}-${two(start.get('day'))}`;
  if (date < today) return null;
  const timed = start.isCertain('hour') && (dated || clock);
  return { date, time: timed ? `${two(start.get('hour'))}:${two(start.get('minute') ?? 0)}` : null };
}

/**
 * "Today", "Tomorrow" or the day such as "Fri 8 Jan", with its time.
 * @param {{ date: string, time: string | null }} due @param {Date} now
 */
function dueLabel({ date, time }, now) {
  const today = dateKey(now);
  const day = date === today ? 'Today' : date === dateKey(addDays(now, 1)) ? 'Tomorrow' : fmtDay(date);
  return time === null ? day : `${day} ${time}`;
}

/**
 * The first date or time the parser finds in what is left of the line.
 * @param {Reading} reading @param {DateParser} dates @param {Date} now
 */
function readDate(reading, dates, now) {
  const today = dateKey(now);
  for (const result of dates.parse(reading.masked(), now, { forwardDate: true })) {
    const due = dateOf(result, today);
    if (due === null) continue;
    const start = result.index;
    const end = start + String(result.text).length;
    if (reading.take({ kind: 'date', label: dueLabel(due, now), start, end, value: due })) return;
  }
}

/** @param {string} text @param {boolean[]} taken */
function titleOf(text, taken) {
  return [...text].map((char, index) => (taken[index] ? ' ' : char)).join('').replace(/\s+/g, ' ').trim();
}

/**
 * Reads the quick-add line. Without a date parser (still loading), dates
 * stay in the title.
 * @param {string} line @param {QuickContext} context @returns {QuickReading}
 */
export function readQuickAdd(line, { now, categories, kept = new Set(), dates = null }) {
  const text = line.trim();
  if (text === '') return { title: '', fields: {}, parts: [] };
  const whole = /^["“]([^"“”]*)["”]$/.exec(text);
  if (whole) return { title: whole[1].trim(), fields: {}, parts: [] };
  const reading = readingOf(text, kept);
  readGroup(reading, groupsByName(categories));
  readPriority(reading);
  readEstimate(reading);
  if (dates !== null) readDate(reading, dates, now);
  const title = titleOf(text, reading.taken);
  if (title === '') return { title: text, fields: {}, parts: [] };
  /** @type {Record<string, any>} */
  const fields = {};
  for (const { kind, value } of reading.parts) {
    if (kind === 'group') fields.category = value;
    else if (kind === 'priority') fields.priority = value;
    else if (kind === 'estimate') fields.estimated_minutes = value;
    else Object.assign(fields, { due_date: value.date, due_time: value.time });
  }
  return { title, fields, parts: [...reading.parts].sort((a, b) => a.start - b.start) };
}
