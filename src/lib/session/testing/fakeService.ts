import { vi } from 'vitest';

export interface SeenRequest {
  method: string;
  path: string;
  body: unknown;
  headers: Record<string, string>;
}

type Reply = { status?: number; body?: unknown } | 'offline';
type Handler = (request: SeenRequest) => Reply | Promise<Reply>;

/** Stubs `fetch` with a service answering by "METHOD /path"; unknown routes answer 404. */
export function fakeService(routes: Record<string, Handler>) {
  const seen: SeenRequest[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const { pathname, search } = new URL(url, 'http://127.0.0.1:8787');
      const text = typeof init.body === 'string' ? init.body : '';
      const request: SeenRequest = {
        method: init.method ?? 'GET',
        path: pathname + search,
        body: text === '' ? undefined : (JSON.parse(text) as unknown),
        headers: (init.headers ?? {}) as Record<string, string>,
      };
      seen.push(request);
      const handler = routes[`${request.method} ${pathname}`];
      const reply = handler ? await handler(request) : { status: 404, body: { error: { code: 'not_found', message: 'Bulunamadı' } } };
      if (reply === 'offline') throw new TypeError('Failed to fetch');
      return new Response(JSON.stringify(reply.body ?? {}), { status: reply.status ?? 200 });
    }),
  );
  return seen;
}

export const user = (id: string) => ({ id, username: id, display_name: id.toUpperCase() });

export function sessionFor(id: string, refresh: string, device = `d-${id}`) {
  return { access_token: `a-${refresh}`, refresh_token: refresh, user: user(id), device_id: device };
}
