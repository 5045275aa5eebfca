import { useId } from 'react';
import { useLocale } from './LocaleContext';

export function LangSelect() {
  const { lang, setLang, langs, t } = useLocale();
  const id = useId();
  return (
    <div className="lang-select">
      <label htmlFor={id}>{t('nav.language')}</label>
      <select id={id} value={lang} onChange={(event) => void setLang(event.target.value)}>
        {langs.map((l) => (
          <option key={l.code} value={l.code} lang={l.code}>
            {l.name}
          </option>
        ))}
      </select>
    </div>
  );
}
