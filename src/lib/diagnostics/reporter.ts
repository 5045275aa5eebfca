import { callEndpoint, directEndpoints } from '../api/endpoints';
import { isDesktopHost } from '../desktop';
import { platformCode } from '../api/platform';
import { localStore } from '../storage/local';

const optInKey = 'tavu.diagnostics.opt-in';
export const appVersion = '1.1.73';
const minGapMs = 60_000;
const timeoutMs = 5_000;

export function diagnosticsOptedIn(): boolean {
  return localStore.get(optInKey) === 'true';
}

/**
 * Reports uncaught errors of this page to the service for `token`, with the user's opt-in only,
 * at most once a minute. Returns the removal, which also aborts reports in flight.
 */
export function watchUncaughtErrors(target: Window, token: string, now: () => number = Date.now): () => void {
  let lastSent = -Infinity;
  const inFlight = new Set<AbortController>();
  const report = (category: 'unhandled_error' | 'unhandled_promise') => {
    if (!diagnosticsOptedIn() || now() - lastSent < minGapMs) return;
    lastSent = now();
    const abort = new AbortController();
    inFlight.add(abort);
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    const body = { platform: isDesktopHost() ? platformCode() : 'web', version: appVersion, category };
    void callEndpoint(directEndpoints.diagnostics, { params: {}, body, token, extras: { signal: abort.signal } })
      .catch(() => undefined)
      .finally(() => {
        clearTimeout(timer);
        inFlight.delete(abort);
      });
  };
  const onError = () => report('unhandled_error');
  const onRejection = () => report('unhandled_promise');
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
    for (const abort of inFlight) abort.abort();
  };
}
