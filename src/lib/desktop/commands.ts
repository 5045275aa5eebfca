/** Names of the host commands the page calls. */
export const HostCommand = {
  vaultSecret: 'vault_secret',
  notifyIncomingCall: 'notify_incoming_call',
  openExternal: 'open_external',
} as const;
