// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../../lib/api/errors';
import { anna, berk, makeStore } from '../../lib/people/testing';
import { settle } from '../../testing/render';
import { mountChat } from '../chats/testing/mountChat';
import { typeInto } from '../common/testing/forms';
import { PeopleScreen } from './PeopleScreen';

const cem = { id: 'u-cem', username: 'cem', display_name: 'Cem' };

async function mountPeople(overrides: Parameters<typeof makeStore>[0] = {}) {
  const people = makeStore(overrides);
  const chat = await mountChat(<PeopleScreen people={people.store} self={{ id: 'me', username: 'me' }} />, {
    openDirect: (params: unknown) => ({ conversation: { id: 'c-new', type: 'direct', peer: { id: (params as { user_id: string }).user_id, username: 'x' } } }),
  });
  for (let i = 0; i < 3; i++) await settle();
  return { store: people.store, notices: people.notices, peopleCalls: people.calls, container: chat.container, chatCalls: chat.calls };
}

const click = async (element: Element | null | undefined) => {
  expect(element).toBeTruthy();
  act(() => (element as HTMLElement).click());
  for (let i = 0; i < 3; i++) await settle();
};

const section = async (container: HTMLElement, key: string) => click(container.querySelector(`[data-people-section="${key}"]`));

const rowNames = (container: HTMLElement, key: string) =>
  [...container.querySelectorAll(`[data-section="${key}"] [data-user-id]`)].map((row) => (row as HTMLElement).dataset['userId']);

describe('the People tab', () => {
  it('steps through its sections by arrow keys, Home and End', async () => {
    const { container } = await mountPeople();
    const tabs = () => [...container.querySelectorAll<HTMLButtonElement>('[role="tab"]')];
    expect(tabs().map((tab) => tab.textContent)).toEqual(['Add', 'Phonebook', 'Added', 'Search', 'My code']);
    expect(tabs().map((tab) => tab.getAttribute('aria-selected'))).toEqual(['true', 'false', 'false', 'false', 'false']);
    tabs()[0]!.focus();
    for (const [key, selected] of [
      ['ArrowRight', 1],
      ['End', 4],
      ['ArrowRight', 0],
      ['ArrowLeft', 4],
      ['Home', 0],
    ] as const) {
      act(() => document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })));
      expect(tabs()[selected]!.getAttribute('aria-selected')).toBe('true');
      expect(document.activeElement).toBe(tabs()[selected]);
    }
  });

  it('lists requests first, then friends, then blocks, with each relation’s actions', async () => {
    const { container, peopleCalls, chatCalls } = await mountPeople({
      friends: () => Promise.resolve({ friends: [{ ...anna, relation: 'friend' }] }),
      friendRequests: () => Promise.resolve({ incoming: [{ ...berk, relation: 'incoming' }], outgoing: [] }),
      blocks: () => Promise.resolve({ blocks: [cem] }),
    });
    await section(container, 'people.mine');
    const sections = [...container.querySelectorAll<HTMLElement>('[data-section]')].map((s) => s.dataset['section']);
    expect(sections).toEqual(['incoming', 'friends', 'blocked']);
    const actionsOf = (id: string) => [...container.querySelectorAll(`[data-user-id="${id}"] button`)].map((b) => b.textContent);
    expect(actionsOf(berk.id)).toEqual(['Kabul', 'Red']);
    expect(actionsOf(anna.id)).toEqual(['Mesaj']);
    expect(actionsOf(cem.id)).toEqual(['Engeli kaldır']);
    expect(container.querySelector('[data-state="no-friends"]')).toBeNull();

    await click(container.querySelector(`[data-user-id="${berk.id}"] [data-action="accept"]`));
    await click(container.querySelector(`[data-user-id="${cem.id}"] [data-action="unblock"]`));
    expect(peopleCalls.filter((c) => c.name === 'acceptFriend' || c.name === 'unblock').map((c) => c.args[0])).toEqual([{ id: berk.id }, { user: cem.id }]);
    await click(container.querySelector(`[data-user-id="${anna.id}"] [data-action="message"]`));
    expect(chatCalls.find((c) => c.name === 'openDirect')?.params).toEqual({ user_id: anna.id, secret: false });
    expect(peopleCalls.some((c) => c.name === 'sendFriendRequest')).toBe(false);
  });

  it('says so when there are no friends and no requests', async () => {
    const { container } = await mountPeople();
    await section(container, 'people.mine');
    expect(container.querySelector('[data-state="no-friends"]')?.textContent).toBe('No friends or requests yet.');
    expect(rowNames(container, 'friends')).toEqual([]);
  });

  it('adds by username and clears the field; a failure shows in the tab and keeps what was typed', async () => {
    let refuse = false;
    const made = await mountPeople({
      sendFriendRequest: () => (refuse ? Promise.reject(new ApiError(404, 'No such user.')) : Promise.resolve({ relation: 'outgoing', user: { ...berk, relation: 'outgoing' } })),
      friendRequests: () => Promise.resolve({ incoming: [], outgoing: refuse ? [] : [{ ...berk, relation: 'outgoing' }] }),
    });
    const { container } = made;
    const field = container.querySelector<HTMLInputElement>('input[name="people-handle"]')!;
    expect(field.placeholder).toBe('@mehmet');
    typeInto(field, ' @berk ');
    await click(container.querySelector('[data-action="add-handle"]'));
    expect(made.peopleCalls.filter((c) => c.name === 'sendFriendRequest').map((c) => c.args[0])).toEqual([{ username: 'berk' }]);
    expect(field.value).toBe('');
    expect(rowNames(container, 'outgoing')).toEqual([berk.id]);
    expect(container.querySelector(`[data-section="outgoing"] [data-state="request-sent"]`)?.textContent).toBe('İstek gitti');

    refuse = true;
    typeInto(field, 'nobody');
    await click(container.querySelector('[data-action="add-handle"]'));
    expect(container.querySelector('[data-error="add"]')?.textContent).toBe('No such user.');
    expect(field.value).toBe('nobody');
    expect(made.notices).toEqual([['No such user.', 5]]);
  });

  it('searches after a pause and says when nothing matched', async () => {
    const made = await mountPeople({
      searchUsers: (params) => Promise.resolve({ users: (params as { q: string }).q === 'an' ? [anna] : [] }),
    });
    const { container } = made;
    await section(container, 'people.find');
    const field = container.querySelector<HTMLInputElement>('input[name="people-search"]')!;
    typeInto(field, 'an');
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    await settle();
    expect(rowNames(container, 'people')).toEqual([anna.id]);
    expect(container.querySelector(`[data-user-id="${anna.id}"] [data-action="add"]`)?.textContent).toBe('Ekle');
    typeInto(field, 'zz');
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    await settle();
    expect(rowNames(container, 'people')).toEqual([]);
    expect(container.textContent).toContain('Eşleşme yok.');
  });
});
