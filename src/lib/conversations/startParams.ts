/** The page address as far as start-up parameters need it. */
export interface Address {
  location: { href: string };
  history: { state: unknown; replaceState(data: unknown, unused: string, url: string): void };
}

/**
 * The conversation the address asks to open (`c`), taken out of the address so a reload does not
 * open it again; null when there is none.
 */
export function takeStartConversation(address: Address): string | null {
  let url: URL;
  try {
    url = new URL(address.location.href);
  } catch {
    return null;
  }
  const id = url.searchParams.get('c');
  if (id === null) return null;
  url.searchParams.delete('c');
  try {
    address.history.replaceState(address.history.state, '', `${url.pathname}${url.search}${url.hash}`);
  } catch {
    // The address stays as it is; the conversation still opens.
  }
  return id.trim() === '' ? null : id;
}
