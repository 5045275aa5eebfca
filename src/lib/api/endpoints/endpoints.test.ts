import { describe, expect, expectTypeOf, it } from 'vitest';
import type { SessionApi } from '../../session/apiFor';
import { buildPath, methodOf } from './define';
import { directEndpoints } from './direct';
import { sessionEndpoints } from './session';

const rows = [...Object.values(sessionEndpoints), ...Object.values(directEndpoints)];

describe('the endpoint catalogue', () => {
  it('holds every row once, each under /v1/', () => {
    expect(rows).toHaveLength(197);
    const keys = rows.map((r) => `${r.method} ${r.template}`);
    expect(new Set(keys).size).toBe(keys.length);
    for (const row of rows) expect(row.template).toMatch(/^\/v1\//);
  });

  it.each([
    ['/v1/keys/{user}/devices', { user: 'a b/ç' }, '/v1/keys/a%20b%2F%C3%A7/devices'],
    ['/v1/kt/proof?user={user}&device={device}', { user: 'u&1', device: 'd=2' }, '/v1/kt/proof?user=u%261&device=d%3D2'],
    ['/v1/conversations/{conv}/messages{?before_seq}', { conv: 'c' }, '/v1/conversations/c/messages'],
    ['/v1/conversations/{conv}/shared?tab={tab}{?before_seq}', { conv: 'c', tab: 'media', before_seq: 9 }, '/v1/conversations/c/shared?tab=media&before_seq=9'],
    ['/v1/admin/events?limit={limit}&days={days}{?level}', { limit: 1000, days: 1, level: 'error' }, '/v1/admin/events?limit=1000&days=1&level=error'],
  ])('builds %s', (template, params, path) => {
    expect(buildPath(template, params)).toBe(path);
  });

  it('refuses a missing path parameter', () => {
    expect(() => buildPath('/v1/keys/{user}', {})).toThrow(/user/);
  });

  it.each([
    ['PUT|DELETE', true, 'PUT'],
    ['PUT|DELETE', false, 'DELETE'],
    ['POST|DELETE', false, 'DELETE'],
    ['GET', false, 'GET'],
  ] as const)('%s with on=%s is %s', (spec, on, method) => {
    expect(methodOf(spec, { on })).toBe(method);
  });

  it('types each operation by its parameters and body', () => {
    expectTypeOf<Parameters<SessionApi['conversations']>['length']>().toEqualTypeOf<0 | 1>();
    expectTypeOf<{ conv: string }>().toExtend<Parameters<SessionApi['setMuted']>[0]>();
    expectTypeOf<{ chat: string }>().not.toExtend<Parameters<SessionApi['setMuted']>[0]>();
    expectTypeOf<Parameters<SessionApi['setMuted']>[1]>().toMatchObjectType<{ muted: boolean }>();
    expectTypeOf<Parameters<SessionApi['messages']>[0]>().toMatchObjectType<{ conv: string | number; before_seq?: string | number }>();
    expectTypeOf<Parameters<SessionApi['setStar']>[0]>().toMatchObjectType<{ msg: string | number; on: boolean }>();
  });
});
