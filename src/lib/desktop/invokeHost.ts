import { hostBridge } from './bridge';

/** Raised when a host command is called outside the desktop host. */
export class DesktopHostUnavailableError extends Error {
  override readonly name = 'DesktopHostUnavailableError';

  constructor(readonly command: string) {
    super(`"${command}" is only available in the desktop app`);
  }
}

/** A host command answered with an error; the message is the host's own text. */
export class HostCommandError extends Error {
  override readonly name = 'HostCommandError';

  constructor(
    readonly command: string,
    message: string,
  ) {
    super(message);
  }
}

/** Calls a host command by name with its named arguments and resolves with the host's JSON result. */
export async function invokeHost(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const bridge = hostBridge();
  if (bridge === null) throw new DesktopHostUnavailableError(command);
  try {
    return await bridge.invoke(command, args);
  } catch (reason) {
    throw new HostCommandError(command, reason instanceof Error ? reason.message : String(reason));
  }
}
