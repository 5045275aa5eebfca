import { useLocale } from '../common/LocaleContext';
import { Placeholder } from '../common/Placeholder';

export default function AdminDesk() {
  const { t } = useLocale();
  return <Placeholder screen="admin-desk" text={t('placeholder.admin')} />;
}
