// @vitest-environment jsdom
import { act, type ReactNode } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Conversation } from '../../lib/messages/conversation';
import type { Message } from '../../lib/messages/message';
import { fakeApi, storeRig, testSession } from '../../lib/messages/testing/store';
import { render, settle } from '../../testing/render';
import { LocaleProvider } from '../common/LocaleContext';
import { builtInLocale } from '../common/testing/forms';
import { ChatProvider } from './ChatContext';
import { ChatPane } from './ChatPane';
import { ListPane } from './ListPane';

const conversations: Conversation[] = [
  { id: 'c1', type: 'direct', peer: { id: 'ayse', display_name: 'Ayşe' }, last_message_at: '2026-01-01T10:00:00Z', last_message_preview: 'selam' },
  { id: 'c2', type: 'group', title: 'Aile', last_message_at: '2026-01-01T09:00:00Z', unread: 3 },
  { id: 'c3', type: 'direct', peer: { id: 'can', display_name: 'Can' }, last_message_at: '2026-01-01T08:00:00Z' },
];

function message(id: string, seq: number, sender: string, body: string): Message {
  return { id, conversation_id: 'c1', sender_id: sender, seq, kind: 'text', body, created_at: `2026-01-01T10:0${seq}:00Z` };
}

const thread = [message('m1', 1, 'ayse', 'merhaba <img src=x>'), message('m2', 2, 'me', '*nasılsın*')];

async function mount(children: ReactNode, messages: Message[] = thread) {
  const { api, calls } = fakeApi({ conversations: { conversations }, messages: { messages }, conversation: {} });
  const rig = storeRig({ api });
  const session = testSession();
  rig.store.connect(session);
  await act(() => rig.store.loadConversations());
  const container = await render(
    <LocaleProvider store={builtInLocale()}>
      <ChatProvider store={rig.store} session={session} ownIdentityKey={() => Promise.resolve(undefined)}>
        {children}
      </ChatProvider>
    </LocaleProvider>,
  );
  return { container, store: rig.store, connection: rig.connections.at(-1)!, calls };
}

function press(target: Element | null, key: string, init: KeyboardEventInit = {}) {
  if (target === null) throw new Error(`nothing to press ${key} on`);
  act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })));
}

const rowIds = (container: HTMLElement) => Array.from(container.querySelectorAll<HTMLElement>('[data-conversation-id]')).map((row) => row.dataset['conversationId']);
const focusedRow = () => (document.activeElement as HTMLElement | null)?.dataset['conversationId'];

beforeEach(() => localStorage.clear());

describe('the conversation list', () => {
  it('moves between rows with the arrow keys, Home and End, keeping one row in the tab order', async () => {
    const { container } = await mount(<ListPane loading={false} />);
    expect(rowIds(container)).toEqual(['c1', 'c2', 'c3']);
    const rows = () => Array.from(container.querySelectorAll<HTMLElement>('[data-conversation-id]'));
    rows()[0]!.focus();
    for (const [key, expected] of [
      ['ArrowDown', 'c2'],
      ['ArrowDown', 'c3'],
      ['ArrowDown', 'c3'],
      ['Home', 'c1'],
      ['ArrowUp', 'c1'],
      ['End', 'c3'],
      ['ArrowUp', 'c2'],
    ] as const) {
      press(document.activeElement, key);
      expect(focusedRow(), key).toBe(expected);
    }
    expect(rows().filter((row) => row.tabIndex === 0).map((row) => row.dataset['conversationId'])).toEqual(['c2']);
  });

  it('filters by chip and by typed name', async () => {
    const { container } = await mount(<ListPane loading={false} />);
    const chip = (id: string) => container.querySelector<HTMLButtonElement>(`[data-chip="${id}"]`)!;
    expect(chip('unread').textContent).toBe('Unread 1');
    act(() => chip('groups').click());
    expect(rowIds(container)).toEqual(['c2']);
    act(() => chip('all').click());
    const filter = container.querySelector<HTMLInputElement>('input[name="chat-filter"]')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(filter, 'AYŞ');
      filter.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(rowIds(container)).toEqual(['c1']);
  });

  it('shows the empty text when nothing is listed', async () => {
    const { container, store } = await mount(<ListPane loading={false} />);
    act(() => store.update((s) => ({ ...s, conversations: [] })));
    expect(container.querySelector('[data-list-state="empty"]')?.textContent).toBe('No chats yet');
  });

  it('opens the row menu from the keyboard; Escape closes it and focus goes back to the row', async () => {
    const { container } = await mount(<ListPane loading={false} />);
    const row = container.querySelector<HTMLElement>('[data-conversation-id="c2"]')!;
    row.focus();
    press(row, 'F10', { shiftKey: true });
    const menu = document.querySelector('[data-menu="row"]');
    expect(menu).not.toBeNull();
    expect(Array.from(menu!.querySelectorAll('[role="menuitem"]')).map((item) => item.textContent)).toEqual([
      'Favori',
      'Pin',
      'Archive',
      'Okunmadı olarak işaretle',
      'Sessiz',
      'Sohbeti sil',
    ]);
    expect(document.activeElement?.textContent).toBe('Favori');
    press(document.activeElement, 'ArrowDown');
    expect(document.activeElement?.textContent).toBe('Pin');
    press(document.activeElement, 'Escape');
    expect(document.querySelector('[data-menu="row"]')).toBeNull();
    expect(document.activeElement).toBe(row);
  });
});

describe('the open chat', () => {
  async function openChat(messages: Message[] = thread) {
    const mounted = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />, messages);
    await act(() => mounted.store.open('c1'));
    await settle();
    return mounted;
  }

  it('shows the welcome pane until a conversation opens', async () => {
    const { container } = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />);
    expect(container.querySelector('[data-pane="empty"]')?.textContent).toContain('Soldan bir sohbet seç.');
  });

  it('draws the messages with their markup as elements, never as HTML', async () => {
    const { container } = await openChat();
    expect(container.querySelector('[data-chat-title]')?.textContent).toBe('Ayşe');
    const own = container.querySelector('[data-message-id="m2"]')!;
    expect(own.querySelector('strong')?.textContent).toBe('nasılsın');
    const other = container.querySelector('[data-message-id="m1"]')!;
    expect(other.querySelector('img')).toBeNull();
    expect(other.textContent).toContain('merhaba <img src=x>');
    expect(own.getAttribute('data-status')).toBe('delivered');
  });

  it('sends with Enter (also after the token renewed) and adds a line with Shift+Enter', async () => {
    const { container, store, connection } = await openChat();
    const area = container.querySelector<HTMLTextAreaElement>('textarea[name="composer"]')!;
    act(() => store.setComposer('ilk satır'));
    press(area, 'Enter', { shiftKey: true });
    await settle();
    expect(connection.sent.filter((f) => f.type === 'msg.send')).toEqual([]);
    expect(store.getState().composer).toBe('ilk satır');
    // A renewed token replaces the store's session record; sending must still go out.
    act(() => store.updateToken('renewed'));
    press(area, 'Enter');
    await settle();
    const sends = connection.sent.filter((f) => f.type === 'msg.send');
    expect(sends.map((f) => (f.payload as { body: string }).body)).toEqual(['ilk satır']);
    expect(store.getState().composer).toBe('');
  });

  it('opens the message menu with Enter on a message; Escape closes it and focus returns', async () => {
    const { container, store } = await openChat();
    const bubble = container.querySelector<HTMLElement>('[data-message-id="m1"]')!;
    bubble.focus();
    press(bubble, 'Enter');
    const menu = document.querySelector('[data-menu="message"]')!;
    const labels = Array.from(menu.querySelectorAll('[role="menuitem"]')).map((item) => item.textContent);
    expect(labels[0]).toBe('Yanıtla');
    expect(labels).toContain('👍 tepki');
    expect(labels).not.toContain('Herkesten sil');
    press(document.activeElement, 'Escape');
    expect(document.querySelector('[data-menu="message"]')).toBeNull();
    expect(document.activeElement).toBe(bubble);
    act(() => bubble.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    expect(store.getState().replyTo).toBe('m1');
    expect(container.querySelector('[data-compose-bar="reply"]')?.textContent).toContain('merhaba');
  });

  it('draws only a window of a 10 000-message conversation', async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => ({ ...message(`n${i}`, i + 1, i % 3 === 0 ? 'me' : 'ayse', `mesaj ${i}`), created_at: new Date(Date.parse('2026-01-01T00:00:00Z') + i * 60_000).toISOString() }));
    const { container, store } = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />);
    act(() => store.update((s) => ({ ...s, openConversationId: 'c1', messages: { ...s.messages, c1: many } })));
    const drawn = container.querySelectorAll('[data-message-id]').length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(100);
  });
});
