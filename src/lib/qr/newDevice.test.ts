import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import type { Session } from '../session/record';
import { type NewDeviceDeps, type NewDeviceState, startNewDeviceLink } from './newDevice';
import { readLinkPayload } from './payload';

const pk = 'q0Lk3J6v+Yb/2mEo8kC1xZ4tR7uW9aP5sD3fG6hJ8k0=';
const otherKey = `B${pk.slice(1)}`;
const user = { id: 'u1', username: 'ali', display_name: 'Ali' };
const approved = { status: 'approved', access_token: 'a', refresh_token: 'r', user, device_id: 'd2', key_mode: 'device-local-v1', identity_pubkey: pk };
const request = (n: number) => ({ id: `5b0c3f0e-8a51-4a4e-9d6b-0f3c2a1b9e7${n}`, secret: `secret-${n}`, key_mode: 'device-local-v1' });

interface Script {
  created?: Array<unknown | Error>;
  polled?: Array<unknown | Error>;
  identity?: string;
  fields?: { identity_pubkey?: string };
}

/** Runs the flow against scripted answers; waits resolve at once and are recorded. */
function harness(script: Script) {
  const created = [...(script.created ?? [request(1)])];
  const polled = [...(script.polled ?? [])];
  const states: NewDeviceState[] = [];
  const waits: number[] = [];
  const polls: Array<[string, string]> = [];
  const applied: Session[] = [];
  let settle: () => void = () => undefined;
  const settled = new Promise<void>((resolve) => {
    settle = resolve;
  });
  const deps: NewDeviceDeps = {
    deviceFields: async () => ({ platform: 'web', device_name: 'Web Tavu', identity_pubkey: pk, ...script.fields }),
    currentIdentityKey: async () => script.identity ?? pk,
    createRequest: vi.fn(async () => {
      const next = created.shift() ?? request(9);
      if (next instanceof Error) throw next;
      return next;
    }),
    pollStatus: async (id, secret) => {
      polls.push([id, secret]);
      const next = polled.shift() ?? { status: 'pending' };
      if (next instanceof Error) throw next;
      return next;
    },
    applySession: async (session) => {
      applied.push(session);
    },
    // Waits resolve on the next turn; a run still pending after 20 polls is left waiting for ever.
    wait: (ms) => {
      waits.push(ms);
      return waits.length > 20 ? new Promise(() => undefined) : new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
  const link = startNewDeviceLink(deps, (state) => {
    states.push(state);
    if (['signed-in', 'mismatch', 'failed'].includes(state.kind)) settle();
  });
  return { deps, states, waits, polls, applied, settled, link };
}

const kinds = (states: NewDeviceState[]) => states.map((s) => s.kind);

describe('the new device', () => {
  it('shows a code bound to its key, polls on the rhythm, and applies the approved session', async () => {
    const run = harness({ polled: [{ status: 'pending' }, { status: 'pending' }, approved] });
    await run.settled;
    expect(kinds(run.states)).toEqual(['creating', 'showing', 'signed-in']);
    const shown = run.states[1];
    const read = shown?.kind === 'showing' ? readLinkPayload(shown.payload) : null;
    expect(read).toEqual({ ok: true, payload: { id: request(1).id, secret: 'secret-1', pk } });
    expect(run.deps.createRequest).toHaveBeenCalledWith({ platform: 'web', device_name: 'Web Tavu', identity_pubkey: pk });
    expect(run.waits).toEqual([1200, 1500, 1500]);
    expect(run.polls.every(([id, secret]) => id === request(1).id && secret === 'secret-1')).toBe(true);
    expect(run.applied).toEqual([{ access_token: 'a', refresh_token: 'r', user, device_id: 'd2' }]);
  });

  it.each([
    ['an answer carrying identity_priv', { ...approved, identity_priv: 'x' }, pk],
    ['an answer for another key', { ...approved, identity_pubkey: otherKey }, pk],
    ['another key mode', { ...approved, key_mode: 'server-v0' }, pk],
    ['an identity that changed since the code was made', approved, otherKey],
  ])('refuses %s, stores nothing and stops polling', async (_name, answer, identity) => {
    const run = harness({ polled: [answer], identity });
    await run.settled;
    expect(kinds(run.states)).toEqual(['creating', 'showing', 'mismatch']);
    expect(run.applied).toEqual([]);
    expect(run.polls).toHaveLength(1);
  });

  it.each([
    ['a server without device-local keys', { ...request(1), key_mode: 'legacy' }, 'Güvenli cihaz bağlama için sunucu güncellemesi gerekiyor.'],
    ['a request refused by the service', new ApiError(429, 'Too many codes'), 'Too many codes'],
    ['an answer without a secret', { id: request(1).id, key_mode: 'device-local-v1' }, ''],
  ])('reports %s when making the request, without polling', async (_name, created, message) => {
    const run = harness({ created: [created] });
    await run.settled;
    expect(run.states).toEqual([{ kind: 'creating' }, { kind: 'failed', message }]);
    expect(run.polls).toEqual([]);
  });

  it('cannot make a code without an identity key', async () => {
    const run = harness({ fields: { identity_pubkey: '' } });
    await run.settled;
    expect(run.states).toEqual([{ kind: 'creating' }, { kind: 'failed', message: '' }]);
    expect(run.deps.createRequest).not.toHaveBeenCalled();
  });

  it('makes a new code when a poll fails, and polls the new one', async () => {
    const run = harness({ created: [request(1), request(2)], polled: [new ApiError(404, 'expired'), { status: 'pending' }, approved] });
    await run.settled;
    expect(kinds(run.states)).toEqual(['creating', 'showing', 'renewing', 'showing', 'signed-in']);
    expect(run.polls.map(([id]) => id)).toEqual([request(1).id, request(2).id, request(2).id]);
  });

  it('polls nothing more once stopped', async () => {
    const run = harness({ polled: [{ status: 'pending' }, approved] });
    await Promise.resolve();
    run.link.stop();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(run.applied).toEqual([]);
    expect(run.polls.length).toBeLessThanOrEqual(1);
  });

  it('a refresh drops the old code: it is never polled again', async () => {
    const run = harness({ created: [request(1), request(2)], polled: [{ status: 'pending' }, approved] });
    while (run.polls.length === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    run.link.restart();
    await run.settled;
    expect(run.polls.map(([id]) => id)).toEqual([request(1).id, request(2).id]);
    expect(kinds(run.states)).toEqual(['creating', 'showing', 'creating', 'showing', 'signed-in']);
  });
});
