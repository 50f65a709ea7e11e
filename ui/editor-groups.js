// The groups as the editors offer them: each by its path from the top group,
// sorted, with the empty choice first.

import { sameId, textOf } from './model.js';

/**
 * @typedef {import('./model.js').Category} Category
 * @typedef {readonly [unknown, string]} Choice
 */

/**
 * A group's path from the top group down; stops at a missing parent or at a
 * group already named, so that a cycle cannot run for ever.
 * @param {Category[]} categories @param {Category} category @returns {string}
 */
export function categoryLabel(categories, category) {
  /** @type {Map<string, Category>} */
  const index = new Map();
  for (const item of Array.isArray(categories) ? categories : []) {
    if (item != null && item.id != null && !index.has(String(item.id))) index.set(String(item.id), item);
  }
  /** @type {string[]} */
  const names = [];
  const seen = new Set();
  /** @type {Category | undefined} */
  let current = category;
  while (current) {
    const key = current.id == null ? null : String(current.id);
    if (key !== null && seen.has(key)) break;
    if (key !== null) seen.add(key);
    const name = textOf(current.name);
    names.unshift(name === '' ? 'Untitled group' : name);
    current = current.parent == null ? undefined : index.get(String(current.parent));
  }
  return names.join(' / ');
}

/**
 * The choices of a group select: the empty choice first, then the accepted
 * groups (and the current one) by label, then "Current group" when the
 * current id is not loaded.
 * @param {Category[]} categories @param {(category: Category) => boolean} accept
 * @param {unknown} [currentId] @param {string} [emptyLabel]
 * @returns {Choice[]}
 */
export function categoryOptions(categories, accept, currentId = null, emptyLabel = 'No group') {
  const list = (Array.isArray(categories) ? categories : []).filter((category) => category != null && category.id != null);
  const collator = new Intl.Collator();
  const choices = list
    .filter((category) => accept(category) || sameId(category.id, currentId))
    .map((category) => /** @type {const} */ ([category.id, categoryLabel(list, category)]))
    .sort((a, b) => collator.compare(a[1], b[1]));
  /** @type {Choice[]} */
  const options = [[null, emptyLabel], ...choices];
  if (currentId != null && currentId !== '' && !list.some((category) => sameId(category.id, currentId))) {
    options.push([currentId, 'Current group']);
  }
  return options;
}
