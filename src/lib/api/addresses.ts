import { isDesktopHost } from '../desktop';

/** The service host, fixed at build time (VITE_SERVICE_BASE); trailing slashes removed. */
const configuredBase = (import.meta.env['VITE_SERVICE_BASE'] as string | undefined) ?? 'http://127.0.0.1:8787';
const configuredWebApp = (import.meta.env['VITE_WEB_APP_URL'] as string | undefined) ?? '';

function trimSlashes(address: string): string {
  return address.replace(/\/+$/, '');
}

/**
 * The service base address. An empty configuration means the page's own origin in a browser; the
 * desktop host's asset origin serves no service, so there an empty setting falls back to the default host.
 */
export function serviceBase(configured = configuredBase, desktop = isDesktopHost()): string {
  const base = trimSlashes(configured);
  if (base !== '') return base;
  return desktop ? 'http://127.0.0.1:8787' : '';
}

function pageOrigin(): string {
  return globalThis.location?.origin ?? 'http://127.0.0.1';
}

const absolute = /^(?:[a-z][a-z0-9+.-]*:|\/\/)/i;

/** An absolute address unchanged; a path resolved against the service base (same origin when the base is empty). */
export function serviceUrl(path: string, base = serviceBase()): string {
  if (absolute.test(path)) return path;
  if (base === '') return path;
  return new URL(path.replace(/^\/+/, ''), `${base}/`).href;
}

/** The origin whose requests may carry this user's tokens. */
export function serviceOrigin(base = serviceBase()): string {
  return new URL(base === '' ? pageOrigin() : `${base}/`).origin;
}

export function realtimeUrl(path = '/v1/ws', base = serviceBase()): string {
  const url = new URL(path.replace(/^\/+/, ''), `${base === '' ? pageOrigin() : base}/`);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.href;
}

/** The web client's address with `query` as its query. */
export function webAppUrl(query: string, configured = configuredWebApp, desktop = isDesktopHost(), base = serviceBase()): string {
  const url = configured !== '' ? new URL(configured) : desktop ? new URL('/web/', `${serviceOrigin(base)}/`) : new URL('./', globalThis.location?.href ?? pageOrigin());
  url.search = query;
  return url.href;
}
