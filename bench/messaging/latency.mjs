// Send-to-receive latency: one conversation holding every device connection; a sender's
// "msg.send" until each other device's "msg.new". One message in flight at a time, senders taking
// turns. Loopback only; bounded in connections, messages and time.
// Usage: node latency.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [MESSAGES]
import { loadClientModule } from '../realtime-load/clients.mjs';
import { openFleet, percentile } from './fleet.mjs';

const [binary, bundleDir, wanted = '200'] = process.argv.slice(2);
if (!binary || !bundleDir) throw new Error('usage: latency.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [MESSAGES]');
const messages = Number(wanted);
// Connections as users × devices: two single-device users in a direct conversation, else a group.
const sizes = [
  { users: 2, perUser: 1 },
  { users: 5, perUser: 10 },
  { users: 25, perUser: 20 },
];
const messageTimeoutMs = 10_000;
// The flood limit is 60 frames per 10 s per user; the limits are lifted well before that.
const clearEvery = 40;

const ms = (value) => `${value.toFixed(2)} ms`.padStart(10);
const clientModule = await loadClientModule(bundleDir);

async function measure({ users, perUser }) {
  const connections = users * perUser;
  let waiting = null;
  const setup = await openFleet(binary, clientModule, {
    users,
    perUser,
    conversations: (count) => [Array.from({ length: count }, (_, user) => user)],
    onFrame: (member, frame) => {
      if (frame.type !== 'msg.new' || !waiting) return;
      const clientId = frame.payload?.client_id;
      if (clientId !== waiting.clientId || waiting.seen.has(member)) return;
      waiting.seen.add(member);
      if (member !== waiting.sender) waiting.latencies.push(performance.now() - waiting.sentAt);
      if (waiting.seen.size === connections) waiting.done();
    },
  });
  try {
    const conversationId = setup.conversations[0].id;
    const each = [];
    const last = [];
    for (let n = 0; n < messages; n++) {
      if (n % clearEvery === 0) await setup.clearLimits();
      const sender = setup.devicesOf(n % users)[0];
      const clientId = `latency-${n}`;
      const arrived = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`message ${n}: ${waiting.seen.size}/${connections} sockets got "msg.new" in ${messageTimeoutMs} ms`)), messageTimeoutMs);
        waiting = { clientId, sender, seen: new Set(), latencies: [], sentAt: performance.now(), done: () => (clearTimeout(timer), resolve()) };
      });
      sender.client.send({ v: 1, type: 'msg.send', id: clientId, payload: { conversation_id: conversationId, kind: 'text', body: `Message ${n}` } });
      await arrived;
      each.push(...waiting.latencies);
      last.push(Math.max(...waiting.latencies));
    }
    waiting = null;
    each.sort((a, b) => a - b);
    last.sort((a, b) => a - b);
    return { connections, users, perUser, receivers: connections - 1, each, last };
  } finally {
    await setup.close();
  }
}

console.log(
  'connections'.padEnd(12),
  'users×devices'.padEnd(14),
  'messages'.padStart(8),
  'each p50'.padStart(10),
  'each p99'.padStart(10),
  'all p50'.padStart(10),
  'all p99'.padStart(10),
);
for (const size of sizes) {
  const row = await measure(size);
  console.log(
    String(row.connections).padEnd(12),
    `${row.users}×${row.perUser}`.padEnd(14),
    String(messages).padStart(8),
    ms(percentile(row.each, 50)),
    ms(percentile(row.each, 99)),
    ms(percentile(row.last, 50)),
    ms(percentile(row.last, 99)),
  );
}
console.log('each: "msg.send" until one other device\'s "msg.new" (every device but the sending one, every message);');
console.log('all: until the last of them. Every device is a socket of one Node process, which decodes the frames one after another.');
