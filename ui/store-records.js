// Checks and comparisons of the JSON records the list service returns.
import { textOf } from './model.js';

/** @param {unknown} value @returns {value is Record<string, any>} */
export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** @param {unknown} row @returns {boolean} */
export function isRow(row) {
  return isRecord(row) && row.id != null;
}

/** @param {any} value @param {string} name @returns {boolean} */
export function has(value, name) {
  return isRecord(value) && Object.prototype.hasOwnProperty.call(value, name);
}

/** @param {any} value @returns {string} */
export function trimmed(value) {
  return textOf(value).trim();
}

/**
 * Whether two JSON values are equal, member by member.
 * @param {any} a @param {any} b @returns {boolean}
 */
export function sameValue(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  // Plain loops: this runs over every record of every refresh.
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (let index = 0; index < a.length; index += 1) if (!sameValue(a[index], b[index])) return false;
    return true;
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) if (!Object.prototype.hasOwnProperty.call(b, key) || !sameValue(a[key], b[key])) return false;
  return true;
}
