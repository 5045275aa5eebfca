import { callEndpoint, type CallExtras, type Endpoint, sessionEndpoints } from '../api/endpoints';
import { hasParams } from '../api/endpoints/define';
import { boundaryToken } from './boundary';
import type { Session } from './record';

type Call<P, B> = [keyof P] extends [never]
  ? [B] extends [undefined]
    ? (extras?: CallExtras) => Promise<unknown>
    : (body: B, extras?: CallExtras) => Promise<unknown>
  : [B] extends [undefined]
    ? (params: P, extras?: CallExtras) => Promise<unknown>
    : (params: P, body: B, extras?: CallExtras) => Promise<unknown>;

type Operations<T> = { [K in keyof T]: T[K] extends Endpoint<infer P, infer B> ? Call<P, B> : never };

export type SessionApi = Operations<typeof sessionEndpoints>;

function operation(row: Endpoint<unknown, unknown>, session: Session) {
  return (...args: unknown[]): Promise<unknown> => {
    const params = hasParams(row) ? ((args.shift() ?? {}) as Record<string, unknown>) : {};
    const body = row.hasBody ? args.shift() : undefined;
    const extras = (args.shift() ?? {}) as CallExtras;
    try {
      // Read at call time: a screen holding an older copy of the session still sends the newest token.
      const token = boundaryToken(session);
      return callEndpoint(row, { params, body, token, extras });
    } catch (error) {
      return Promise.reject(error as Error);
    }
  };
}

/** The operation set of one session: every named catalogue row, each behind the session boundary guard. */
export function apiFor(session: Session): SessionApi {
  const api: Record<string, unknown> = {};
  for (const [name, row] of Object.entries(sessionEndpoints)) api[name] = operation(row as Endpoint<unknown, unknown>, session);
  return api as SessionApi;
}
