// The accessibility bus on a private session bus, as a desktop session
// starts it: its launcher owns org.a11y.Bus there, and the app, its web
// process and the reader ask that name for the bus's address.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from '../e2e/harness.js';

const run = promisify(execFile);
export const LAUNCHER = '/usr/libexec/at-spi-bus-launcher';

/**
 * Starts the launcher with the bus at once (not at the first question), its
 * socket in `runtime`; settles once org.a11y.Bus gives the address.
 * @param {{ sessionBus: string, display: string, runtime: string }} where
 */
export async function startAccessibilityBus({ sessionBus, display, runtime }) {
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBus, DISPLAY: display, XDG_RUNTIME_DIR: runtime };
  delete env.AT_SPI_BUS_ADDRESS;
  // Its own process group: the bus daemon and the registry it starts end with it.
  const launcher = spawn(LAUNCHER, ['--launch-immediately'], { env, detached: true, stdio: 'ignore' });
  const exited = new Promise((done) => launcher.once('exit', done));
  const stop = async () => {
    try {
      process.kill(-launcher.pid, 'SIGTERM');
    } catch {
      return; // already gone
    }
    await exited;
  };
  try {
    const address = await waitFor('the accessibility bus', async () => {
      const { stdout } = await run('gdbus', ['call', '--address', sessionBus, '--dest', 'org.a11y.Bus',
        '--object-path', '/org/a11y/bus', '--method', 'org.a11y.Bus.GetAddress'], { timeout: 10000 });
      return /'([^']+)'/.exec(stdout)?.[1] ?? null;
    }, 30000);
    return { address, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
