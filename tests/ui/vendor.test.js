// The window's copy of its third-party modules is the installed package's,
// byte for byte, and holds every module the entry imports and nothing else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { PACKAGES, moduleClosure } from '../../scripts/vendor-ui';

const ROOT = join(import.meta.dirname, '../..');

/** @param {string} folder @returns {string[]} */
const filesIn = (folder) => readdirSync(folder, { recursive: true, withFileTypes: true })
  .filter((entry) => entry.isFile()).map((entry) => relative(folder, join(entry.parentPath, entry.name))).sort();

test('ui/vendor is scripts/vendor-ui run over the installed packages', () => {
  for (const { name, modules, entry, licence } of PACKAGES) {
    const installed = join(ROOT, 'node_modules', name);
    const vendored = join(ROOT, 'ui/vendor', name);
    const wanted = [...moduleClosure(join(installed, modules), entry), licence].sort();
    assert.deepEqual(filesIn(vendored), wanted, `${name}: run scripts/vendor-ui`);
    for (const file of wanted) {
      const source = file === licence ? join(installed, licence) : join(installed, modules, file);
      assert.ok(readFileSync(join(vendored, file)).equals(readFileSync(source)), `${name}/${file} differs: run scripts/vendor-ui`);
    }
  }
});
