/// <reference types="node" />
// Drives a locally started service over HTTP for the end-to-end flow test: the few calls the
// encryption layer needs, in the shapes its injected interfaces take.
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import type { KtApi } from '../../kt/ktApi';
import type { FetchedBundle } from '../bundle';
import type { KeyEndpoints } from '../keyPublishing';

export interface RunningService {
  base: string;
  stop(): void;
}

export async function startService(binary: string): Promise<RunningService> {
  const data = mkdtempSync(join(tmpdir(), 'tavu-crypto-flow-'));
  const child: ChildProcess = spawn(binary, ['--listen', '127.0.0.1:0', '--data', data, '--test-hooks'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const firstLine = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout ?? process.stdin });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`service exited with ${code}`)));
  });
  const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(firstLine);
  if (!match?.[1]) throw new Error(`unexpected first line: ${firstLine}`);
  return {
    base: match[1],
    stop: () => {
      child.kill();
      rmSync(data, { recursive: true, force: true });
    },
  };
}

export interface SignedInDevice {
  userId: string;
  deviceId: string;
  call(method: string, path: string, body?: unknown): Promise<unknown>;
}

async function request(base: string, method: string, path: string, token?: string, body?: unknown): Promise<unknown> {
  const headers: Record<string, string> = { 'X-Platform': 'linux' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(base + path, { method, headers, ...(body !== undefined ? { body: JSON.stringify(body) } : {}) });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return text === '' ? null : (JSON.parse(text) as unknown);
}

function signedIn(base: string, answer: unknown): SignedInDevice {
  const a = answer as { access_token: string; user: { id: string }; device: { id: string } };
  return {
    userId: a.user.id,
    deviceId: a.device.id,
    call: (method, path, body) => request(base, method, path, a.access_token, body),
  };
}

const device = (name: string) => ({ platform: 'linux', device_name: name });

export async function registerUser(base: string, username: string): Promise<SignedInDevice> {
  const email = `${username}@example.test`;
  const sent = (await request(base, 'POST', '/v1/auth/email/send', undefined, { email })) as { dev_code: string };
  const answer = await request(base, 'POST', '/v1/auth/register', undefined, {
    username,
    password: 'parola-123456',
    email,
    email_code: sent.dev_code,
    ...device(`${username}-1`),
  });
  return signedIn(base, answer);
}

export async function signInAgain(base: string, username: string, name: string): Promise<SignedInDevice> {
  const answer = await request(base, 'POST', '/v1/auth/login', undefined, { username, password: 'parola-123456', ...device(name) });
  return signedIn(base, answer);
}

export function keyEndpoints(session: SignedInDevice): KeyEndpoints & { deviceBundles(user: string): Promise<FetchedBundle[]> } {
  return {
    putKeys: (identity) => session.call('PUT', '/v1/me/keys', { identity_pubkey: identity }),
    putKeyBundle: (bundle) => session.call('PUT', '/v1/keys', bundle),
    keysStatus: () => session.call('GET', '/v1/keys/status'),
    deviceBundles: async (user) =>
      ((await session.call('GET', `/v1/keys/${encodeURIComponent(user)}/devices`)) as { devices: FetchedBundle[] }).devices,
  };
}

export function ktEndpoints(session: SignedInDevice): KtApi {
  return {
    ktHead: () => session.call('GET', '/v1/kt/head'),
    ktProof: (user, deviceId) =>
      session.call('GET', `/v1/kt/proof?user=${encodeURIComponent(user)}&device=${encodeURIComponent(deviceId)}`),
    ktConsistency: (from) => session.call('GET', `/v1/kt/consistency?from=${from}`),
  };
}
