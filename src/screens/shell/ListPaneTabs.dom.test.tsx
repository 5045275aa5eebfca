// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { testSession } from '../../lib/messages/testing/store';
import { render, settle } from '../../testing/render';
import { LocaleProvider } from '../common/LocaleContext';
import { builtInLocale } from '../common/testing/forms';
import { ListPaneTabs } from './ListPaneTabs';
import type { ShellTab } from './shellTabs';

const calls: ShellTab = {
  id: 'calls',
  labelKey: 'shell.chats',
  load: () => Promise.resolve({ default: ({ session }) => <p data-calls-screen>{session.user.id}</p> }),
};

async function renderTabs(tabs: readonly ShellTab[]) {
  return render(
    <LocaleProvider store={builtInLocale()}>
      <ListPaneTabs session={testSession('me')} chats={<p data-chat-list>list</p>} tabs={tabs} />
    </LocaleProvider>,
  );
}

describe('the list pane tabs', () => {
  it('show only the chats, without a tab row, when no area adds a tab', async () => {
    const container = await renderTabs([]);
    expect(container.querySelector('[role="tablist"]')).toBeNull();
    expect(container.querySelector('[data-chat-list]')).not.toBeNull();
  });

  it('move by arrow keys, load a tab on first choice and keep the chats mounted behind it', async () => {
    const container = await renderTabs([calls]);
    const tabs = [...container.querySelectorAll<HTMLButtonElement>('[role="tab"]')];
    expect(tabs.map((tab) => tab.dataset['shellTab'])).toEqual(['chats', 'calls']);
    expect(tabs.map((tab) => tab.tabIndex)).toEqual([0, -1]);
    tabs[0]!.focus();
    act(() => tabs[0]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true })));
    for (let i = 0; i < 5; i++) await settle();
    expect(document.activeElement).toBe(tabs[1]);
    expect(tabs[1]!.getAttribute('aria-selected')).toBe('true');
    expect(container.querySelector('[data-calls-screen]')?.textContent).toBe('me');
    const list = container.querySelector('[data-chat-list]')!;
    expect(list.closest('[role="tabpanel"]')?.hasAttribute('hidden')).toBe(true);
    act(() => tabs[1]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true })));
    expect(list.closest('[role="tabpanel"]')?.hasAttribute('hidden')).toBe(false);
    expect(container.querySelector('[data-calls-screen]')).toBeNull();
  });
});
