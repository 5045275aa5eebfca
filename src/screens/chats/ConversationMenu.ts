import { lockEnabled, isChatLocked, setChatLocked } from '../../lib/applock/lock';
import { chatThemes, disappearChoices } from '../../lib/conversations/actions';
import { chatExportFileName, chatExportText, chatExportToast } from '../../lib/conversations/chatExport';
import { wallpaperTexts } from '../../lib/conversations/wallpaper';
import type { Conversation } from '../../lib/messages/conversation';
import type { MessagingStore } from '../../lib/messages/store';
import type { Session } from '../../lib/session/record';
import { chatTexts } from './chatTexts';
import { showToast } from '../../lib/messages/toast';
import { runAction } from './chatToast';
import type { MenuItem } from './PopupMenu';
import { errorText } from '../../lib/api/errors';
import type { PeopleStore } from '../../lib/people/store';
import { peopleTexts } from '../../lib/people/texts';

export interface ConversationMenuContext {
  store: MessagingStore;
  session: Session;
  t(key: string): string;
  /** Asks before deleting; runs `then` on yes. */
  confirmDelete(then: () => void): void;
  /** Asks the question with a yes button of that label; runs `then` on yes. */
  confirm(question: string, label: string, then: () => void): void;
  /** The friends and blocks of a one-to-one chat's peer; null without a peer. */
  people: PeopleStore | null;
  /** Null when the chat has no safety number to show. */
  showSafety: (() => void) | null;
  /** Called after the chat lock changed. */
  lockChanged(): void;
  /** Opens the in-chat search. */
  search(): void;
  /** Opens the sheet of shared media, files and links. */
  showShared(): void;
  /** Lets the user pick this device's wallpaper image for the chat. */
  chooseWallpaper(): void;
  removeWallpaper(): void;
}

function download(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/** Ending the friendship and blocking, each after a question naming the person. */
function peerItems(peer: NonNullable<Conversation['peer']>, people: PeopleStore, context: ConversationMenuContext): MenuItem[] {
  const { store } = context;
  const person = { id: peer.id, username: peer.username ?? '', ...(peer.display_name ? { display_name: peer.display_name } : {}) };
  const name = peer.display_name || peer.username || peer.id;
  return [
    {
      id: 'remove-friend',
      label: peopleTexts.remove,
      onSelect: () =>
        context.confirm(peopleTexts.removeQuestion(name), peopleTexts.remove, () =>
          people.removeFriend(person).then(
            () => showToast(store, peopleTexts.removed),
            (error: unknown) => showToast(store, errorText(error, peopleTexts.actionFailed)),
          ),
        ),
    },
    {
      id: 'block',
      label: peopleTexts.block,
      danger: true,
      onSelect: () => context.confirm(peopleTexts.blockQuestion(name), peopleTexts.block, () => runAction(store, people.blockPeer(peer.id), peopleTexts.blockFailed)),
    },
  ];
}

/** The conversation menu's entries in their order: actions, then the theme row, the timer choices and the safety number. */
export function conversationMenu(c: Conversation, context: ConversationMenuContext): MenuItem[] {
  const { store, session, t } = context;
  const failed = t('chat.actionFailed');
  const items: MenuItem[] = [];
  if (lockEnabled()) {
    const locked = isChatLocked(c.id);
    items.push({
      id: 'lock',
      label: locked ? t('lock.chatOff') : t('lock.chat'),
      onSelect: () => {
        setChatLocked(c.id, !locked);
        showToast(store, locked ? t('lock.chatOff') : t('lock.chatOn'));
        context.lockChanged();
      },
    });
  }
  items.push(
    { id: 'pin', label: c.pinned ? t('list.unpin') : t('list.pin'), onSelect: () => runAction(store, store.pinChat(c.id, !c.pinned), failed) },
    { id: 'archive', label: c.archived ? t('list.unarchive') : t('list.archive'), onSelect: () => runAction(store, store.archiveChat(c.id, !c.archived), failed) },
    {
      id: 'export',
      label: chatTexts.exportChat,
      onSelect: () => {
        const exported = chatExportText(c, store.getState().messages[c.id] ?? [], session.user.id);
        download(chatExportFileName(c), exported.text);
        showToast(store, chatExportToast(exported.count));
      },
    },
    { id: 'shared', label: chatTexts.sharedItems, onSelect: context.showShared },
    { id: 'search', label: chatTexts.search, onSelect: context.search },
    { id: 'mute', label: c.muted ? chatTexts.unmute : chatTexts.mute, onSelect: () => runAction(store, store.muteChat(c.id, !c.muted), failed) },
    { id: 'delete', label: chatTexts.deleteChat, danger: true, onSelect: () => context.confirmDelete(() => runAction(store, store.deleteChat(c.id), failed)) },
  );
  if (c.peer) items.push({ id: 'report', label: chatTexts.report, onSelect: () => void store.report(c.peer!.id, c.id) });
  if (c.peer && context.people) items.push(...peerItems(c.peer, context.people, context));
  for (const theme of chatThemes) {
    items.push({ id: `theme:${theme}`, group: chatTexts.theme, label: t(`chat.theme.${theme}`), checked: (c.theme ?? 'default') === theme, onSelect: () => runAction(store, store.themeChat(c.id, theme), failed) });
  }
  items.push({ id: 'wallpaper', label: wallpaperTexts.choose, onSelect: context.chooseWallpaper }, { id: 'wallpaper-remove', label: wallpaperTexts.remove, onSelect: context.removeWallpaper });
  for (const seconds of disappearChoices) {
    items.push({
      id: `disappear:${seconds}`,
      group: chatTexts.disappearing,
      label: chatTexts.disappearLabels[seconds] ?? String(seconds),
      checked: (c.disappear_sec ?? 0) === seconds,
      onSelect: () => runAction(store, store.setDisappear(c.id, seconds), failed),
    });
  }
  if (context.showSafety) items.push({ id: 'safety', label: t('safety.title'), onSelect: context.showSafety });
  return items;
}
