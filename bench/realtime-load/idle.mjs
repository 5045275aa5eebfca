// The service holding many idle authenticated realtime connections: its resident memory before
// and after, per connection. Loopback only; bounded in connections and time.
// Usage: node idle.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [CONNECTIONS]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Fleet, loadClientModule, waitFor } from './clients.mjs';
import { devicesPerUser, httpClient, makeDevices, startService } from './service.mjs';

const [binary, bundleDir, wanted = '5000'] = process.argv.slice(2);
if (!binary || !bundleDir) throw new Error('usage: idle.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [CONNECTIONS]');
const connections = Number(wanted);
// One ping round each way: the service pings every 20 s, the client every 25 s.
const idleMs = 30_000;
const settleMs = 2_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const mib = (kib) => (kib / 1024).toFixed(1).padStart(8);

const clientModule = await loadClientModule(bundleDir);
const data = await mkdtemp(join(tmpdir(), 'tavu-bench-idle-'));
const service = await startService(binary, data);
let fleet;
try {
  const started = performance.now();
  const devices = await makeDevices(service.origin, connections);
  console.log(`${connections} devices signed in (${Math.ceil(devices.length / devicesPerUser)} users) in ${((performance.now() - started) / 1000).toFixed(1)} s`);
  await sleep(settleMs);
  const before = service.rssKib();

  const http = httpClient(service.origin, 64);
  fleet = new Fleet(clientModule, devices, service.origin, http);
  const opening = performance.now();
  await fleet.connectAll(250, 30_000);
  const openSeconds = (performance.now() - opening) / 1000;
  http.close();
  await waitFor(() => fleet.members.every((member) => member.hellos > 0), 10_000, () => `${fleet.members.filter((m) => m.hellos > 0).length} greeted`);
  await sleep(settleMs);
  const open = service.rssKib();
  await sleep(idleMs);
  const idle = service.rssKib();
  const stillOpen = fleet.count('open');
  const reopened = fleet.members.filter((member) => member.opens > 1).length;

  console.log(`${connections} sockets opened in ${openSeconds.toFixed(1)} s with ${fleet.tickets} tickets; each was greeted with "hello.ok"`);
  const row = (label, kib, perConnection = true) => {
    const per = perConnection ? ((kib - before) / connections).toFixed(1).padStart(22) : '';
    console.log(`${label.padEnd(36)}${mib(kib)}${per}`);
  };
  console.log(`${'service RSS'.padEnd(36)}${'MiB'.padStart(8)}${'KiB per connection'.padStart(22)}`);
  row('before the sockets', before, false);
  row(`all open (+${settleMs / 1000} s)`, open);
  row(`after ${idleMs / 1000} s idle (pings both ways)`, idle);
  console.log(`still open after the idle time: ${stillOpen}/${connections}; reopened meanwhile: ${reopened}`);
  if (stillOpen !== connections || reopened !== 0) process.exitCode = 1;
} finally {
  fleet?.closeAll();
  await service.stop();
  await rm(data, { recursive: true, force: true });
}
