/** What a scanned or pasted code text asks for. */
export type CodeText =
  | { kind: 'add'; username: string; userId?: string; token?: string }
  | { kind: 'safety'; fingerprint: string }
  | { kind: 'login'; id: string; secret: string }
  | { kind: 'unknown' };

// The app's own scheme is read as an address on a placeholder host, so "tavu://add?u=…" has the path "/add".
const ownScheme = 'tavu://';
const placeholderOrigin = 'http://tavu.invalid/';

function asAddress(text: string): URL | null {
  let address = text;
  if (text.toLowerCase().startsWith(ownScheme)) address = placeholderOrigin + text.slice(ownScheme.length);
  else if (!text.includes('://')) {
    if (text.includes('id=') && (text.includes('s=') || text.includes('secret='))) address = `${placeholderOrigin}link?${text}`;
    else if (/^(u|user|t)=/.test(text)) address = `${placeholderOrigin}add?${text}`;
  }
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

function first(query: URLSearchParams, names: readonly string[]): string {
  for (const name of names) {
    const value = query.get(name);
    if (value !== null) return value;
  }
  return '';
}

const withoutAt = (name: string) => name.trim().replace(/^@+/, '').trim();

function decodedSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** Sorts a code's text into a contact code, a safety number, a device-link request or nothing of ours. */
export function readCodeText(raw: string): CodeText {
  const text = raw.trim();
  if (text === '') return { kind: 'unknown' };
  const address = asAddress(text);
  if (address === null) return { kind: 'unknown' };

  const query = address.searchParams;
  const username = withoutAt(first(query, ['u', 'user', 'username']));
  const secret = first(query, ['s', 'secret']);
  const id = query.get('id') ?? '';
  const token = first(query, ['t', 'token']).trim();
  const path = address.pathname.replace(/\/+$/, '');
  const host = address.hostname.toLowerCase();
  const pathUser = /^\/(?:@|u\/)(.+)$/.exec(path)?.[1] ?? '';
  const addUser = /^\/add\/(.+)$/.exec(path)?.[1] ?? '';

  const add = (name: string): CodeText => ({ kind: 'add', username: name, ...(id !== '' && { userId: id }), ...(token !== '' && { token }) });

  if (path === '/add' || path.endsWith('/add') || addUser !== '' || pathUser !== '' || host === 'add') {
    return add(username || withoutAt(decodedSegment(addUser || pathUser)));
  }
  if (path === '/safety' || host === 'safety') {
    const fingerprint = first(query, ['fp', 'n']).replace(/\s+/g, '');
    if (fingerprint.length >= 20) return { kind: 'safety', fingerprint };
  }
  if (id !== '' && secret !== '') return { kind: 'login', id, secret };
  if (secret === '' && (token !== '' || username !== '')) return add(username);
  return { kind: 'unknown' };
}
