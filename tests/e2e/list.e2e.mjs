// The conversation list as a user meets it on the real service: previews after a reload and on a
// new device, empty views that say what is true, starting a chat with Enter, and being offline.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openShell, storedSession } from './support/browser.mjs';
import { screenshotThemes, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();
const password = 'correct horse battery staple';

async function shellOf(session, preferences = {}) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return openShell(context, suite.service.origin, session, preferences);
}

let sent = 0;
function post(session, id, body) {
  return suite.service.call('POST', `/v1/conversations/${id}/messages`, { client_id: `liste-${++sent}-${Date.now()}`, kind: 'text', body }, session.access_token);
}

const row = (page, name) => page.locator('[data-conversation-id]', { hasText: name });
const preview = (page, name) => row(page, name).locator('.conv-row__preview').textContent();
const listState = (page) => page.locator('[data-list-state]');

/** Polls `probe` until it holds, for at most `ms`. */
async function until(what, probe, ms = 30_000) {
  const deadline = Date.now() + ms;
  while (!(await probe())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

describe('the conversation list', () => {
  it('previews name the newest message this device can show, after a reload and on a new device', async () => {
    const ali = await suite.service.register('onizleme_ali', 'Ali');
    const banu = await suite.service.register('onizleme_banu', 'Banu');
    const cem = await suite.service.register('onizleme_cem', 'Cem');
    const a = await shellOf(ali);
    const b = await shellOf(banu);
    await a.locator('[data-action="new-chat"]').first().click();
    await a.fill('input[name="user-search"]', banu.user.username);
    await a.click(`[data-user-id="${banu.user.id}"] [data-action="start-secret-chat"]`);
    await a.waitForSelector('textarea[name="composer"]');
    await a.fill('textarea[name="composer"]', 'gizli selam');
    await a.press('textarea[name="composer"]', 'Enter');
    await a.locator('[data-message-id]:not([data-status="pending"])', { hasText: 'gizli selam' }).waitFor();
    const { conversation } = await suite.service.call('POST', '/v1/conversations/direct', { user_id: cem.user.id, secret: false }, (await storedSession(a)).access_token);
    await post(cem, conversation.id, 'açık selam');
    await row(a, 'Cem').waitFor();

    await a.reload();
    await row(a, 'Cem').waitFor();
    assert.equal(await preview(a, 'Banu'), 'Şifreli mesaj');
    assert.equal(await preview(a, 'Cem'), 'açık selam');

    const login = await suite.service.call('POST', '/v1/auth/login', { username: 'onizleme_ali', password, platform: 'web', device_name: 'Web Tavu 2' });
    const second = await shellOf({ access_token: login.access_token, refresh_token: login.refresh_token, user: login.user, device_id: login.device.id });
    await row(second, 'Banu').waitFor();
    assert.equal(await preview(second, 'Banu'), 'Şifreli mesaj');
    await Promise.all([a.context().close(), b.context().close(), second.context().close()]);
  });

  it('the person written to for the first time sees the request; empty views say what is true and lead back', async () => {
    const deniz = await suite.service.register('bos_deniz', 'Deniz');
    const ece = await suite.service.register('bos_ece', 'Ece');
    const { conversation } = await suite.service.call('POST', '/v1/conversations/direct', { user_id: ece.user.id, secret: false }, deniz.access_token);
    await post(deniz, conversation.id, 'Merhaba, ben Deniz');
    const page = await shellOf(ece, { lang: 'en' });

    // The pointer names the chip as the list shows it.
    await listState(page).filter({ hasText: '1 message request' }).filter({ hasText: 'under “İstekler”' }).waitFor();
    assert.ok(!(await page.locator('.list-pane').textContent()).includes('No chats yet'));
    await screenshotThemes(page, 'list-request-waiting');
    await page.click('[data-action="list-state-requests"]');
    await row(page, 'Deniz').click();
    await page.click('[data-action="accept-request"]');
    await page.click('[data-chip="all"]');
    await row(page, 'Deniz').waitFor();

    await page.fill('input[name="chat-filter"]', 'zzz');
    await listState(page).filter({ hasText: 'No chat matches “zzz”.' }).waitFor();
    await screenshotThemes(page, 'list-no-match');
    await page.click('[data-action="list-state-no-match"]');
    await row(page, 'Deniz').waitFor();

    await page.click('[data-chip="new-folder"]');
    await page.fill('input[name="folder-name"]', 'İş');
    await page.press('input[name="folder-name"]', 'Enter');
    await page.locator('[data-chip^="folder:"]').click();
    await listState(page).filter({ hasText: 'This folder is empty.' }).waitFor();
    await screenshotThemes(page, 'list-folder-empty');
    await page.click('[data-action="list-state-view-empty"]');
    await row(page, 'Deniz').waitFor();

    // Archived and brought back from the archive: the emptied archive gives way to the list.
    await row(page, 'Deniz').click({ button: 'right' });
    await page.click('[data-menu="row"] [data-menu-item="archive"]');
    await page.click('[data-row="archived"]');
    await row(page, 'Deniz').click({ button: 'right' });
    await page.click('[data-menu="row"] [data-menu-item="archive"]');
    await page.locator('[data-action="list-back"]').waitFor({ state: 'detached' });
    await row(page, 'Deniz').waitFor();
    assert.equal(await page.locator('[data-chip="all"]').getAttribute('aria-pressed'), 'true');
    await page.context().close();
  });

  it('Enter in the new-chat search starts the chat with the one person found', async () => {
    const fuat = await suite.service.register('enter_fuat', 'Fuat');
    const gul = await suite.service.register('enter_gul', 'Gül');
    const page = await shellOf(fuat);
    await page.locator('[data-action="new-chat"]').first().click();
    await page.fill('input[name="user-search"]', gul.user.username);
    await page.press('input[name="user-search"]', 'Enter');
    await page.waitForSelector('textarea[name="composer"]');
    assert.equal(await page.locator('[data-chat-title]').textContent(), 'Gül');
    await page.context().close();
  });

  it('offline shows one banner, in the interface language, and the message waits for the connection', async () => {
    const hale = await suite.service.register('cevrimdisi_hale', 'Hale');
    const ilker = await suite.service.register('cevrimdisi_ilker', 'İlker');
    const { conversation } = await suite.service.call('POST', '/v1/conversations/direct', { user_id: ilker.user.id, secret: false }, hale.access_token);
    await suite.service.call('POST', `/v1/conversations/${conversation.id}/request/accept`, undefined, ilker.access_token);
    const page = await shellOf(hale, { lang: 'en' });
    await page.click(`[data-conversation-id="${conversation.id}"]`);
    await page.waitForSelector('textarea[name="composer"]');
    await suite.service.call('POST', '/__test/faults', { path: '/v1/ws', status: 503, count: 100_000 });
    await suite.service.call('POST', '/__test/faults', { method: 'POST', path: `/v1/conversations/${conversation.id}/messages`, status: 503, count: 100_000 });
    try {
      await page.reload();
      await page.click(`[data-conversation-id="${conversation.id}"]`);
      await page.locator('.offline-banner__text').waitFor({ timeout: 20_000 });
      await page.fill('textarea[name="composer"]', 'bağlantı gelince gitsin');
      await page.press('textarea[name="composer"]', 'Enter');
      await page.locator('[data-message-id][data-status="pending"]', { hasText: 'bağlantı gelince gitsin' }).waitFor();
      // Long enough for a send failure's banner to have shown.
      await page.waitForTimeout(1_500);
      const banners = await page.$$eval('.offline-banner__text, [data-banner="notice"] .notice, [data-notice]', (list) => list.map((e) => e.textContent));
      assert.deepEqual(banners, ['Offline — reconnecting. You do not need to link a phone to call from the web.']);
      await screenshotThemes(page, 'offline-banner');
    } finally {
      await suite.service.call('DELETE', '/__test/faults');
    }
    const reader = await storedSession(page);
    await until('the message at the service', async () => {
      const { messages } = await suite.service.call('GET', `/v1/conversations/${conversation.id}/messages`, undefined, reader.access_token);
      return messages.some((m) => m.body === 'bağlantı gelince gitsin');
    });
    await page.locator('.offline-banner__text').waitFor({ state: 'detached', timeout: 30_000 });
    await page.context().close();
  });
});
