import type { Dictionaries } from '../lib/i18n/lookup';

/** Newer built-in texts that win over the language pack for their language. */
export const overrides: Dictionaries = {
  en: {
    'account.vaultUnopenable':
      'The encrypted data on this device could not be opened, so it is kept untouched. Keys and secret chat history changed now are not saved on this device.',
  },
  tr: {
    'account.vaultUnopenable':
      'Bu cihazdaki şifreli veriler açılamadı; dokunulmadan saklanıyor. Şimdi değişen anahtarlar ve gizli sohbet geçmişi bu cihaza kaydedilmiyor.',
  },
};
