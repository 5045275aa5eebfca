// The data the chat screen benchmark opens: one user whose list holds `groups` groups and a direct
// conversation of `messages` messages, the newest activity of all.
import { randomUUID } from 'node:crypto';
import { password, pool, register } from '../realtime-load/service.mjs';

const parallel = 8;

async function post(http, token, conversationId, body) {
  await http.call('POST', `/v1/conversations/${conversationId}/messages`, { client_id: randomUUID(), kind: 'text', body }, token);
}

/** Answers the reader's browser session and the id of the long conversation. */
export async function seedChats(http, { messages, groups }) {
  const reader = await register(http, 'okur');
  const writer = await register(http, 'yazar');
  for (let g = 0; g < groups; g += 1) {
    const { conversation } = await http.call('POST', '/v1/conversations/group', { title: `Grup ${g + 1}`, user_ids: [writer.userId] }, reader.token);
    await post(http, writer.token, conversation.id, `Grup ${g + 1} için bir mesaj`);
  }
  const { conversation } = await http.call('POST', '/v1/conversations/direct', { user_id: writer.userId }, reader.token);
  // Both sides write, a few lines long now and then, so the rows differ in height as real ones do.
  await pool(messages, parallel, (n) => {
    const from = n % 3 === 0 ? reader : writer;
    const body = n % 7 === 3 ? `ileti ${n + 1}\nikinci satır\nüçüncü satır` : `ileti ${n + 1}`;
    return post(http, from.token, conversation.id, body);
  });
  const login = await http.call('POST', '/v1/auth/login', { username: 'okur', password, platform: 'web', device_name: 'Bench Chromium' });
  const session = { access_token: login.access_token, refresh_token: login.refresh_token, user: login.user, device_id: login.device.id };
  return { session, conversationId: conversation.id };
}
