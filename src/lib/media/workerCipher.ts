import { MediaCryptoError, type WindowCipher } from './tmv1';

export interface WindowRequest {
  id: number;
  op: 'seal' | 'open';
  key: Uint8Array;
  firstIndex: number;
  bytes: Uint8Array;
  endsFile: boolean;
}

export type WindowReply = { id: number; bytes: Uint8Array } | { id: number; error: string; name: string };

/** A window cipher backed by one worker, started on first use; requests are answered in any order. */
export function workerCipher(start: () => Worker = () => new Worker(new URL('./tmv1.worker.ts', import.meta.url), { type: 'module' })): WindowCipher {
  let worker: Worker | null = null;
  let nextId = 1;
  const waiting = new Map<number, { resolve(bytes: Uint8Array): void; reject(error: Error): void }>();
  const failAll = (error: Error): void => {
    for (const entry of waiting.values()) entry.reject(error);
    waiting.clear();
    worker?.terminate();
    worker = null;
  };
  const run = (op: WindowRequest['op'], key: Uint8Array, firstIndex: number, bytes: Uint8Array, endsFile: boolean): Promise<Uint8Array> => {
    if (worker === null) {
      worker = start();
      worker.onmessage = (event: MessageEvent<WindowReply>) => {
        const reply = event.data;
        const entry = waiting.get(reply.id);
        waiting.delete(reply.id);
        if (entry === undefined) return;
        if ('bytes' in reply) entry.resolve(reply.bytes);
        else entry.reject(reply.name === 'MediaCryptoError' ? new MediaCryptoError(reply.error) : new Error(reply.error));
      };
      worker.onerror = (event) => failAll(new Error(event.message || 'worker failed'));
    }
    const id = nextId++;
    const request: WindowRequest = { id, op, key, firstIndex, bytes, endsFile };
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      // The window's bytes move to the worker; callers hand over buffers they no longer read.
      worker!.postMessage(request, [bytes.buffer]);
    });
  };
  return {
    seal: (key, firstIndex, plain, endsFile) => run('seal', key, firstIndex, plain, endsFile),
    open: (key, firstIndex, sealed, endsFile) => run('open', key, firstIndex, sealed, endsFile),
  };
}
