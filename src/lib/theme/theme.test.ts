// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { useMemorySlots } from '../accounts/testing/memorySlots';
import { applyTheme, currentTheme, parseTheme } from './theme';

describe('themes', () => {
  it.each([
    ['classic', 'classic'],
    ['hearth', 'hearth'],
    ['dark', 'hearth'],
    [null, 'hearth'],
  ] as const)('%j reads as %s', (stored, theme) => {
    expect(parseTheme(stored)).toBe(theme);
  });

  it.each([
    ['classic', '#0B141A'],
    ['hearth', '#F4EFE6'],
  ] as const)('applies %s with its browser colour and keeps it', (theme, colour) => {
    useMemorySlots();
    applyTheme(theme);
    expect(document.documentElement.dataset['theme']).toBe(theme);
    expect(document.querySelectorAll('meta[name="theme-color"]')).toHaveLength(1);
    expect(document.querySelector<HTMLMetaElement>('meta[name="theme-color"]')?.content).toBe(colour);
    expect(currentTheme()).toBe(theme);
  });
});
