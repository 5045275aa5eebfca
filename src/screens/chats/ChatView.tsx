import { useEffect, useMemo, useRef, useState } from 'react';
import { chatGate } from '../../lib/applock/chatGate';
import { isChatLocked, lockEnabled } from '../../lib/applock/lock';
import { conversationTexts } from '../../lib/conversations/texts';
import { applyWallpaper, readWallpaper, removeWallpaper, wallpaperTexts } from '../../lib/conversations/wallpaper';
import type { Conversation } from '../../lib/messages/conversation';
import { foldTimeline } from '../../lib/messages/fold';
import type { Message } from '../../lib/messages/message';
import { previewText } from '../../lib/messages/preview';
import { showToast } from '../../lib/messages/toast';
import { messagingTexts } from '../../lib/messages/texts';
import {
  copyBody,
  deleteForEveryone,
  deleteForMe,
  type EditTarget,
  react,
  sendEdit,
  startEdit,
  togglePin,
} from '../../lib/timeline/actions';
import { chatTitle, chatSubtitle, encryptionBanner } from '../../lib/timeline/header';
import { menuEntries } from '../../lib/timeline/menu';
import { timelineTexts } from '../../lib/timeline/texts';
import { useLocale } from '../common/LocaleContext';
import { useChat, useMessaging } from './ChatContext';
import { callTarget } from '../../lib/calls/callTarget';
import { callConversation } from '../../lib/calls/wiring';
import { ChatHeader } from './ChatHeader';
import { chatTexts } from './chatTexts';
import { runAction } from './chatToast';
import { ChatTimeline } from './ChatTimeline';
import { ThreadState } from './ThreadState';
import { useFileDrop } from '../media/fileDrop';
import { Composer, postingNote } from './Composer';
import { conversationMenu } from './ConversationMenu';
import { peopleStoreFor } from '../../lib/people/wiring';
import { ConfirmDialog } from './Dialog';
import { ForwardDialog } from './ForwardDialog';
import { PinPrompt } from './PinPrompt';
import { type MenuItem, type MenuPlacement, placementBelow, PopupMenu } from './PopupMenu';
import { SafetySheet } from './SafetySheet';
import { SharedItemsSheet } from './SharedItemsSheet';
import { useNow } from './useNow';
import { useSafety } from './useSafety';
import type { VirtualListHandle } from './VirtualList';

interface OpenMenu {
  kind: 'message' | 'conversation';
  message?: Message;
  opener: HTMLElement;
  at: MenuPlacement;
}

const noMessages: Message[] = [];

/** The open conversation: header, banners, pinned bar, timeline, typing line, reply or edit bar and composer. */
export function ChatView({ conversation }: { conversation: Conversation }) {
  const { t, lang } = useLocale();
  const chat = useChat();
  const { store } = chat;
  const messages = useMessaging((s) => s.messages[conversation.id] ?? noMessages);
  const loaded = useMessaging((s) => s.messages[conversation.id] !== undefined);
  const replyTo = useMessaging((s) => s.replyTo);
  const typing = useMessaging((s) => s.typing[conversation.id] === true);
  const peerId = conversation.peer?.id;
  const presence = useMessaging((s) => (peerId === undefined ? undefined : s.presence[peerId]));
  const now = useNow();
  const safety = useSafety(conversation);
  const timeline = useRef<VirtualListHandle>(null);
  const [editing, setEditing] = useState<EditTarget | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [forwarding, setForwarding] = useState<Message | null>(null);
  const [confirming, setConfirming] = useState<{ text: string; label: string; run(): void } | null>(null);
  const confirmDelete = (then: () => void) => setConfirming({ text: conversationTexts.deleteConfirm, label: chatTexts.deleteChat, run: then });
  const [safetyOpen, setSafetyOpen] = useState(false);
  const [sharedOpen, setSharedOpen] = useState(false);
  const [query, setQuery] = useState<string | null>(null);
  const [attached, setAttached] = useState<File[]>([]);
  const fileDrop = useFileDrop(setAttached);
  const [unlocked, setUnlocked] = useState(() => !(lockEnabled() && isChatLocked(conversation.id)));
  const [, setLockVersion] = useState(0);
  useEffect(() => {
    if (!unlocked) return;
    chatGate.pass(conversation.id);
    return () => chatGate.leave(conversation.id);
  }, [unlocked, conversation.id]);
  const userId = chat.session.user.id;
  const [wallpaper, setWallpaper] = useState(() => readWallpaper(userId, conversation.id));
  const wallpaperInput = useRef<HTMLInputElement>(null);

  const folded = useMemo(() => foldTimeline(messages), [messages]);
  const title = chatTitle(conversation);
  // Until the peer's presence is known a direct chat shows no subtitle rather than a wrong "offline".
  const subtitle = conversation.type === 'direct' && !presence ? null : chatSubtitle(conversation, { safety: safety.status, ...(presence ? { presence } : {}), now, locale: lang });
  const banner = encryptionBanner(conversation, safety.status);
  const byId = useMemo(() => new Map(folded.visible.map((m) => [m.id, m])), [folded]);
  const replyTarget = replyTo === null ? undefined : byId.get(replyTo);
  const editTarget = editing && editing.conversationId === conversation.id ? byId.get(editing.messageId) : undefined;

  // Where focus was when a reply or an edit began; cancelling it goes back there.
  const composeFrom = useRef<{ element: HTMLElement; messageId: string } | null>(null);
  const focusComposer = () => document.querySelector<HTMLTextAreaElement>('textarea[name="composer"]')?.focus();
  const beginCompose = (message: Message, from: HTMLElement) => {
    composeFrom.current = { element: from, messageId: message.id };
    focusComposer();
  };
  const startReply = (message: Message, from: HTMLElement) => {
    store.setReplyTo(message.id);
    beginCompose(message, from);
  };
  const cancelCompose = () => {
    if (editTarget) {
      setEditing(null);
      store.setComposer('');
    } else store.setReplyTo(null);
    const from = composeFrom.current;
    composeFrom.current = null;
    // The bubble may have scrolled out of the drawn window and been drawn anew.
    const back = from?.element.isConnected ? from.element : from ? document.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(from.messageId)}"]`) : null;
    (back ?? document.querySelector<HTMLTextAreaElement>('textarea[name="composer"]'))?.focus();
  };

  const messageMenu = (message: Message, opener: HTMLElement): MenuItem[] =>
    menuEntries(message, conversation, { userId: chat.session.user.id, now: store.deps.now(), pinned: folded.pinned }).map((entry, index) => ({
      id: entry.action === 'react' ? `react:${index}` : entry.action,
      label: entry.label,
      danger: entry.action === 'deleteForEveryone' || entry.action === 'deleteForMe',
      onSelect: () => {
        switch (entry.action) {
          case 'reply':
            return startReply(message, opener);
          case 'react':
            return void react(store, chat.session, message, entry.emoji!);
          case 'edit': {
            const target = startEdit(store, chat.session, message);
            setEditing(target);
            return target ? beginCompose(message, opener) : undefined;
          }
          case 'pin':
            return void togglePin(store, chat.session, message);
          case 'forward':
            return setForwarding(message);
          case 'copy':
            return void copyBody(store, navigator.clipboard, message);
          case 'deleteForMe':
            return deleteForMe(store, chat.session, message);
          case 'deleteForEveryone':
            // Only a live connection carries the deletion; offline nothing changes, and the user is told.
            if (!deleteForEveryone(store, chat.session, message)) showToast(store, messagingTexts.noConnection);
            return;
        }
      },
    }));

  if (!unlocked) {
    return (
      <section className="chat-view chat-view--locked" data-chat-view={conversation.id} data-locked="true">
        <PinPrompt text={t('lock.unlock')} onUnlock={() => setUnlocked(true)} onClose={() => store.backToList()} />
      </section>
    );
  }

  const menuItems =
    menu === null
      ? []
      : menu.kind === 'message'
        ? messageMenu(menu.message!, menu.opener)
        : conversationMenu(conversation, {
            store,
            session: chat.session,
            t,
            confirmDelete,
            confirm: (text, label, then) => setConfirming({ text, label, run: then }),
            people: conversation.peer ? peopleStoreFor(chat.session, store) : null,
            showSafety: conversation.type === 'secret' && safety.pairs.length > 0 ? () => setSafetyOpen(true) : null,
            lockChanged: () => setLockVersion((v) => v + 1),
            search: () => setQuery((q) => q ?? ''),
            showShared: () => setSharedOpen(true),
            chooseWallpaper: () => wallpaperInput.current?.click(),
            removeWallpaper: () => {
              removeWallpaper(userId, conversation.id);
              setWallpaper(null);
            },
          });

  const wallpaperChosen = (file: File | undefined) => {
    if (!file) return;
    void applyWallpaper(userId, conversation.id, file).then((stored) => {
      if (stored) setWallpaper(stored);
      showToast(store, stored ? wallpaperTexts.set : wallpaperTexts.unusable);
    });
  };

  return (
    <section className="chat-view" data-chat-view={conversation.id} data-chat-theme={conversation.theme ?? 'default'} data-dropping={fileDrop.over} {...(postingNote(conversation) === null ? fileDrop.handlers : {})}>
      <ChatHeader
        conversation={conversation}
        title={title}
        subtitle={subtitle}
        online={conversation.type === 'direct' && presence?.state === 'online'}
        searching={query !== null}
        onBack={() => store.backToList()}
        onSearch={() => setQuery((q) => (q === null ? '' : null))}
        onMenu={(opener) => setMenu({ kind: 'conversation', opener, at: placementBelow(opener) })}
        onCall={callTarget(conversation, 'audio') ? (media) => callConversation(store, chat.session, conversation, media) : undefined}
      />
      {query !== null && (
        <div className="chat-search">
          <input
            type="search"
            name="chat-search"
            className="chat-search__input"
            aria-label={timelineTexts.searchInChat}
            placeholder={timelineTexts.searchInChat}
            value={query}
            autoFocus
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Escape') setQuery(null);
            }}
          />
          <button type="button" className="icon-button" aria-label={t('chat.closeSearch')} onClick={() => setQuery(null)}>
            ×
          </button>
        </div>
      )}
      {folded.pinned.length > 0 && (
        <div className="pinned-bar" data-pinned-bar>
          {folded.pinned.map((id) => {
            const pinned = byId.get(id);
            if (!pinned) return null;
            return (
              <button key={id} type="button" className="pinned-bar__item" onClick={() => timeline.current?.center(id)} data-pinned={id}>
                {timelineTexts.pinnedPrefix}
                {previewText(pinned.kind, pinned.body, { deleted: !!pinned.deleted_at })}
              </button>
            );
          })}
        </div>
      )}
      {conversation.is_request && (
        <div className="request-bar" data-request-bar>
          <p>{chatTexts.requestBar}</p>
          <div className="request-bar__actions">
            <button type="button" className="chat-button chat-button--small" onClick={() => void store.acceptRequest(conversation.id)} data-action="accept-request">
              {chatTexts.accept}
            </button>
            <button type="button" className="chat-button chat-button--small chat-button--quiet" onClick={() => confirmDelete(() => runAction(store, store.deleteChat(conversation.id), t('chat.actionFailed')))}>
              {chatTexts.deleteShort}
            </button>
          </div>
        </div>
      )}
      <div
        className="chat-view__thread"
        data-wallpaper={wallpaper !== null}
        style={wallpaper === null ? undefined : { backgroundImage: `url("${wallpaper}")` }}
      >
        <ThreadState conversation={conversation} loaded={loaded} />
        <ChatTimeline
          conversation={conversation}
          folded={folded}
          query={query}
          banner={banner}
          handle={timeline}
          actions={{
            menu: (message, opener, at) => setMenu({ kind: 'message', message, opener, at }),
            reply: startReply,
            react: (message, emoji) => void react(store, chat.session, message, emoji),
            retry: (message) => void store.retryMessage(chat.session, conversation.id, message.client_id!),
          }}
        />
      </div>
      <p className="typing-line" aria-live="polite" data-typing={typing}>
        {typing ? conversationTexts.typing : ''}
      </p>
      {(editTarget || replyTarget) && (
        <div className="compose-bar" data-compose-bar={editTarget ? 'edit' : 'reply'}>
          <span className="compose-bar__label">{editTarget ? chatTexts.editing : chatTexts.reply}</span>
          <span className="compose-bar__preview">
            {previewText((editTarget ?? replyTarget)!.kind, (editTarget ?? replyTarget)!.body, { deleted: !!(editTarget ?? replyTarget)!.deleted_at })}
          </span>
          <button type="button" className="chat-button chat-button--small chat-button--quiet" onClick={cancelCompose} data-action="cancel-compose">
            {chatTexts.cancel}
          </button>
        </div>
      )}
      <input
        ref={wallpaperInput}
        type="file"
        accept="image/*"
        hidden
        data-wallpaper-input
        onChange={(event) => {
          wallpaperChosen(event.target.files?.[0]);
          event.target.value = '';
        }}
      />
      <Composer
        conversation={conversation}
        editing={editTarget !== undefined}
        onCancel={editTarget || replyTarget ? cancelCompose : null}
        onSubmitEdit={() => {
          if (editing) void sendEdit(store, chat.session, editing);
          setEditing(null);
        }}
        onSent={() => timeline.current?.toBottom()}
        files={attached}
        onFiles={setAttached}
      />
      {menu && (
        <PopupMenu
          label={menu.kind === 'message' ? t('chat.messageMenu') : timelineTexts.chatMenu}
          menuId={menu.kind}
          items={menuItems}
          at={menu.at}
          returnFocus={menu.opener}
          onClose={() => setMenu(null)}
        />
      )}
      {forwarding && <ForwardDialog message={forwarding} onClose={() => setForwarding(null)} />}
      {confirming && (
        <ConfirmDialog text={confirming.text} confirmLabel={confirming.label} cancelLabel={chatTexts.cancel} onConfirm={confirming.run} onClose={() => setConfirming(null)} />
      )}
      {safetyOpen && safety.pairs.length > 0 && <SafetySheet safety={safety} onClose={() => setSafetyOpen(false)} />}
      {sharedOpen && <SharedItemsSheet conversation={conversation} onClose={() => setSharedOpen(false)} />}
    </section>
  );
}
