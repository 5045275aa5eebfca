// Friends, blocks and contact codes between three people in real browsers on the real service: a request that
// arrives live and is accepted, one declined, a block that outlasts a reload and refuses the
// blocked one's messages, and an unblock that restores nothing.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openShell, storedSession } from './support/browser.mjs';
import { bubble, openConversationWith } from './support/chatPage.mjs';
import { screenshotThemes, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

async function shellOf(session, query = '') {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return openShell(context, suite.service.origin, session, { lang: 'tr', query });
}

/** The friend requests of the user signed in on the page, with the page's own (refreshed) token. */
const requestsOf = async (page) => suite.service.call('GET', '/v1/friends/requests', undefined, (await storedSession(page)).access_token);
const incomingOf = async (page) => (await requestsOf(page)).incoming.map((p) => p.id);

/** Opens the People tab on one of its sections ("people.add", "people.mine", "people.find"). */
async function openPeople(page, section = 'people.add') {
  await page.click('[data-shell-tab="people"]');
  await page.waitForSelector('[data-screen="people"]');
  await page.click(`[data-people-section="${section}"]`);
}

const personIn = (page, section, person) => page.locator(`[data-section="${section}"] [data-user-id="${person.user.id}"]`);

async function befriend(one, other) {
  await suite.service.call('POST', '/v1/friends/request', { user_id: other.user.id }, one.access_token);
  await suite.service.call('POST', `/v1/friends/${one.user.id}/accept`, {}, other.access_token);
}

describe('people', () => {
  it('a request arrives live and is accepted; another is declined', async () => {
    const ali = await suite.service.register('kisi_ali', 'Ali');
    const banu = await suite.service.register('kisi_banu', 'Banu');
    const cem = await suite.service.register('kisi_cem', 'Cem');
    const [a, b, c] = await Promise.all([shellOf(ali), shellOf(banu), shellOf(cem)]);
    // The welcome pane's People button opens the tab.
    await a.click('[data-action="people"]');
    await a.waitForSelector('[data-screen="people"]');
    await Promise.all([openPeople(b, 'people.mine'), openPeople(c, 'people.mine')]);
    assert.equal(await b.locator('[data-state="no-friends"]').textContent(), 'Henüz arkadaş veya istek yok.');

    await a.fill('input[name="people-handle"]', '@kisi_banu');
    await a.keyboard.press('Enter');
    await personIn(a, 'outgoing', banu).waitFor();
    assert.equal(await a.inputValue('input[name="people-handle"]'), '');
    assert.equal(await personIn(a, 'outgoing', banu).locator('[data-state="request-sent"]').textContent(), 'İstek gitti');

    // Banu's open tab hears of it without a reload, and accepts with the keyboard.
    const request = personIn(b, 'incoming', ali);
    await request.waitFor();
    await request.locator('[data-action="accept"]').focus();
    await b.keyboard.press('Enter');
    await personIn(b, 'friends', ali).waitFor();
    await personIn(a, 'outgoing', banu).waitFor({ state: 'detached' });
    await a.click('[data-people-section="people.mine"]');
    await personIn(a, 'friends', banu).waitFor();

    await a.click('[data-people-section="people.add"]');
    await a.fill('input[name="people-handle"]', 'kisi_cem');
    await a.click('[data-action="add-handle"]');
    await personIn(a, 'outgoing', cem).waitFor();
    await personIn(c, 'incoming', ali).locator('[data-action="decline"]').click();
    await personIn(a, 'outgoing', cem).waitFor({ state: 'detached' });
    await c.locator('[data-state="no-friends"]').waitFor();

    // Someone unknown is refused in place, and the typed text stays.
    await a.fill('input[name="people-handle"]', 'kimse_yok');
    await a.click('[data-action="add-handle"]');
    assert.equal(await a.locator('[data-error="add"]').textContent(), 'No such user.');
    assert.equal(await a.inputValue('input[name="people-handle"]'), 'kimse_yok');

    await b.click('[data-people-section="people.mine"]');
    await screenshotThemes(b, 'people-added');

    // Desktop Chromium has no contact picker: the phonebook section says what to do instead.
    await b.click('[data-people-section="people.book"]');
    await b.click('[data-action="scan-phonebook"]');
    assert.equal(
      await b.locator('[data-state="phonebook"]').textContent(),
      'Bu tarayıcı rehberi açmıyor. Numarayı yaz veya Android uygulamasını kullan.',
    );
    await screenshotThemes(b, 'people-phonebook');
    await Promise.all([a.context().close(), b.context().close(), c.context().close()]);
  });

  it('a block outlasts a reload and refuses the other’s messages; unblocking restores no friendship', async () => {
    const deniz = await suite.service.register('engel_deniz', 'Deniz');
    const ece = await suite.service.register('engel_ece', 'Ece');
    const fidan = await suite.service.register('engel_fidan', 'Fidan');
    await befriend(deniz, ece);
    // Another chat of Deniz's shows when the list has loaded.
    const other = await suite.service.call('POST', '/v1/conversations/direct', { user_id: fidan.user.id, secret: false }, deniz.access_token);
    await suite.service.call('POST', `/v1/conversations/${other.conversation.id}/messages`, { client_id: 'engel-0', kind: 'text', body: 'selam Fidan' }, deniz.access_token);
    const { conversation } = await suite.service.call('POST', '/v1/conversations/direct', { user_id: deniz.user.id, secret: false }, ece.access_token);
    await suite.service.call('POST', `/v1/conversations/${conversation.id}/messages`, { client_id: 'engel-1', kind: 'text', body: 'merhaba Deniz' }, ece.access_token);
    const [d, e] = await Promise.all([shellOf(deniz), shellOf(ece)]);

    await openConversationWith(d, 'Ece');
    await d.click('[data-action="chat-menu"]');
    await d.click('[data-menu-item="block"]');
    assert.equal(await d.locator('[data-sheet="confirm"] .chat-dialog__text').textContent(), 'Ece engellensin mi?');
    await d.click('[data-confirm="yes"]');
    const row = d.locator('[data-conversation-id]', { hasText: 'Ece' });
    await row.waitFor({ state: 'detached' });
    await d.reload();
    await d.locator('[data-conversation-id]', { hasText: 'Fidan' }).waitFor();
    assert.equal(await row.count(), 0);

    // Ece still has the chat, but what she writes does not pass.
    await openConversationWith(e, 'Deniz');
    await e.fill('textarea[name="composer"]', 'duyuyor musun');
    await e.press('textarea[name="composer"]', 'Enter');
    await bubble(e, 'duyuyor musun').and(e.locator('[data-status="failed"]')).waitFor();

    await openPeople(d, 'people.mine');
    await personIn(d, 'blocked', ece).locator('[data-action="unblock"]').click();
    await personIn(d, 'blocked', ece).waitFor({ state: 'detached' });
    await d.locator('[data-state="no-friends"]').waitFor();
    await Promise.all([d.context().close(), e.context().close()]);
  });

  it('a pasted code works until it is renewed; one’s own sends nothing; an add link asks first', async () => {
    const ali = await suite.service.register('kod_ali', 'Ali');
    const banu = await suite.service.register('kod_banu', 'Banu');
    const cem = await suite.service.register('kod_cem', 'Cem');
    const [a, c] = await Promise.all([shellOf(ali), shellOf(cem)]);
    await Promise.all([openPeople(a, 'people.code'), openPeople(c, 'people.code')]);
    const shownCode = () => a.locator('[data-code-payload]').getAttribute('data-code-payload');
    await a.locator('[data-code-payload]').waitFor();
    const first = await shownCode();
    assert.match(first, /^tavu:\/\/add\?u=kod_ali&id=/);
    assert.match(await a.locator('[data-countdown]').textContent(), /^\d+ sn sonra yenilenir$/);
    await screenshotThemes(a, 'people-code');
    await a.click('[data-action="renew-code"]');
    await a.locator(`[data-code-payload]:not([data-code-payload="${first}"])`).waitFor();
    const second = await shownCode();

    await c.fill('input[name="people-code"]', first);
    await c.click('[data-action="add-by-code"]');
    assert.match(await c.locator('[data-error="code"]').textContent(), /expired/);
    await c.fill('input[name="people-code"]', second);
    await c.click('[data-action="add-by-code"]');
    await c.waitForSelector('textarea[name="composer"]');
    assert.deepEqual(await incomingOf(a), [cem.user.id]);

    await a.fill('input[name="people-code"]', second);
    await a.click('[data-action="add-by-code"]');
    await a.locator('.notice', { hasText: 'Bu senin karekodun' }).waitFor();
    assert.deepEqual((await requestsOf(a)).outgoing, []);

    const b = await shellOf(banu, '?add=kod_ali');
    const question = b.locator('[data-sheet="confirm"]');
    assert.equal(await question.locator('.chat-dialog__text').textContent(), '@kod_ali eklensin mi?');
    assert.equal(new URL(b.url()).search, '');
    assert.deepEqual(await incomingOf(a), [cem.user.id]);
    await question.locator('[data-confirm="yes"]').click();
    await b.waitForSelector('textarea[name="composer"]');
    assert.deepEqual((await incomingOf(a)).sort(), [banu.user.id, cem.user.id].sort());
    await Promise.all([a.context().close(), b.context().close(), c.context().close()]);
  });

  it('last seen kept from a friend in Settings hides presence at once, and showing it again brings it back', async () => {
    const ali = await suite.service.register('gizli_ali', 'Ali');
    const banu = await suite.service.register('gizli_banu', 'Banu');
    await befriend(ali, banu);
    const { conversation } = await suite.service.call('POST', '/v1/conversations/direct', { user_id: ali.user.id, secret: false }, banu.access_token);
    await suite.service.call('POST', `/v1/conversations/${conversation.id}/request/accept`, {}, ali.access_token);
    // Banu first: Ali coming online then reaches her over her live socket, which the rest relies on.
    const b = await shellOf(banu);
    await openConversationWith(b, 'Ali');
    const subtitle = b.locator('[data-chat-subtitle]');
    await b.waitForFunction(() => document.querySelector('[data-chat-subtitle]')?.textContent === 'çevrimdışı');
    const a = await shellOf(ali);
    await b.waitForFunction(() => document.querySelector('[data-chat-subtitle]')?.textContent?.startsWith('çevrimiçi'));

    await a.click('button[data-entry="settings"]');
    const privacy = a.locator('[data-section="privacy"]');
    await privacy.waitFor();
    await privacy.locator('[data-choice="last_seen"] label', { hasText: 'Hiç kimse' }).click();
    await privacy.locator('[role="status"]', { hasText: 'Gizlilik kaydedildi' }).waitFor();
    await b.waitForFunction(() => document.querySelector('[data-chat-subtitle]')?.textContent === 'çevrimdışı');
    assert.equal((await suite.service.call('GET', '/v1/me/privacy', undefined, (await storedSession(a)).access_token)).privacy.last_seen, 'nobody');
    await screenshotThemes(a, 'settings-privacy');

    await privacy.locator('[data-choice="last_seen"] label', { hasText: 'Herkes' }).click();
    await b.waitForFunction(() => document.querySelector('[data-chat-subtitle]')?.textContent?.startsWith('çevrimiçi'));
    assert.match(await subtitle.textContent(), /^çevrimiçi/);
    await Promise.all([a.context().close(), b.context().close()]);
  });
});
