import { describe, expect, it } from 'vitest';
import { useMemorySlots } from '../accounts/testing/memorySlots';
import { installPlainBrowser } from '../desktop/testing/fakeHostBridge';
import { fakeService } from '../session/testing/fakeService';
import { watchUncaughtErrors } from './reporter';

describe('diagnostics', () => {
  it.each([
    ['opted in', 'true', 1],
    ['without the opt-in', null, 0],
    ['with another value', 'yes', 0],
  ])('two errors 10 seconds apart, %s, send %i report', async (_case, optIn, reports) => {
    installPlainBrowser();
    const { local } = useMemorySlots();
    if (optIn !== null) local.setItem('tavu.diagnostics.opt-in', optIn);
    const seen = fakeService({ 'POST /v1/diagnostics': () => ({ body: {} }) });
    const target = new EventTarget() as unknown as Window;
    let clock = 1_000_000;
    const stop = watchUncaughtErrors(target, 'tok', () => clock);
    target.dispatchEvent(new Event('error'));
    clock += 10_000;
    target.dispatchEvent(new Event('unhandledrejection'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    stop();
    expect(seen).toHaveLength(reports);
    if (reports > 0) {
      expect(seen[0]?.body).toEqual({ platform: 'web', version: '1.1.73', category: 'unhandled_error' });
      expect(seen[0]?.headers['Authorization']).toBe('Bearer tok');
    }
  });
});
