import { describe, expect, it } from 'vitest';
import { ScreenWakeLock, type WakeLockPlatform } from './wakeLock';

class FakeSentinel extends EventTarget {
  released = false;
  async release(): Promise<void> {
    this.released = true;
  }
  /** The platform takes the lock back on its own. */
  drop(): void {
    this.released = true;
    this.dispatchEvent(new Event('release'));
  }
}

function platform() {
  let visible = true;
  let listener: (() => void) | null = null;
  const granted: FakeSentinel[] = [];
  let pending: ((s: FakeSentinel) => void)[] = [];
  let refuse = false;
  const api: WakeLockPlatform = {
    visible: () => visible,
    request: () => {
      if (refuse) return Promise.reject(new Error('refused'));
      return new Promise((resolve) => pending.push((s) => resolve(s as unknown as WakeLockSentinel)));
    },
    onVisibility: (l) => {
      listener = l;
      return () => (listener = null);
    },
  };
  return {
    api,
    granted,
    /** Grants every pending request. */
    async grant() {
      const now = pending;
      pending = [];
      for (const resolve of now) {
        const s = new FakeSentinel();
        granted.push(s);
        resolve(s);
      }
      await Promise.resolve();
      await Promise.resolve();
    },
    requests: () => pending.length,
    setVisible(next: boolean) {
      visible = next;
      listener?.();
    },
    listening: () => listener !== null,
    refuse(next: boolean) {
      refuse = next;
    },
  };
}

describe('screen wake lock', () => {
  it('is held while visible, released when hidden and taken again when shown', async () => {
    const p = platform();
    const lock = new ScreenWakeLock(p.api);
    lock.start();
    await p.grant();
    expect(lock.isHeld()).toBe(true);
    p.setVisible(false);
    expect([lock.isHeld(), p.granted[0]!.released]).toEqual([false, true]);
    p.setVisible(true);
    await p.grant();
    expect(p.granted).toHaveLength(2);
    expect(lock.isHeld()).toBe(true);
  });

  it('answers one spontaneous release per visible period, and again after the page was hidden', async () => {
    const p = platform();
    const lock = new ScreenWakeLock(p.api);
    lock.start();
    await p.grant();
    p.granted[0]!.drop();
    await p.grant();
    expect(lock.isHeld()).toBe(true);
    p.granted[1]!.drop();
    expect(p.requests()).toBe(0);
    expect(lock.isHeld()).toBe(false);
    p.setVisible(false);
    p.setVisible(true);
    await p.grant();
    p.granted[2]!.drop();
    expect(p.requests()).toBe(1);
  });

  it('a lock granted after stopping is released at once', async () => {
    const p = platform();
    const lock = new ScreenWakeLock(p.api);
    lock.start();
    lock.stop();
    await p.grant();
    expect([lock.isHeld(), p.granted[0]!.released, p.listening()]).toEqual([false, true, false]);
  });

  it('a lock granted while hidden is released at once', async () => {
    const p = platform();
    const lock = new ScreenWakeLock(p.api);
    lock.start();
    p.setVisible(false);
    await p.grant();
    expect([lock.isHeld(), p.granted[0]!.released]).toEqual([false, true]);
  });

  it('a refused request is ignored and a later showing asks again', async () => {
    const p = platform();
    p.refuse(true);
    const lock = new ScreenWakeLock(p.api);
    lock.start();
    await Promise.resolve();
    expect(lock.isHeld()).toBe(false);
    p.refuse(false);
    p.setVisible(false);
    p.setVisible(true);
    await p.grant();
    expect(lock.isHeld()).toBe(true);
  });

  it('hidden at the start asks nothing until shown', () => {
    const p = platform();
    p.setVisible(false);
    const lock = new ScreenWakeLock(p.api);
    lock.start();
    expect(p.requests()).toBe(0);
  });
});
