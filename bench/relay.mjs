// A TCP relay between the app and the development service that counts the
// bytes crossing it both ways and the time the service takes to start
// answering each request (from the last request byte sent on a connection
// to the first reply byte back).
import { connect, createServer } from 'node:net';

/** @param {string} target the service's base address, http://127.0.0.1:PORT */
export async function startRelay(target) {
  const { hostname, port } = new URL(target);
  let bytes = 0;
  let serviceMs = 0;
  let connections = 0;
  const sockets = new Set();
  const server = createServer((client) => {
    connections += 1;
    const upstream = connect(Number(port), hostname);
    sockets.add(client);
    sockets.add(upstream);
    /** @type {number | null} */
    let asked = null;
    client.on('data', (chunk) => {
      bytes += chunk.length;
      asked = performance.now();
      upstream.write(chunk);
    });
    upstream.on('data', (chunk) => {
      bytes += chunk.length;
      if (asked !== null) serviceMs += performance.now() - asked;
      asked = null;
      client.write(chunk);
    });
    const close = () => {
      client.destroy();
      upstream.destroy();
      sockets.delete(client);
      sockets.delete(upstream);
    };
    client.on('close', close).on('error', close);
    upstream.on('close', close).on('error', close);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const address = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    base: `http://127.0.0.1:${address.port}`,
    /** The bytes, service time and connections since the last reset. */
    read: () => ({ bytes, serviceMs, connections }),
    reset() {
      bytes = 0;
      serviceMs = 0;
      connections = 0;
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((done) => server.close(done));
    },
  };
}
