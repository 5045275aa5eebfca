import { isDesktopHost } from '../desktop';

export type PlatformCode = 'windows' | 'macos' | 'linux' | 'ios' | 'android' | 'web';

/** The platform this page runs on, as the service and the device list know it. */
export function platformCode(userAgent = globalThis.navigator?.userAgent ?? '', desktop = isDesktopHost()): PlatformCode {
  if (desktop) {
    if (userAgent.includes('Macintosh') || userAgent.includes('Mac OS X')) return 'macos';
    if (userAgent.includes('Linux') && !userAgent.includes('Android')) return 'linux';
    return 'windows';
  }
  if (/iPhone|iPad|iPod/.test(userAgent)) return 'ios';
  if (userAgent.includes('Android')) return 'android';
  return 'web';
}

const deviceLabels: Record<PlatformCode, string> = {
  web: 'Web',
  windows: 'Windows',
  macos: 'macOS',
  linux: 'Linux',
  ios: 'iOS',
  android: 'Android',
};

export function deviceName(platform: PlatformCode = platformCode()): string {
  return `${deviceLabels[platform]} Tavu`;
}
