import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { rewriteOpus } from './opus';

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');
const parameters = 'minptime=10;useinbandfec=1;usedtx=1;stereo=0;sprop-stereo=0;maxaveragebitrate=48000;cbr=0';
const offer = fixture('chromium-offer.sdp');
const answer = fixture('chromium-answer.sdp');

const audioOf = (sdp: string) => sdp.slice(sdp.indexOf('m=audio'), sdp.indexOf('m=video') >= 0 ? sdp.indexOf('m=video') : undefined);
const videoOf = (sdp: string) => sdp.slice(sdp.indexOf('m=video'));

describe('voice codec parameters', () => {
  // A second Opus type and a section without format lines, made from the captured offer.
  const twoTypes = offer.replace('a=rtpmap:111 opus/48000/2\r\n', 'a=rtpmap:111 opus/48000/2\r\na=rtpmap:112 OPUS/48000/2\r\n');
  const noFmtp = offer.replace(/a=fmtp:111 [^\r]*\r\n/, '');
  const lf = noFmtp.replace(/\r\n/g, '\n');

  it.each([
    ['the captured offer', offer, ['111']],
    ['the captured answer', answer, ['111']],
    ['two Opus types, one without a format line', twoTypes, ['111', '112']],
    ['no format line at all', noFmtp, ['111']],
    ['bare line feeds', lf, ['111']],
  ])('%s: every Opus type gets exactly one format line right after its map', (_name, sdp, types) => {
    const rewritten = rewriteOpus(sdp);
    const eol = sdp.includes('\r\n') ? '\r\n' : '\n';
    for (const type of types) {
      const lines = rewritten.split(eol);
      const map = lines.findIndex((l) => l.toLowerCase().startsWith(`a=rtpmap:${type} opus/`));
      const formats = lines.filter((l) => l.startsWith(`a=fmtp:${type} `) || l === `a=fmtp:${type}`);
      expect(formats).toEqual([`a=fmtp:${type} ${parameters}`]);
      if (!sdp.includes(`a=fmtp:${type} `)) expect(lines[map + 1]).toBe(`a=fmtp:${type} ${parameters}`);
    }
    expect(videoOf(rewritten)).toBe(videoOf(sdp));
    expect(rewritten.split(eol).length).toBe(sdp.split(eol).length + types.filter((t) => !sdp.includes(`a=fmtp:${t} `)).length);
    if (eol === '\r\n') expect(rewritten.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
  });

  it('keeps the other audio formats, such as redundancy, unchanged', () => {
    const before = audioOf(offer).split('\r\n').filter((l) => l.startsWith('a=fmtp:') && !l.startsWith('a=fmtp:111'));
    const after = audioOf(rewriteOpus(offer)).split('\r\n').filter((l) => l.startsWith('a=fmtp:') && !l.startsWith('a=fmtp:111'));
    expect(after).toEqual(before);
    expect(before.length).toBeGreaterThan(0);
  });

  it('is stable when applied twice', () => {
    expect(rewriteOpus(rewriteOpus(offer))).toBe(rewriteOpus(offer));
  });
});
