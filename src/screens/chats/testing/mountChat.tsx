import { act, type ReactNode } from 'react';
import { onTestFinished } from 'vitest';
import { chatGate } from '../../../lib/applock/chatGate';
import { fakeApi, storeRig, testSession } from '../../../lib/messages/testing/store';
import { render } from '../../../testing/render';
import { LocaleProvider } from '../../common/LocaleContext';
import { builtInLocale } from '../../common/testing/forms';
import { ChatProvider } from '../ChatContext';

/** What the fake service answers, per operation. */
export type ServiceAnswers = Parameters<typeof fakeApi>[0];

/** Renders `children` (jsdom) in the built-in locale inside a connected chat store whose service gives `answers`, with the conversations loaded. */
export async function mountChat(children: ReactNode, answers: ServiceAnswers, ownIdentityKey?: string) {
  const { api, calls } = fakeApi(answers);
  const rig = storeRig({ api, chatHidden: chatGate.isClosed });
  onTestFinished(chatGate.subscribe(() => rig.store.resumeReading()));
  const session = testSession();
  rig.store.connect(session);
  await act(() => rig.store.loadConversations());
  const container = await render(
    <LocaleProvider store={builtInLocale()}>
      <ChatProvider store={rig.store} session={session} ownIdentityKey={() => Promise.resolve(ownIdentityKey)}>
        {children}
      </ChatProvider>
    </LocaleProvider>,
  );
  return { container, store: rig.store, connection: rig.connections.at(-1)!, calls };
}
