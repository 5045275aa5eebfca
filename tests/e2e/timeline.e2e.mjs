// What a user writes and deletes in an open chat, on the real service: replying from the message
// menu, deleting for me across a reload, a disappearing timer running out on screen, the export.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';
import { openShell, storedSession } from './support/browser.mjs';
import { acceptedPair } from './support/serviceChats.mjs';
import { screenshotThemes, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

async function shellOf(session, preferences = {}) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return openShell(context, suite.service.origin, session, preferences);
}

let sent = 0;
/** A message written at the service, as another device of `session` would. */
function post(session, id, body) {
  return suite.service.call('POST', `/v1/conversations/${id}/messages`, { client_id: `yazi-${++sent}-${Date.now()}`, kind: 'text', body }, session.access_token);
}

async function openConversation(page, id) {
  await page.click(`[data-conversation-id="${id}"]`);
  await page.waitForSelector('textarea[name="composer"]');
}

const bubble = (page, text) => page.locator('[data-message-id]', { hasText: text }).last();
const composerText = (page) => page.inputValue('textarea[name="composer"]');
const focusedMessage = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-message-id') ?? null);

async function send(page, text) {
  await page.fill('textarea[name="composer"]', text);
  await page.press('textarea[name="composer"]', 'Enter');
  await page.locator('[data-message-id]:not([data-status="pending"])', { hasText: text }).last().waitFor();
}

/** Polls `probe` until it holds, for at most `ms`. */
async function until(what, probe, ms = 10_000) {
  const deadline = Date.now() + ms;
  while (!(await probe())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** The conversation's messages at the service, oldest first. */
async function stored(session, id) {
  const { messages } = await suite.service.call('GET', `/v1/conversations/${id}/messages`, undefined, session.access_token);
  return messages.sort((x, y) => x.seq - y.seq);
}

describe('the open chat keeps what the user writes and deletes', () => {
  it('reply from the message menu keeps every typed character; Escape cancels it and focus returns to the message', async () => {
    const { first, second, id } = await acceptedPair(suite.service, 'yanit_ayla', 'yanit_bora');
    const question = (await post(second, id, 'Akşam geliyor musun?')).message;
    const page = await shellOf(first);
    await openConversation(page, id);
    const asked = page.locator(`[data-message-id="${question.id}"]`);
    await asked.click({ button: 'right' });
    await page.click('[data-menu="message"] [data-menu-item="reply"]');
    // No click into the composer: the keystrokes follow the menu's choice.
    const typed = 'Evet, yedide oradayım!';
    await page.keyboard.type(typed);
    assert.equal(await composerText(page), typed);
    await page.locator('[data-compose-bar="reply"]', { hasText: 'Akşam geliyor musun?' }).waitFor();
    await screenshotThemes(page, 'reply-bar');
    await page.keyboard.press('Enter');
    await bubble(page, typed).locator(`[data-quote="${question.id}"]`).waitFor();
    const reply = (await stored(second, id)).find((m) => m.body === typed);
    assert.equal(reply?.reply_to, question.id);

    // The same from the keyboard alone, then cancelled.
    await asked.focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-menu="message"]').waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('vazgeçtim');
    assert.equal(await composerText(page), 'vazgeçtim');
    await page.keyboard.press('Escape');
    await page.locator('[data-compose-bar]').waitFor({ state: 'detached' });
    assert.equal(await focusedMessage(page), question.id);
    await page.context().close();
  });

  it('a message deleted for me stays gone after a reload, in a secret chat without an unreadable ghost', async () => {
    const cem = await suite.service.register('sil_cem', 'Cem');
    const deniz = await suite.service.register('sil_deniz', 'Deniz');
    const c = await shellOf(cem);
    const d = await shellOf(deniz);
    await c.locator('[data-action="new-chat"]').first().click();
    await c.fill('input[name="user-search"]', deniz.user.username);
    await c.click(`[data-user-id="${deniz.user.id}"] [data-action="start-secret-chat"]`);
    await c.waitForSelector('textarea[name="composer"]');
    await send(c, 'merhaba Deniz');
    await d.click('[data-chip="requests"]');
    await d.locator('[data-conversation-id]', { hasText: 'Cem' }).click();
    await d.click('[data-action="accept-request"]');
    await bubble(d, 'merhaba Deniz').waitFor();
    await send(d, 'bu kalsın');
    await send(d, 'bunu sil');
    await bubble(c, 'bunu sil').waitFor();

    await bubble(c, 'bunu sil').click({ button: 'right' });
    await c.click('[data-menu="message"] [data-menu-item="deleteForMe"]');
    await bubble(c, 'bunu sil').waitFor({ state: 'detached' });
    await c.reload();
    const row = c.locator('[data-conversation-id]', { hasText: 'Deniz' });
    await row.click();
    await bubble(c, 'bu kalsın').waitFor();
    const thread = await c.locator('.chat-view__thread').textContent();
    assert.ok(!thread.includes('bunu sil'), thread);
    assert.ok(!thread.includes('Gizli sohbet — bu cihazda açılamaz'), thread);
    assert.equal(await row.locator('.conv-row__preview').textContent(), 'Şifreli mesaj');

    // A plain chat: the newest message goes, and the row shows the one before it, also after a reload.
    const { first, second, id } = await acceptedPair(suite.service, 'sil_ece', 'sil_fuat');
    await post(second, id, 'önceki mesaj');
    await post(second, id, 'düz sil');
    const e = await shellOf(first);
    await openConversation(e, id);
    await bubble(e, 'düz sil').click({ button: 'right' });
    await e.click('[data-menu="message"] [data-menu-item="deleteForMe"]');
    await bubble(e, 'düz sil').waitFor({ state: 'detached' });
    await e.reload();
    const plainRow = e.locator(`[data-conversation-id="${id}"]`);
    await plainRow.locator('.conv-row__preview', { hasText: 'önceki mesaj' }).waitFor();
    await plainRow.click();
    await bubble(e, 'önceki mesaj').waitFor();
    assert.equal(await e.locator('[data-message-id]', { hasText: 'düz sil' }).count(), 0);
    await Promise.all([c.context().close(), d.context().close(), e.context().close()]);
  });

  it('a 30-second timer removes the message on screen at its time, without a reload', async () => {
    const { first, second, id } = await acceptedPair(suite.service, 'sure_gul', 'sure_hakan');
    await post(second, id, 'kalıcı');
    const page = await shellOf(first);
    await openConversation(page, id);
    await page.click('[data-action="chat-menu"]');
    await page.click('[data-menu="conversation"] [data-menu-item="disappear:30"]');
    const mine = await storedSession(page);
    await until('the timer at the service', async () => (await suite.service.call('GET', `/v1/conversations/${id}`, undefined, mine.access_token)).conversation.disappear_sec === 30);
    const { message } = await post(second, id, 'kısa ömürlü');
    assert.ok(message.expires_at, 'the service gives the message its expiry');
    await bubble(page, 'kısa ömürlü').locator('[data-mark="expires"]').waitFor();
    assert.equal(await bubble(page, 'kalıcı').locator('[data-mark="expires"]').count(), 0);
    const row = page.locator(`[data-conversation-id="${id}"] .conv-row__preview`);
    assert.equal(await row.textContent(), 'kısa ömürlü');
    await screenshotThemes(page, 'timer-marks');
    await bubble(page, 'kısa ömürlü').waitFor({ state: 'detached', timeout: 45_000 });
    const gone = Date.now();
    assert.ok(gone >= Date.parse(message.expires_at) - 1_000, `removed ${Date.parse(message.expires_at) - gone} ms before its time`);
    await bubble(page, 'kalıcı').waitFor();
    assert.equal(await row.textContent(), 'kalıcı');
    await page.context().close();
  });

  it('the export writes an edited message as the timeline shows it', async () => {
    const { first, id } = await acceptedPair(suite.service, 'doku_ilke', 'doku_jale');
    const page = await shellOf(first);
    await openConversation(page, id);
    await send(page, 'yazım hatsı');
    await bubble(page, 'yazım hatsı').click({ button: 'right' });
    await page.click('[data-menu="message"] [data-menu-item="edit"]');
    assert.equal(await composerText(page), 'yazım hatsı');
    await page.fill('textarea[name="composer"]', 'yazım hatası düzeldi');
    await page.press('textarea[name="composer"]', 'Enter');
    await bubble(page, 'yazım hatası düzeldi').locator('.msg__edited').waitFor();
    await page.click('[data-action="chat-menu"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-menu="conversation"] [data-menu-item="export"]')]);
    const text = await readFile(await download.path(), 'utf8');
    assert.match(text, /\] Ben: yazım hatası düzeldi\n/);
    assert.ok(!text.includes('hatsı'), text);
    await page.context().close();
  });
});
