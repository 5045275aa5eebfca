import type { DefaultDisappear } from '../../lib/privacy/settings';

/** Fixed texts of the settings sections, shown in every interface language. */
export const settingsTexts = {
  lockMethod: 'PIN',
  lockWrongPin: 'PIN yanlış',
  lockDisablePrompt: 'Kilidi kapatmak için mevcut PIN\'i gir',
  hideLockedChats: 'Kilitli sohbetleri listeden gizle (Kasa)',
  hideLockedChatsHint: 'Kilitlenen sohbetler ana listeden saklanır, PIN ile açılan Kilitli Sohbetler klasöründe görünür.',
  linkPlaceholder: 'tavu://link?id=...&s=...',
  accountPassword: 'Hesap şifren',
  confirmAndLink: 'Doğrula ve bağla',
  cancel: 'İptal',
  passkeyTitle: 'Passkey',
  passkeyHelp: 'Parola yazmadan, parmak izi / yüz / ekran kilidiyle gir. Anahtar cihazında kalır; sunucu yalnızca açık anahtarı tutar.',
  passkeyAdd: 'Passkey ekle',
  passkeyAdded: 'Passkey eklendi',
  passkeyDelete: 'Sil',
  passkeyDeleted: 'Passkey silindi',
  confirmAndDelete: 'Doğrula ve sil',
  confirmAndAdd: 'Doğrula ve ekle',
  reglockTitle: 'Kayıt kilidi',
  reglockHelp:
    "Telefon numarasıyla yeni cihazda girişte PIN istenir. SIM değişikliği hesabını tek başına açamaz. PIN'i unutursan hesabına telefonla giremezsin (parola veya QR kullanabilirsin).",
  reglockNewPin: 'Yeni PIN (en az 6 karakter)',
  reglockRepeatPin: "PIN'i tekrar yaz",
  reglockEnable: 'Kayıt kilidini aç',
  reglockEnabled: 'Kayıt kilidi açıldı',
  reglockCurrentPin: 'Mevcut PIN',
  reglockDisable: 'Kayıt kilidini kapat',
  reglockDisabled: 'Kayıt kilidi kapatıldı',
  reglockFailed: 'İşlem başarısız',
  confirmAndTurnOn: 'Doğrula ve aç',
  confirmAndTurnOff: 'Doğrula ve kapat',
  privacyGroupInvites: 'Beni gruplara kim ekleyebilir',
  privacyCalls: 'Beni kim arayabilir',
  privacyDefaultDisappear: 'Yeni sohbetlerde kaybolan mesaj',
  privacyDefaultSecret: 'Yeni 1:1 sohbetleri varsayılan gizli (E2EE) başlat',
  privacyFailed: 'Kaydedilemedi',
} as const;

/** Labels of the timers a new chat may start with, by seconds. */
export const defaultDisappearLabels: Readonly<Record<DefaultDisappear, string>> = {
  0: 'Kapalı',
  3600: '1 saat',
  86400: '1 gün',
  604800: '1 hafta',
  2419200: '4 hafta',
};

/** The lock timeout choices: milliseconds and, where it is fixed, the label. */
export const lockTimeoutChoices: ReadonlyArray<{ ms: number; label: string | null }> = [
  { ms: 0, label: null },
  { ms: 30_000, label: '30s' },
  { ms: 60_000, label: '1 dk' },
  { ms: 300_000, label: '5 dk' },
];
