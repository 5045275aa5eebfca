import { describe, expect, it } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { editWindowMs } from '../messages/editing';
import { type Message, pendingSeq } from '../messages/message';
import { at, message } from '../messages/testing/messages';
import { type MenuContext, menuEntries } from './menu';

const reactions = ['👍 tepki', '❤️ tepki', '😂 tepki', '😮 tepki', '😢 tepki', '🙏 tepki'];
const direct: Conversation = { id: 'c1', type: 'direct' };
const secret: Conversation = { id: 'c1', type: 'secret' };
const protectedGroup: Conversation = { id: 'c1', type: 'group', protect_content: true };

const own = (fields: Partial<Message> = {}) => message({ id: 'm', sender_id: 'me', seq: 3, body: 'merhaba', created_at: at(0), ...fields });
const ctx = (fields: Partial<MenuContext> = {}): MenuContext => ({ userId: 'me', now: Date.parse(at(1_000)), pinned: [], ...fields });

describe('menuEntries', () => {
  it.each<[string, Message, Conversation, MenuContext, string[]]>([
    ['own recent text: everything', own(), direct, ctx(), ['Yanıtla', ...reactions, 'Düzenle', 'Sabitle', 'İlet', 'Kopyala', 'Benden sil', 'Herkesten sil']],
    ["another's text: no edit, no delete for everyone", own({ sender_id: 'bob' }), direct, ctx(), ['Yanıtla', ...reactions, 'Sabitle', 'İlet', 'Kopyala', 'Benden sil']],
    ['past the edit window', own(), direct, ctx({ now: Date.parse(at(editWindowMs + 1)) }), ['Yanıtla', ...reactions, 'Sabitle', 'İlet', 'Kopyala', 'Benden sil', 'Herkesten sil']],
    ['pinned', own({ kind: 'image', body: 'media:1' }), direct, ctx({ pinned: [own().id] }), ['Yanıtla', ...reactions, 'Sabitlemeyi kaldır', 'İlet', 'Kopyala', 'Benden sil', 'Herkesten sil']],
    ['deleted: still pinnable and copyable, no forward or delete for everyone', own({ deleted_at: at(5), body: 'Bu mesaj silindi' }), direct, ctx(), ['Yanıtla', ...reactions, 'Sabitle', 'Kopyala', 'Benden sil']],
    ['protected content: no forward or copy', own({ sender_id: 'bob' }), protectedGroup, ctx(), ['Yanıtla', ...reactions, 'Sabitle', 'Benden sil']],
    ['media in a secret chat: no forward', own({ sender_id: 'bob', kind: 'video', body: 'media:2' }), secret, ctx(), ['Yanıtla', ...reactions, 'Sabitle', 'Kopyala', 'Benden sil']],
    ['text in a secret chat forwards', own({ sender_id: 'bob' }), secret, ctx(), ['Yanıtla', ...reactions, 'Sabitle', 'İlet', 'Kopyala', 'Benden sil']],
    ['no body: nothing to copy or forward', own({ sender_id: 'bob', body: '', ciphertext: 'c' }), secret, ctx(), ['Yanıtla', ...reactions, 'Sabitle', 'Benden sil']],
    ['not yet stored by the service: only what needs no id', own({ seq: pendingSeq, status: 'pending' }), direct, ctx(), ['İlet', 'Kopyala', 'Benden sil']],
  ])('%s', (_name, msg, conversation, context, labels) => {
    expect(menuEntries(msg, conversation, context).map((e) => e.label)).toEqual(labels);
  });

  it('reaction entries carry their emoji, in the quick-reaction order', () => {
    const entries = menuEntries(own(), direct, ctx()).filter((e) => e.action === 'react');
    expect(entries.map((e) => e.emoji)).toEqual(['👍', '❤️', '😂', '😮', '😢', '🙏']);
  });
});
