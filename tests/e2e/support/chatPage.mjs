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

