// The task model: records as the list service sends them, local calendar
// arithmetic, access rules, category walks, and the filter/sort/group rules
// every view shares. Everything here is pure and never throws.

/**
 * @typedef {string | number} Id
 * @typedef {{ id?: Id, remind_at?: string, label?: string }} Reminder
 * @typedef {{
 *   id?: Id, title?: string, notes?: string, category?: Id | null,
 *   category_name?: string | null, category_color?: string | null,
 *   priority?: number | null, due_date?: string | null, due_time?: string | null,
 *   estimated_minutes?: number | null, completed?: boolean, auto_complete?: boolean,
 *   reminders?: Reminder[], attachments?: object[], access?: string,
 *   is_shared?: boolean, owner_name?: string, [field: string]: any
 * }} Todo
 * @typedef {{ id?: Id, name?: string, color?: string, parent?: Id | null,
 *   access?: string, is_shared?: boolean, owner_name?: string, [field: string]: any }} Category
 * @typedef {{ start: Date, end: Date, minutes: number, assumed_time: boolean, assumed_length: boolean }} TaskWindow
 * @typedef {{
 *   categoryId?: Id | null, category?: Id | null, status?: string, showCompleted?: boolean,
 *   query?: string, shared?: boolean, from?: string | Date | null, to?: string | Date | null,
 *   sort?: string, view?: string, groupBy?: string, date?: string
 * }} Filter
 * @typedef {{ key: string, label: string, todos: Todo[] }} TodoGroup
 */

const DATE_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME_OF_DAY = /^(\d{2}):(\d{2})(?::(\d{2}))?$/;
const UNTIMED_HOUR = 17;
const DEFAULT_MINUTES = 30;
const DEFAULT_PRIORITY = 2;
const LAST_DATE = '9999-12-31';
const LAST_TIME = '23:59:59';

// All text ordering (titles, ids, and dates or times that are not well formed)
// uses the user's locale, digit runs as numbers, case and accents ignored.
const textOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// Languages whose collation has no contractions among Latin letters, so a text
// weighs as the sequence of its characters' weights.
const SINGLE_WEIGHT_LANGUAGES = new Set(['en', 'de', 'fr', 'it', 'nl', 'pt', 'es']);
const KEY_LETTERS = 'abcdefghijklmnopqrstuvwxyz';
const KEY_MARKS = ' !"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~';
const KEY_ACCENTED = 'ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝàáâãäåçèéêëìíîïñòóôõöùúûüýÿ';
// Key code units stay below 256: V8 compares one-byte strings several times
// faster than two-byte ones. Marks, then numbers, then letters.
const KEY_MARK_BASE = 0x01;
const KEY_NUMBER = 0x40;
const KEY_LETTER_BASE = 0x41;
const KEY_LONGEST_NUMBER = 30;

/**
 * Sort keys whose code-unit order is the collator's order, for texts made only
 * of characters the collator weighs one at a time: Latin letters, accented
 * forms it counts as the same letter, ASCII marks and digit runs. The weights
 * are read from the collator itself; a text with any other character, or a
 * collator that breaks these assumptions, gets no key.
 * @param {Intl.Collator} collator numeric, base strength
 * @returns {(text: string) => string | null}
 */
export function collationKeys(collator) {
  const none = () => null;
  const language = collator.resolvedOptions().locale.split('-')[0];
  if (!SINGLE_WEIGHT_LANGUAGES.has(language)) return none;
  const marks = [...KEY_MARKS];
  const letters = [...KEY_LETTERS];
  if (!marks.every((mark) => collator.compare(mark, '0') < 0)) return none;
  if (!letters.every((letter) => collator.compare(letter, '9') > 0)) return none;
  // Key code unit of each character code below 256; 0 for characters without one.
  const codes = new Uint8Array(256);
  /** @param {string[]} chars @param {number} base */
  const rank = (chars, base) => {
    const sorted = [...chars].sort((a, b) => collator.compare(a, b));
    let weight = 0;
    sorted.forEach((char, i) => {
      if (i > 0 && collator.compare(sorted[i - 1], char) !== 0) weight += 1;
      codes[char.charCodeAt(0)] = base + weight;
    });
  };
  rank(marks, KEY_MARK_BASE);
  rank(letters, KEY_LETTER_BASE);
  for (const letter of letters) {
    const upper = letter.toUpperCase();
    if (collator.compare(upper, letter) !== 0) return none;
    codes[upper.charCodeAt(0)] = codes[letter.charCodeAt(0)];
  }
  for (const char of KEY_ACCENTED) {
    const same = letters.find((letter) => collator.compare(char, letter) === 0);
    if (same) codes[char.charCodeAt(0)] = codes[same.charCodeAt(0)];
  }
  // Every key code unit is below 0x80, so any single-byte decoder reads them as is.
  const decoder = new TextDecoder('latin1');
  let units = new Uint8Array(256);
  return (text) => {
    const length = text.length;
    // A digit run of n digits takes n + 2 units, so three units a character suffice.
    if (units.length < length * 3) units = new Uint8Array(length * 3);
    let size = 0;
    let i = 0;
    while (i < length) {
      const unit = text.charCodeAt(i);
      if (isDigitUnit(unit)) {
        let end = i + 1;
        while (end < length && isDigitUnit(text.charCodeAt(end))) end += 1;
        let start = i;
        while (start < end - 1 && text.charCodeAt(start) === 0x30) start += 1;
        if (end - start > KEY_LONGEST_NUMBER) return null;
        units[size++] = KEY_NUMBER;
        units[size++] = 0x30 + end - start;
        for (let digit = start; digit < end; digit += 1) units[size++] = text.charCodeAt(digit);
        i = end;
      } else {
        const code = unit < 256 ? codes[unit] : 0;
        if (code === 0) return null;
        units[size++] = code;
        i += 1;
      }
    }
    return decoder.decode(units.subarray(0, size));
  };
}

/** @param {number} unit @returns {boolean} */
function isDigitUnit(unit) {
  return unit >= 0x30 && unit <= 0x39;
}

const textKey = collationKeys(textOrder);

/** @param {unknown} value @returns {value is Date} */
function isDate(value) {
  return Object.prototype.toString.call(value) === '[object Date]';
}

/** Local midnight of a calendar day; years below 100 are kept as written. */
function localDay(year, monthIndex, day) {
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, monthIndex, day);
  date.setHours(0, 0, 0, 0);
  return date;
}

/** @param {unknown} value @returns {string} */
export function textOf(value) {
  return value == null ? '' : String(value);
}

/**
 * Two ids are the same record when neither is missing and their texts match.
 * @param {unknown} a @param {unknown} b @returns {boolean}
 */
export function sameId(a, b) {
  return a != null && b != null && String(a) === String(b);
}

/**
 * The first record of the list with the id, if any.
 * @template {{ id?: unknown }} T
 * @param {readonly T[]} records @param {unknown} id @returns {T | undefined}
 */
export function byId(records, id) {
  return id == null ? undefined : records.find((record) => sameId(record.id, id));
}

/**
 * Two tasks are in the same group: both in none, or in groups with the same id.
 * @param {unknown} a @param {unknown} b @returns {boolean}
 */
export function sameGroup(a, b) {
  return (a == null && b == null) || sameId(a, b);
}

/**
 * @param {unknown} value a date value or a date key
 * @returns {Date | null}
 */
export function parseDate(value) {
  if (isDate(value)) {
    const time = value.getTime();
    return Number.isNaN(time) ? null : new Date(time);
  }
  if (typeof value !== 'string') return null;
  const match = DATE_KEY.exec(value);
  if (!match) return null;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  const date = localDay(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

/**
 * @param {unknown} [value] a date value or a date key; now when omitted
 * @returns {string}
 */
export function dateKey(value = new Date()) {
  const date = parseDate(value);
  if (!date) return '';
  const year = String(date.getFullYear()).padStart(4, '0');
  const month = String(date.getMonth() + 1).padStart(2, '0');
  const day = String(date.getDate()).padStart(2, '0');
  return `${year}-${month}-${day}`;
}

/**
 * Moves by calendar days, keeping the local time of day across clock changes.
 * @param {unknown} value @param {number} days @returns {Date | null}
 */
export function addDays(value, days) {
  const date = parseDate(value);
  if (!date || typeof days !== 'number' || !Number.isFinite(days)) return null;
  date.setDate(date.getDate() + Math.trunc(days));
  return date;
}

/**
 * Local midnight of the first day of the week holding the value.
 * @param {unknown} [value] @param {number} [firstDay] 0 Monday to 6 Sunday
 * @returns {Date | null}
 */
export function startOfWeek(value = new Date(), firstDay = 0) {
  const date = parseDate(value);
  if (!date) return null;
  const first = Number.isInteger(firstDay) ? firstDay : 0;
  const weekday = (date.getDay() + 6) % 7;
  const back = (((weekday - first) % 7) + 7) % 7;
  return localDay(date.getFullYear(), date.getMonth(), date.getDate() - back);
}

/** @param {any} record @returns {boolean} */
export function canEdit(record) {
  const access = record == null ? undefined : record.access;
  return access === 'owner' || access === 'write';
}

/** @param {any} record @returns {boolean} */
export function canDelete(record) {
  return canEdit(record);
}

/**
 * The dialogs' own edit rule: unlike the model's, an item without an access
 * value (a new one, or one the service did not describe) may be edited.
 * @param {any} item @returns {boolean}
 */
export function editable(item) {
  if (item == null || item.access == null) return true;
  return item.access === 'owner' || item.access === 'write';
}

/**
 * The dialogs' ownership rule: an undescribed item counts as the user's own
 * unless it names another owner.
 * @param {any} item @returns {boolean}
 */
export function owned(item) {
  if (item == null || item.access === 'owner') return true;
  return item.access == null && item.owner_name == null;
}

/** @param {any} category @returns {boolean} */
export function canEditCategory(category) {
  return category != null && category.access === 'owner';
}

/** @param {unknown} list @returns {Category[]} */
function categoryRecords(list) {
  return Array.isArray(list) ? list.filter((item) => item !== null && typeof item === 'object') : [];
}

/**
 * The id texts of a group and every group below it; cycles end the walk.
 * @param {Category[]} categories @param {Id | null | undefined} id
 * @returns {Set<string>}
 */
export function categoryDescendants(categories, id) {
  /** @type {Set<string>} */
  const found = new Set();
  if (id == null) return found;
  found.add(String(id));
  const records = categoryRecords(categories);
  let added = true;
  while (added) {
    added = false;
    for (const category of records) {
      if (category.parent == null || category.id == null) continue;
      const own = String(category.id);
      if (!found.has(own) && found.has(String(category.parent))) {
        found.add(own);
        added = true;
      }
    }
  }
  return found;
}

/** @param {Category[]} categories @returns {Map<string, Category>} */
function indexCategories(categories) {
  /** @type {Map<string, Category>} */
  const index = new Map();
  for (const category of categoryRecords(categories)) {
    if (category.id == null) continue;
    const key = String(category.id);
    if (!index.has(key)) index.set(key, category);
  }
  return index;
}

/** @param {Map<string, Category>} index @param {unknown} id @returns {string} */
function pathIn(index, id) {
  if (id == null) return '';
  let category = index.get(String(id));
  /** @type {string[]} */
  const names = [];
  const visited = new Set();
  while (category) {
    const key = String(category.id);
    if (visited.has(key)) break;
    visited.add(key);
    const name = textOf(category.name);
    names.unshift(name === '' ? 'Untitled list' : name);
    if (category.parent == null) break;
    category = index.get(String(category.parent));
  }
  return names.join(' / ');
}

/**
 * Names from the top-level group down to this one, joined by " / ".
 * @param {Category[]} categories @param {Id | null | undefined} id @returns {string}
 */
export function categoryPath(categories, id) {
  return pathIn(indexCategories(categories), id);
}

/**
 * @param {any} row a task row from the list service
 * @returns {Todo}
 */
export function normaliseTodo(row) {
  const source = row !== null && typeof row === 'object' ? row : {};
  return {
    ...source,
    title: source.title == null || source.title === '' ? '' : source.title,
    notes: source.notes == null || source.notes === '' ? '' : source.notes,
    priority: source.priority == null ? DEFAULT_PRIORITY : source.priority,
    completed: Boolean(source.completed),
    reminders: Array.isArray(source.reminders) ? source.reminders : [],
    attachments: Array.isArray(source.attachments) ? source.attachments : [],
  };
}

/**
 * The interval in which a dated task's work is assumed to happen.
 * @param {Todo | null | undefined} todo @returns {TaskWindow | null}
 */
export function taskWindow(todo) {
  if (todo == null) return null;
  const day = parseDate(todo.due_date);
  if (!day) return null;
  const dueTime = todo.due_time;
  const timed = dueTime != null && dueTime !== '';
  let hours = UNTIMED_HOUR;
  let minutes = 0;
  let seconds = 0;
  if (timed) {
    const match = typeof dueTime === 'string' ? TIME_OF_DAY.exec(dueTime) : null;
    if (!match) return null;
    hours = Number(match[1]);
    minutes = Number(match[2]);
    seconds = match[3] === undefined ? 0 : Number(match[3]);
    if (hours > 23 || minutes > 59 || seconds > 59) return null;
  }
  const end = new Date(day.getTime());
  end.setHours(hours, minutes, seconds, 0);
  const estimate = todo.estimated_minutes;
  const estimated = typeof estimate === 'number' && estimate > 0;
  const length = estimated ? estimate : DEFAULT_MINUTES;
  return {
    start: new Date(end.getTime() - length * 60000),
    end,
    minutes: length,
    assumed_time: !timed,
    assumed_length: !estimated,
  };
}

/** @param {unknown} now @returns {number} */
function timeOf(now) {
  if (isDate(now)) return now.getTime();
  return typeof now === 'number' ? now : NaN;
}

/**
 * @param {Todo | null | undefined} todo @param {Date | number} [now]
 * @returns {boolean}
 */
export function isOverdue(todo, now = new Date()) {
  if (todo == null || todo.completed || !todo.due_date) return false;
  const window = taskWindow(todo);
  if (!window) return false;
  const deadline = window.assumed_time ? addDays(todo.due_date, 1) : window.end;
  const at = timeOf(now);
  return deadline !== null && Number.isFinite(at) && at >= deadline.getTime();
}

/** @param {unknown} todo @returns {number} */
function priorityOf(todo) {
  const value = todo == null ? null : /** @type {Todo} */ (todo).priority;
  if (value == null || value === 0) return DEFAULT_PRIORITY;
  const number = Number(value);
  return Number.isFinite(number) ? number : DEFAULT_PRIORITY;
}

/**
 * @typedef {{ todo: Todo, done: boolean, date: string, time: string, calendar: boolean,
 *   priority: number, title: string, titleKey: string | null, id: string }} SortEntry
 */

/** @param {Todo} todo @returns {SortEntry} */
function sortEntry(todo) {
  const record = todo !== null && typeof todo === 'object' ? todo : {};
  const date = record.due_date == null || record.due_date === '' ? LAST_DATE : String(record.due_date);
  const time = record.due_time == null || record.due_time === '' ? LAST_TIME : String(record.due_time);
  const title = textOf(record.title);
  const id = textOf(record.id);
  return {
    todo,
    done: Boolean(record.completed),
    date,
    time,
    calendar: DATE_KEY.test(date) && TIME_OF_DAY.test(time),
    priority: priorityOf(record),
    title,
    titleKey: textKey(title),
    id,
  };
}

/**
 * Zero-padded date keys and times compare the same by code units as by the
 * collator, so well-formed pairs skip it.
 * @param {SortEntry} a @param {SortEntry} b @returns {number}
 */
function deadlineOrder(a, b) {
  if (a.calendar && b.calendar) {
    if (a.date !== b.date) return a.date < b.date ? -1 : 1;
    return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
  }
  return textOrder.compare(a.date, b.date) || textOrder.compare(a.time, b.time);
}

/** @param {SortEntry} a @param {SortEntry} b @returns {number} */
function titleOrder(a, b) {
  if (a.title === b.title) return 0;
  if (a.titleKey !== null && b.titleKey !== null) return a.titleKey < b.titleKey ? -1 : a.titleKey > b.titleKey ? 1 : 0;
  return textOrder.compare(a.title, b.title);
}

/** @type {Record<string, (a: SortEntry, b: SortEntry) => number>} */
const BY_KEY = {
  priority: (a, b) => b.priority - a.priority || deadlineOrder(a, b),
  title: titleOrder,
  due: (a, b) => deadlineOrder(a, b) || b.priority - a.priority,
};

/** @param {SortEntry} a @param {SortEntry} b @param {(a: SortEntry, b: SortEntry) => number} byKey */
function taskOrder(a, b, byKey) {
  return Number(a.done) - Number(b.done) || byKey(a, b) || titleOrder(a, b) || idOrder(a, b);
}

/** Ids rarely decide, so they go to the collator without keys. @param {SortEntry} a @param {SortEntry} b */
function idOrder(a, b) {
  return a.id === b.id ? 0 : textOrder.compare(a.id, b.id);
}

// Priorities that fit one one-byte key code unit, higher first.
const PRIORITY_UNIT_TOP = 0x80;
const PRIORITY_RANGE = 0x7f;
// Ends the deadline's time in a whole-order key; below every other key code unit.
const PART_END = '\u0000';

/**
 * One text whose code-unit order is the task order for this sort key up to
 * the title, or null when some part of the task has no such text.
 * @param {SortEntry} entry @param {string} sort @returns {string | null}
 */
function wholeOrderKey(entry, sort) {
  if (entry.titleKey === null) return null;
  const done = entry.done ? '1' : '0';
  if (sort === 'title') return done + entry.titleKey;
  const { priority } = entry;
  if (!entry.calendar || !Number.isInteger(priority) || Math.abs(priority) > PRIORITY_RANGE) return null;
  const urgency = String.fromCharCode(PRIORITY_UNIT_TOP - priority);
  const deadline = entry.date + entry.time + PART_END;
  return done + (sort === 'priority' ? urgency + deadline : deadline + urgency) + entry.titleKey;
}

// A task record is replaced, never changed, when its task changes, so what is
// worked out from a record can be kept as long as the record lives.
/** @type {WeakMap<object, Record<string, { entry: SortEntry, whole: string | null }>>} */
const orderKeys = new WeakMap();

/**
 * The task's sort entry and whole-order key for the sort, kept per record.
 * @param {Todo} todo @param {string} sort
 */
function orderOf(todo, sort) {
  if (todo === null || typeof todo !== 'object') {
    const entry = sortEntry(todo);
    return { entry, whole: wholeOrderKey(entry, sort) };
  }
  let keys = orderKeys.get(todo);
  if (keys === undefined) {
    keys = {};
    orderKeys.set(todo, keys);
  }
  let order = keys[sort];
  if (order === undefined) {
    const entry = Object.values(keys)[0]?.entry ?? sortEntry(todo);
    order = { entry, whole: wholeOrderKey(entry, sort) };
    keys[sort] = order;
  }
  return order;
}

/**
 * A sorted copy: open before completed, then the key, the title and the id.
 * @param {Todo[]} todos @param {string} [key] `due`, `priority` or `title`
 * @returns {Todo[]}
 */
export function sortTodos(todos, key = 'due') {
  if (!Array.isArray(todos)) return [];
  const sort = Object.prototype.hasOwnProperty.call(BY_KEY, key) ? key : 'due';
  const byKey = BY_KEY[sort];
  const entries = todos.map((todo) => orderOf(todo, sort));
  entries.sort((a, b) => {
    if (a.whole === null || b.whole === null) return taskOrder(a.entry, b.entry, byKey);
    if (a.whole !== b.whole) return a.whole < b.whole ? -1 : 1;
    return idOrder(a.entry, b.entry);
  });
  return entries.map((item) => item.entry.todo);
}

/** @type {WeakMap<object, string>} */
const searchTexts = new WeakMap();

/**
 * The task's own searchable text in lower case, kept per record; the group
 * path, which depends on the groups, is added by the search.
 * @param {Todo} todo @returns {string}
 */
function searchText(todo) {
  let text = searchTexts.get(todo);
  if (text === undefined) {
    text = [textOf(todo.title), textOf(todo.notes), textOf(todo.category_name)].join(' ').toLocaleLowerCase();
    searchTexts.set(todo, text);
  }
  return text;
}

/**
 * Works out the search text of some tasks ahead of a search, so that its
 * first key press does not pay for all of them at once.
 * @param {Todo[]} todos @param {number} start @param {number} end
 */
export function prepareSearch(todos, start, end) {
  for (let index = start; index < Math.min(end, todos.length); index += 1) {
    const todo = todos[index];
    if (todo !== null && typeof todo === 'object') searchText(todo);
  }
}

/** @param {unknown} value @returns {string} */
function boundKey(value) {
  return value == null || value === '' ? '' : dateKey(value);
}

/**
 * The tasks a view shows, sorted by the filter's key.
 * @param {Todo[]} todos @param {Category[]} [categories] @param {Filter} [filter]
 * @param {Date | number} [now]
 * @returns {Todo[]}
 */
export function filterTodos(todos, categories = [], filter = {}, now = new Date()) {
  if (!Array.isArray(todos)) return [];
  const rules = filter !== null && typeof filter === 'object' ? filter : {};
  const selected = rules.categoryId == null ? rules.category : rules.categoryId;
  const groups = selected == null ? null : categoryDescendants(categories, selected);
  const showCompleted = rules.showCompleted === true;
  const status = rules.status ? String(rules.status) : showCompleted ? 'all' : 'active';
  const query = textOf(rules.query).trim().toLocaleLowerCase();
  const today = dateKey(new Date(timeOf(now)));
  const hasFrom = rules.from != null && rules.from !== '';
  const hasTo = rules.to != null && rules.to !== '';
  const from = boundKey(rules.from);
  const to = boundKey(rules.to);
  const index = query ? indexCategories(categories) : null;
  /** @type {Map<string, string>} */
  const paths = new Map();

  /** @param {Todo} todo */
  const matchesQuery = (todo) => {
    const groupKey = textOf(todo.category);
    let path = paths.get(groupKey);
    if (path === undefined) {
      path = pathIn(/** @type {Map<string, Category>} */ (index), todo.category).toLocaleLowerCase();
      paths.set(groupKey, path);
    }
    const own = searchText(todo);
    // Only a query with a space can run across from the task's text into the path.
    if (!query.includes(' ')) return own.includes(query) || path.includes(query);
    return `${own} ${path}`.includes(query);
  };

  const kept = todos.filter((item) => {
    if (item === null || typeof item !== 'object') return false;
    const todo = /** @type {Todo} */ (item);
    const done = Boolean(todo.completed);
    if (groups && (todo.category == null || !groups.has(String(todo.category)))) return false;
    if (rules.shared === true && !todo.is_shared) return false;
    if (status === 'completed' && !done) return false;
    if ((status === 'active' || status === 'today' || status === 'overdue') && !showCompleted && done) return false;
    if (status === 'today' && todo.due_date !== today) return false;
    if (status === 'overdue' && !isOverdue(todo, now)) return false;
    if (hasFrom && (!todo.due_date || String(todo.due_date) < from)) return false;
    if (hasTo && (!todo.due_date || !(String(todo.due_date) < to))) return false;
    if (query && !matchesQuery(todo)) return false;
    return true;
  });
  return sortTodos(kept, rules.sort);
}

/**
 * Groups in the order of their first task; tasks keep their order.
 * @param {Todo[]} todos @param {Category[]} [categories] @param {string} [grouping]
 * @returns {TodoGroup[]}
 */
export function groupTodos(todos, categories = [], grouping = 'date') {
  if (!Array.isArray(todos)) return [];
  const index = grouping === 'category' ? indexCategories(categories) : null;
  /** @type {Map<string, TodoGroup>} */
  const groups = new Map();
  for (const todo of todos) {
    const record = todo !== null && typeof todo === 'object' ? todo : {};
    let key;
    let label;
    if (index) {
      key = textOf(record.category);
      label = pathIn(index, record.category) || 'No list';
    } else if (grouping === 'none') {
      key = 'all';
      label = 'Tasks';
    } else {
      key = textOf(record.due_date);
      label = key || 'Undated';
    }
    let group = groups.get(key);
    if (!group) {
      group = { key, label, todos: [] };
      groups.set(key, group);
    }
    group.todos.push(todo);
  }
  return [...groups.values()];
}
