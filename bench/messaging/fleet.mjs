// A scratch service with signed-in devices, their conversations and one open realtime client per
// device, for the messaging benchmarks. Built on the realtime load benchmark's service and fleet.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Fleet, waitFor } from '../realtime-load/clients.mjs';
import { httpClient, makeDevices, startService } from '../realtime-load/service.mjs';

const openingFlushMs = 200;

/**
 * Starts the service and signs in `users` users with `perUser` devices each. `conversations(users)`
 * answers the conversations to open as lists of user indexes, the first one opening it: two
 * users make a direct conversation, more a group. Every frame a device receives goes to
 * `onFrame(member, frame)`.
 */
export async function openFleet(binary, clientModule, { users, perUser, conversations, onFrame }) {
  const data = await mkdtemp(join(tmpdir(), 'tavu-bench-messaging-'));
  const service = await startService(binary, data);
  const http = httpClient(service.origin, 32);
  const opened = [];
  let fleet;
  try {
    const devices = await makeDevices(service.origin, users * perUser, { perUser });
    const userIds = Array.from({ length: users }, (_, user) => devices[user * perUser].userId);
    for (const members of conversations(users)) {
      const [first, ...others] = members;
      const token = devices[first * perUser].token;
      const answer =
        others.length === 1
          ? await http.call('POST', '/v1/conversations/direct', { user_id: userIds[others[0]] }, token)
          : await http.call('POST', '/v1/conversations/group', { title: `bench ${opened.length}`, user_ids: others.map((user) => userIds[user]) }, token);
      opened.push({ id: answer.conversation.id, members });
    }
    fleet = new Fleet(clientModule, devices, service.origin, http, onFrame);
    await fleet.connectAll(250, 30_000);
    await waitFor(() => fleet.members.every((member) => member.hellos > 0), 10_000, () => `${fleet.members.filter((m) => m.hellos > 0).length} greeted`);
    // A client flushes its outbox shortly after opening; a send before that would go out twice.
    await new Promise((resolve) => setTimeout(resolve, openingFlushMs));
  } catch (error) {
    fleet?.closeAll();
    http.close();
    await service.stop();
    await rm(data, { recursive: true, force: true });
    throw error;
  }
  return {
    fleet,
    conversations: opened,
    /** The devices of user `user`, in order. */
    devicesOf: (user) => fleet.members.slice(user * perUser, (user + 1) * perUser),
    /** Lifts the per-user flood limit (test hook) so that a long run is not paused by it. */
    clearLimits: () => http.call('DELETE', '/__test/rate-limits'),
    async close() {
      fleet.closeAll();
      http.close();
      await service.stop();
      await rm(data, { recursive: true, force: true });
    },
  };
}

export function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
