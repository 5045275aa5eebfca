/** One ICE server entry as the service lists it. */
export interface IceServerEntry {
  urls: string | string[];
  username?: string;
  credential?: string;
}

export interface IceConfig {
  iceServers: IceServerEntry[];
  /** The forwarding unit's address; empty when the service offers none. */
  sfuUrl: string;
  /** "relay" when the service asks for relayed media only. */
  transportPolicy: RTCIceTransportPolicy;
}

const configuredStun = (import.meta.env['VITE_FALLBACK_STUN'] as string | undefined) ?? 'stun:stun.l.google.com:19302,stun:stun1.l.google.com:19302';

/** The list used when the service names no servers: two public STUN addresses, set at build time. */
export function fallbackIceServers(setting = configuredStun): IceServerEntry[] {
  const urls = setting
    .split(',')
    .map((url) => url.trim())
    .filter((url) => url !== '');
  return [{ urls }];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function serverEntry(value: unknown): IceServerEntry | null {
  if (!isRecord(value)) return null;
  const urls = value['urls'];
  const valid = typeof urls === 'string' || (Array.isArray(urls) && urls.every((url) => typeof url === 'string'));
  if (!valid) return null;
  const entry: IceServerEntry = { urls: urls as string | string[] };
  if (typeof value['username'] === 'string') entry.username = value['username'];
  if (typeof value['credential'] === 'string') entry.credential = value['credential'];
  return entry;
}

/** The ICE configuration an answer of the service describes; anything unusable gives the fallback list. */
export function iceConfigOf(answer: unknown, fallback = fallbackIceServers()): IceConfig {
  const record = isRecord(answer) ? answer : {};
  const listed = Array.isArray(record['ice_servers']) ? record['ice_servers'].map(serverEntry).filter((e): e is IceServerEntry => e !== null) : [];
  const livekit = record['livekit'];
  const sfuUrl = isRecord(livekit) && typeof livekit['url'] === 'string' ? livekit['url'] : '';
  return {
    iceServers: listed.length > 0 ? listed : fallback,
    sfuUrl,
    transportPolicy: record['ice_transport_policy'] === 'relay' ? 'relay' : 'all',
  };
}

/** Asks the service for the call's ICE configuration; a failure of any kind gives the fallback list and no forwarding unit. */
export async function fetchIceConfig(fetchAnswer: () => Promise<unknown>, fallback = fallbackIceServers()): Promise<IceConfig> {
  try {
    return iceConfigOf(await fetchAnswer(), fallback);
  } catch {
    return { iceServers: fallback, sfuUrl: '', transportPolicy: 'all' };
  }
}

/**
 * STUN URLs become one entry without credentials; TURN URLs one entry with them, where a plain
 * "turn:" URL is also tried over UDP and TCP explicitly. Nothing usable leaves the list as it was.
 */
export function normaliseIceServers(servers: IceServerEntry[]): RTCIceServer[] {
  const result: RTCIceServer[] = [];
  for (const server of servers) {
    const urls = typeof server.urls === 'string' ? [server.urls] : server.urls;
    const stun = urls.filter((url) => url.startsWith('stun:'));
    const turn = urls.filter((url) => url.startsWith('turn:') || url.startsWith('turns:'));
    if (stun.length > 0) result.push({ urls: stun });
    if (turn.length > 0) {
      const expanded = turn.flatMap((url) => (url.startsWith('turn:') && !url.includes('?') ? [url, `${url}?transport=udp`, `${url}?transport=tcp`] : [url]));
      const entry: RTCIceServer = { urls: expanded };
      if (server.username !== undefined) entry.username = server.username;
      if (server.credential !== undefined) entry.credential = server.credential;
      result.push(entry);
    }
  }
  return result.length > 0 ? result : servers;
}
