/** Switches the sign-in screen that `page` shows to `tab` ("user", "phone" or "qr"). */
export async function showSignInTab(page, tab) {
  await page.click(`[data-screen="auth"] [role="tab"][data-tab="${tab}"]`);
  await page.waitForSelector(`[role="tabpanel"][data-panel="${tab}"]`);
}
