/** The administrator console is the same application under "/admin". */
export function isAdminPath(pathname: string): boolean {
  const trimmed = pathname.replace(/\/+$/, '') || '/';
  return trimmed === '/admin' || trimmed.endsWith('/admin');
}

export function isAdminRoute(): boolean {
  return isAdminPath(globalThis.location?.pathname ?? '/');
}

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The guest-call link id from the address, when it is a UUID on the application route. */
export function guestCallId(pathname: string, search: string): string | null {
  if (isAdminPath(pathname)) return null;
  const id = new URLSearchParams(search).get('guest_call');
  return id !== null && uuid.test(id) ? id : null;
}

/** The address without its query, keeping path and fragment. */
export function withoutQuery(href: string): string {
  const url = new URL(href);
  url.search = '';
  return url.pathname + url.hash;
}
