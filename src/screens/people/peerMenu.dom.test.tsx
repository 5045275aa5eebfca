// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../../lib/api/errors';
import type { Conversation } from '../../lib/messages/conversation';
import { testSession } from '../../lib/messages/testing/store';
import { makeStore } from '../../lib/people/testing';
import { peopleStoreFor } from '../../lib/people/wiring';
import { settle } from '../../testing/render';
import { ChatPane } from '../chats/ChatPane';
import { mountChat } from '../chats/testing/mountChat';

const conversations: Conversation[] = [
  { id: 'c1', type: 'direct', peer: { id: 'ayse', username: 'ayse', display_name: 'Ayşe' }, last_message_at: '2026-01-01T10:00:00Z' },
  { id: 'c2', type: 'secret', peer: { id: 'ayse', username: 'ayse', display_name: 'Ayşe' }, last_message_at: '2026-01-01T09:00:00Z' },
  { id: 'c3', type: 'direct', peer: { id: 'can', display_name: 'Can' }, last_message_at: '2026-01-01T08:00:00Z' },
];

async function openMenuOfAyse(overrides: Parameters<typeof makeStore>[0] = {}) {
  const mounted = await mountChat(<ChatPane onNewChat={() => undefined} onPeople={() => undefined} onSettings={() => undefined} />, {
    conversations: { conversations },
    messages: { messages: [] },
    conversation: {},
  });
  const people = makeStore(overrides);
  peopleStoreFor(testSession(), mounted.store, people.api);
  await act(() => mounted.store.open('c1'));
  await settle();
  act(() => document.querySelector<HTMLButtonElement>('[data-action="chat-menu"]')!.click());
  await settle();
  return { ...mounted, people };
}

async function choose(item: string) {
  act(() => document.querySelector<HTMLButtonElement>(`[data-menu-item="${item}"]`)!.click());
  await settle();
}

async function confirm(question: string) {
  const dialog = document.querySelector('[data-sheet="confirm"]') ?? document.querySelector('.chat-dialog');
  expect(dialog?.textContent).toContain(question);
  act(() => document.querySelector<HTMLButtonElement>('[data-confirm="yes"]')!.click());
  for (let i = 0; i < 3; i++) await settle();
}

describe('the conversation menu of a one-to-one chat', () => {
  it('blocks after asking: every chat with the person leaves the list and the open one closes', async () => {
    const { store, people } = await openMenuOfAyse();
    await choose('block');
    await confirm('Ayşe engellensin mi?');
    expect(people.calls.filter((c) => c.name === 'block').map((c) => c.args[0])).toEqual([{ user: 'ayse' }]);
    expect(store.getState().conversations.map((c) => c.id)).toEqual(['c3']);
    expect(store.getState().openConversationId).toBeNull();
  });

  it('keeps the chats and says so when the block fails', async () => {
    const { store } = await openMenuOfAyse({ block: () => Promise.reject(new ApiError(500, '')) });
    await choose('block');
    await confirm('Ayşe engellensin mi?');
    expect(store.getState().conversations.map((c) => c.id)).toEqual(['c1', 'c2', 'c3']);
    expect(store.getState().toast?.message).toBe('Engellenemedi');
  });

  it('ends the friendship after asking, and says it did', async () => {
    const { store, people } = await openMenuOfAyse();
    await choose('remove-friend');
    await confirm('Ayşe arkadaşlıktan çıkarılsın mı?');
    expect(people.calls.filter((c) => c.name === 'removeFriend').map((c) => c.args[0])).toEqual([{ id: 'ayse' }]);
    expect(store.getState().toast?.message).toBe('Kişi silindi');
    expect(store.getState().openConversationId).toBe('c1');
  });
});
