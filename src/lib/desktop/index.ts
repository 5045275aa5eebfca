export { isDesktopHost } from './bridge';
export type { HostBridge } from './bridge';
export { DesktopHostUnavailableError, HostCommandError, invokeHost } from './invokeHost';
export { notifyDesktop } from './notifyDesktop';
export { openExternal } from './openExternal';
export { fetchHostVaultSecret } from './vaultSecret';
