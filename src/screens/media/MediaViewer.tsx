import { type KeyboardEvent, type PointerEvent, type SyntheticEvent, useEffect, useRef, useState, type WheelEvent } from 'react';
import { createPortal } from 'react-dom';
import { clampPan, maxZoom, minZoom, zoomBy } from '../../lib/media/viewer';
import type { OpenedMedia } from '../../lib/media/download';
import { parseDescriptor } from '../../lib/media/reference';
import { kindLabels, mediaTexts } from '../../lib/media/texts';
import { splitMediaBody } from '../../lib/messages/mediaBody';
import type { Message } from '../../lib/messages/message';
import type { Session } from '../../lib/session/record';
import { trapTab } from '../settings/focusTrap';
import { useOpenedMedia } from './useOpenedMedia';
import { viewerTexts } from './viewerTexts';

const zoomStep = 1.5;

function photoName(reference: string, media: OpenedMedia): string {
  const named = parseDescriptor(reference)?.n.trim() || media.name?.trim();
  if (named) return named;
  const extension = media.mime.startsWith('image/') ? media.mime.slice('image/'.length).replace('jpeg', 'jpg') : 'jpg';
  return `photo.${extension}`;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

/** Saves the shown photo: an opened file at once, a service address through a fetch so the name holds. */
async function save(media: OpenedMedia, name: string): Promise<void> {
  const blob = media.blob ?? (await (await fetch(media.url)).blob());
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/**
 * The chat's photos over the whole window: zoom (buttons, wheel, +/−, double click), pan by
 * dragging a zoomed photo, the arrows step through the chat's photos, Escape closes.
 */
export function MediaViewer({ session, items, startId, onClose }: { session: Session; items: readonly Message[]; startId: string; onClose(): void }) {
  const [index, setIndex] = useState(() => Math.max(0, items.findIndex((m) => m.id === startId)));
  const [scale, setScale] = useState(minZoom);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [saveFailed, setSaveFailed] = useState(false);
  const panel = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const drag = useRef<{ x: number; y: number; from: { x: number; y: number } } | null>(null);
  const { reference } = splitMediaBody(items[index]!.body);
  const { phase, retry, failed } = useOpenedMedia(reference, 'image', session, true);

  useEffect(() => closeButton.current?.focus(), []);

  const box = () => {
    const rect = stage.current?.getBoundingClientRect();
    return { width: rect?.width ?? 0, height: rect?.height ?? 0 };
  };
  const zoomTo = (next: number) => {
    setScale(next);
    setPan((current) => clampPan(current, next, box()));
  };
  const go = (step: number) => {
    const next = index + step;
    if (next < 0 || next >= items.length) return;
    setIndex(next);
    setScale(minZoom);
    setPan({ x: 0, y: 0 });
    setSaveFailed(false);
  };

  const keyDown = (event: KeyboardEvent) => {
    // The viewer sits in a portal, yet React hands its events to the message bubble's handlers too.
    event.stopPropagation();
    const actions: Record<string, () => void> = {
      Escape: onClose,
      ArrowLeft: () => go(-1),
      ArrowRight: () => go(1),
      '+': () => zoomTo(zoomBy(scale, zoomStep)),
      '=': () => zoomTo(zoomBy(scale, zoomStep)),
      '-': () => zoomTo(zoomBy(scale, 1 / zoomStep)),
      '0': () => zoomTo(minZoom),
    };
    const action = actions[event.key];
    if (action !== undefined) {
      event.preventDefault();
      action();
    } else if (event.key === 'Tab' && panel.current) trapTab(event, panel.current);
  };

  const wheel = (event: WheelEvent) => zoomTo(zoomBy(scale, event.deltaY < 0 ? zoomStep : 1 / zoomStep));
  const pointerDown = (event: PointerEvent) => {
    if (scale === minZoom) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { x: event.clientX, y: event.clientY, from: pan };
  };
  const pointerMove = (event: PointerEvent) => {
    const start = drag.current;
    if (start === null) return;
    setPan(clampPan({ x: start.from.x + event.clientX - start.x, y: start.from.y + event.clientY - start.y }, scale, box()));
  };
  const pointerUp = () => {
    drag.current = null;
  };

  let picture;
  if (phase.type === 'shown') {
    picture = (
      <img
        className="media-viewer__image"
        src={phase.media.url}
        alt=""
        draggable={false}
        onError={failed}
        onDoubleClick={() => zoomTo(scale === minZoom ? zoomBy(minZoom, zoomStep * zoomStep) : minZoom)}
        style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${scale})`, cursor: scale > minZoom ? 'grab' : 'zoom-in' }}
        data-viewer="image"
      />
    );
  } else if (phase.type === 'failed') {
    picture = (
      <button type="button" className="media-viewer__retry" onClick={retry} data-viewer="failed">
        {`${kindLabels.image}${mediaTexts.loadFailed}`}
      </button>
    );
  } else {
    picture = (
      <span className="media-viewer__status" role="status">
        {mediaTexts.loading}
      </span>
    );
  }

  const media = phase.type === 'shown' ? phase.media : null;
  return createPortal(
    <div ref={panel} className="media-viewer" role="dialog" aria-modal="true" aria-label={viewerTexts.dialog}
      onKeyDown={keyDown}
      onDoubleClick={stop}
      onContextMenu={stop}
      onClick={stop}
      data-viewer="dialog"
    >
      <div className="media-viewer__bar">
        <span className="media-viewer__count" aria-live="polite" data-viewer="count">{`${index + 1} / ${items.length}`}</span>
        <button type="button" onClick={() => zoomTo(zoomBy(scale, 1 / zoomStep))} disabled={scale <= minZoom} aria-label={viewerTexts.zoomOut} title={viewerTexts.zoomOut}>
          −
        </button>
        <button type="button" onClick={() => zoomTo(zoomBy(scale, zoomStep))} disabled={scale >= maxZoom} aria-label={viewerTexts.zoomIn} title={viewerTexts.zoomIn}>
          +
        </button>
        <button
          type="button"
          disabled={media === null}
          onClick={() => media !== null && save(media, photoName(reference, media)).catch(() => setSaveFailed(true))}
          data-viewer="download"
        >
          {viewerTexts.download}
        </button>
        <button type="button" ref={closeButton} onClick={onClose} aria-label={viewerTexts.close} title={viewerTexts.close} data-viewer="close">
          ×
        </button>
      </div>
      {saveFailed && (
        <p className="media-viewer__error" role="alert">
          {viewerTexts.downloadFailed}
        </p>
      )}
      <div ref={stage} className="media-viewer__stage" onWheel={wheel} onPointerDown={pointerDown} onPointerMove={pointerMove} onPointerUp={pointerUp} onPointerCancel={pointerUp}>
        {picture}
      </div>
      <button type="button" className="media-viewer__step media-viewer__step--previous" onClick={() => go(-1)} disabled={index === 0} aria-label={viewerTexts.previous} data-viewer="previous">
        ‹
      </button>
      <button type="button" className="media-viewer__step media-viewer__step--next" onClick={() => go(1)} disabled={index === items.length - 1} aria-label={viewerTexts.next} data-viewer="next">
        ›
      </button>
    </div>,
    document.body,
  );
}
