import { isDesktopHost } from './bridge';
import { HostCommand } from './commands';
import { invokeHost } from './invokeHost';

/** Shows a native notification; false outside the desktop host or when the host could not show it. */
export async function notifyDesktop(title: string, body: string): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    await invokeHost(HostCommand.notifyIncomingCall, { title, body });
    return true;
  } catch {
    return false;
  }
}
