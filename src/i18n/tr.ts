import type { Dictionary } from '../lib/i18n/lookup';

/** Built-in Turkish texts. */
export const tr: Dictionary = {
  'boot.session': 'Oturum açılıyor…',
  'nav.language': 'Dil',
  'appearance.title': 'Görünüm',
  'appearance.help': 'Tavu’nun bu cihazda nasıl görüneceğini seç.',
  'appearance.hearth': 'Sıcak',
  'appearance.classic': 'Klasik',
  'auth.tagline': 'Uçtan uca şifreli mesajlaşma ve aramalar',
  'auth.download': 'Tavu’yu indir',
  'auth.privacy': 'Gizlilik',
  'placeholder.title': 'Henüz hazır değil',
  'placeholder.auth': 'Giriş yapma ve hesap oluşturma bu sürümde henüz yok.',
  'placeholder.shell': '{name} olarak giriş yaptın. Sohbetler, aramalar ve ayarlar bu sürümde henüz yok.',
  'placeholder.setup': 'Hesabını tamamlama (ad, kullanıcı adı ve şifre) bu sürümde henüz yok.',
  'placeholder.guestCall': 'Arama bağlantısıyla aramaya katılma bu sürümde henüz yok.',
  'placeholder.admin': 'Yönetici konsolu bu sürümde henüz yok.',
  'placeholder.signOut': 'Çıkış yap',
  'placeholder.exit': 'Geri',
};
