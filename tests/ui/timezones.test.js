// The model's calendar rules must hold wherever the user lives: run its suite
// again under zones whose clocks change on different days.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const modelSuite = fileURLToPath(new URL('./model.test.js', import.meta.url));

for (const zone of ['Europe/London', 'America/Chicago']) {
  test(`the model suite passes in ${zone}`, () => {
    const run = spawnSync(process.execPath, ['--test', modelSuite], {
      env: { ...process.env, TZ: zone },
      encoding: 'utf8',
    });
    assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
    const offsets = spawnSync(
      process.execPath,
      ['-e', 'console.log(new Date(2024, 0, 15).getTimezoneOffset() !== new Date(2024, 6, 15).getTimezoneOffset())'],
      { env: { ...process.env, TZ: zone }, encoding: 'utf8' },
    );
    assert.equal(offsets.stdout.trim(), 'true', `${zone} must change its clocks during the year`);
  });
}
