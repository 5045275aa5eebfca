import { describe, expect, it } from 'vitest';
import type { Conversation } from '../messages/conversation';
import { type Message, pendingSeq } from '../messages/message';
import { message } from '../messages/testing/messages';
import { dayLabel } from './days';
import { normalizeForSearch } from './filter';
import { type TimelineContext, type TimelineItem, timelineItems } from './grouping';

// Local times, so the calendar days hold in every time zone.
const now = new Date(2026, 4, 20, 15, 0).getTime();
const local = (day: number, hour: number, minute = 0, second = 0) => new Date(2026, 4, day, hour, minute, second).toISOString();

const direct: Conversation = { id: 'c1', type: 'direct' };
const group: Conversation = { id: 'c1', type: 'group' };

function context(fields: Partial<TimelineContext> = {}): TimelineContext {
  return { conversation: direct, userId: 'me', now, locale: 'en-GB', topic: '', query: null, ...fields };
}

let seq = 0;
function msg(fields: Partial<Message> & { id: string }): Message {
  seq += 1;
  return message({ seq, created_at: local(20, 10), ...fields });
}

/** A compact picture of the items: "day:<label>", "<id>" (+ "*" at a cluster start, "@" when the sender shows), "[a,b]" for albums. */
function shape(items: TimelineItem[]): string[] {
  return items.map((item) => {
    if (item.type === 'day') return `day:${item.label}`;
    const marks = `${item.clusterStart ? '*' : ''}${item.showSender ? '@' : ''}`;
    if (item.type === 'album') return `[${item.messages.map((m) => m.body).join(',')}]${marks}`;
    return `${item.message.body}${marks}`;
  });
}

describe('day separators', () => {
  it('labels today, yesterday and older days, and skips messages without a readable time', () => {
    const list = [
      msg({ id: 'a', body: 'a', created_at: local(12, 9) }),
      msg({ id: 'b', body: 'b', created_at: local(19, 23, 59) }),
      msg({ id: 'c', body: 'c', created_at: local(20, 0, 0) }),
      msg({ id: 'd', body: 'd', created_at: '' }),
    ];
    const older = dayLabel(Date.parse(local(12, 9)), now, 'en-GB');
    expect(older).toContain('2026');
    expect(shape(timelineItems(list, context()))).toEqual([`day:${older}`, 'a*', 'day:Dün', 'b*', 'day:Bugün', 'c*', 'd*']);
  });
});

describe('clusters', () => {
  it.each<[string, Partial<Message>[], string[]]>([
    ['same sender within two minutes', [{ created_at: local(20, 10) }, { created_at: local(20, 10, 1, 59) }], ['day:Bugün', 'm0*', 'm1']],
    ['exactly two minutes apart', [{ created_at: local(20, 10) }, { created_at: local(20, 10, 2) }], ['day:Bugün', 'm0*', 'm1*']],
    ['another sender', [{ created_at: local(20, 10) }, { created_at: local(20, 10, 0, 5), sender_id: 'bob' }], ['day:Bugün', 'm0*', 'm1*']],
    ['across midnight', [{ created_at: local(19, 23, 59, 30) }, { created_at: local(20, 0, 0, 10) }], ['day:Dün', 'm0*', 'day:Bugün', 'm1*']],
  ])('%s', (_name, fields, expected) => {
    const list = fields.map((f, i) => msg({ id: `m${i}`, body: `m${i}`, ...f }));
    expect(shape(timelineItems(list, context()))).toEqual(expected);
  });

  it('groups name the sender of others at the start of each cluster only', () => {
    const list = [
      msg({ id: 'a', body: 'a', sender_id: 'bob', created_at: local(20, 10) }),
      msg({ id: 'b', body: 'b', sender_id: 'bob', created_at: local(20, 10, 1) }),
      msg({ id: 'c', body: 'c', sender_id: 'me', created_at: local(20, 10, 1) }),
    ];
    expect(shape(timelineItems(list, context({ conversation: group })))).toEqual(['day:Bugün', 'a*@', 'b', 'c*']);
    expect(shape(timelineItems(list, context()))).toEqual(['day:Bugün', 'a*', 'b', 'c*']);
  });
});

describe('albums', () => {
  const photo = (i: number, fields: Partial<Message> = {}) => msg({ id: `p${i}`, kind: 'image', body: `p${i}`, created_at: local(20, 10, 0, i * 5), ...fields });

  it('ten photos within a minute form one album; the eleventh starts another', () => {
    const list = Array.from({ length: 11 }, (_, i) => photo(i));
    const items = timelineItems(list, context()).filter((i) => i.type !== 'day');
    expect(items.map((i) => (i.type === 'album' ? i.messages.length : 1))).toEqual([10, 1]);
    expect(items[0]).toMatchObject({ type: 'album', key: `album:${list[0]!.id}` });
  });

  it.each<[string, Message[], string[]]>([
    ['a caption ends the album (the captioned one is its last)', [photo(0), photo(1, { body: 'p1\nbaşlık' }), photo(2)], ['[p0,p1\nbaşlık]*', 'p2']],
    ['more than 15 s apart', [photo(0), photo(1, { created_at: local(20, 10, 0, 16) })], ['p0*', 'p1']],
    ['exactly 15 s apart', [photo(0), photo(1, { created_at: local(20, 10, 0, 15) })], ['[p0,p1]*']],
    ['another sender', [photo(0), photo(1, { sender_id: 'bob' })], ['p0*', 'p1*']],
    ['a reply', [photo(0), photo(1, { reply_to: 'x' })], ['p0*', 'p1']],
    ['a deleted one', [photo(0), photo(1, { deleted_at: local(20, 11) })], ['p0*', 'p1']],
    ['a pending one', [photo(0), photo(1, { seq: pendingSeq })], ['p0*', 'p1']],
    ['a video joins', [photo(0), photo(1, { kind: 'video' })], ['[p0,p1]*']],
    ['a text between', [photo(0), msg({ id: 't', body: 't', created_at: local(20, 10, 0, 2) }), photo(1)], ['p0*', 't', 'p1']],
  ])('%s', (_name, list, expected) => {
    expect(shape(timelineItems(list, context())).slice(1)).toEqual(expected);
  });
});

describe('filtering', () => {
  const topicId = '11111111-2222-4333-8444-555555555555';
  const list = [
    msg({ id: 'a', body: 'Işık' }),
    msg({ id: 'b', body: 'İstanbul' }),
    msg({ id: 'c', kind: 'image', body: 'media:1' }),
    msg({ id: 'topic', kind: 'topic', body: 'Konu' }),
    msg({ id: 'tagged', body: 'konu mesajı', ratchet_header: `topic:${topicId}` }),
  ];
  const bodies = (ctx: TimelineContext) => timelineItems(list, ctx).flatMap((i) => (i.type === 'message' ? [i.message.body] : []));

  it.each<[string, Partial<TimelineContext>, string[]]>([
    ['topic messages never show', {}, ['Işık', 'İstanbul', 'media:1', 'konu mesajı']],
    ['search ignores dotted and dotless i', { query: 'IŞIK' }, ['Işık']],
    ['search finds the capital dotted I', { query: 'istan' }, ['İstanbul']],
    ['search matches the kind', { query: 'image' }, ['media:1']],
    ['an empty search hides nothing', { query: '' }, ['Işık', 'İstanbul', 'media:1', 'konu mesajı']],
    ['the general topic of a forum', { conversation: { ...group, forum: true } }, ['Işık', 'İstanbul', 'media:1']],
    ['a selected topic of a forum', { conversation: { ...group, forum: true }, topic: topicId }, ['konu mesajı']],
  ])('%s', (_name, fields, expected) => {
    expect(bodies(context(fields))).toEqual(expected);
  });

  it('normalises for search', () => {
    expect(normalizeForSearch('İIı')).toBe('iii');
  });
});
