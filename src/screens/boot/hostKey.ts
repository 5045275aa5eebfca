import { fetchHostVaultSecret } from '../../lib/desktop';

export type HostKeyState = 'ready' | 'missing';

/** Whether the host hands out a usable vault key. The bytes are wiped at once: the boot screen never keeps or shows them. */
export async function checkHostKey(): Promise<HostKeyState> {
  const secret = await fetchHostVaultSecret();
  if (secret === null) return 'missing';
  secret.fill(0);
  return 'ready';
}
