import { describe, expect, it, vi } from 'vitest';
import type { BindingResult } from '../kt/checkBinding';
import { deviceListFreshMs, SenderDevices } from './senderDevices';

const newDevice = {
  device_id: 'a2',
  identity_pubkey: 'K2',
  signing_pubkey: 'S2',
  caps: ['tsv2', 'pq1', 'dr2'],
  platform: 'linux',
  created_at: '2026-03-02T10:00:00.000Z',
  signed_prekey: { key_id: 1, public_key: 'p', signature: 's' },
};
const oldDevice = { ...newDevice, device_id: 'a1', identity_pubkey: 'K1', signing_pubkey: 'S1', platform: 'web' };

function rig(options: { list?: () => unknown; binding?: BindingResult } = {}) {
  let now = 1_000_000;
  const deviceKeys = vi.fn(async (_user: string) => (options.list ? options.list() : { devices: [oldDevice, newDevice] }));
  const checkDevice = vi.fn(async () => options.binding ?? { ok: true as const });
  const contradicted = vi.fn();
  const devices = new SenderDevices({ deviceKeys, checkDevice, now: () => now, contradicted });
  return { devices, deviceKeys, checkDevice, contradicted, advance: (ms: number) => (now += ms) };
}

describe('finding a device the key list does not name yet', () => {
  const entry = { user_id: 'ayla', device_id: 'a2', identity_pubkey: 'K2', live: true, v2: true, platform: 'linux', created_at: '2026-03-02T10:00:00.000Z' };
  it.each([
    ['listed, and the log agrees', {}, 'a2', entry, false],
    ['listed, and the log cannot be reached', { binding: { ok: false, reason: 'unavailable' } as BindingResult }, 'a2', entry, false],
    ['listed, but the log names other keys', { binding: { ok: false, reason: 'the log lists a different key for this device' } as BindingResult }, 'a2', null, true],
    ['not in the user’s list', {}, 'a9', null, false],
    ['a list that cannot be fetched', { list: () => Promise.reject(new Error('offline')) }, 'a2', null, false],
    ['a list without devices', { list: () => ({ devices: 'none' }) }, 'a2', null, false],
  ])('%s', async (_case, options, deviceId, found, told) => {
    const { devices, checkDevice, contradicted } = rig(options);
    expect(await devices.find('ayla', deviceId)).toEqual(found);
    expect(contradicted).toHaveBeenCalledTimes(told ? 1 : 0);
    if (found) expect(checkDevice).toHaveBeenCalledWith({ userId: 'ayla', deviceId: 'a2', identity: 'K2', signing: 'S2' });
  });

  it('asks the service at most once at a time and once per 10 s per user, whatever the devices named', async () => {
    const { devices, deviceKeys, advance } = rig();
    const bogus = await Promise.all(['x1', 'x2', 'x3'].map((id) => devices.find('ayla', id)));
    expect(bogus).toEqual([null, null, null]);
    for (let i = 0; i < 20; i++) expect(await devices.find('ayla', `y${i}`)).toBeNull();
    expect(deviceKeys).toHaveBeenCalledTimes(1);
    // Another user has a list of their own.
    await devices.find('bora', 'b1');
    expect(deviceKeys.mock.calls.map(([user]) => user)).toEqual(['ayla', 'bora']);

    advance(deviceListFreshMs - 1);
    await devices.find('ayla', 'z1');
    expect(deviceKeys).toHaveBeenCalledTimes(2);
    advance(1);
    await devices.find('ayla', 'z2');
    expect(deviceKeys).toHaveBeenCalledTimes(3);
  });

  it('a device found once is answered from the list and checked once, however late it writes again', async () => {
    const { devices, deviceKeys, checkDevice, advance } = rig();
    await devices.find('ayla', 'a2');
    advance(10 * deviceListFreshMs);
    expect((await devices.find('ayla', 'a2'))?.device_id).toBe('a2');
    expect((await devices.find('ayla', 'a1'))?.platform).toBe('web');
    expect(deviceKeys).toHaveBeenCalledTimes(1);
    expect(checkDevice).toHaveBeenCalledTimes(2);
  });

  it('tells of a contradicting log once, and keeps refusing that device', async () => {
    const { devices, contradicted, checkDevice } = rig({ binding: { ok: false, reason: 'log key changed' } });
    for (let i = 0; i < 3; i++) expect(await devices.find('ayla', 'a2')).toBeNull();
    expect(contradicted).toHaveBeenCalledTimes(1);
    expect(checkDevice).toHaveBeenCalledTimes(1);
  });
});
