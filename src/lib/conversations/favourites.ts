import { localStore, readJson } from '../storage/local';

const favouritesKey = 'tavu.favs';

/** The ids of the favourite conversations. */
export function readFavourites(): ReadonlySet<string> {
  const map = readJson(favouritesKey);
  if (typeof map !== 'object' || map === null || Array.isArray(map)) return new Set();
  return new Set(Object.entries(map).filter(([, on]) => on === true).map(([id]) => id));
}

/** Marks or unmarks a favourite; returns the new set (unchanged on disk when storage refuses). */
export function toggleFavourite(conversationId: string): ReadonlySet<string> {
  const next = new Set(readFavourites());
  if (next.has(conversationId)) next.delete(conversationId);
  else next.add(conversationId);
  localStore.set(favouritesKey, JSON.stringify(Object.fromEntries([...next].map((id) => [id, true]))));
  return next;
}
