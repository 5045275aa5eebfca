import { describe, expect, it } from 'vitest';
import { takeStartContact, takeStartConversation } from './startParams';

function address(href: string, replaceFails = false) {
  const replaced: string[] = [];
  return {
    replaced,
    location: { href },
    history: {
      state: { kept: true },
      replaceState(data: unknown, _unused: string, url: string) {
        if (replaceFails) throw new DOMException('refused', 'SecurityError');
        expect(data).toEqual({ kept: true });
        replaced.push(url);
      },
    },
  };
}

describe('takeStartConversation', () => {
  it.each<[string, string, string | null, string[]]>([
    ['takes `c` and keeps the rest of the address', 'https://app.test/chat?x=1&c=conv-1&y=2#top', 'conv-1', ['/chat?x=1&y=2#top']],
    ['the only parameter leaves a bare path', 'https://app.test/?c=conv-1', 'conv-1', ['/']],
    ['an encoded id is decoded', 'https://app.test/?c=a%2Fb', 'a/b', ['/']],
    ['without `c` the address is left alone', 'https://app.test/?x=1', null, []],
    ['an empty `c` is removed but opens nothing', 'https://app.test/?c=', null, ['/']],
  ])('%s', (_name, href, id, replaced) => {
    const page = address(href);
    expect(takeStartConversation(page)).toBe(id);
    expect(page.replaced).toEqual(replaced);
  });

  it('a refused address change still opens the conversation', () => {
    expect(takeStartConversation(address('https://app.test/?c=conv-1', true))).toBe('conv-1');
  });

  it('an unreadable address opens nothing', () => {
    expect(takeStartConversation(address('not an address'))).toBeNull();
  });
});

describe('takeStartContact', () => {
  it.each<[string, string, ReturnType<typeof takeStartContact>, string[]]>([
    ['all three, the rest kept', 'https://app.test/?x=1&add=@@anna&add_id=u1&add_t=tok', { username: 'anna', userId: 'u1', token: 'tok' }, ['/?x=1']],
    ['a token alone', 'https://app.test/?add_t=%20tok%20', { username: '', userId: '', token: 'tok' }, ['/']],
    ['blank values are removed but name nobody', 'https://app.test/?add=%20&add_t=', null, ['/']],
    ['no add link', 'https://app.test/?c=conv-1', null, []],
  ])('%s', (_name, href, contact, replaced) => {
    const page = address(href);
    expect(takeStartContact(page)).toEqual(contact);
    expect(page.replaced).toEqual(replaced);
  });
});
