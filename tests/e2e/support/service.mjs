// Starts the real service on a loopback port (0: a free one) with test hooks, serving the built web app when given.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const startTimeoutMs = 20_000;

export async function startService(binary, webDir, port = 0) {
  const data = await mkdtemp(path.join(tmpdir(), 'tavu-e2e-'));
  const web = webDir ? ['--web', webDir] : [];
  const child = spawn(binary, ['--listen', `127.0.0.1:${port}`, '--data', data, ...web, '--test-hooks'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the service did not start: ${stderr}`)), startTimeoutMs);
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`the service exited (${code}): ${stderr}`)));
  });
  child.stdout.resume();

  async function call(method, route, body, token) {
    const headers = { 'Content-Type': 'application/json', 'X-Platform': 'web' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const response = await fetch(origin + route, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await response.text();
    const parsed = text ? JSON.parse(text) : {};
    if (!response.ok) throw new Error(`${method} ${route} → ${response.status} ${text}`);
    return parsed;
  }

  /** Registers a user through the e-mail code flow and answers the stored-session record the client keeps. */
  async function register(username, displayName) {
    const email = `${username}@example.test`;
    const sent = await call('POST', '/v1/auth/email/send', { email });
    let code = sent.dev_code;
    if (!code) {
      const mailbox = await call('GET', `/__test/mailbox?to=${encodeURIComponent(email)}`);
      code = mailbox.messages.at(-1)?.code;
    }
    const answer = await call('POST', '/v1/auth/register', {
      username,
      password: 'correct horse battery staple',
      display_name: displayName,
      email,
      email_code: code,
      platform: 'web',
      device_name: 'Web Tavu',
    });
    return { access_token: answer.access_token, refresh_token: answer.refresh_token, user: answer.user, device_id: answer.device.id };
  }

  async function stop() {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
    }
    await rm(data, { recursive: true, force: true });
  }

  return { origin, data, call, register, stop };
}
