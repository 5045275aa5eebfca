import { en } from './en';
import { tr } from './tr';

export { overrides } from './overrides';
export const builtInDictionaries = { en, tr };
