import { decodeBase64 } from '../encoding/base64';
import { isDesktopHost } from './bridge';
import { HostCommand } from './commands';
import { invokeHost } from './invokeHost';

const VAULT_SECRET_BYTES = 32;

/**
 * The installation secret the host keeps in the credential store: exactly 32 bytes, or null
 * outside the desktop host, on any host error, or when the answer is not 32 bytes of base64.
 */
export async function fetchHostVaultSecret(): Promise<Uint8Array | null> {
  if (!isDesktopHost()) return null;
  let answer: unknown;
  try {
    answer = await invokeHost(HostCommand.vaultSecret, {});
  } catch {
    return null;
  }
  if (typeof answer !== 'string') return null;
  const secret = decodeBase64(answer);
  if (secret === null) return null;
  if (secret.length !== VAULT_SECRET_BYTES) {
    secret.fill(0);
    return null;
  }
  return secret;
}
