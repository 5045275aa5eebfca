import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { openShell } from './support/browser.mjs';
import { acceptRequestFrom, bubble, openConversationWith, send, startChat } from './support/chatPage.mjs';
import { screenshots, useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();

async function shellOf(session, preferences = {}) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return openShell(context, suite.service.origin, session, preferences);
}

/** Picks `item` from the menu of the message that shows `text`. */
async function messageMenu(page, text, item) {
  await page.locator('[data-message-id]', { hasText: text }).last().click({ button: 'right' });
  await page.click(`[data-menu="message"] ${item}`);
}

/** Records every status the page shows for its messages, in order, per message id. */
function recordStatuses(page) {
  return page.evaluate(() => {
    window.__statuses = {};
    const note = (element) => {
      const id = element.dataset.messageId;
      const status = element.dataset.status;
      if (!id || !status) return;
      const seen = (window.__statuses[id] ??= []);
      if (seen.at(-1) !== status) seen.push(status);
    };
    new MutationObserver((changes) => {
      for (const change of changes) {
        if (change.type === 'attributes') note(change.target);
        for (const node of change.addedNodes ?? []) if (node instanceof HTMLElement) node.querySelectorAll('[data-message-id]').forEach(note);
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-status'] });
  });
}

async function waitForStatus(page, text, status) {
  await page.waitForFunction(
    ([t, s]) => [...document.querySelectorAll('[data-message-id]')].some((e) => e.textContent.includes(t) && e.dataset.status === s),
    [text, status],
    { timeout: 15_000 },
  );
}

describe('chats between people on the real service', () => {
  it('a direct chat: ticks go from sent to delivered to read; edit, react, pin and delete for everyone reach the other side; a reload keeps it all', async () => {
    const ayla = await suite.service.register('sohbet_ayla', 'Ayla');
    const bora = await suite.service.register('sohbet_bora', 'Bora');
    const a = await shellOf(ayla);
    const b = await shellOf(bora);
    // Chats start secret by default; this one is a plain chat the service can read.
    await a.evaluate(() => localStorage.setItem('tavu.pref.defaultSecret', '0'));
    await startChat(a, bora);
    assert.equal(await a.locator('[data-banner="encryption"]').count(), 0);
    await recordStatuses(a);
    await send(a, 'Merhaba *Bora*', 'Merhaba Bora');
    await waitForStatus(a, 'Merhaba', 'delivered');
    await acceptRequestFrom(b, 'Ayla');
    assert.equal(await bubble(b, 'Merhaba').locator('strong').textContent(), 'Bora');
    await waitForStatus(a, 'Merhaba', 'read');
    const id = await bubble(a, 'Merhaba').getAttribute('data-message-id');
    const seen = await a.evaluate((key) => window.__statuses[key] ?? [], id);
    const order = ['sent', 'delivered', 'read'].map((s) => seen.indexOf(s));
    assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), `statuses seen: ${seen.join(' → ')}`);

    await send(b, 'Selam Ayla');
    await bubble(a, 'Selam Ayla').waitFor();

    await messageMenu(a, 'Merhaba', '[data-menu-item="edit"]');
    assert.equal(await a.inputValue('textarea[name="composer"]'), 'Merhaba *Bora*');
    await a.fill('textarea[name="composer"]', 'Merhaba Bora, nasılsın?');
    await a.press('textarea[name="composer"]', 'Enter');
    await bubble(b, 'nasılsın?').waitFor();
    await bubble(b, 'nasılsın?').locator('.msg__edited').waitFor();

    await messageMenu(b, 'nasılsın?', '[role="menuitem"]:has-text("👍 tepki")');
    await a.locator('[data-reaction="👍"]').waitFor();

    await messageMenu(a, 'Selam Ayla', '[data-menu-item="pin"]');
    for (const page of [a, b]) await page.locator('[data-pinned]', { hasText: 'Selam Ayla' }).waitFor();

    await send(a, 'yanlış kişiye');
    await bubble(b, 'yanlış kişiye').waitFor();
    await messageMenu(a, 'yanlış kişiye', '[data-menu-item="deleteForEveryone"]');
    for (const page of [a, b]) await bubble(page, 'Bu mesaj silindi').waitFor();
    assert.equal(await b.locator('[data-message-id]', { hasText: 'yanlış kişiye' }).count(), 0);
    await b.screenshot({ path: path.join(screenshots, 'chat-direct.png') });

    await b.reload();
    await openConversationWith(b, 'Ayla');
    await bubble(b, 'nasılsın?').locator('.msg__edited').waitFor();
    await b.locator('[data-reaction="👍"]').waitFor();
    await b.locator('[data-pinned]', { hasText: 'Selam Ayla' }).waitFor();
    await bubble(b, 'Bu mesaj silindi').waitFor();
    assert.equal(await b.locator('[data-message-id]', { hasText: 'yanlış kişiye' }).count(), 0);
    await Promise.all([a.context().close(), b.context().close()]);
  });

  it('a secret chat: both sides read each other and see the same safety number', async () => {
    const cem = await suite.service.register('gizli_cem', 'Cem');
    const deniz = await suite.service.register('gizli_deniz', 'Deniz');
    const c = await shellOf(cem);
    const d = await shellOf(deniz, { theme: 'classic' });
    await startChat(c, deniz, { secret: true });
    await send(c, 'sadece sen oku');
    await acceptRequestFrom(d, 'Cem');
    await bubble(d, 'sadece sen oku').waitFor();
    await send(d, 'okudum');
    await bubble(c, 'okudum').waitFor();
    for (const page of [c, d]) assert.match(await page.locator('[data-banner="encryption"]').textContent(), /The server cannot read the body/);
    const numbers = [];
    for (const page of [c, d]) {
      await page.click('[data-action="chat-menu"]');
      await page.click('[data-menu-item="safety"]');
      numbers.push(await page.locator('[data-safety-number]').getAttribute('data-safety-number'));
    }
    assert.match(numbers[0], /^\d{60}$/);
    assert.equal(numbers[1], numbers[0]);
    await d.screenshot({ path: path.join(screenshots, 'chat-safety-number.png') });
    await Promise.all([c.context().close(), d.context().close()]);
  });

  it('a group of three: every member reads every message', async () => {
    const members = [];
    for (const [name, display] of [['grup_ece', 'Ece'], ['grup_fuat', 'Fuat'], ['grup_gul', 'Gül']]) members.push(await suite.service.register(name, display));
    const { conversation } = await suite.service.call('POST', '/v1/conversations/group', { title: 'Üçümüz', user_ids: members.slice(1).map((m) => m.user.id) }, members[0].access_token);
    // A group from a stranger arrives as a request; these members take it.
    for (const member of members.slice(1)) await suite.service.call('POST', `/v1/conversations/${conversation.id}/request/accept`, {}, member.access_token);
    const pages = [];
    for (const member of members) {
      const page = await shellOf(member);
      await openConversationWith(page, 'Üçümüz');
      pages.push(page);
    }
    const texts = members.map((m) => `${m.user.display_name} buradayım`);
    for (const [i, page] of pages.entries()) await send(page, texts[i]);
    for (const page of pages) for (const text of texts) await bubble(page, text).waitFor();
    await pages[2].screenshot({ path: path.join(screenshots, 'chat-group.png') });
    await Promise.all(pages.map((page) => page.context().close()));
  });
});
