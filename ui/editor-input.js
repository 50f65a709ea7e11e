// What the task editor reads from typed text: free-form estimates, and the
// local date and time of a reminder as an instant and back.

import { textOf } from './model.js';

const MAX_ESTIMATE = 7 * 24 * 60;

const UNREADABLE_ESTIMATE = 'Enter an estimate such as 30m, 1h 30m or 1:30.';
const ESTIMATE_RANGE = 'An estimate must be between 1 minute and 7 days.';

/** @type {Record<string, number>} */
const UNIT_MINUTES = {
  day: 1440, days: 1440, d: 1440,
  hour: 60, hours: 60, hr: 60, hrs: 60, h: 60,
  minute: 1, minutes: 1, min: 1, mins: 1, m: 1,
};
// Longer spellings first: "mins" must not be read as "m" followed by "ins".
const ESTIMATE_PART = /(\d+(?:\.\d+)?) *(days|day|d|hours|hour|hrs|hr|h|minutes|minute|mins|min|m)? */y;
const CLOCK_ESTIMATE = /^(\d+):([0-5]\d)$/;
const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/;

/**
 * Minutes of a free-form estimate such as 30m, 1h 30m, 1:30 or 1,5h; null
 * for empty text.
 * @param {unknown} text @returns {number | null}
 */
export function parseEstimate(text) {
  const value = textOf(text).trim().toLowerCase().replace(',', '.');
  if (value === '') return null;
  let total = 0;
  const clock = CLOCK_ESTIMATE.exec(value);
  if (clock) {
    total = Number(clock[1]) * 60 + Number(clock[2]);
  } else {
    let index = 0;
    while (index < value.length) {
      ESTIMATE_PART.lastIndex = index;
      const part = ESTIMATE_PART.exec(value);
      if (!part) throw new Error(UNREADABLE_ESTIMATE);
      total += Number(part[1]) * (part[2] ? UNIT_MINUTES[part[2]] : 1);
      index = ESTIMATE_PART.lastIndex;
    }
    total = Math.round(total);
  }
  if (!Number.isInteger(total) || total < 1 || total > MAX_ESTIMATE) throw new Error(ESTIMATE_RANGE);
  return total;
}

/** @param {number} value */
const two = (value) => String(value).padStart(2, '0');

/**
 * The local date and time of an instant as YYYY-MM-DDTHH:MM, or empty text.
 * @param {unknown} value @returns {string}
 */
export function localDateTime(value) {
  if (value == null || value === '') return '';
  const date = value instanceof Date ? new Date(value.getTime()) : new Date(/** @type {any} */ (value));
  if (Number.isNaN(date.getTime())) return '';
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

/**
 * The UTC instant of a local date and time typed into a reminder row, or
 * null when it is no valid time. A row still showing the time it opened with
 * keeps its original instant: in the hour that a clock change repeats, the
 * local text alone cannot tell which of the two instants was meant.
 * @param {string} local @param {{ local: string, instant: string } | null} [original]
 * @returns {string | null}
 */
export function reminderInstant(local, original = null) {
  if (original && local === original.local) {
    const kept = new Date(original.instant);
    if (!Number.isNaN(kept.getTime())) return kept.toISOString();
  }
  const match = LOCAL_DATE_TIME.exec(local);
  if (!match) return null;
  const [year, month, day, hours, minutes, seconds] = match.slice(1, 7).map((part) => Number(part ?? 0));
  const milliseconds = match[7] ? Number(match[7].padEnd(3, '0')) : 0;
  if (hours > 23 || minutes > 59 || seconds > 59) return null;
  const date = new Date(year, month - 1, day, hours, minutes, seconds, milliseconds);
  date.setFullYear(year);
  if (Number.isNaN(date.getTime()) || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date.toISOString();
}
