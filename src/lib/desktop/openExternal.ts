import { isDesktopHost } from './bridge';
import { HostCommand } from './commands';
import { invokeHost } from './invokeHost';

const webSchemes = new Set(['http:', 'https:']);

/** Opens a web address in the system browser; false outside the desktop host, for any other address, or on failure. */
export async function openExternal(address: string): Promise<boolean> {
  if (!isDesktopHost()) return false;
  const url = parseAbsolute(address);
  if (url === null || !webSchemes.has(url.protocol)) return false;
  try {
    await invokeHost(HostCommand.openExternal, { url: url.href });
    return true;
  } catch {
    return false;
  }
}

function parseAbsolute(address: string): URL | null {
  try {
    // No base: a relative address does not parse.
    return new URL(address);
  } catch {
    return null;
  }
}
