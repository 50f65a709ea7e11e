// Sets accountSite and listApiBase in a settings file to the given service,
// keeping every other key, in the app's own file format.
import { chmodSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const [file, base] = process.argv.slice(2);
let settings = {};
try {
  const parsed = JSON.parse(readFileSync(file, 'utf8'));
  if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) settings = parsed;
} catch {
  // A missing or damaged file starts empty, as the app itself treats it.
}
settings.accountSite = base;
settings.listApiBase = `${base}/api`;

const sortKeys = (value) => {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value && typeof value === 'object') {
    const keys = Object.keys(value).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    return Object.fromEntries(keys.map((key) => [key, sortKeys(value[key])]));
  }
  return value;
};

mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
chmodSync(dirname(file), 0o700);
writeFileSync(`${file}.part`, JSON.stringify(sortKeys(settings), null, 2), { mode: 0o600 });
renameSync(`${file}.part`, file);
