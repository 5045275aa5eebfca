import { describe, expect, it } from 'vitest';
import { previewText, type PreviewFlags } from './preview';

const emojiToken = ':ce-0123abcd-0000-4000-8000-00000000abcd:';
const long = 'ç'.repeat(81);
const spoiler = '\u2060\u2060sp\u2060\u2060';

describe('previewText', () => {
  it.each<[string, string, string, PreviewFlags?]>([
    ['text', 'hello', 'Bu mesaj silindi', { deleted: true, secret: true }],
    ['text', 'hello', 'Şifreli mesaj', { secret: true }],
    ['text', '  hello \n\t world  ', 'hello world'],
    ['text', `hi ${emojiToken}`, 'hi 🙂'],
    ['text', 'TSv1.abc', 'Şifreli mesaj'],
    ['text', 'SRv1.abc', 'Şifreli mesaj'],
    ['text', '', 'Mesaj'],
    ['text', '   ', 'Mesaj'],
    ['location', '{"lat":41,"lng":29,"name":"Konum"}', 'Konum'],
    ['location', '{"lat":41,"lng":29,"mode":"live"}', 'Canlı konum'],
    ['live_location', 'card', 'Canlı konum'],
    ['bot_card', '{"text":"  Pick  one ","buttons":[]}', 'Pick one'],
    ['bot_card', '{"buttons":[]}', 'Bot mesajı'],
    ['image', 'media:1', 'Fotoğraf'],
    ['image', 'media:1\n  a  caption ', 'Fotoğraf: a caption'],
    ['image', `media:1\n${spoiler} sürpriz`, 'Fotoğraf: sürpriz'],
    ['image', `media:1\n${spoiler}`, 'Fotoğraf'],
    ['video', `media:1\n${spoiler}  plaj  günü`, 'Video: plaj günü'],
    ['document', 'media:1\nreport', 'Belge: report'],
    ['audio', 'media:1\nnot a caption', 'Sesli mesaj'],
    ['sticker', 'media:1', 'Çıkartma'],
    ['gif', 'media:1', 'GIF'],
    ['view_once', '{"url":"x","media":"image"}', 'Bir kez görüntüle'],
    ['call', '{"duration":3}', 'Arama'],
    ['call', 'Cevapsız arama', 'Cevapsız arama'],
    ['call', '', 'Arama'],
    ['text', '{"latitude":"41.0","longitude":"29.0"}', 'Konum'],
    ['text', '{"location":{"lat":41,"lon":29},"type":"live"}', 'Canlı konum'],
    ['text', '{"lat":91,"lng":29}', 'Mesaj'],
    ['text', '41.015, 28.979', 'Konum'],
    ['text', '41.015;28.979', 'Konum'],
    ['text', '41.01, 28.97', '41.01, 28.97'],
    ['text', '95.015, 28.979', '95.015, 28.979'],
    ['text', 'https://maps.google.com/?q=1,2', 'Konum'],
    ['text', 'https://www.google.com/maps/place/x', 'Konum'],
    ['text', 'https://maps.app.goo.gl/abc', 'Konum'],
    ['text', 'https://google.com/search?q=maps', 'https://google.com/search?q=maps'],
    ['text', '{"kind":"location"}', 'Konum'],
    ['text', '{"mode":"location.live"}', 'Canlı konum'],
    ['text', '{"question":"?"}', 'Anket'],
    ['text', '{"options":[]}', 'Anket'],
    ['text', '{"at":"x","title":"y"}', 'Etkinlik'],
    ['text', '{"place":"x"}', 'Etkinlik'],
    ['text', '{"user_id":"u","username":"n"}', 'Kişi'],
    ['text', '{"url":"u","call_id":"c"}', 'Arama bağlantısı'],
    ['text', '{"text":"Hello","buttons":[]}', 'Hello'],
    ['text', '{"text":" ","buttons":[]}', 'Mesaj'],
    ['text', '{"other":1}', 'Mesaj'],
    ['text', '[1,2]', 'Mesaj'],
    ['text', '{broken}', 'Mesaj'],
    ['text', long, `${'ç'.repeat(80)}…`],
    ['text', '😀'.repeat(80), '😀'.repeat(80)],
    ['image', `m\n${long}`, `Fotoğraf: ${'ç'.repeat(70)}…`],
  ])('%s %j gives %j', (kind, body, expected, flags) => {
    expect(previewText(kind, body, flags)).toBe(expected);
  });
});
