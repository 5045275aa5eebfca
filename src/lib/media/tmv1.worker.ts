// Seals and opens "tmv1" windows off the page's thread.
import { openWindow, sealWindow } from './tmv1';
import type { WindowRequest, WindowReply } from './workerCipher';

const scope = globalThis as unknown as { onmessage: ((event: MessageEvent<WindowRequest>) => void) | null; postMessage(reply: WindowReply, transfer: Transferable[]): void };

scope.onmessage = (event) => {
  const { id, op, key, firstIndex, bytes, endsFile } = event.data;
  try {
    const out = (op === 'seal' ? sealWindow : openWindow)(key, firstIndex, bytes, endsFile);
    scope.postMessage({ id, bytes: out }, [out.buffer]);
  } catch (error) {
    scope.postMessage({ id, error: (error as Error).message, name: (error as Error).name }, []);
  }
};
