// Filters and sorts 10,000 generated tasks for each sort key, and searches
// them as a person types, and prints the median time beside a plain
// Array.prototype.sort of the same tasks by a precomputed text key (the
// floor), measured in the same run. The first run fills the per-task caches,
// as the window's first draw does.
//
//   node bench/model.mjs [RUNS]
import { filterTodos, normaliseTodo } from '../ui/model.js';

const runs = Number(process.argv[2] ?? 31);
const words = ['Buy', 'milk', 'Call', 'Anna', 'about', 'the', 'report', 'Fix', 'bug', 'in', 'sync', 'Plan', 'trip', 'to',
  'Lisbon', 'Review', 'draft', 'Pay', 'rent', 'Book', 'dentist', 'Café', 'order', 'Übung', 'résumé', 'invoice', 'Q3'];
let seed = 42;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};
const pad = (n) => String(n).padStart(2, '0');

const categories = Array.from({ length: 20 }, (_, i) => ({
  id: i + 1, name: `Group ${i + 1}`, parent: i > 4 ? 1 + (i % 5) : null, access: 'owner',
}));
const todos = Array.from({ length: 10000 }, (_, i) => normaliseTodo({
  id: i + 1,
  title: Array.from({ length: 2 + random(4) }, () => words[random(words.length)]).join(' ') + (random(3) ? '' : ` ${random(200)}`),
  category: random(4) ? 1 + random(20) : null,
  priority: [1, 2, 3, null][random(4)],
  due_date: random(5) ? `2026-${pad(1 + random(12))}-${pad(1 + random(28))}` : null,
  due_time: random(2) ? `${pad(random(24))}:${pad(random(60))}` : null,
  completed: random(5) === 0,
}));
const keyed = todos.map((t) => [`${t.completed ? 1 : 0}${t.due_date ?? '9999-12-31'}${t.due_time ?? '23:59'}${t.title}`, t]);
const now = new Date(2026, 5, 1);

const times = new Map();
const time = (name, work) => {
  const start = performance.now();
  work();
  const list = times.get(name) ?? [];
  list.push(performance.now() - start);
  times.set(name, list);
};
for (let run = 0; run < runs; run += 1) {
  time('floor: Array.sort by a precomputed key', () => [...keyed].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0)));
  for (const sort of ['due', 'priority', 'title']) {
    time(`filterTodos + sortTodos, ${sort}`, () => filterTodos(todos, categories, { status: 'all', sort }, now));
  }
  // A search types one key more each time, over the list sorted before.
  const sorted = filterTodos(todos, categories, { status: 'all', sort: 'due' }, now);
  for (const query of ['r', 're', 'rep']) {
    time(`search "${query}" over the sorted list`, () => filterTodos(sorted, categories, { status: 'all', sort: 'due', query }, now));
  }
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`10,000 tasks, median of ${runs} runs`);
const floor = median(times.get('floor: Array.sort by a precomputed key'));
for (const [name, list] of times) {
  const value = median(list);
  console.log(`${name.padEnd(42)} ${value.toFixed(1).padStart(7)} ms  ${(value / floor).toFixed(1).padStart(5)}× floor`);
}
