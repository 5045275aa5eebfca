/** Recognising a location in a message body, enough to label it. */

export interface LocationPoint {
  lat: number;
  lng: number;
  live: boolean;
}

const liveModes = new Set(['live', 'live_location', 'location.live']);

function coordinate(record: Record<string, unknown>, names: string[], limit: number): number | null {
  for (const name of names) {
    const raw = record[name];
    const value = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
    if (Number.isFinite(value)) return Math.abs(value) <= limit ? value : null;
  }
  return null;
}

function asRecord(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** A location body (JSON text or object): coordinates on the record or a nested location, point or coordinates record. */
export function parseLocation(body: unknown, kind = ''): LocationPoint | null {
  let value = body;
  if (typeof body === 'string') {
    try {
      value = JSON.parse(body) as unknown;
    } catch {
      return null;
    }
  }
  const record = asRecord(value);
  if (!record) return null;
  const places = [record, ...['location', 'point', 'coordinates'].map((name) => asRecord(record[name]))];
  for (const place of places) {
    if (!place) continue;
    const lat = coordinate(place, ['lat', 'latitude'], 90);
    const lng = coordinate(place, ['lng', 'lon', 'longitude'], 180);
    if (lat === null || lng === null) continue;
    const live = kind === 'live_location' || ['mode', 'type', 'kind'].some((name) => liveModes.has(String(record[name])));
    return { lat, lng, live };
  }
  return null;
}

const pairPattern = /^(-?\d{1,3}\.\d{3,})\s*[,;]\s*(-?\d{1,3}\.\d{3,})$/;

/** "41.015, 28.979": a latitude and longitude with at least three decimals, in range. */
export function isCoordinatePair(text: string): boolean {
  const match = pairPattern.exec(text);
  return !!match && Math.abs(Number(match[1])) <= 90 && Math.abs(Number(match[2])) <= 180;
}

/** A link to a map service. */
export function isMapLink(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return false;
  const host = url.hostname.toLowerCase();
  if (host === 'maps.google.com' || host === 'maps.app.goo.gl') return true;
  return (host === 'google.com' || host.endsWith('.google.com')) && url.pathname.startsWith('/maps');
}
