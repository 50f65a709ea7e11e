// The model's calendar rules must hold wherever the user lives, and its order
// in any locale: run its suite again under zones whose clocks change on
// different days, and under a locale whose collation the sort keys leave alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const modelSuite = fileURLToPath(new URL('./model.test.js', import.meta.url));
const probe = `console.log(JSON.stringify([
  new Date(2024, 0, 15).getTimezoneOffset() !== new Date(2024, 6, 15).getTimezoneOffset(),
  new Intl.Collator().resolvedOptions().locale,
]))`;

const environments = [
  { TZ: 'Europe/London' },
  { TZ: 'America/Chicago' },
  { TZ: 'America/Chicago', LC_ALL: 'sv_SE.UTF-8', LANG: 'sv_SE.UTF-8' },
];

for (const settings of environments) {
  test(`the model suite passes with ${JSON.stringify(settings)}`, () => {
    const env = { ...process.env, ...settings };
    const [changesClocks, locale] = JSON.parse(spawnSync(process.execPath, ['-e', probe], { env, encoding: 'utf8' }).stdout);
    assert.equal(changesClocks, true, `${settings.TZ} must change its clocks during the year`);
    if (settings.LC_ALL) assert.equal(locale.split('-')[0], settings.LC_ALL.slice(0, 2));
    const run = spawnSync(process.execPath, ['--test', modelSuite], { env, encoding: 'utf8' });
    assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
  });
}
