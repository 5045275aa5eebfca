// What a user does on the main screen, as the end-to-end tests do it.

/** The newest bubble that shows `text`. */
export const bubble = (page, text) => page.locator('[data-message-id]', { hasText: text }).last();

/** Starts a chat with `peer` from the new-chat search, as a user does. */
export async function startChat(page, peer, { secret = false } = {}) {
  await page.locator('[data-action="new-chat"]').first().click();
  await page.fill('input[name="user-search"]', peer.user.username);
  await page.click(`[data-user-id="${peer.user.id}"] [data-action="${secret ? 'start-secret-chat' : 'start-chat'}"]`);
  await page.waitForSelector('textarea[name="composer"]');
}

/** Sends `text` from the composer and waits for its bubble, which shows `shown` (the text without its markup). */
export async function send(page, text, shown = text) {
  await page.fill('textarea[name="composer"]', text);
  await page.press('textarea[name="composer"]', 'Enter');
  await bubble(page, shown).waitFor();
}

/** Opens the listed conversation whose row shows `name`. */
export async function openConversationWith(page, name) {
  await page.locator('[data-conversation-id]', { hasText: name }).first().click();
  await page.waitForSelector('textarea[name="composer"]');
}

/** A chat someone new started waits under the requests chip until it is accepted. */
export async function acceptRequestFrom(page, name) {
  await page.click('[data-chip="requests"]');
  await openConversationWith(page, name);
  await page.click('[data-action="accept-request"]');
  await page.locator('[data-action="accept-request"]').waitFor({ state: 'detached' });
}

/** Opens the safety sheet of the open chat from its menu, and waits for the codes. */
export async function openSafetySheet(page) {
  await page.click('[data-action="chat-menu"]');
  await page.click('[data-menu-item="safety"]');
  await page.waitForSelector('[data-sheet="safety"] [data-safety-pair] img.safety-code');
}

/** Runs in the page: the open safety sheet's entries by the other side's device, with number, status and both labels. */
export function safetySheetEntries() {
  const entries = [...document.querySelectorAll('[data-sheet="safety"] [data-safety-pair]')].map((item) => ({
    device: item.dataset.safetyPair,
    status: item.dataset.status,
    number: item.querySelector('[data-safety-number]').dataset.safetyNumber,
    own: item.querySelector('[data-device="own"]').textContent,
    peer: item.querySelector('[data-device="peer"]').textContent,
  }));
  return Object.fromEntries(entries.map((entry) => [entry.device, entry]));
}

/** A device label without whose it is: what both sides must read alike for the same device. */
export const deviceOnly = (label) => label.split(' · ').slice(1).join(' · ');

/**
 * `starter` opens a secret chat with `other` (whose page is `otherPage`); one message each way,
 * then the other side compares the safety number and confirms it.
 */
export async function secretChatCompared(starterPage, starterName, otherPage, other) {
  await startChat(starterPage, other, { secret: true });
  await send(starterPage, 'ilk cihazdan');
  await acceptRequestFrom(otherPage, starterName);
  await bubble(otherPage, 'ilk cihazdan').waitFor();
  await send(otherPage, 'cevap');
  await bubble(starterPage, 'cevap').waitFor();
  await openSafetySheet(otherPage);
  await otherPage.click('[data-sheet="safety"] [data-action="safety-match"]');
  await otherPage.waitForSelector('[data-chat-subtitle]:text-is("Secret chat · verified")');
}
