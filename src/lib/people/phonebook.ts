import type { SessionApi } from '../session/apiFor';
import { peopleTexts } from './texts';
import { type FoundUser, peopleOf } from './userSearch';

/** The platform's contact picker, where the browser offers one. */
export interface ContactPicker {
  select(properties: string[], options: { multiple: boolean }): Promise<ReadonlyArray<{ tel?: readonly string[] }>>;
}

export function contactPickerOf(navigator: Navigator): ContactPicker | null {
  const contacts = (navigator as { contacts?: Partial<ContactPicker> }).contacts;
  return typeof contacts?.select === 'function' ? (contacts as ContactPicker) : null;
}

/** Every number with at least seven digits, exactly as the phonebook holds it. */
export function phonebookNumbers(contacts: ReadonlyArray<{ tel?: readonly string[] }>): string[] {
  return contacts.flatMap((contact) => contact.tel ?? []).filter((tel) => tel.replace(/\D/g, '').length >= 7);
}

export async function lookupPhones(api: Pick<SessionApi, 'lookupPhones'>, phones: string[]): Promise<FoundUser[]> {
  return peopleOf(((await api.lookupPhones({ phones })) as { users?: unknown } | null)?.users);
}

export type PhonebookScan = { people: FoundUser[] } | { message: string };

/**
 * Asks the picker for numbers and looks them up. Answers the people found, or what to say instead:
 * no picker, nothing chosen, nobody found. A failed lookup or picker is passed on.
 */
export async function scanPhonebook(picker: ContactPicker | null, lookup: (phones: string[]) => Promise<FoundUser[]>): Promise<PhonebookScan> {
  if (picker === null) return { message: peopleTexts.noContactPicker };
  const phones = phonebookNumbers(await picker.select(['name', 'tel'], { multiple: true }));
  if (phones.length === 0) return { message: peopleTexts.noNumbersChosen };
  const people = await lookup(phones);
  return people.length === 0 ? { message: peopleTexts.nobodyInPhonebook } : { people };
}
