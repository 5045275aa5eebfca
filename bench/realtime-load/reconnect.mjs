// Clients reconnecting after a service restart on the same data folder and port: the time until
// every one of them is open again, with the client's own back-off. Loopback only; bounded.
// Usage: node reconnect.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [CLIENTS]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Fleet, loadClientModule, waitFor } from './clients.mjs';
import { devicesPerUser, httpClient, makeDevices, startService } from './service.mjs';

const [binary, bundleDir, wanted = '500'] = process.argv.slice(2);
if (!binary || !bundleDir) throw new Error('usage: reconnect.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [CLIENTS]');
const clients = Number(wanted);
const reopenTimeoutMs = 60_000;

const seconds = (ms) => `${(ms / 1000).toFixed(2).padStart(7)} s`;
function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const clientModule = await loadClientModule(bundleDir);
const data = await mkdtemp(join(tmpdir(), 'tavu-bench-reconnect-'));
let service = await startService(binary, data);
// Ticket requests share a pool; real clients would each use their own connection.
const http = httpClient(service.origin, 64);
let fleet;
try {
  const devices = await makeDevices(service.origin, clients);
  fleet = new Fleet(clientModule, devices, service.origin, http);
  await fleet.connectAll(250, 30_000);
  console.log(`${clients} clients open (${Math.ceil(devices.length / devicesPerUser)} users, one socket per device)`);

  const stopping = performance.now();
  await service.stop();
  const stopped = performance.now();
  await waitFor(() => fleet.count('open') === 0, 10_000, () => `${fleet.count('open')} still open`);
  service = await startService(binary, data, service.port);
  const listening = performance.now();
  await waitFor(() => fleet.members.every((m) => m.opens >= 2 && m.status === 'open'), reopenTimeoutMs, () => `${fleet.members.filter((m) => m.opens >= 2).length}/${clients} open again`);
  const reopened = fleet.members.map((member) => member.openedAt - stopping).sort((a, b) => a - b);
  const greeted = fleet.members.filter((member) => member.hellos >= 2).length;
  const attempts = Math.max(...fleet.members.map((member) => member.attempts - 1));

  console.log(`${'step'.padEnd(44)}${'time from stop'.padStart(14)}`);
  console.log(`${'service stopped (SIGTERM, exited)'.padEnd(44)}${seconds(stopped - stopping).padStart(14)}`);
  console.log(`${'service listening again, same port and data'.padEnd(44)}${seconds(listening - stopping).padStart(14)}`);
  const attempted = fleet.members.map((member) => member.connectingAt - stopping).sort((a, b) => a - b);
  console.log(`${'last attempts started, first to last'.padEnd(44)}${`${seconds(attempted[0]).trim()} - ${seconds(attempted.at(-1)).trim()}`.padStart(14)}`);
  for (const p of [50, 90, 99]) console.log(`${`clients open again, p${p}`.padEnd(44)}${seconds(percentile(reopened, p)).padStart(14)}`);
  console.log(`${`all ${clients} clients open again`.padEnd(44)}${seconds(reopened.at(-1)).padStart(14)}`);
  console.log(`greeted again with "hello.ok": ${greeted}/${clients}; most attempts by one client: ${attempts}; tickets issued in all: ${fleet.tickets}`);
  console.log('(the client waits 1.28-1.92 s before its first attempt, 2.56-3.84 s before a second)');
  if (greeted !== clients) process.exitCode = 1;
} finally {
  fleet?.closeAll();
  http.close();
  await service.stop();
  await rm(data, { recursive: true, force: true });
}
