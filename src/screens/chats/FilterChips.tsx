import { useState } from 'react';
import { requestsChipText, type ListCounts, type ListFilter } from '../../lib/conversations/filters';
import type { Folder } from '../../lib/conversations/folders';
import { maxFolderNameLength, maxFolders } from '../../lib/conversations/folders';
import { useLocale } from '../common/LocaleContext';
import { chatTexts } from './chatTexts';

export function sameFilter(a: ListFilter, b: ListFilter): boolean {
  if (typeof a === 'string' || typeof b === 'string') return a === b;
  return a.folder === b.folder;
}

/** The filter chips: fixed filters, one per folder, and adding or deleting a folder. */
export function FilterChips({
  filter,
  counts,
  folders,
  onFilter,
  onCreateFolder,
  onDeleteFolder,
}: {
  filter: ListFilter;
  counts: ListCounts;
  folders: readonly Folder[];
  onFilter(filter: ListFilter): void;
  onCreateFolder(name: string): void;
  onDeleteFolder(folder: Folder): void;
}) {
  const { t } = useLocale();
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState('');
  const chips: { id: string; filter: ListFilter; label: string }[] = [
    { id: 'all', filter: 'all', label: t('list.all') },
    { id: 'unread', filter: 'unread', label: counts.unread > 0 ? `${t('list.unread')} ${counts.unread}` : t('list.unread') },
    { id: 'groups', filter: 'groups', label: t('list.groups') },
    { id: 'requests', filter: 'requests', label: requestsChipText(counts.requests) },
    { id: 'fav', filter: 'fav', label: t('list.fav') },
    ...folders.map((folder) => ({ id: `folder:${folder.id}`, filter: { folder: folder.id }, label: folder.name })),
  ];
  const selectedFolder = typeof filter === 'object' ? folders.find((f) => f.id === filter.folder) : undefined;

  const finish = () => {
    if (name.trim() !== '') onCreateFolder(name);
    setNaming(false);
    setName('');
  };

  return (
    <div className="chips" role="toolbar" aria-label={t('chat.filters')} data-chips>
      {chips.map((chip) => (
        <button
          key={chip.id}
          type="button"
          className="chip"
          aria-pressed={sameFilter(chip.filter, filter)}
          data-chip={chip.id}
          onClick={() => onFilter(chip.filter)}
        >
          {chip.label}
        </button>
      ))}
      {naming ? (
        <input
          className="chip chip--input"
          name="folder-name"
          aria-label={chatTexts.folderName}
          placeholder={chatTexts.folderName}
          maxLength={maxFolderNameLength}
          value={name}
          autoFocus
          onChange={(event) => setName(event.target.value)}
          onBlur={finish}
          onKeyDown={(event) => {
            if (event.key === 'Enter') finish();
            if (event.key === 'Escape') {
              setName('');
              setNaming(false);
            }
          }}
        />
      ) : selectedFolder ? (
        <button type="button" className="chip chip--icon" aria-label={t('chat.deleteFolder')} title={t('chat.deleteFolder')} data-chip="delete-folder" onClick={() => onDeleteFolder(selectedFolder)}>
          ×
        </button>
      ) : (
        folders.length < maxFolders && (
          <button type="button" className="chip chip--icon" aria-label={t('chat.newFolder')} title={t('chat.newFolder')} data-chip="new-folder" onClick={() => setNaming(true)}>
            +
          </button>
        )
      )}
    </div>
  );
}
