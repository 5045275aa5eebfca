import { describe, expect, it } from 'vitest';
import { normalizePhone } from './normalize';

describe('phone number normalisation', () => {
  it.each([
    ['11 digits beginning with 0 get +90 for the 0', '05321234567', '+905321234567'],
    ['00 in front becomes +', '00441234567890', '+441234567890'],
    ['10 digits get +90 in front', '5321234567', '+905321234567'],
    ['12 digits without + get +', '905321234567', '+905321234567'],
    ['fewer than 10 digits keep only the digits', '532 12 34', '5321234'],
    ['blanks, dashes and brackets go', '+90 (532) 123-45-67', '+905321234567'],
    ['a + after the first kept character is dropped', '90+532+1234567', '+905321234567'],
    ['a + after leading junk still counts as first kept', 'tel: +1 202 555 0100', '+12025550100'],
    ['a + number is left as typed digits', '+4915112345678', '+4915112345678'],
    ['00 after a + is not rewritten', '+0012', '+0012'],
    ['11 digits not beginning with 0 get +', '15551234567', '+15551234567'],
    ['nothing typed', '', ''],
  ])('%s', (_case, typed, normalised) => {
    expect(normalizePhone(typed)).toBe(normalised);
  });
});
