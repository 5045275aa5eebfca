import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/errors';
import { mediaTexts } from './texts';
import type { ByteSource } from './tmv1';
import type { UploadTransport } from './transport';
import { uploadResumable } from './upload';

const chunk = 10;

function source(size: number): ByteSource {
  return { size, read: async (offset, length) => new Uint8Array(length).fill(offset % 251) };
}

type Answer = 'ok' | 'fail' | 'stall' | { conflict: number } | { offset: number };

/** A service that keeps what it acknowledged; `script` overrides the next appends' answers. */
function fakeService(script: Answer[] = [], statusFails = false) {
  const calls: string[] = [];
  let offset = 0;
  const transport: UploadTransport = {
    create: vi.fn(async () => ({ id: 'u1', chunk })),
    append: vi.fn(async (_id, at, bytes, signal) => {
      calls.push(`append ${at}+${bytes.length}`);
      const answer = script.shift() ?? 'ok';
      if (answer === 'fail') throw new ApiError(0, mediaTexts.uploadFailed);
      if (answer === 'stall') {
        return new Promise<never>((_, reject) => signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
      }
      if (typeof answer === 'object' && 'conflict' in answer) {
        offset = answer.conflict;
        const error = new ApiError(409, 'conflict', 'offset_mismatch');
        error.offset = answer.conflict;
        throw error;
      }
      if (typeof answer === 'object') return { offset: answer.offset };
      if (at !== offset) throw new ApiError(409, 'conflict', 'offset_mismatch');
      offset = at + bytes.length;
      return { offset };
    }),
    status: vi.fn(async () => {
      calls.push(`status ${offset}`);
      if (statusFails) throw new ApiError(0, mediaTexts.statusFailed);
      return { offset };
    }),
    complete: vi.fn(async () => ({ media: { id: 'm1', url: '/v1/media/m1' }, kind: 'file' })),
    cancel: vi.fn(async () => undefined),
  };
  return { transport, calls };
}

describe('uploadResumable', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function run(size: number, transport: UploadTransport, extra: Partial<Parameters<typeof uploadResumable>[3]> = {}) {
    const progress: number[] = [];
    const done = uploadResumable(source(size), { name: 'a.bin', mime: 'application/octet-stream' }, transport, {
      limitBytes: 1000,
      onProgress: (sent) => progress.push(sent),
      ...extra,
    });
    const settled = done.then(
      (value): { value?: unknown; error?: Error } => ({ value }),
      (error: Error): { value?: unknown; error?: Error } => ({ error }),
    );
    await vi.runAllTimersAsync();
    return { ...(await settled), progress };
  }

  it('sends chunk after chunk and completes', async () => {
    const { transport, calls } = fakeService();
    const result = await run(25, transport);
    expect(result).toMatchObject({ value: { media: { id: 'm1' } }, progress: [10, 20, 25] });
    expect(calls).toEqual(['append 0+10', 'append 10+10', 'append 20+5']);
    expect(transport.create).toHaveBeenCalledWith({ name: 'a.bin', mime: 'application/octet-stream', size: 25 }, undefined);
  });

  it.each([
    [0, mediaTexts.emptyFile],
    [1001, 'Dosya en fazla 0 GB olabilir'],
  ])('refuses %i bytes before creating anything', async (size, text) => {
    const { transport } = fakeService();
    expect((await run(size, transport)).error?.message).toBe(text);
    expect(transport.create).not.toHaveBeenCalled();
  });

  it('backs off 500, 1 000, 2 000 ms and re-synchronises from the status', async () => {
    const { transport, calls } = fakeService(['ok', 'fail', 'fail', 'fail']);
    const sleeps: number[] = [];
    const result = await run(25, transport, {
      sleep: async (ms) => {
        sleeps.push(ms);
      },
    });
    expect(result.value).toBeDefined();
    expect(sleeps).toEqual([500, 1000, 2000]);
    expect(calls.filter((c) => c.startsWith('status'))).toEqual(['status 10', 'status 10', 'status 10']);
  });

  it('restarts from 0 on a 409 without counting a failure', async () => {
    const { transport, calls } = fakeService(['ok', 'ok', { conflict: 0 }, 'fail', 'fail', 'fail', 'fail', 'fail']);
    const result = await run(25, transport);
    expect(result.value).toBeDefined();
    expect(calls.slice(0, 4)).toEqual(['append 0+10', 'append 10+10', 'append 20+5', 'append 0+10']);
  });

  it('ends after six failures in a row and cancels the upload', async () => {
    const { transport } = fakeService(['fail', 'fail', 'fail', 'fail', 'fail', 'fail']);
    const result = await run(25, transport);
    expect(result.error?.message).toBe(mediaTexts.uploadFailed);
    expect(transport.append).toHaveBeenCalledTimes(6);
    expect(transport.cancel).toHaveBeenCalledWith('u1');
    expect(transport.complete).not.toHaveBeenCalled();
  });

  it('counts a stalled chunk as a failure', async () => {
    const { transport, calls } = fakeService(['stall']);
    const result = await run(15, transport, { stallMs: 30_000 });
    expect(result.value).toBeDefined();
    expect(calls).toEqual(['append 0+10', 'status 0', 'append 0+10', 'append 10+5']);
  });

  it.each<[string, Answer[]]>([
    ['a service that keeps answering the same offset', Array.from({ length: 50 }, () => ({ offset: 0 }))],
    ['a service that keeps answering 409 to the start', Array.from({ length: 50 }, () => ({ conflict: 0 }))],
    ['a service that answers past the declared size', Array.from({ length: 50 }, () => ({ offset: 99 }))],
  ])('gives up on %s', async (_name, script) => {
    const { transport } = fakeService(script, true);
    const result = await run(25, transport);
    expect(result.error).toBeInstanceOf(ApiError);
    expect(vi.mocked(transport.append).mock.calls.length).toBeLessThanOrEqual(7);
    expect(transport.cancel).toHaveBeenCalled();
  });

  it('keeps the old offset when the status fails', async () => {
    const { transport, calls } = fakeService(['ok', 'fail'], true);
    expect((await run(25, transport)).value).toBeDefined();
    expect(calls).toEqual(['append 0+10', 'append 10+10', 'status 10', 'append 10+10', 'append 20+5']);
  });

  it('stops when the caller aborts and cancels the upload', async () => {
    const { transport } = fakeService(['ok', 'fail']);
    const controller = new AbortController();
    const result = await run(25, transport, {
      signal: controller.signal,
      sleep: async () => controller.abort(),
    });
    expect(result.error?.message).toBe(mediaTexts.uploadCancelled);
    expect(transport.cancel).toHaveBeenCalledWith('u1');
  });
});
