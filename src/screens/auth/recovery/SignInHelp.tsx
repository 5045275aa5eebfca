import { useLocale } from '../../common/LocaleContext';
import './recovery.css';

/** Other ways in for someone whose password does not work: the phone code and the QR code. */
export function SignInHelp({ onShowTab }: { onShowTab: (tab: 'phone' | 'qr') => void }) {
  const { t } = useLocale();
  return (
    <details className="signin-help">
      <summary>{t('user.recoveryTitle')}</summary>
      <p className="signin-help__text">{t('user.recoveryHelp')}</p>
      <div className="signin-help__ways">
        <button type="button" className="button button--quiet" onClick={() => onShowTab('phone')}>
          {t('user.toPhone')}
        </button>
        <button type="button" className="button button--quiet" onClick={() => onShowTab('qr')}>
          {t('user.toQr')}
        </button>
      </div>
    </details>
  );
}
