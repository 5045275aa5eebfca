// Messages per second the service stores and fans out (SQLite): bounded bursts of "msg.send" from
// several senders at once, counting the "msg.ok" answers. Loopback only; bounded in messages.
// Usage: node throughput.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [SENDERS] [ROUNDS]
import { loadClientModule } from '../realtime-load/clients.mjs';
import { openFleet } from './fleet.mjs';

const [binary, bundleDir, wantedSenders = '10', wantedRounds = '10'] = process.argv.slice(2);
if (!binary || !bundleDir) throw new Error('usage: throughput.mjs SERVICE_BINARY CLIENT_BUNDLE_DIR [SENDERS] [ROUNDS]');
const senders = Number(wantedSenders);
const rounds = Number(wantedRounds);
// Each sender's burst stays under the flood limit (60 frames per 10 s per user), which is lifted
// between rounds, so every frame is stored rather than paused.
const burst = 55;
const roundTimeoutMs = 20_000;
// A slow machine does fewer rounds rather than running long.
const budgetMs = 35_000;

// Users 0..senders-1 send; users senders..2*senders-1 only receive.
const layouts = [
  {
    label: `${senders} direct conversations`,
    conversations: () => Array.from({ length: senders }, (_, n) => [n, senders + n]),
  },
  {
    label: `one group of ${2 * senders} users`,
    conversations: (users) => [Array.from({ length: users }, (_, user) => user)],
  },
];

const clientModule = await loadClientModule(bundleDir);

async function measure(layout) {
  const counts = { ok: 0, received: 0, refused: 0 };
  const setup = await openFleet(binary, clientModule, {
    users: 2 * senders,
    perUser: 1,
    conversations: layout.conversations,
    onFrame: (member, frame) => {
      if (frame.type === 'msg.ok') counts.ok += 1;
      else if (frame.type === 'error' || frame.type === 'flood.wait') counts.refused += 1;
      else if (frame.type === 'msg.new' && member.device.userId !== frame.payload?.sender_id) counts.received += 1;
    },
  });
  try {
    const fanOut = setup.conversations[0].members.length - 1;
    const conversationOf = (sender) => setup.conversations.find((conversation) => conversation.members.includes(sender)).id;
    let busyMs = 0;
    let sent = 0;
    for (let round = 0; round < rounds && busyMs < budgetMs; round++) {
      await setup.clearLimits();
      const expected = counts.ok + counts.refused + senders * burst;
      const started = performance.now();
      for (let n = 0; n < burst; n++) {
        for (let sender = 0; sender < senders; sender++) {
          const clientId = `burst-${round}-${n}-${sender}`;
          setup.devicesOf(sender)[0].client.send({ v: 1, type: 'msg.send', id: clientId, payload: { conversation_id: conversationOf(sender), kind: 'text', body: `Message ${clientId}` } });
          sent += 1;
        }
      }
      const deadline = started + roundTimeoutMs;
      while (counts.ok + counts.refused < expected && performance.now() < deadline) await new Promise((resolve) => setImmediate(resolve));
      busyMs += performance.now() - started;
      if (counts.ok + counts.refused < expected) throw new Error(`round ${round}: ${expected - counts.ok - counts.refused} "msg.send" unanswered after ${roundTimeoutMs} ms`);
    }
    // The fan-out may trail the last "msg.ok" a little.
    const receivedAt = performance.now();
    while (counts.received < counts.ok * fanOut && performance.now() - receivedAt < 5_000) await new Promise((resolve) => setTimeout(resolve, 10));
    return { sent, busyMs, fanOut, ...counts };
  } finally {
    await setup.close();
  }
}

console.log('layout'.padEnd(26), 'sent'.padStart(6), '"msg.ok"'.padStart(8), 'refused'.padStart(8), 'seconds'.padStart(8), 'msg.ok/s'.padStart(9), 'msg.new to others'.padStart(18));
let failed = false;
for (const layout of layouts) {
  const row = await measure(layout);
  console.log(
    layout.label.padEnd(26),
    String(row.sent).padStart(6),
    String(row.ok).padStart(8),
    String(row.refused).padStart(8),
    (row.busyMs / 1000).toFixed(2).padStart(8),
    Math.round(row.ok / (row.busyMs / 1000)).toLocaleString('en-US').padStart(9),
    `${row.received}/${row.ok * row.fanOut}`.padStart(18),
  );
  failed ||= row.ok !== row.sent || row.received !== row.ok * row.fanOut;
}
console.log(`${senders} senders, up to ${rounds} rounds of ${burst} frames each at once (no more once ${budgetMs / 1000} s are spent);`);
console.log('seconds: from each burst\'s first frame to its last "msg.ok", summed. The data folder is a fresh SQLite database.');
if (failed) process.exitCode = 1;
