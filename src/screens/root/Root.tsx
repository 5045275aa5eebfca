import { lazy, Suspense, useEffect, useState } from 'react';
import { watchUncaughtErrors } from '../../lib/diagnostics/reporter';
import { guestCallId, isAdminRoute, withoutQuery } from '../../lib/routing/route';
import { chooseScreen } from '../../lib/routing/screenChoice';
import { sessionStore } from '../../lib/session/store';
import { vaultStatus } from '../../lib/vault';
import { useLocale } from '../common/LocaleContext';
import { useSession } from '../common/useSession';
import { WaitingView } from '../common/WaitingView';
import { keyboardInset } from './keyboardInset';

const AuthScreen = lazy(() => import('../auth/AuthScreen'));
const Shell = lazy(() => import('../shell/Shell'));
const LockGate = lazy(() => import('../lock/LockGate'));
const SetupAccount = lazy(() => import('../setup/SetupAccount'));
const GuestCallScreen = lazy(() => import('../guestCall/GuestCallScreen'));
const AdminDesk = lazy(() => import('../admin/AdminDesk'));
const AdminForbidden = lazy(() => import('../admin/AdminForbidden'));

let booted: Promise<void> | null = null;

/** Boots the session store once per page (effects may run twice). */
function bootOnce(): Promise<void> {
  booted ??= sessionStore.boot();
  return booted;
}

export function Root() {
  const { session, booting } = useSession();
  const { t } = useLocale();
  const [guestCall, setGuestCall] = useState(() => guestCallId(location.pathname, location.search));
  const adminRoute = isAdminRoute();

  useEffect(() => {
    void bootOnce();
    return sessionStore.watch(window);
  }, []);

  const token = session?.access_token;
  useEffect(() => (token === undefined ? undefined : watchUncaughtErrors(window, token)), [token]);
  useEffect(keyboardInset, []);

  const exitGuestCall = () => {
    history.replaceState(history.state, '', withoutQuery(location.href));
    setGuestCall(null);
  };

  const choice = chooseScreen({ booting, session, adminRoute, guestCall });
  const unopenable = !booting && vaultStatus() === 'unopenable';
  return (
    <>
      {unopenable && (
        <p className="notice" role="alert">
          {t('account.vaultUnopenable')}
        </p>
      )}
      <Suspense fallback={<WaitingView />}>
        {choice.kind === 'waiting' && <WaitingView />}
        {choice.kind === 'guest-call' && <GuestCallScreen linkId={choice.linkId} session={session} onExit={exitGuestCall} />}
        {choice.kind === 'auth' && <AuthScreen variant={choice.variant} />}
        {choice.kind === 'signed-in' && session !== null && (
          <>
            <LockGate />
            {choice.main === 'shell' && <Shell session={session} />}
            {choice.main === 'admin-desk' && <AdminDesk />}
            {choice.main === 'admin-forbidden' && <AdminForbidden />}
            {choice.setupOverlay && <SetupAccount />}
          </>
        )}
      </Suspense>
    </>
  );
}
