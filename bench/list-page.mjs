// A page of task records as the list service sends one, fields in the
// service's own order, filled to just under a byte limit. Run directly, it
// writes the page to a file (the bridge benchmark's asset).
//
//   node bench/list-page.mjs OUTPUT [LIMIT]
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const PAGE_LIMIT = 16 * 1024 * 1024;

export function listPage(limit = PAGE_LIMIT) {
  const records = [];
  let size = 64;
  for (let id = 1; ; id += 1) {
    const record = JSON.stringify({
      id, title: `Task number ${id} with a few words of title`, notes: 'Notes '.repeat(id % 40), due_date: '2026-12-13',
      due_time: id % 3 ? '09:30' : null, priority: id % 4, completed: id % 5 === 0, category: id % 20,
      access: 'owner', reminders: [{ minutes_before: 15, id: id * 2 }], created_at: '2026-12-01T10:00:00Z',
    });
    if (size + record.length + 1 > limit) break;
    records.push(record);
    size += record.length + 1;
  }
  return Buffer.from(`{"count":${records.length},"next":null,"previous":null,"results":[${records.join(',')}]}`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(process.argv[2], listPage(Number(process.argv[3] ?? PAGE_LIMIT)));
}
