import { useEffect, useRef, useState } from 'react';
import { readFavourites, toggleFavourite } from '../../lib/conversations/favourites';
import {
  archivedRowText,
  type ListFilter,
  listCounts,
  lockedChatTest,
  lockedRowText,
  matchingName,
  visibleConversations,
} from '../../lib/conversations/filters';
import { emptyList } from '../../lib/conversations/emptyList';
import { createFolder, deleteFolder, type Folder, readFolders, toggleFolderChat } from '../../lib/conversations/folders';
import { conversationTexts } from '../../lib/conversations/texts';
import type { Conversation } from '../../lib/messages/conversation';
import { useLocale } from '../common/LocaleContext';
import { useChat, useMessaging } from './ChatContext';
import { chatTexts } from './chatTexts';
import { runAction } from './chatToast';
import { ConversationList } from './ConversationList';
import { ConfirmDialog } from './Dialog';
import { EmptyListState } from './EmptyListState';
import { FilterChips, sameFilter } from './FilterChips';
import { type MenuItem, type MenuPlacement, PopupMenu } from './PopupMenu';
import { PinPrompt } from './PinPrompt';

interface RowMenu {
  conversation: Conversation;
  opener: HTMLElement;
  at: MenuPlacement;
}

interface Confirmation {
  text: string;
  confirmLabel: string;
  run(): void;
}

/** The list of conversations under the header: filter box, chips, the locked and archived rows, the rows. */
export function ListPane({ loading }: { loading: boolean }) {
  const { t } = useLocale();
  const chat = useChat();
  const { store } = chat;
  const conversations = useMessaging((s) => s.conversations);
  const [filter, setFilter] = useState<ListFilter>('all');
  const [text, setText] = useState('');
  const [favourites, setFavourites] = useState(readFavourites);
  const [folders, setFolders] = useState<Folder[]>(() => readFolders(chat.session.user.id));
  const [vaultOpen, setVaultOpen] = useState(false);
  const [askingPin, setAskingPin] = useState(false);
  const [menu, setMenu] = useState<RowMenu | null>(null);
  const [confirm, setConfirm] = useState<Confirmation | null>(null);

  // Read on every render: a chat locked from its menu leaves the list at once.
  const context = { isLocked: lockedChatTest(), favourites, folders };
  const counts = listCounts(conversations, context);
  const shown = matchingName(visibleConversations(conversations, filter, context), text);
  const subView = filter === 'archived' || filter === 'locked';

  const choose = (next: ListFilter) => setFilter((previous) => (sameFilter(previous, next) ? previous : next));

  const pane = useRef<HTMLDivElement>(null);
  const leftEmptied = useRef(false);
  // Once the last request or archived chat left its view, the view has nothing left to show.
  const viewCount = filter === 'requests' ? counts.requests : filter === 'archived' ? counts.archived : null;
  const hadRows = useRef(viewCount);
  useEffect(() => {
    const emptied = viewCount === 0 && (hadRows.current ?? 0) > 0;
    hadRows.current = viewCount;
    if (!emptied) return;
    leftEmptied.current = true;
    setFilter('all');
  }, [viewCount]);
  useEffect(() => {
    if (!leftEmptied.current) return;
    leftEmptied.current = false;
    // The row that held focus went with the view; the list takes focus rather than the page.
    if (document.activeElement !== document.body) return;
    const root = pane.current;
    (root?.querySelector<HTMLElement>('[data-conversation-id][tabindex="0"]') ?? root?.querySelector<HTMLElement>('[data-chip="all"]'))?.focus();
  }, [filter]);

  const failed = t('chat.actionFailed');
  const rowMenu = (c: Conversation): MenuItem[] => {
    const items: MenuItem[] = [
      {
        id: 'fav',
        label: favourites.has(c.id) ? chatTexts.unfavourite : chatTexts.favourite,
        onSelect: () => setFavourites(toggleFavourite(c.id)),
      },
      ...folders.map((folder) => ({
        id: `folder:${folder.id}`,
        label: `${folder.chats.includes(c.id) ? chatTexts.folderRemove : chatTexts.folderAdd}: ${folder.name}`,
        onSelect: () => setFolders(toggleFolderChat(chat.session.user.id, folder.id, c.id)),
      })),
      { id: 'pin', label: c.pinned ? t('list.unpin') : t('list.pin'), onSelect: () => runAction(store, store.pinChat(c.id, !c.pinned), failed) },
      { id: 'archive', label: c.archived ? t('list.unarchive') : t('list.archive'), onSelect: () => runAction(store, store.archiveChat(c.id, !c.archived), failed) },
      { id: 'unread', label: chatTexts.markUnread, onSelect: () => runAction(store, store.markUnread(c.id), failed) },
      { id: 'mute', label: c.muted ? chatTexts.unmute : chatTexts.mute, onSelect: () => runAction(store, store.muteChat(c.id, !c.muted), failed) },
      {
        id: 'delete',
        label: chatTexts.deleteChat,
        danger: true,
        onSelect: () => setConfirm({ text: conversationTexts.deleteConfirm, confirmLabel: chatTexts.deleteChat, run: () => runAction(store, store.deleteChat(c.id), failed) }),
      },
    ];
    return items;
  };

  const openConversation = (c: Conversation) => void store.open(c.id);

  return (
    <div className="list-pane__body" ref={pane}>
      <div className="list-search">
        <input
          type="search"
          name="chat-filter"
          className="list-search__input"
          placeholder={t('chat.filter')}
          aria-label={t('chat.filter')}
          value={text}
          onChange={(event) => setText(event.target.value)}
          autoComplete="off"
        />
      </div>
      {subView ? (
        <button type="button" className="list-back" onClick={() => setFilter('all')} data-action="list-back">
          <span aria-hidden="true">←</span> {filter === 'archived' ? t('list.archived') : conversationTexts.lockedChats}
        </button>
      ) : (
        <FilterChips
          filter={filter}
          counts={counts}
          folders={folders}
          onFilter={choose}
          onCreateFolder={(name) => setFolders((previous) => createFolder(chat.session.user.id, name) ?? previous)}
          onDeleteFolder={(folder) =>
            setConfirm({
              text: chatTexts.folderDeleteConfirm(folder.name),
              confirmLabel: chatTexts.deleteShort,
              run: () => {
                setFolders(deleteFolder(chat.session.user.id, folder.id));
                setFilter('all');
              },
            })
          }
        />
      )}
      <div className="list-scroll">
        {filter === 'all' && counts.locked > 0 && (
          <button type="button" className="special-row" data-row="locked" onClick={() => (vaultOpen ? setFilter('locked') : setAskingPin(true))}>
            <span className="special-row__icon" aria-hidden="true">
              🔐
            </span>
            <span className="special-row__main">
              <span className="special-row__title">{conversationTexts.lockedChats}</span>
              <span className="special-row__text">{lockedRowText(counts.locked)}</span>
            </span>
          </button>
        )}
        {filter === 'all' && counts.archived > 0 && (
          <button type="button" className="special-row" data-row="archived" onClick={() => setFilter('archived')}>
            <span className="special-row__icon" aria-hidden="true">
              🗄
            </span>
            <span className="special-row__main">
              <span className="special-row__title">{t('list.archived')}</span>
              <span className="special-row__text">{archivedRowText(counts.archived, counts.archivedUnread)}</span>
            </span>
          </button>
        )}
        {shown.length > 0 ? (
          <ConversationList conversations={shown} onOpen={openConversation} onMenu={(conversation, opener, at) => setMenu({ conversation, opener, at })} />
        ) : (
          <EmptyListState state={emptyList(filter, text, counts, loading)} onShowAll={() => setFilter('all')} onClearSearch={() => setText('')} onShowRequests={() => setFilter('requests')} />
        )}
      </div>
      {menu && (
        <PopupMenu
          label={t('chat.rowMenu')}
          menuId="row"
          items={rowMenu(menu.conversation)}
          at={menu.at}
          returnFocus={menu.opener}
          onClose={() => setMenu(null)}
        />
      )}
      {confirm && (
        <ConfirmDialog text={confirm.text} confirmLabel={confirm.confirmLabel} cancelLabel={chatTexts.cancel} onConfirm={confirm.run} onClose={() => setConfirm(null)} />
      )}
      {askingPin && (
        <PinPrompt
          text={chatTexts.lockedVaultPin}
          onUnlock={() => {
            setAskingPin(false);
            setVaultOpen(true);
            setFilter('locked');
          }}
          onClose={() => setAskingPin(false)}
        />
      )}
    </div>
  );
}
