import { useCallback, useEffect, useState } from 'react';
import { takeStartContact, takeStartConversation } from '../../lib/conversations/startParams';
import { toBase64 } from '../../lib/crypto/bytes';
import { identityKey } from '../../lib/crypto/identity';
import { pageCrypto } from '../../lib/crypto/wiring/pageCrypto';
import { messagingStore } from '../../lib/messages/pageStore';
import { peopleTexts } from '../../lib/people/texts';
import { peopleStoreFor } from '../../lib/people/wiring';
import { loadPrivacy } from '../../lib/privacy/settings';
import { apiFor } from '../../lib/session/apiFor';
import type { Session } from '../../lib/session/record';
import { sessionStore } from '../../lib/session/store';
import { useLocale } from '../common/LocaleContext';
import { ChatProvider, useMessaging } from '../chats/ChatContext';
import { ChatPane } from '../chats/ChatPane';
import { chatTexts } from '../chats/chatTexts';
import { ConfirmDialog } from '../chats/Dialog';
import { ListHeader } from '../chats/ListHeader';
import { ListPane } from '../chats/ListPane';
import { NewChatDialog } from '../chats/NewChatDialog';
import { NoticeBanner } from '../chats/Notices';
import { Toast } from '../chats/Toast';
import '../chats/chats.css';
import '../common/segmentedTabs.css';
import './shellTabs.css';
import { ListPaneTabs } from './ListPaneTabs';
import { OfflineBanner } from './OfflineBanner';
import { useMessagingConnection } from './useMessagingConnection';
import { useKeyDuties } from './useKeyDuties';
import { CallScreen } from '../calls/CallScreen';
import { useCalls } from '../calls/useCalls';
import type { RealtimeStatus } from '../../lib/realtime/client';

const refreshEveryMs = 10 * 60_000;

async function ownIdentityKey(): Promise<string | undefined> {
  const crypto = pageCrypto()?.ctx;
  if (!crypto) return undefined;
  return toBase64((await identityKey(crypto)).publicKey);
}

/** The main screen: keeps the session fresh, runs the key duties and the connection, and shows the chats. */
export default function Shell({ session }: { session: Session }) {
  useEffect(() => {
    const timer = setInterval(() => void sessionStore.refresh(), refreshEveryMs);
    return () => clearInterval(timer);
  }, [session.device_id]);
  const notice = useKeyDuties(session);
  const status = useMessagingConnection(session);
  const call = useCalls(session);
  // An add link in the address sends nothing until the user says yes.
  const [contact, setContact] = useState<ReturnType<typeof takeStartContact>>(null);
  // Declared after the connection so the session's first list load has started.
  useEffect(() => {
    const id = takeStartConversation(window);
    if (id !== null) void messagingStore.openFromAddress(id);
    setContact(takeStartContact(window));
  }, []);
  // Friend lists load with the chats and follow "friend.event" from the start.
  useEffect(() => {
    void peopleStoreFor(session, messagingStore).loadFriends();
  }, [session]);
  // The account's choice for new secret chats overrides this device's preference.
  useEffect(() => {
    loadPrivacy(apiFor(session)).catch(() => undefined);
  }, [session]);
  return (
    <ChatProvider store={messagingStore} session={session} ownIdentityKey={ownIdentityKey}>
      <MainScreen session={session} status={status} keyNotice={notice} covered={call.shown} callError={call.error} />
      {call.shown && <CallScreen calls={call.calls} session={session} />}
      {contact && (
        <ConfirmDialog
          text={peopleTexts.addLinkQuestion(contact.username)}
          confirmLabel={peopleTexts.add}
          cancelLabel={chatTexts.cancel}
          onConfirm={() => void peopleStoreFor(session, messagingStore).connectByIdent(contact, session.user).catch(() => undefined)}
          onClose={() => setContact(null)}
        />
      )}
    </ChatProvider>
  );
}

function MainScreen({
  session,
  status,
  keyNotice,
  covered,
  callError,
}: {
  session: Session;
  status: RealtimeStatus;
  keyNotice: string | null;
  /** A call screen covers it: inert, hidden from assistive technology, no banners. */
  covered: boolean;
  callError: string | null;
}) {
  const { t } = useLocale();
  const [newChat, setNewChat] = useState(false);
  const openId = useMessaging((s) => s.openConversationId);
  const conversations = useMessaging((s) => s.conversations);
  const openNewChat = useCallback(() => setNewChat(true), []);
  // Settings keeps its own entry button in the list header; the welcome pane's button presses it.
  const openSettings = useCallback(() => document.querySelector<HTMLButtonElement>('button[data-entry="settings"]')?.click(), []);
  // Likewise the People tab's button in the list pane.
  const openPeople = useCallback(() => document.querySelector<HTMLButtonElement>('button[data-shell-tab="people"]')?.click(), []);
  return (
    <main className="shell" data-screen="shell" data-pane={openId === null ? 'list' : 'chat'} inert={covered} aria-hidden={covered || undefined}>
      {!covered && <OfflineBanner status={status} />}
      {!covered && <NoticeBanner />}
      {!covered && callError !== null && (
        <p className="notice call-error" role="alert" data-notice="call">
          {callError}
        </p>
      )}
      {!covered && keyNotice !== null && (
        <p className="notice" role="status" data-notice="keys">
          {keyNotice}
        </p>
      )}
      <div className="shell__panes">
        <aside className="list-pane" aria-label={t('chat.listLabel')}>
          <ListPaneTabs
            session={session}
            chats={
              <>
                <ListHeader session={session} onNewChat={openNewChat} />
                <ListPane loading={conversations.length === 0 && status !== 'open'} />
              </>
            }
          />
        </aside>
        <div className="chat-pane">
          <ChatPane onNewChat={openNewChat} onPeople={openPeople} onSettings={openSettings} />
        </div>
      </div>
      <Toast />
      {newChat && <NewChatDialog onClose={() => setNewChat(false)} />}
    </main>
  );
}
