// Chats driven straight through the service's API: the other side of what a page under test shows.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';

/** A plain chat of two people: `starter` wrote first, `other` accepted it. Answers its id. */
export async function chatBetween(service, starter, other) {
  const { conversation } = await service.call('POST', '/v1/conversations/direct', { user_id: other.user.id, secret: false }, starter.access_token);
  await write(service, starter, conversation.id, 'Merhaba');
  await service.call('POST', `/v1/conversations/${conversation.id}/request/accept`, {}, other.access_token);
  return conversation.id;
}

/** Two new people with an empty plain chat the second one has accepted, so it is no request on either side. */
export async function acceptedPair(service, a, b) {
  const first = await service.register(a, a);
  const second = await service.register(b, b);
  const { conversation } = await service.call('POST', '/v1/conversations/direct', { user_id: second.user.id, secret: false }, first.access_token);
  await service.call('POST', `/v1/conversations/${conversation.id}/request/accept`, undefined, second.access_token);
  return { first, second, id: conversation.id };
}

/** `writer` sends `body`; answers the stored message. */
export async function write(service, writer, conversationId, body) {
  const { message } = await service.call('POST', `/v1/conversations/${conversationId}/messages`, { client_id: randomUUID(), kind: 'text', body }, writer.access_token);
  return message;
}

/** The bodies `sender` has stored in the chat, oldest first. */
export async function bodiesFrom(service, sender, conversationId, reader) {
  const { messages } = await service.call('GET', `/v1/conversations/${conversationId}/messages`, undefined, reader.access_token);
  return messages
    .filter((m) => m.sender_id === sender.user.id)
    .sort((x, y) => x.seq - y.seq)
    .map((m) => m.body);
}

/** How far `writer` sees the other side has read the chat. */
export async function peerReadSeq(service, writer, conversationId) {
  const { conversation } = await service.call('GET', `/v1/conversations/${conversationId}`, undefined, writer.access_token);
  return conversation.peer_read_seq ?? 0;
}

/** Waits (at most 10 s) until `writer` sees their message `seq` read. */
export async function readBy(service, writer, conversationId, seq) {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    if ((await peerReadSeq(service, writer, conversationId)) >= seq) return;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.fail(`message ${seq} was not read`);
}
