// @vitest-environment jsdom
import { act, type ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../../lib/messages/conversation';
import { type Message, pendingSeq } from '../../lib/messages/message';
import { reactionBody } from '../../lib/messages/metaBodies';
import { putRetryFrame } from '../../lib/messages/retryTable';
import { settle } from '../../testing/render';
import { typeInto } from '../common/testing/forms';
import { compactSafetyNumber, groupDigits, safetyLink } from '../../lib/crypto/safetyNumber';
import { clockTime } from '../../lib/timeline/days';
import { ChatPane } from './ChatPane';
import { ListPane } from './ListPane';
import { NewChatDialog } from './NewChatDialog';
import { mountChat, type ServiceAnswers } from './testing/mountChat';
import { setChatLocked, setPin } from '../../lib/applock/lock';

// jsdom has no canvas to draw codes on; the stand-in image carries the code's text so tests can read it.
vi.mock('../../lib/qr/image', () => ({ linkCodeImage: async (text: string) => `data:text/plain,${encodeURIComponent(text)}` }));

const ownKey = btoa(String.fromCharCode(...new Array(32).fill(1)));
const peerKey = btoa(String.fromCharCode(...new Array(32).fill(2)));

const conversations: Conversation[] = [
  { id: 'c1', type: 'direct', peer: { id: 'ayse', display_name: 'Ayşe' }, last_message_at: '2026-01-01T10:00:00Z', last_message_preview: 'selam' },
  { id: 'c2', type: 'group', title: 'Aile', last_message_at: '2026-01-01T09:00:00Z', unread: 3 },
  { id: 'c3', type: 'direct', peer: { id: 'can', display_name: 'Can' }, last_message_at: '2026-01-01T08:00:00Z' },
  { id: 'c4', type: 'secret', peer: { id: 'bo', display_name: 'Bo', identity_pubkey: peerKey }, last_message_at: '2026-01-01T07:00:00Z' },
];

function message(id: string, seq: number, sender: string, body: string): Message {
  return { id, conversation_id: 'c1', sender_id: sender, seq, kind: 'text', body, created_at: `2026-01-01T10:0${seq}:00Z` };
}

const thread = [message('m1', 1, 'ayse', 'merhaba <img src=x>'), message('m2', 2, 'me', '*nasılsın*')];

function mount(children: ReactNode, messages: Message[] = thread, answers: ServiceAnswers = {}) {
  const service = {
    conversations: { conversations },
    messages: { messages },
    conversation: {},
    // A body-only operation: the fake receives the body as its first argument.
    openDirect: (body: { user_id: string; secret: boolean }) => ({ conversation: { id: 'c9', type: body.secret ? 'secret' : 'direct', peer: { id: body.user_id } } }),
    ...answers,
  };
  return mountChat(children, service, ownKey);
}

function press(target: Element | null, key: string, init: KeyboardEventInit = {}) {
  if (target === null) throw new Error(`nothing to press ${key} on`);
  act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })));
}

const rowIds = (container: HTMLElement) => Array.from(container.querySelectorAll<HTMLElement>('[data-conversation-id]')).map((row) => row.dataset['conversationId']);
const focusedRow = () => (document.activeElement as HTMLElement | null)?.dataset['conversationId'];

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

/** Waits for real asynchronous work (PIN hashing, search delays) to show on screen. */
async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !condition(); i++) await act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));
  expect(condition()).toBe(true);
}

describe('the conversation list', () => {
  it('moves between rows with the arrow keys, Home and End, keeping one row in the tab order', async () => {
    const { container } = await mount(<ListPane loading={false} />);
    expect(rowIds(container)).toEqual(['c1', 'c2', 'c3', 'c4']);
    const rows = () => Array.from(container.querySelectorAll<HTMLElement>('[data-conversation-id]'));
    rows()[0]!.focus();
    for (const [key, expected] of [
      ['ArrowDown', 'c2'],
      ['ArrowDown', 'c3'],
      ['ArrowDown', 'c4'],
      ['ArrowDown', 'c4'],
      ['Home', 'c1'],
      ['ArrowUp', 'c1'],
      ['End', 'c4'],
      ['ArrowUp', 'c3'],
    ] as const) {
      press(document.activeElement, key);
      expect(focusedRow(), key).toBe(expected);
    }
    expect(rows().filter((row) => row.tabIndex === 0).map((row) => row.dataset['conversationId'])).toEqual(['c3']);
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

  const chip = (container: HTMLElement, id: string) => act(() => container.querySelector<HTMLButtonElement>(`[data-chip="${id}"]`)!.click());
  const typeFilter = (container: HTMLElement, text: string) => typeInto(container.querySelector<HTMLInputElement>('input[name="chat-filter"]'), text);

  const all = ['c1', 'c2', 'c3', 'c4'];
  const request = (c: Conversation): Conversation => ({ ...c, is_request: true });
  it.each<[string, Conversation[], (container: HTMLElement) => void, string, string, string[]]>([
    ['a name search without a match', conversations, (c) => typeFilter(c, 'zzz'), 'No chat matches “zzz”.', 'Clear search', all],
    ['a chip without a match', conversations.map((c) => ({ ...c, unread: 0 })), (c) => chip(c, 'unread'), 'No unread chats.', 'Show all chats', all],
    ['no favourites', conversations, (c) => chip(c, 'fav'), 'No favourites yet. Add a chat from its menu.', 'Show all chats', all],
    ['an empty folder', conversations, (c) => chip(c, 'folder:f1'), 'This folder is empty. Add chats to it from their menu.', 'Show all chats', all],
    ['a list holding only a message request', [request(conversations[0]!)], () => undefined, '1 message request', 'Show requests', ['c1']],
    ['two message requests', [request(conversations[0]!), request(conversations[2]!)], () => undefined, '2 message requests', 'Show requests', ['c1', 'c3']],
  ])('an empty view says what is true and leads out: %s', async (_name, list, reach, text, action, afterAction) => {
    localStorage.setItem('tavu.folders.me', JSON.stringify([{ id: 'f1', name: 'İş', chats: [] }]));
    const { container, store } = await mount(<ListPane loading={false} />);
    act(() => store.update((s) => ({ ...s, conversations: list })));
    reach(container);
    const state = container.querySelector<HTMLElement>('[data-list-state]')!;
    expect(state.querySelector('.list-state__text')?.textContent).toBe(text);
    expect(container.textContent).not.toContain('No chats yet');
    const button = state.querySelector<HTMLButtonElement>('button')!;
    expect(button.textContent).toBe(action);
    act(() => button.click());
    expect(rowIds(container)).toEqual(afterAction);
  });

  it('leaving an emptied archive returns to the list, with focus on it', async () => {
    const { container, store } = await mount(<ListPane loading={false} />, thread, { setArchived: {} });
    act(() => store.update((s) => ({ ...s, conversations: s.conversations.map((c) => (c.id === 'c3' ? { ...c, archived: true } : c)) })));
    act(() => container.querySelector<HTMLButtonElement>('[data-row="archived"]')!.click());
    expect(rowIds(container)).toEqual(['c3']);
    const row = container.querySelector<HTMLElement>('[data-conversation-id="c3"]')!;
    row.focus();
    press(row, 'F10', { shiftKey: true });
    act(() => document.querySelector<HTMLButtonElement>('[data-menu="row"] [data-menu-item="archive"]')!.click());
    await until(() => container.querySelector('[data-action="list-back"]') === null);
    expect(rowIds(container)).toEqual(['c1', 'c2', 'c3', 'c4']);
    expect(focusedRow()).toBeDefined();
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
  it('keeps locked chats in the PIN-protected row and shows them after the PIN', async () => {
    await setPin('1234');
    setChatLocked('c2', true);
    const { container } = await mount(<ListPane loading={false} />);
    expect(rowIds(container)).toEqual(['c1', 'c3', 'c4']);
    expect(container.querySelector('[data-row="locked"]')?.textContent).toContain('1 kilitli sohbet · PIN ile aç');
    act(() => container.querySelector<HTMLButtonElement>('[data-row="locked"]')!.click());
    const sheet = document.querySelector<HTMLElement>('[data-sheet="pin"]')!;
    expect(sheet.textContent).toContain("Kilitli sohbet kasasını açmak için PIN'i gir");
    const pin = sheet.querySelector<HTMLInputElement>('input[name="pin"]');
    typeInto(pin, '9999');
    act(() => sheet.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    await until(() => sheet.querySelector('[role="alert"]') !== null);
    expect(sheet.querySelector('[role="alert"]')?.textContent).toBe('Wrong PIN');
    typeInto(pin, '1234');
    act(() => sheet.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    await until(() => document.querySelector('[data-sheet="pin"]') === null);
    expect(rowIds(container)).toEqual(['c2']);
  });
});

describe('the new-chat sheet', () => {
  it('searches people after a pause and starts a chat with the one chosen', async () => {
    const queries: string[] = [];
    const search = (query: string) => {
      queries.push(query);
      return Promise.resolve([{ id: 'zeynep', username: 'zeynep', display_name: 'Zeynep', identity_pubkey: peerKey }]);
    };
    let closed = false;
    const { calls, store } = await mount(<NewChatDialog onClose={() => (closed = true)} search={search} />);
    const field = document.querySelector<HTMLInputElement>('input[name="user-search"]');
    expect(document.activeElement).toBe(field);
    typeInto(field, 'ze');
    typeInto(field, 'zey');
    await until(() => document.querySelector('[data-user-id="zeynep"]') !== null);
    expect(queries).toEqual(['zey']);
    act(() => document.querySelector<HTMLButtonElement>('[data-user-id="zeynep"] [data-action="start-secret-chat"]')!.click());
    expect(closed).toBe(true);
    await until(() => store.getState().openConversationId === 'c9');
    expect(calls.filter((c) => c.name === 'openDirect').map((c) => c.params)).toEqual([{ user_id: 'zeynep', secret: true }]);
  });
});

describe('Enter in the new-chat search', () => {
  const person = (id: string) => ({ id, username: id, display_name: id.toUpperCase() });

  it.each<[string, number, (mounted: Awaited<ReturnType<typeof mount>>) => void]>([
    [
      'a single result starts the chat',
      1,
      ({ store, calls }) => {
        expect(calls.filter((c) => c.name === 'openDirect').map((c) => c.params)).toEqual([{ user_id: 'p0', secret: false }]);
        expect(store.getState().openConversationId).toBe('c9');
      },
    ],
    [
      'several results: focus moves to the first',
      2,
      ({ calls }) => {
        expect(calls.filter((c) => c.name === 'openDirect')).toEqual([]);
        expect((document.activeElement as HTMLElement).closest('[data-user-id]')?.getAttribute('data-user-id')).toBe('p0');
      },
    ],
  ])('%s, also when pressed before the answer came', async (_name, found, check) => {
    let answer: (users: ReturnType<typeof person>[]) => void = () => undefined;
    const search = () => new Promise<ReturnType<typeof person>[]>((resolve) => (answer = resolve));
    const mounted = await mount(<NewChatDialog onClose={() => undefined} search={search} />);
    const field = document.querySelector<HTMLInputElement>('input[name="user-search"]')!;
    typeInto(field, 'p');
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 200)));
    press(field, 'Enter');
    await act(async () => answer(Array.from({ length: found }, (_, i) => person(`p${i}`))));
    await until(() => found > 1 || mounted.store.getState().openConversationId !== null);
    check(mounted);
  });
});

describe('the open chat', () => {
  async function openChat(messages: Message[] = thread, id = 'c1') {
    const mounted = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />, messages);
    await act(() => mounted.store.open(id));
    await settle();
    return mounted;
  }

  it('shows the welcome pane until a conversation opens', async () => {
    const { container } = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />);
    expect(container.querySelector('[data-pane="empty"]')?.textContent).toContain('Soldan bir sohbet seç.');
  });

  it('sends no read notice for a locked chat until its PIN is entered, and asks again on the next visit', async () => {
    await setPin('1234');
    setChatLocked('c1', true);
    const { container, store, connection } = await openChat();
    const reads = () => connection.sent.filter((frame) => frame.type === 'msg.read');
    expect(container.querySelector('[data-locked="true"]')).not.toBeNull();
    expect(reads()).toEqual([]);
    const sheet = document.querySelector<HTMLElement>('[data-sheet="pin"]')!;
    typeInto(sheet.querySelector<HTMLInputElement>('input[name="pin"]'), '1234');
    act(() => sheet.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    await until(() => reads().length === 1);
    expect(reads()[0]!.payload).toEqual({ conversation_id: 'c1', seq: 2 });
    act(() => store.backToList());
    await act(() => store.open('c1'));
    await settle();
    expect(container.querySelector('[data-locked="true"]')).not.toBeNull();
    expect(reads()).toHaveLength(1);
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

  it('deleting for everyone without a connection changes nothing and says why', async () => {
    const { container, store, connection } = await openChat();
    const own = container.querySelector<HTMLElement>('[data-message-id="m2"]')!;
    own.focus();
    press(own, 'Enter');
    act(() => document.querySelector<HTMLButtonElement>('[data-menu="message"] [data-menu-item="deleteForEveryone"]')!.click());
    expect(connection.sent.filter((f) => f.type === 'msg.delete')).toEqual([]);
    expect(store.getState().toast?.message).toBe('Bağlantı yok, mesaj iletilemedi');
    expect(container.querySelector('[data-message-id="m2"]')?.textContent).toContain('nasılsın');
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

  it.each<[string, 'menu' | 'double-click', 'reply' | 'edit']>([
    ['reply from the menu', 'menu', 'reply'],
    ['reply by double click', 'double-click', 'reply'],
    ['edit from the menu', 'menu', 'edit'],
  ])('%s moves focus to the composer; Escape cancels it and focus goes back to the message', async (_name, how, action) => {
    const { container, store } = await openChat();
    const bubble = container.querySelector<HTMLElement>('[data-message-id="m2"]')!;
    bubble.focus();
    if (how === 'menu') {
      press(bubble, 'Enter');
      act(() => document.querySelector<HTMLButtonElement>(`[data-menu="message"] [data-menu-item="${action}"]`)!.click());
    } else act(() => bubble.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    await settle();
    const composer = container.querySelector<HTMLTextAreaElement>('textarea[name="composer"]')!;
    expect(document.activeElement).toBe(composer);
    expect(container.querySelector('[data-compose-bar]')?.getAttribute('data-compose-bar')).toBe(action);
    press(composer, 'Escape');
    expect(container.querySelector('[data-compose-bar]')).toBeNull();
    expect(store.getState().replyTo).toBeNull();
    expect(store.getState().composer).toBe('');
    expect(document.activeElement).toBe(container.querySelector('[data-message-id="m2"]'));
  });

  it('a chat whose messages all disappeared or were deleted for me shows an empty thread, not a load that never ends', async () => {
    const empty = await openChat([]);
    expect(empty.container.querySelector('[data-thread-state]')).toBeNull();
    const emptied = await openChat(thread);
    act(() => emptied.store.update((s) => ({ ...s, messages: { ...s.messages, c1: [] } })));
    expect(emptied.container.querySelector('[data-thread-state]')).toBeNull();
  });

  it('Escape in the composer without a reply or an edit keeps the text', async () => {
    const { container, store } = await openChat();
    act(() => store.setComposer('yarım'));
    press(container.querySelector('textarea[name="composer"]'), 'Escape');
    expect(store.getState().composer).toBe('yarım');
  });

  it('marks with the timer only the messages that carry an expiry', async () => {
    const expiring = { ...message('m3', 3, 'ayse', 'kaybolacak'), expires_at: '2099-01-01T00:00:00Z' };
    const { container, store } = await openChat([...thread, expiring]);
    act(() => store.update((s) => ({ ...s, conversations: s.conversations.map((c) => (c.id === 'c1' ? { ...c, disappear_sec: 30 } : c)) })));
    const marked = Array.from(container.querySelectorAll('[data-message-id]')).filter((m) => m.querySelector('[data-mark="expires"]'));
    expect(marked.map((m) => m.getAttribute('data-message-id'))).toEqual(['m3']);
  });

  it('draws only a window of a 10 000-message conversation', async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => ({ ...message(`n${i}`, i + 1, i % 3 === 0 ? 'me' : 'ayse', `mesaj ${i}`), created_at: new Date(Date.parse('2026-01-01T00:00:00Z') + i * 60_000).toISOString() }));
    const { container, store } = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />);
    act(() => store.update((s) => ({ ...s, openConversationId: 'c1', messages: { ...s.messages, c1: many } })));
    const drawn = container.querySelectorAll('[data-message-id]').length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(100);
  });

  it('edits an own message from the menu: the body goes to the composer and Enter sends the edit', async () => {
    const { container, store, connection } = await openChat();
    const own = container.querySelector<HTMLElement>('[data-message-id="m2"]')!;
    own.focus();
    press(own, 'Enter');
    act(() => document.querySelector<HTMLElement>('[data-menu-item="edit"]')!.click());
    expect(store.getState().composer).toBe('*nasılsın*');
    expect(container.querySelector('[data-compose-bar="edit"]')?.textContent).toContain('Düzenleniyor');
    act(() => store.setComposer('*iyiyim*'));
    press(container.querySelector('textarea[name="composer"]'), 'Enter');
    await settle();
    const edits = connection.sent.filter((f) => f.type === 'msg.send' && (f.payload as { kind: string }).kind === 'edit');
    expect(edits.map((f) => JSON.parse((f.payload as { body: string }).body) as unknown)).toEqual([expect.objectContaining({ t: 'm2', b: '*iyiyim*' })]);
    expect(container.querySelector('[data-compose-bar]')).toBeNull();
    expect(store.getState().composer).toBe('');
  });

  it('shows the safety number of a secret chat; Escape closes it, a pasted code with blanks verifies it', async () => {
    const { container } = await openChat(thread, 'c4');
    await settle();
    expect(container.querySelector('[data-chat-subtitle]')?.textContent).toBe('Secret chat');
    expect(container.querySelector('[data-banner="encryption"]')?.textContent).toContain('Secret chat. The server cannot read the body.');
    const menuButton = container.querySelector<HTMLElement>('[data-action="chat-menu"]')!;
    const openSheet = () => {
      act(() => menuButton.click());
      act(() => document.querySelector<HTMLElement>('[data-menu-item="safety"]')!.click());
      return document.querySelector<HTMLElement>('[data-sheet="safety"]')!;
    };
    const compact = compactSafetyNumber(ownKey, peerKey);
    let sheet = openSheet();
    expect(sheet.querySelector('[data-safety-number]')?.textContent).toBe(groupDigits(compact).replace(/ /g, ''));
    press(document.activeElement, 'Escape');
    expect(document.querySelector('[data-sheet="safety"]')).toBeNull();
    expect(document.activeElement).toBe(menuButton);

    sheet = openSheet();
    act(() => Array.from(sheet.querySelectorAll('button')).find((b) => b.textContent === 'Scan their code')!.click());
    const field = sheet.querySelector<HTMLInputElement>('input[name="safety-scan"]');
    typeInto(field, compact.slice(0, 30));
    expect(document.querySelector('[data-sheet="safety"]')).not.toBeNull();
    typeInto(field, groupDigits(compact));
    expect(document.querySelector('[data-sheet="safety"]')).toBeNull();
    expect(container.querySelector('[data-chat-subtitle]')?.textContent).toBe('Secret chat · verified');
  });

  it('shows a number per pair of this device with each of the contact’s devices; a device added later is a new entry, not a change', async () => {
    const key = (byte: number) => btoa(String.fromCharCode(...new Array(32).fill(byte)));
    const [laptop, phone] = [key(3), key(4)];
    // Every device below was added at 12:00 UTC, shown in the local time of the machine running the test.
    const noon = clockTime(Date.parse('2026-03-02T12:00:00.000Z'));
    const chat: Conversation = {
      id: 'c5',
      type: 'secret',
      peer: { id: 'ay', display_name: 'Ay', identity_pubkey: phone },
      seal_keys: [
        { user_id: 'me', device_id: 'dev-me', identity_pubkey: ownKey, live: true, v2: true, platform: 'windows', created_at: '2026-02-20T12:00:00.000Z' },
        { user_id: 'ay', device_id: 'a1', identity_pubkey: laptop, live: true, v2: true, platform: 'web', created_at: '2026-03-02T12:00:00.000Z' },
        { user_id: 'ay', device_id: 'a2', identity_pubkey: phone, live: true, v2: true, platform: 'linux', created_at: '2026-03-05T12:00:00.000Z' },
      ],
    };
    // Verified with the laptop before the phone was linked, in the older one-record form.
    localStorage.setItem('tavu.safety.c5', JSON.stringify({ fp: compactSafetyNumber(ownKey, laptop), verified: true }));
    const { container, store } = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />, thread, { conversations: { conversations: [...conversations, chat] } });
    await act(() => store.open('c5'));
    await settle();
    expect(container.querySelector('[data-chat-subtitle]')?.textContent).toBe('Secret chat');
    expect(container.querySelector('[data-banner="encryption"]')?.textContent).toContain('Secret chat. The server cannot read the body.');

    act(() => container.querySelector<HTMLElement>('[data-action="chat-menu"]')!.click());
    act(() => document.querySelector<HTMLElement>('[data-menu-item="safety"]')!.click());
    await settle();
    const sheet = document.querySelector<HTMLElement>('[data-sheet="safety"]')!;
    const entries = Array.from(sheet.querySelectorAll<HTMLElement>('[data-safety-pair]'));
    expect(
      entries.map((entry) => ({
        device: entry.dataset['safetyPair'],
        status: entry.dataset['status'],
        own: entry.querySelector('[data-device="own"]')?.textContent,
        peer: entry.querySelector('[data-device="peer"]')?.textContent,
        number: entry.querySelector('[data-safety-number]')?.getAttribute('data-safety-number'),
        code: decodeURIComponent(entry.querySelector('img')?.getAttribute('src')?.replace('data:text/plain,', '') ?? ''),
      })),
    ).toEqual([
      { device: 'a1', status: 'verified', own: `This device · Windows · added Feb 20, 2026 ${noon}`, peer: `Ay · Web · added Mar 2, 2026 ${noon}`, number: compactSafetyNumber(ownKey, laptop), code: safetyLink(compactSafetyNumber(ownKey, laptop)) },
      { device: 'a2', status: 'none', own: `This device · Windows · added Feb 20, 2026 ${noon}`, peer: `Ay · Linux · added Mar 5, 2026 ${noon}`, number: compactSafetyNumber(ownKey, phone), code: safetyLink(compactSafetyNumber(ownKey, phone)) },
    ]);
    expect(entries.map((entry) => entry.querySelector('.safety-pair__status')?.textContent)).toEqual(['Verified on this device.', 'Not verified yet.']);

    // The code the phone shows, pasted here: that pair, and only it, is verified.
    act(() => sheet.querySelector<HTMLElement>('[data-action="safety-scan"]')!.click());
    typeInto(sheet.querySelector<HTMLInputElement>('input[name="safety-scan"]'), safetyLink(compactSafetyNumber(ownKey, phone)));
    expect(document.querySelector('[data-sheet="safety"]')).toBeNull();
    expect(container.querySelector('[data-chat-subtitle]')?.textContent).toBe('Secret chat · verified');
    expect(JSON.parse(localStorage.getItem('tavu.safety.c5')!)).toEqual({
      devices: { a1: { fp: compactSafetyNumber(ownKey, laptop), verified: true }, a2: { fp: compactSafetyNumber(ownKey, phone), verified: true } },
    });
  });

  it('shows reaction chips and toggles the own reaction from a chip', async () => {
    // Meta messages point at service ids, which are 36 characters long.
    const target = { ...message('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 3, 'me', 'tepki bekliyor') };
    const reaction = { ...message('r1', 4, 'ayse', reactionBody(target.id, '👍')), kind: 'reaction' };
    const { container, connection } = await openChat([...thread, target, reaction]);
    const chips = Array.from(container.querySelectorAll<HTMLButtonElement>(`[data-reactions="${target.id}"] button`));
    expect(chips.map((c) => c.dataset['reaction'])).toEqual(['👍']);
    const chip = chips[0]!;
    expect(chip.textContent).toBe('👍 1');
    expect(chip.getAttribute('aria-pressed')).toBe('false');
    act(() => chip.click());
    await settle();
    const sent = connection.sent.filter((f) => (f.payload as { kind?: string }).kind === 'reaction');
    expect(sent.map((f) => JSON.parse((f.payload as { body: string }).body) as unknown)).toEqual([{ t: target.id, e: '👍' }]);
  });

  it('marks a failed own send with its label and offers the retry that sends the same frame again', async () => {
    const { container, store, connection } = await openChat();
    const frame = { v: 1, type: 'msg.send', id: 'client-1', payload: { conversation_id: 'c1', kind: 'text', body: 'tekrar', ciphertext: '', reply_to: '', ratchet_header: '' } };
    const failed: Message = { ...message('client-1', 0, 'me', 'tekrar'), seq: pendingSeq, client_id: 'client-1', status: 'failed' };
    act(() => store.update((s) => ({ ...s, retryFrames: putRetryFrame(s.retryFrames, frame), messages: { ...s.messages, c1: [...(s.messages['c1'] ?? []), failed] } })));
    const bubble = container.querySelector('[data-message-id="client-1"]')!;
    expect(bubble.getAttribute('data-status')).toBe('failed');
    expect(bubble.querySelector('[data-tick]')?.getAttribute('aria-label')).toBe('Message not sent. Automatic retries stopped.');
    const retry = bubble.querySelector<HTMLButtonElement>('[data-action="retry"]')!;
    expect(retry.textContent).toBe('Retry sending');
    act(() => retry.click());
    await settle();
    expect(connection.sent.filter((f) => f.id === 'client-1').length).toBe(1);
  });

  it('shows a failed start as a toast instead of losing the error', async () => {
    const refuse = () => {
      throw new Error('Kullanıcı bulunamadı');
    };
    const { store } = await mount(<NewChatDialog onClose={() => undefined} search={() => Promise.resolve([{ id: 'nobody', username: 'nobody' }])} />, thread, { openDirect: refuse });
    typeInto(document.querySelector<HTMLInputElement>('input[name="user-search"]'), 'nobody');
    await until(() => document.querySelector('[data-user-id="nobody"]') !== null);
    act(() => document.querySelector<HTMLButtonElement>('[data-user-id="nobody"] [data-action="start-chat"]')!.click());
    await until(() => store.getState().toast !== null);
    expect(store.getState().toast?.message).toBe('Kullanıcı bulunamadı');
  });
});

describe('presence and wallpaper in the open chat', () => {
  async function openChat(id: string, answers: ServiceAnswers = {}) {
    const mounted = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />, thread, answers);
    await act(() => mounted.store.open(id));
    await settle();
    return mounted;
  }
  const subtitle = (container: HTMLElement) => container.querySelector('[data-chat-subtitle]')?.textContent ?? null;
  const online = (container: HTMLElement) => container.querySelector<HTMLElement>('.chat-header__avatar')?.dataset['online'];
  const menuItem = (container: HTMLElement, id: string) => {
    act(() => container.querySelector<HTMLElement>('[data-action="chat-menu"]')!.click());
    return document.querySelector<HTMLElement>(`[data-menu-item="${id}"]`)!;
  };

  it('a direct chat shows its peer presence once known and follows "presence" frames', async () => {
    const { container, connection } = await openChat('c1');
    expect(subtitle(container)).toBeNull();
    await act(async () => {
      connection.handlers.onFrame({ v: 1, type: 'presence', payload: { user_id: 'ayse', state: 'online', platform: 'linux' } });
      await settle();
    });
    expect(subtitle(container)).toBe('çevrimiçi · Linux');
    expect(online(container)).toBe('true');
    await act(async () => {
      connection.handlers.onFrame({ v: 1, type: 'presence', payload: { user_id: 'ayse', state: 'offline' } });
      await settle();
    });
    expect(subtitle(container)).toBe('çevrimdışı');
    expect(online(container)).toBe('false');
  });

  it('a secret chat keeps its own subtitle whatever the peer presence', async () => {
    const { container } = await openChat('c4', { presence: { presence: { state: 'online' } } });
    expect(subtitle(container)).toBe('Secret chat');
    expect(online(container)).toBe('false');
  });

  it('a chosen image is scaled, stored for this device and drawn behind the thread; "Resmi kaldır" takes it away', async () => {
    const drawn: { width: number; height: number; quality: unknown }[] = [];
    vi.stubGlobal('createImageBitmap', () => Promise.resolve({ width: 2560, height: 1920, close: () => undefined }));
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({ drawImage: () => undefined }) as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function (this: HTMLCanvasElement, _type?: string, quality?: unknown) {
      drawn.push({ width: this.width, height: this.height, quality });
      return 'data:image/jpeg;base64,/9j/4AAQ';
    });
    try {
      const { container, store } = await openChat('c1');
      const thread = () => container.querySelector<HTMLElement>('.chat-view__thread')!;
      expect(thread().dataset['wallpaper']).toBe('false');
      const input = container.querySelector<HTMLInputElement>('[data-wallpaper-input]')!;
      let picked = 0;
      input.addEventListener('click', () => (picked += 1));
      const choose = menuItem(container, 'wallpaper');
      act(() => choose.click());
      expect(picked).toBe(1);
      Object.defineProperty(input, 'files', { configurable: true, value: [new File(['x'], 'photo.png', { type: 'image/png' })] });
      await act(async () => {
        input.dispatchEvent(new Event('change', { bubbles: true }));
        await settle();
      });
      expect(drawn).toEqual([{ width: 1280, height: 960, quality: 0.7 }]);
      expect(localStorage.getItem('tavu.wallpaper.me.c1')).toBe('data:image/jpeg;base64,/9j/4AAQ');
      expect(store.getState().toast?.message).toBe('Duvar kâğıdı ayarlandı (yalnızca bu cihazda)');
      expect(thread().dataset['wallpaper']).toBe('true');
      expect(thread().style.backgroundImage).toContain('data:image/jpeg;base64,/9j/4AAQ');

      const remove = menuItem(container, 'wallpaper-remove');
      act(() => remove.click());
      expect(localStorage.getItem('tavu.wallpaper.me.c1')).toBeNull();
      expect(thread().dataset['wallpaper']).toBe('false');
      expect(thread().style.backgroundImage).toBe('');
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it('an image that cannot be read leaves the chat as it was and says so', async () => {
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new DOMException('bad image', 'InvalidStateError')));
    try {
      const { container, store } = await openChat('c1');
      const input = container.querySelector<HTMLInputElement>('[data-wallpaper-input]')!;
      Object.defineProperty(input, 'files', { configurable: true, value: [new File(['x'], 'notes.txt', { type: 'text/plain' })] });
      await act(async () => {
        input.dispatchEvent(new Event('change', { bubbles: true }));
        await settle();
      });
      expect(store.getState().toast?.message).toBe('Resim kullanılamadı');
      expect(localStorage.getItem('tavu.wallpaper.me.c1')).toBeNull();
      expect(container.querySelector<HTMLElement>('.chat-view__thread')!.dataset['wallpaper']).toBe('false');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
