import { localStore, readJson } from '../storage/local';

export interface Folder {
  id: string;
  name: string;
  /** Member conversation ids. */
  chats: string[];
}

export const maxFolders = 10;
export const maxFolderNameLength = 24;

const foldersKey = (userId: string) => `tavu.folders.${userId}`;

function parseFolder(value: unknown): Folder | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r['id'] !== 'string' || typeof r['name'] !== 'string') return null;
  const chats = Array.isArray(r['chats']) ? r['chats'].filter((c): c is string => typeof c === 'string') : [];
  return { id: r['id'], name: r['name'], chats };
}

export function readFolders(userId: string): Folder[] {
  const list = readJson(foldersKey(userId));
  if (!Array.isArray(list)) return [];
  return list.map(parseFolder).filter((f): f is Folder => f !== null);
}

function writeFolders(userId: string, folders: readonly Folder[]): void {
  localStore.set(foldersKey(userId), JSON.stringify(folders));
}

const sameName = (a: string, b: string) => a.toLocaleLowerCase('tr') === b.toLocaleLowerCase('tr');

/** The name as kept: trimmed and cut to 24 characters. */
export function folderName(text: string): string {
  return Array.from(text.trim()).slice(0, maxFolderNameLength).join('');
}

/**
 * Adds a folder; null (and nothing changes) when the name is empty, equal to an existing one under
 * Turkish case rules, or the limit is reached.
 */
export function createFolder(userId: string, text: string, id: string = crypto.randomUUID()): Folder[] | null {
  const name = folderName(text);
  const folders = readFolders(userId);
  if (name === '' || folders.length >= maxFolders || folders.some((f) => sameName(f.name, name))) return null;
  const next = [...folders, { id, name, chats: [] }];
  writeFolders(userId, next);
  return next;
}

export function deleteFolder(userId: string, folderId: string): Folder[] {
  const next = readFolders(userId).filter((f) => f.id !== folderId);
  writeFolders(userId, next);
  return next;
}

/** Adds the conversation to the folder, or takes it out when it is there. */
export function toggleFolderChat(userId: string, folderId: string, conversationId: string): Folder[] {
  const next = readFolders(userId).map((f) => {
    if (f.id !== folderId) return f;
    const chats = f.chats.includes(conversationId) ? f.chats.filter((c) => c !== conversationId) : [...f.chats, conversationId];
    return { ...f, chats };
  });
  writeFolders(userId, next);
  return next;
}
