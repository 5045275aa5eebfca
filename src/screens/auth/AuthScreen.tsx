import { LangSelect } from '../common/LangSelect';
import { useLocale } from '../common/LocaleContext';
import { Placeholder } from '../common/Placeholder';

const downloadAddress = 'https://tavu.app/';
const privacyPath = '/privacy';

/** Sign-in for the application ("app") and the console ("ops"); the forms come with the sign-in screen. */
export default function AuthScreen({ variant }: { variant: 'app' | 'ops' }) {
  const { t } = useLocale();
  return (
    <Placeholder screen={variant === 'ops' ? 'auth-ops' : 'auth'} text={t(variant === 'ops' ? 'placeholder.admin' : 'placeholder.auth')}>
      <p className="screen__dim">{t('auth.tagline')}</p>
      <LangSelect />
      <nav className="links">
        <a href={downloadAddress} target="_blank" rel="noopener noreferrer">
          {t('auth.download')}
        </a>
        <a href={privacyPath}>{t('auth.privacy')}</a>
      </nav>
    </Placeholder>
  );
}
