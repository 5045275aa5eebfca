import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import { Placeholder } from '../common/Placeholder';

export interface GuestCallProps {
  linkId: string;
  session: Session | null;
  onExit: () => void;
}

/** Joining a call through a call link; the call itself comes with the calls. */
export default function GuestCallScreen({ onExit }: GuestCallProps) {
  const { t } = useLocale();
  return (
    <Placeholder screen="guest-call" text={t('placeholder.guestCall')}>
      <button type="button" className="button" onClick={onExit}>
        {t('placeholder.exit')}
      </button>
    </Placeholder>
  );
}
