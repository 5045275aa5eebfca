import { deleteRecord, openKeyValueDatabase, readRecord, writeRecord } from '../storage/keyValueDatabase';
import { parseSession, type Session } from './record';

/**
 * The last token rotation, kept where every tab reads the same thing at once. Local storage reaches
 * other tabs' processes late, so a tab that waited for the refresh lock could still see the spent token.
 */
const databaseName = 'tavu-session';
const rotationRecord = 'rotation';

async function withDatabase<T>(work: (db: IDBDatabase) => Promise<T>): Promise<T | null> {
  const factory = globalThis.indexedDB as IDBFactory | undefined;
  if (factory === undefined) return null;
  try {
    const db = await openKeyValueDatabase(factory, databaseName);
    try {
      return await work(db);
    } finally {
      db.close();
    }
  } catch {
    return null;
  }
}

export async function recordRotation(spentRefreshToken: string, session: Session): Promise<void> {
  await withDatabase((db) => writeRecord(db, rotationRecord, { from: spentRefreshToken, session: JSON.stringify(session) }));
}

/** The session that replaced `refreshToken`, when this browser already rotated it. */
export async function rotatedFrom(refreshToken: string): Promise<Session | null> {
  const record = await withDatabase((db) => readRecord(db, rotationRecord));
  const { from, session } = (record ?? {}) as { from?: unknown; session?: unknown };
  return from === refreshToken ? parseSession(session) : null;
}

export async function forgetRotation(): Promise<void> {
  await withDatabase((db) => deleteRecord(db, rotationRecord));
}
