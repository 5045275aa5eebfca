import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../../lib/api/errors';
import { type MediaKind, openMedia, type OpenedMedia } from '../../lib/media/download';
import { mediaIdOf } from '../../lib/media/reference';
import { kindLabels, mediaTexts } from '../../lib/media/texts';
import { downloadDeps, forgetTicket } from '../../lib/media/wiring';
import type { Session } from '../../lib/session/record';

export type MediaPhase = { type: 'waiting' } | { type: 'loading'; percent: number | null } | { type: 'shown'; media: OpenedMedia } | { type: 'failed'; text: string };

/**
 * One media reference opened for display: loaded at once when `automatic`, else on `load`. An
 * opened file's object URL is released when the phase moves on or the user of the hook goes away.
 */
export function useOpenedMedia(reference: string, kind: MediaKind, session: Session, automatic: boolean) {
  const [phase, setPhase] = useState<MediaPhase>({ type: 'waiting' });

  const load = useCallback(() => {
    setPhase({ type: 'loading', percent: null });
    const controller = new AbortController();
    openMedia(reference, kind, downloadDeps(session), {
      signal: controller.signal,
      onProgress: (done, total) => setPhase({ type: 'loading', percent: Math.floor((done / total) * 100) }),
    }).then(
      (media) => setPhase({ type: 'shown', media }),
      (error: unknown) => {
        if (!controller.signal.aborted) setPhase({ type: 'failed', text: errorText(error, `${kindLabels[kind]}${mediaTexts.loadFailed}`) });
      },
    );
    return () => controller.abort();
  }, [reference, kind, session]);

  useEffect(() => (automatic ? load() : undefined), [automatic, load]);
  useEffect(
    () => () => {
      if (phase.type === 'shown' && phase.media.blob !== null) URL.revokeObjectURL(phase.media.url);
    },
    [phase],
  );

  /** Loads again with a fresh ticket, after a failed download or display. */
  const retry = useCallback(() => {
    const id = mediaIdOf(reference);
    if (id !== null) forgetTicket(id);
    load();
  }, [reference, load]);

  const failed = useCallback(() => setPhase({ type: 'failed', text: '' }), []);
  return { phase, load, retry, failed };
}
