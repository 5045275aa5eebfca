// A chat inside the real desktop host, against the real service at the address the host's build
// talks to: the list, a message from the other side, a reply from the composer, and screenshots.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { waitFor } from '../../../host/tests/smoke/desktop_session.mjs';
import { press, screenshot, useServiceAndHost } from './hostSession.mjs';

const run = useServiceAndHost();

const text = (page, selector) => page.evaluate(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent).join('\\n')`);

it('shows the conversation list, a message that arrives, and sends a reply from the composer', async () => {
  const { service } = run;
  const ayla = await service.register('masaustu_ayla', 'Ayla');
  const bora = await service.register('masaustu_bora', 'Bora');
  const { conversation } = await service.call('POST', '/v1/conversations/direct', { user_id: ayla.user.id, secret: false }, bora.access_token);
  await service.call('POST', `/v1/conversations/${conversation.id}/messages`, { client_id: 'masaustu-1', kind: 'text', body: 'Masaüstünden merhaba *Ayla*' }, bora.access_token);

  // A profile of its own, so the session stored here does not reach the other desktop tests.
  const page = await run.startHost();
  await waitFor('the sign-in screen', () => page.evaluate(`document.querySelector('[data-screen="auth"]') !== null`));
  await page.evaluate(`localStorage.setItem('tavu.session', ${JSON.stringify(JSON.stringify(ayla))}); location.reload()`).catch(() => undefined);
  const row = `[data-conversation-id="${conversation.id}"]`;
  // A chat someone else started waits under the requests chip.
  await waitFor('the requests chip', () => page.evaluate(`document.querySelector('[data-chip="requests"]') !== null`));
  await page.evaluate(`document.querySelector('[data-chip="requests"]').click()`);
  await waitFor('the conversation row', () => page.evaluate(`document.querySelector('${row}') !== null`));
  await page.evaluate(`document.querySelector('${row}').click()`);
  await waitFor('the message from Bora', async () => (await text(page, '[data-message-id]')).includes('Masaüstünden merhaba Ayla'));
  assert.equal(await page.evaluate(`document.querySelector('[data-message-id] strong')?.textContent`), 'Ayla');
  await page.evaluate(`document.querySelector('[data-action="accept-request"]').click()`);

  // Typing goes through the page's own input events, as keystrokes do.
  await page.evaluate(`document.querySelector('textarea[name="composer"]').focus()`);
  await page.send('Input.insertText', { text: 'Merhaba Bora, masaüstündeyim' });
  await press(page, 'Enter');
  await waitFor('the reply at the service', async () => {
    const { messages } = await service.call('GET', `/v1/conversations/${conversation.id}/messages`, undefined, bora.access_token);
    return messages.some((m) => m.body === 'Merhaba Bora, masaüstündeyim' && m.sender_id === ayla.user.id);
  });
  await waitFor('the reply acknowledged', () =>
    page.evaluate(`[...document.querySelectorAll('[data-message-id]')].some((e) => e.textContent.includes('masaüstündeyim') && e.dataset.status !== 'pending')`),
  );
  await screenshot(page, 'desktop-chat.png');
  page.close();
});
