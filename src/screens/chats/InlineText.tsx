import { useState, type MouseEvent, type ReactNode } from 'react';
import { isDesktopHost, openExternal } from '../../lib/desktop';
import { type MentionContext, textSegments } from '../../lib/timeline/links';
import { parseInlineMarkup, type Span } from '../../lib/timeline/markup';

const emojiFallback = '🙂';

/** In the desktop host links go to the system browser; elsewhere the browser opens a new tab. */
export function openLink(event: MouseEvent<HTMLAnchorElement>, url: string): void {
  if (!isDesktopHost()) return;
  event.preventDefault();
  void openExternal(url);
}

function Linked({ text, mentions }: { text: string; mentions: MentionContext | null }) {
  return textSegments(text, mentions).map((segment, index) => {
    if (segment.kind === 'link') {
      return (
        <a key={index} href={segment.text} target="_blank" rel="noopener noreferrer" onClick={(event) => openLink(event, segment.text)}>
          {segment.text}
        </a>
      );
    }
    if (segment.kind === 'mention') {
      return (
        <span key={index} className={segment.self ? 'mention mention--self' : 'mention'}>
          {segment.text}
        </span>
      );
    }
    return segment.text;
  });
}

function Spoiler({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState(false);
  return (
    <span
      className={shown ? 'spoiler spoiler--shown' : 'spoiler'}
      role="button"
      tabIndex={0}
      aria-pressed={shown}
      onClick={(event) => {
        event.stopPropagation();
        setShown(true);
      }}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          event.stopPropagation();
          setShown(true);
        }
      }}
    >
      {children}
    </span>
  );
}

function SpanView({ span, mentions }: { span: Span; mentions: MentionContext | null }) {
  switch (span.kind) {
    case 'bold':
      return (
        <strong>
          <Linked text={span.text} mentions={null} />
        </strong>
      );
    case 'italic':
      return (
        <em>
          <Linked text={span.text} mentions={null} />
        </em>
      );
    case 'strike':
      return (
        <s>
          <Linked text={span.text} mentions={null} />
        </s>
      );
    case 'code':
      return <code className="inline-code">{span.text}</code>;
    case 'block':
      return (
        <pre className="code-block">
          <code>{span.text}</code>
        </pre>
      );
    case 'spoiler':
      return (
        <Spoiler>
          <Linked text={span.text} mentions={null} />
        </Spoiler>
      );
    case 'emoji':
      // Custom emoji images come through media tickets; until they load the fallback stands in.
      return <span data-custom-emoji={span.text}>{emojiFallback}</span>;
    default:
      return <Linked text={span.text} mentions={mentions} />;
  }
}

/** A text body with its inline markup, links and mentions, drawn as React text (never as HTML). */
export function InlineText({ text, mentions }: { text: string; mentions: MentionContext | null }) {
  return parseInlineMarkup(text).map((span, index) => <SpanView key={index} span={span} mentions={mentions} />);
}
