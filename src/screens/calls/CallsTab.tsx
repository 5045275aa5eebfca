import { pageCallController, callConversation } from '../../lib/calls/wiring';
import { apiFor } from '../../lib/session/apiFor';
import { useChat } from '../chats/ChatContext';
import type { ShellTabProps } from '../shell/shellTabs';
import { CallsScreen } from './CallsScreen';

/** The calls tab of the main screen: the service's history, each row calling back. */
export default function CallsTab({ session }: ShellTabProps) {
  const { store } = useChat();
  return (
    <CallsScreen
      history={() => apiFor(session).calls()}
      calls={pageCallController(store)}
      sessionKey={`${session.user.id}\n${session.device_id}`}
      callBack={(record) => callConversation(store, session, store.conversation(record.conversation_id), record.media)}
    />
  );
}
