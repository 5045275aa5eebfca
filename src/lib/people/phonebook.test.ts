import { describe, expect, it, vi } from 'vitest';
import { type ContactPicker, phonebookNumbers, scanPhonebook } from './phonebook';
import { anna } from './testing';

const picker = (contacts: ReadonlyArray<{ tel?: readonly string[] }>): ContactPicker => ({ select: () => Promise.resolve(contacts) });

describe('the phonebook scan', () => {
  it('keeps numbers of seven digits or more, exactly as the phonebook holds them', () => {
    expect(phonebookNumbers([{ tel: ['+90 (555) 111-00-01', '112', '12-34-56'] }, {}, { tel: ['1234567'] }])).toEqual(['+90 (555) 111-00-01', '1234567']);
  });

  it.each([
    ['no picker', null, [anna], 'Bu tarayıcı rehberi açmıyor. Numarayı yaz veya Android uygulamasını kullan.'],
    ['no number chosen', picker([{ tel: ['112'] }]), [anna], 'Rehberde numara seçilmedi'],
    ['nobody found', picker([{ tel: ['05551110001'] }]), [], 'Rehberinde Tavu hesabı olan kimse yok'],
  ])('says so when there is %s', async (_name, source, found, message) => {
    expect(await scanPhonebook(source, () => Promise.resolve(found))).toEqual({ message });
  });

  it('looks up what was chosen and answers the people found', async () => {
    const lookup = vi.fn(() => Promise.resolve([anna]));
    expect(await scanPhonebook(picker([{ tel: ['0555 111 00 01'] }]), lookup)).toEqual({ people: [anna] });
    expect(lookup).toHaveBeenCalledWith(['0555 111 00 01']);
  });
});
