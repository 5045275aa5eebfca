import { describe, expect, it } from 'vitest';
import { parseInlineMarkup, type Span } from './markup';

const t = (text: string): Span => ({ kind: 'text', text });
const emojiId = '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';

describe('parseInlineMarkup', () => {
  it.each<[string, string, Span[]]>([
    ['bold at the start', '*kalın* yazı', [{ kind: 'bold', text: 'kalın' }, t(' yazı')]],
    ['marker right after a letter is literal', 'a*kalın*', [t('a*kalın*')]],
    ['space after the opening marker', '* kalın*', [t('* kalın*')]],
    ['space before the closing marker', '*kalın *', [t('*kalın *')]],
    ['full stop after the closing marker', '*kalın*.', [{ kind: 'bold', text: 'kalın' }, t('.')]],
    ['letter after the closing marker does not close', '*a*b', [t('*a*b')]],
    ['two asterisks alone', '**', [t('**')]],
    ['one-character content', '*a*', [{ kind: 'bold', text: 'a' }]],
    ['italic, strike and code', '_i_ ~s~ `c`', [{ kind: 'italic', text: 'i' }, t(' '), { kind: 'strike', text: 's' }, t(' '), { kind: 'code', text: 'c' }]],
    ['spoiler', 'bak ||sır||!', [t('bak '), { kind: 'spoiler', text: 'sır' }, t('!')]],
    ['opens after a bracket or quote', '(*a*) "_b_"', [t('('), { kind: 'bold', text: 'a' }, t(') "'), { kind: 'italic', text: 'b' }, t('"')]],
    ['the first closing marker wins', '*a* b*', [{ kind: 'bold', text: 'a' }, t(' b*')]],
    ['inline spans stay on one line', '*a\nb*', [t('*a\nb*')]],
    ['block over three lines', '```\nx\n```', [{ kind: 'block', text: 'x' }]],
    ['block keeps inner line feeds and spaces', '```\n a\n\nb \n```', [{ kind: 'block', text: ' a\n\nb ' }]],
    ['block without a closing marker falls back to code', '```a`', [{ kind: 'code', text: '``a' }]],
    ['unclosed block is literal', '```x', [t('```x')]],
    ['markers inside code are literal', '`*a*`', [{ kind: 'code', text: '*a*' }]],
    ['an unclosed marker leaves the rest to parse', '*a _b_', [t('*a '), { kind: 'italic', text: 'b' }]],
    ['code points, not UTF-16 units', '*😀*', [{ kind: 'bold', text: '😀' }]],
    ['custom emoji in plain text', `a :ce-${emojiId}: b`, [t('a '), { kind: 'emoji', text: emojiId }, t(' b')]],
    ['custom emoji inside bold', `*:ce-${emojiId}:x*`, [{ kind: 'emoji', text: emojiId }, { kind: 'bold', text: 'x' }]],
    ['custom emoji inside code stays text', `\`:ce-${emojiId}:\``, [{ kind: 'code', text: `:ce-${emojiId}:` }]],
    ['upper-case ids are not custom emoji', `:ce-${emojiId.toUpperCase()}:`, [t(`:ce-${emojiId.toUpperCase()}:`)]],
    ['empty text', '', []],
  ])('%s', (_name, text, spans) => {
    expect(parseInlineMarkup(text)).toEqual(spans);
  });

  it('a long body of unclosed markers stays literal and parses in linear time', () => {
    const text = '(*a '.repeat(25_000);
    expect(parseInlineMarkup(text)).toEqual([t(text)]);
  });
});
