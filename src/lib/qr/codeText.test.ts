import { describe, expect, it } from 'vitest';
import { readCodeText, type CodeText } from './codeText';

const id = '5b0c3f0e-8a51-4a4e-9d6b-0f3c2a1b9e77';
const digits = '123451234512345123451234512345123451234512345123451234512345';

describe('reading the text of a code', () => {
  it.each<[string, string, CodeText]>([
    ['an own-scheme add link', 'tavu://add?u=@ali&id=u-1&t=tok', { kind: 'add', username: 'ali', userId: 'u-1', token: 'tok' }],
    ['a web add address with "user"', 'https://tavu.app/add?user=%40zeynep', { kind: 'add', username: 'zeynep' }],
    ['an add path naming the user', 'https://tavu.app/add/mehmet', { kind: 'add', username: 'mehmet' }],
    ['a profile path with "@"', 'https://tavu.app/@ayse/', { kind: 'add', username: 'ayse' }],
    ['a profile path with "/u/"', 'https://tavu.app/u/can', { kind: 'add', username: 'can' }],
    ['a query naming the user beats the path', 'https://tavu.app/add/path-name?u=query-name', { kind: 'add', username: 'query-name' }],
    ['bare parameters u and t', 'u=ali&t= tok ', { kind: 'add', username: 'ali', token: 'tok' }],
    ['bare parameter t alone', 't=tok', { kind: 'add', username: '', token: 'tok' }],
    ['a token on another path', 'https://tavu.app/x?t=tok&id=u-1', { kind: 'add', username: '', userId: 'u-1', token: 'tok' }],
    ['a device link', `tavu://link?id=${id}&s=abc&pk=x`, { kind: 'login', id, secret: 'abc' }],
    ['bare device-link parameters', `id=${id}&s=abc`, { kind: 'login', id, secret: 'abc' }],
    ['bare parameters with "secret"', `id=${id}&secret=abc`, { kind: 'login', id, secret: 'abc' }],
    ['a safety link', `tavu://safety?fp=${digits}`, { kind: 'safety', fingerprint: digits }],
    ['a safety address with blanks in "n"', `https://tavu.app/safety?n=${digits.slice(0, 10)}%20${digits.slice(10)}`, { kind: 'safety', fingerprint: digits }],
    ['a safety link too short to count', 'tavu://safety?fp=12345', { kind: 'unknown' }],
    ['empty text', '   ', { kind: 'unknown' }],
    ['plain words', 'hello there', { kind: 'unknown' }],
    ['another site', 'https://example.com/page', { kind: 'unknown' }],
    ['a broken escape in the path', 'https://tavu.app/@%E0%A4%A', { kind: 'add', username: '%E0%A4%A' }],
  ])('%s', (_name, text, expected) => {
    expect(readCodeText(text)).toEqual(expected);
  });
});
