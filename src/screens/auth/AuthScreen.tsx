import { LangSelect } from '../common/LangSelect';
import { useLocale } from '../common/LocaleContext';
import { Placeholder } from '../common/Placeholder';
import { UserForm } from './UserForm';
import './auth.css';

const downloadAddress = 'https://tavu.app/';
const privacyPath = '/privacy';

/** Sign-in for the application ("app") and the console ("ops"); the console's form comes with the console. */
export default function AuthScreen({ variant }: { variant: 'app' | 'ops' }) {
  const { t } = useLocale();
  if (variant === 'ops') return <Placeholder screen="auth-ops" text={t('placeholder.admin')} />;
  return (
    <main className="screen auth" data-screen="auth">
      <div className="auth__panel">
        <header className="auth__head">
          <img className="auth__mark" src="/icons/tavu.svg" alt="" width={56} height={56} />
          <h1 className="auth__wordmark">Tavu</h1>
          <h2 className="auth__title">{t('auth.title')}</h2>
          <p className="auth__sub">{t('auth.sub')}</p>
        </header>
        <UserForm />
      </div>
      <footer className="auth__foot">
        <LangSelect />
        <nav className="links" aria-label={t('auth.linksLabel')}>
          <a href={downloadAddress} target="_blank" rel="noopener noreferrer">
            {t('auth.download')}
          </a>
          <a href={privacyPath}>{t('auth.privacy')}</a>
        </nav>
      </footer>
    </main>
  );
}
