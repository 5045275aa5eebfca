/** Starts a media caption whose picture the receiver sees blurred until tapped. */
export const spoilerMarker = '\u2060\u2060sp\u2060\u2060';

/** A media body's parts: the reference on the first line, then the caption, the spoiler marker taken off it. */
export function splitMediaBody(body: string): { reference: string; caption: string; spoiler: boolean } {
  const lineBreak = body.indexOf('\n');
  const reference = (lineBreak >= 0 ? body.slice(0, lineBreak) : body).trim();
  const rest = lineBreak >= 0 ? body.slice(lineBreak + 1) : '';
  const spoiler = rest.startsWith(spoilerMarker);
  return { reference, caption: (spoiler ? rest.slice(spoilerMarker.length) : rest).trim(), spoiler };
}
