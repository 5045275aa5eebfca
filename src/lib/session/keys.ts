/** Where a user session is kept (per account slot). */
export const sessionKey = 'tavu.session';
