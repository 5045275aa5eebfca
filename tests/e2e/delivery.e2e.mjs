// Delivery under faults, in the browser against the real service and its fault hooks.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openShell } from './support/browser.mjs';
import { acceptedPair } from './support/serviceChats.mjs';
import { useServiceAndBrowser } from './support/suite.mjs';

const suite = useServiceAndBrowser();
const password = 'correct horse battery staple';

async function shellOf(session) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'tr-TR' });
  return openShell(context, suite.service.origin, session);
}

/** The session a page holds now: the page renews its tokens when it starts. */
async function sessionOf(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('tavu.session')));
}

async function openConversation(page, id) {
  await page.click(`[data-conversation-id="${id}"]`);
  await page.waitForSelector('textarea[name="composer"]');
}

async function type(page, text) {
  await page.fill('textarea[name="composer"]', text);
  await page.press('textarea[name="composer"]', 'Enter');
}

/** The conversation's messages at the service, oldest first. */
async function stored(session, id) {
  const all = [];
  let before = '';
  for (let pages = 0; pages < 20; pages += 1) {
    const { messages } = await suite.service.call('GET', `/v1/conversations/${id}/messages${before}`, undefined, session.access_token);
    if (messages.length === 0) break;
    all.push(...messages);
    before = `?before_seq=${Math.min(...messages.map((m) => m.seq))}`;
  }
  return all.sort((x, y) => x.seq - y.seq);
}

const bodies = (page) => page.$$eval('[data-message-id] .msg__text', (list) => list.map((e) => e.textContent));
const faults = (fault) => suite.service.call('POST', '/__test/faults', fault);

describe('delivery under faults', () => {
  it('a connection dropped after the service stored a message but before "msg.ok" leaves exactly one message', async () => {
    const { first, id } = await acceptedPair(suite.service, 'kopan_a', 'kopan_b');
    const page = await shellOf(first);
    await openConversation(page, id);
    await faults({ path: 'ws:msg.send', drop: true, count: 1 });
    await type(page, 'bir kez');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-message-id]')].some((e) => e.textContent.includes('bir kez') && e.dataset.status !== 'pending'), null, { timeout: 20_000 });
    const messages = await stored(await sessionOf(page), id);
    assert.deepEqual(messages.map((m) => m.body), ['bir kez']);
    assert.deepEqual(await bodies(page), ['bir kez']);
    await page.context().close();
  });

  it('with upgrades refused and the REST send failing, a message survives a reload and arrives once the faults lift', async () => {
    const { first, second, id } = await acceptedPair(suite.service, 'kesik_a', 'kesik_b');
    const receiver = await shellOf(second);
    await openConversation(receiver, id);
    await faults({ path: '/v1/ws', status: 503, count: 100_000 });
    await faults({ method: 'POST', path: `/v1/conversations/${id}/messages`, status: 503, count: 100_000 });
    let page;
    try {
      page = await shellOf(first);
      await openConversation(page, id);
      await type(page, 'bağlantısız yazıldı');
      await page.locator('[data-message-id][data-status="pending"]', { hasText: 'bağlantısız yazıldı' }).waitFor();
      await page.reload();
      await page.waitForSelector(`[data-conversation-id="${id}"]`);
      assert.deepEqual(await stored(await sessionOf(receiver), id), []);
    } finally {
      await suite.service.call('DELETE', '/__test/faults');
    }
    await receiver.locator('[data-message-id]', { hasText: 'bağlantısız yazıldı' }).waitFor({ timeout: 30_000 });
    await openConversation(page, id);
    await page.locator('[data-message-id]', { hasText: 'bağlantısız yazıldı' }).waitFor();
    assert.deepEqual((await stored(await sessionOf(receiver), id)).map((m) => m.body), ['bağlantısız yazıldı']);
    assert.deepEqual(await bodies(receiver), ['bağlantısız yazıldı']);
    assert.deepEqual(await bodies(page), ['bağlantısız yazıldı']);
    await Promise.all([page.context().close(), receiver.context().close()]);
  });

  it('a flood pause delivers every message once, in order', async () => {
    const { first, second, id } = await acceptedPair(suite.service, 'sel_a', 'sel_b');
    const page = await shellOf(first);
    const receiver = await shellOf(second);
    await openConversation(page, id);
    await openConversation(receiver, id);
    // More than the service takes from one user in its window.
    const texts = Array.from({ length: 66 }, (_, i) => `dalga ${i + 1}`);
    for (const text of texts) await type(page, text);
    await page.locator('[data-banner="notice"]').waitFor();
    const reader = await sessionOf(receiver);
    const deadline = Date.now() + 60_000;
    let messages = await stored(reader, id);
    while (messages.length < texts.length && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      messages = await stored(reader, id);
    }
    assert.deepEqual(messages.map((m) => m.body), texts);
    assert.equal(new Set(messages.map((m) => m.seq)).size, texts.length);
    // The newest is drawn at the bottom of both timelines, acknowledged on the sender's.
    await receiver.locator('[data-message-id]', { hasText: 'dalga 66' }).waitFor();
    await page.locator('[data-message-id]:not([data-status="pending"])', { hasText: 'dalga 66' }).waitFor();
    await Promise.all([page.context().close(), receiver.context().close()]);
  });

  it('an encrypted group of 3 people with 2 devices each: every device reads every message, also after a reload', async () => {
    const people = [];
    for (const name of ['uclu_ali', 'uclu_banu', 'uclu_cem']) {
      const firstDevice = await suite.service.register(name, name);
      const login = await suite.service.call('POST', '/v1/auth/login', { username: name, password, platform: 'web', device_name: 'Web Tavu 2' });
      const secondDevice = { access_token: login.access_token, refresh_token: login.refresh_token, user: login.user, device_id: login.device.id };
      people.push([firstDevice, secondDevice]);
    }
    const sessions = people.flat();
    const { conversation } = await suite.service.call(
      'POST',
      '/v1/conversations/group',
      { title: 'Şifreli üçlü', user_ids: people.slice(1).map(([d]) => d.user.id), encrypted: true },
      people[0][0].access_token,
    );
    // A group from a stranger arrives as a request; these members take it.
    for (const [device] of people.slice(1)) await suite.service.call('POST', `/v1/conversations/${conversation.id}/request/accept`, {}, device.access_token);
    const pages = [];
    for (const session of sessions) pages.push(await shellOf(session));
    // Each device publishes its keys when its main screen starts; nobody writes before all have.
    for (const [i] of people.entries()) await waitForDevices(await sessionOf(pages[2 * i]), 2);
    const texts = sessions.map((s, i) => `cihaz ${i + 1} yazıyor`);
    for (const page of pages) await page.locator('[data-conversation-id]', { hasText: 'Şifreli üçlü' }).click();
    for (const [i, page] of pages.entries()) {
      await type(page, texts[i]);
      await page.locator('[data-message-id]:not([data-status="pending"])', { hasText: texts[i] }).waitFor();
    }
    const readsAll = (page) =>
      page.waitForFunction((all) => all.every((t) => [...document.querySelectorAll('[data-message-id] .msg__text')].some((e) => e.textContent === t)), texts, { timeout: 30_000 });
    for (const page of pages) await readsAll(page);
    // What a device has read stays readable when it reloads right away.
    for (const page of pages) {
      await page.reload();
      await page.locator('[data-conversation-id]', { hasText: 'Şifreli üçlü' }).click();
      await readsAll(page);
    }
    await Promise.all(pages.map((page) => page.context().close()));
  });
});

/** Waits until the user's devices with published keys reach `count` (bounded). */
async function waitForDevices(session, count) {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    const answer = await suite.service.call('GET', `/v1/keys/${session.user.id}/devices`, undefined, session.access_token);
    if (answer.devices.length >= count) return;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw new Error(`the devices of ${session.user.username} did not publish their keys`);
}
