// @vitest-environment jsdom
import { act, type ReactNode } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { SharedApi, SharedTab } from '../../lib/conversations/sharedItems';
import type { Conversation } from '../../lib/messages/conversation';
import type { Message } from '../../lib/messages/message';
import { settle } from '../../testing/render';
import { ChatPane } from './ChatPane';
import { SharedItemsSheet } from './SharedItemsSheet';
import { mountChat } from './testing/mountChat';

const uuid = '0f8fad5b-d9cb-469f-a165-70867728950e';
const cloud: Conversation = { id: 'c1', type: 'direct', peer: { id: 'ayse', display_name: 'Ayşe' } };
const secret: Conversation = { id: 'c4', type: 'secret', peer: { id: 'bo', display_name: 'Bo' } };

function message(id: string, seq: number, kind: string, body: string, conversation = 'c1'): Message {
  return { id, conversation_id: conversation, sender_id: 'ayse', seq, kind, body, created_at: '2025-06-01T10:00:00Z' };
}

beforeEach(() => {
  localStorage.clear();
});

const mount = (ui: ReactNode, loaded: Message[] = []) => mountChat(ui, { conversations: { conversations: [cloud, secret] }, messages: { messages: loaded } });

/** A service whose answers the test hands out one by one, per call. */
function sharedService() {
  const asked: Record<string, unknown>[] = [];
  const waiting: ((answer: unknown) => void)[] = [];
  const failing: ((error: Error) => void)[] = [];
  const api: SharedApi = {
    sharedMedia: (params) => {
      asked.push(params as Record<string, unknown>);
      return new Promise((resolve, reject) => {
        waiting.push(resolve);
        failing.push(reject);
      });
    },
  };
  return {
    api,
    asked,
    answer: async (value: unknown) => {
      failing.shift();
      waiting.shift()!(value);
      await settle();
    },
    fail: async () => {
      waiting.shift();
      failing.shift()!(new Error('offline'));
      await settle();
    },
  };
}

const sheet = () => document.querySelector<HTMLElement>('[data-sheet="shared-items"]');
const panel = () => sheet()!.querySelector<HTMLElement>('[role="tabpanel"]')!;
const tab = (name: SharedTab) => sheet()!.querySelector<HTMLElement>(`[data-shared-tab="${name}"]`)!;
const itemIds = () => Array.from(panel().querySelectorAll<HTMLElement>('[data-shared-item]')).map((item) => item.dataset['sharedItem']);
const moreButton = () => panel().querySelector<HTMLButtonElement>('[data-action="shared-more"]');

function press(key: string) {
  const target = document.activeElement!;
  act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
}

const fullPage = (top: number) => ({ messages: Array.from({ length: 50 }, (_, i) => message(`p${top - i}`, top - i, 'image', `/v1/media/${uuid}`)) });

describe('the shared-items sheet of a conversation the service can read', () => {
  it('moves between the tabs with the arrow keys, Home and End, asking the service for each tab', async () => {
    const service = sharedService();
    await mount(<SharedItemsSheet conversation={cloud} api={service.api} onClose={() => undefined} />);
    expect(sheet()!.querySelector('h2')?.textContent).toBe('Medya, bağlantılar, belgeler');
    expect(Array.from(sheet()!.querySelectorAll('[role="tab"]')).map((t) => t.textContent)).toEqual(['Medya', 'Belgeler', 'Bağlantılar']);
    expect(document.activeElement).toBe(tab('media'));
    for (const [key, expected] of [
      ['ArrowRight', 'files'],
      ['ArrowRight', 'links'],
      ['ArrowRight', 'media'],
      ['ArrowLeft', 'links'],
      ['Home', 'media'],
      ['End', 'links'],
    ] as const) {
      press(key);
      expect(document.activeElement, key).toBe(tab(expected));
      expect(tab(expected).getAttribute('aria-selected')).toBe('true');
      expect(tab(expected).tabIndex).toBe(0);
    }
    expect(service.asked.map((p) => p['tab'])).toEqual(['media', 'files', 'links', 'media', 'links', 'media', 'links']);
    expect(sheet()!.textContent).not.toContain('Gizli sohbette');
  });

  it('shows loading, then the items, the empty text and the error text', async () => {
    const service = sharedService();
    await mount(<SharedItemsSheet conversation={cloud} api={service.api} onClose={() => undefined} />);
    expect(panel().dataset['sharedState']).toBe('loading');
    expect(panel().querySelector('[role="status"]')).not.toBeNull();

    await service.answer({ messages: [message('v', 9, 'video', `/v1/media/${uuid}\ntatil`), message('p', 4, 'image', `/v1/media/${uuid}`)] });
    expect(itemIds()).toEqual(['v', 'p']);
    expect(panel().querySelector('[data-shared-item="v"]')!.textContent).toContain('Video');
    expect(panel().querySelector('[data-shared-item="v"]')!.textContent).toContain('tatil');
    expect(panel().querySelector('[data-shared-item="p"] time')?.getAttribute('datetime')).toBe('2025-06-01T10:00:00Z');
    expect(moreButton()).toBeNull();

    act(() => tab('files').click());
    await service.answer({ messages: [] });
    expect(panel().textContent).toBe('Burada henüz bir şey yok');

    act(() => tab('links').click());
    await service.fail();
    expect(panel().querySelector('[role="alert"]')?.textContent).toBe('Liste yüklenemedi');
    expect(itemIds()).toEqual([]);
  });

  it('pages with "Daha fazla" while a page was full, keeping the items when a later page fails', async () => {
    const service = sharedService();
    await mount(<SharedItemsSheet conversation={cloud} api={service.api} onClose={() => undefined} />);
    await service.answer(fullPage(200));
    expect(itemIds()).toHaveLength(50);
    expect(moreButton()?.textContent).toBe('Daha fazla');

    act(() => moreButton()!.click());
    expect(service.asked.at(-1)).toEqual({ conv: 'c1', tab: 'media', before_seq: 151 });
    await service.fail();
    expect(itemIds()).toHaveLength(50);
    expect(panel().querySelector('[role="alert"]')?.textContent).toBe('Liste yüklenemedi');

    act(() => moreButton()!.click());
    await service.answer({ messages: [message('last', 3, 'image', `/v1/media/${uuid}`)] });
    expect(itemIds()).toHaveLength(51);
    expect(itemIds().at(-1)).toBe('last');
    expect(panel().querySelector('[role="alert"]')).toBeNull();
    expect(moreButton()).toBeNull();
  });

  it('drops an answer that comes after the tab changed', async () => {
    const service = sharedService();
    await mount(<SharedItemsSheet conversation={cloud} api={service.api} onClose={() => undefined} />);
    act(() => tab('links').click());
    await service.answer({ messages: [message('late-photo', 5, 'image', `/v1/media/${uuid}`)] });
    expect(panel().dataset['sharedState']).toBe('loading');
    await service.answer({ messages: [message('l', 6, 'text', '<b>oku</b> https://example.org/a?q=1&r=2 ve http://example.com')] });
    expect(itemIds()).toEqual(['l']);
    const links = Array.from(panel().querySelectorAll<HTMLAnchorElement>('[data-shared-item="l"] a'));
    expect(links.map((a) => [a.textContent, a.getAttribute('href'), a.getAttribute('rel')])).toEqual([
      ['https://example.org/a?q=1&r=2', 'https://example.org/a?q=1&r=2', 'noopener noreferrer'],
      ['http://example.com', 'http://example.com', 'noopener noreferrer'],
    ]);
    expect(panel().querySelector('b')).toBeNull();
  });
});

describe('the shared-items sheet of a secret chat', () => {
  it('lists the loaded messages on this device, newest first, with the note and without asking the service', async () => {
    const service = sharedService();
    const { store } = await mount(<SharedItemsSheet conversation={secret} api={service.api} onClose={() => undefined} />);
    const descriptor = JSON.stringify({ wm: 1, url: `/v1/media/${uuid}`, k: btoa('k'.repeat(32)), t: 'application/pdf', n: 'rapor.pdf', s: 10 });
    act(() =>
      store.update((s) => ({
        ...s,
        messages: {
          ...s.messages,
          c4: [
            message('old', 1, 'image', `/v1/media/${uuid}`, 'c4'),
            message('doc', 2, 'file', descriptor, 'c4'),
            message('new', 3, 'video', `/v1/media/${uuid}`, 'c4'),
            message('talk', 4, 'text', 'https://example.org', 'c4'),
          ],
        },
      })),
    );
    expect(sheet()!.textContent).toContain('Gizli sohbette yalnızca bu cihazda yüklü mesajlar listelenir.');
    expect(itemIds()).toEqual(['new', 'old']);
    act(() => tab('files').click());
    expect(panel().querySelector('[data-shared-item="doc"]')!.textContent).toContain('rapor.pdf');
    act(() => tab('links').click());
    expect(itemIds()).toEqual(['talk']);
    expect(service.asked).toEqual([]);
    expect(moreButton()).toBeNull();
  });

  it('opens from the conversation menu; Escape closes it and focus goes back to the menu button', async () => {
    const { container, store } = await mount(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />);
    await act(() => store.open('c4'));
    await settle();
    const menuButton = container.querySelector<HTMLElement>('[data-action="chat-menu"]')!;
    act(() => menuButton.click());
    const entry = document.querySelector<HTMLElement>('[data-menu-item="shared"]')!;
    expect(entry.textContent).toBe('Medya ve bağlantılar');
    act(() => entry.click());
    expect(sheet()).not.toBeNull();
    expect(panel().textContent).toBe('Burada henüz bir şey yok');
    press('Escape');
    expect(sheet()).toBeNull();
    expect(document.activeElement).toBe(menuButton);
  });
});
