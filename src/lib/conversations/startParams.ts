/** The page address as far as start-up parameters need it. */
export interface Address {
  location: { href: string };
  history: { state: unknown; replaceState(data: unknown, unused: string, url: string): void };
}

/** The named parameters of the address, taken out of it so a reload does not act on them again. */
function takeParams(address: Address, names: readonly string[]): Map<string, string> | null {
  let url: URL;
  try {
    url = new URL(address.location.href);
  } catch {
    return null;
  }
  const taken = new Map<string, string>();
  for (const name of names) {
    const value = url.searchParams.get(name);
    if (value === null) continue;
    taken.set(name, value);
    url.searchParams.delete(name);
  }
  if (taken.size === 0) return null;
  try {
    address.history.replaceState(address.history.state, '', `${url.pathname}${url.search}${url.hash}`);
  } catch {
    // The address stays as it is; the parameters still apply.
  }
  return taken;
}

/**
 * The conversation the address asks to open (`c`), taken out of the address so a reload does not
 * open it again; null when there is none.
 */
export function takeStartConversation(address: Address): string | null {
  const id = takeParams(address, ['c'])?.get('c') ?? null;
  return id === null || id.trim() === '' ? null : id;
}

/** The person an add link names (`add` username, `add_id`, `add_t` token), taken out of the address. */
export function takeStartContact(address: Address): { username: string; userId: string; token: string } | null {
  const taken = takeParams(address, ['add', 'add_id', 'add_t']);
  if (taken === null) return null;
  const contact = { username: (taken.get('add') ?? '').trim().replace(/^@+/, ''), userId: (taken.get('add_id') ?? '').trim(), token: (taken.get('add_t') ?? '').trim() };
  return contact.username === '' && contact.userId === '' && contact.token === '' ? null : contact;
}
