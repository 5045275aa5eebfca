const opusParameters = 'minptime=10;useinbandfec=1;usedtx=1;stereo=0;sprop-stereo=0;maxaveragebitrate=48000;cbr=0';

function rewriteAudioSection(section: string, eol: string): string {
  const lines = section.split(eol);
  const opusTypes = new Set<string>();
  for (const line of lines) {
    const match = /^a=rtpmap:(\d+) opus\//i.exec(line);
    if (match) opusTypes.add(match[1]!);
  }
  if (opusTypes.size === 0) return section;
  const out: string[] = [];
  const written = new Set<string>();
  for (const line of lines) {
    const fmtp = /^a=fmtp:(\d+)[ \t]/.exec(line) ?? /^a=fmtp:(\d+)$/.exec(line);
    if (fmtp && opusTypes.has(fmtp[1]!)) {
      if (!written.has(fmtp[1]!)) out.push(`a=fmtp:${fmtp[1]} ${opusParameters}`);
      written.add(fmtp[1]!);
      continue;
    }
    out.push(line);
    const rtpmap = /^a=rtpmap:(\d+) opus\//i.exec(line);
    if (rtpmap && !lines.some((other) => other.startsWith(`a=fmtp:${rtpmap[1]} `) || other === `a=fmtp:${rtpmap[1]}`)) {
      out.push(`a=fmtp:${rtpmap[1]} ${opusParameters}`);
      written.add(rtpmap[1]!);
    }
  }
  return out.join(eol);
}

/** Sets the voice codec's parameters (in-band FEC, DTX, mono, a bit-rate ceiling) in every audio section of an SDP text. */
export function rewriteOpus(sdp: string): string {
  const eol = sdp.includes('\r\n') ? '\r\n' : '\n';
  const sections = sdp.split(new RegExp(`(?=${eol === '\r\n' ? '\\r\\n' : '\\n'}m=)`));
  return sections.map((section) => (/^(?:\r?\n)?m=audio/.test(section) ? rewriteAudioSection(section, eol) : section)).join('');
}
