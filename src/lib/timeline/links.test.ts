import { describe, expect, it } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { findLinks, linkPreview, mentionContext, type TextSegment, textSegments } from './links';

const group: Conversation = {
  id: 'g',
  type: 'group',
  members: [
    { id: 'u1', username: 'Ayse_K' },
    { id: 'u2', username: 'bob' },
  ],
};
const mentions = mentionContext(group, 'bob');

describe('findLinks', () => {
  it.each<[string, string[]]>([
    ['bak https://a.example/x?y=1 ve http://b.example', ['https://a.example/x?y=1', 'http://b.example']],
    ['(https://a.example/p) sonra', ['https://a.example/p']],
    ['<https://a.example/q>"', ['https://a.example/q']],
    ["'https://a.example/r]'", ['https://a.example/r']],
    ['ftp://a.example www.a.example https:/x', []],
  ])('%s', (text, links) => {
    expect(findLinks(text)).toEqual(links);
  });
});

describe('textSegments', () => {
  it.each<[string, string, TextSegment[]]>([
    ['a member, case-insensitive', 'selam @ayse_k!', [{ kind: 'plain', text: 'selam ' }, { kind: 'mention', text: '@ayse_k', self: false }, { kind: 'plain', text: '!' }]],
    ['the reader', '@BOB bak', [{ kind: 'mention', text: '@BOB', self: true }, { kind: 'plain', text: ' bak' }]],
    ['not a member', '@carol', [{ kind: 'plain', text: '@carol' }]],
    ['a longer name that starts like a member', '@bobby', [{ kind: 'plain', text: '@bobby' }]],
    ['too short to be a name', '@bo', [{ kind: 'plain', text: '@bo' }]],
    ['inside a link', 'https://x.example/@bob', [{ kind: 'link', text: 'https://x.example/@bob' }]],
    ['link then mention', 'https://x.example @bob', [{ kind: 'link', text: 'https://x.example' }, { kind: 'plain', text: ' ' }, { kind: 'mention', text: '@bob', self: true }]],
  ])('%s', (_name, text, segments) => {
    expect(textSegments(text, mentions)).toEqual(segments);
  });

  it('without a mention context only links are marked', () => {
    expect(textSegments('@bob https://x.example', null)).toEqual([
      { kind: 'plain', text: '@bob ' },
      { kind: 'link', text: 'https://x.example' },
    ]);
  });

  it('a direct chat knows the peer', () => {
    const direct: Conversation = { id: 'd', type: 'direct', peer: { id: 'p', username: 'Deniz' } };
    expect(textSegments('@deniz', mentionContext(direct, 'me'))).toEqual([{ kind: 'mention', text: '@deniz', self: false }]);
  });
});

describe('linkPreview', () => {
  it.each<[string, Conversation, ReturnType<typeof linkPreview>]>([
    ['bak https://a.example https://b.example', group, { url: 'https://a.example', replacesText: false }],
    ['  https://a.example\nhttps://b.example ', group, { url: 'https://a.example', replacesText: true }],
    ['no link here', group, null],
    ['https://a.example', { ...group, encrypted: true }, null],
    ['https://a.example', { id: 's', type: 'secret' }, null],
  ])('%s', (text, conversation, preview) => {
    expect(linkPreview(text, conversation)).toEqual(preview);
  });
});
