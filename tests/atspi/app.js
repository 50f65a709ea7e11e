// The app as the e2e suite starts it, against a demo service that approves
// Alex Morgan by itself, but with its accessibility bridge on and an
// accessibility bus on its private session bus.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, browserShim, openKeyring, openSession, startDisplay, startDriver } from '../e2e/harness.js';
import { startDevservice } from '../e2e/devservice.js';
import { startAccessibilityBus } from './bus.js';

/** The app's name on the accessibility bus (its application id). */
export const APP_NAME = 'app.pellory.list';

/**
 * @returns the WebDriver session, the environment a reader of the tree
 *   needs, and `stop`, which ends all of it
 */
export async function startReadableApp() {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-atspi-'));
  const stops = [async () => rmSync(folder, { recursive: true, force: true })];
  const stop = async () => {
    for (const step of [...stops].reverse()) await step();
  };
  try {
    const service = await startDevservice(['--db', join(folder, 'service.db'), '--seed', 'demo', '--auto-approve', 'alex@example.com']);
    stops.push(() => service.stop());
    const display = await startDisplay();
    stops.push(() => display.stop());
    // undefined takes the variable out of the app's environment.
    const driver = await startDriver({
      display: display.display,
      env: { PATH: `${browserShim(folder)}:${process.env.PATH}`, TZ: 'Europe/London', NO_AT_BRIDGE: undefined, AT_SPI_BUS_ADDRESS: undefined },
    });
    stops.push(() => driver.stop());
    openKeyring(join(driver.home, 'data'));
    execFileSync('node', [join(ROOT, 'scripts/point-at-service.mjs'), join(driver.home, 'config/app.pellory.list/settings.json'), service.base]);
    const sessionBus = driver.busAddress();
    const bus = await startAccessibilityBus({ sessionBus, display: display.display, runtime: join(driver.home, 'runtime') });
    stops.push(() => bus.stop());
    const session = await openSession(driver);
    stops.push(() => session.close());
    const readerEnv = { ...process.env, DISPLAY: display.display, DBUS_SESSION_BUS_ADDRESS: sessionBus };
    delete readerEnv.AT_SPI_BUS_ADDRESS;
    return { session, readerEnv, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
