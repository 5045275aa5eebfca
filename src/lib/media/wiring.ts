import { serviceUrl } from '../api/addresses';
import type { MessagingStore } from '../messages/store';
import { apiFor } from '../session/apiFor';
import type { Session } from '../session/record';
import { uploadLimitBytes } from '../session/uploadLimit';
import { type DownloadDeps, TicketCache } from './download';
import { browserImageCodec } from './imageCodec';
import type { MediaSendDeps } from './send';
import { inlineCipher, type WindowCipher } from './tmv1';
import { uploadTransport } from './transport';
import { workerCipher } from './workerCipher';

let cipher: WindowCipher | null = null;

/** The page's one sealing worker; where workers do not exist the windows are sealed inline. */
function pageCipher(): WindowCipher {
  cipher ??= typeof Worker === 'function' ? workerCipher() : inlineCipher;
  return cipher;
}

const tickets = new TicketCache();

export function mediaSendDeps(store: MessagingStore): MediaSendDeps {
  return {
    store,
    api: apiFor,
    transport: (session) => uploadTransport(session, apiFor(session)),
    limitBytes: uploadLimitBytes,
    cipher: pageCipher(),
    random: (length) => crypto.getRandomValues(new Uint8Array(length)),
    codec: browserImageCodec,
  };
}

export function downloadDeps(session: Session): DownloadDeps {
  return {
    ticket: (id) => apiFor(session).mediaTicket({ id }),
    resolve: (path) => serviceUrl(path),
    fetch: (input, init) => fetch(input, init),
    cipher: pageCipher(),
    cache: tickets,
    nowSeconds: () => Math.floor(Date.now() / 1000),
  };
}

/** A failed display is retried with a fresh ticket. */
export function forgetTicket(id: string): void {
  tickets.forget(id);
}
