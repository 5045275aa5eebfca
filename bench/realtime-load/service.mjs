// The built service on a loopback port with test hooks, and the accounts the load benchmarks use:
// a few users with many devices each (sign-in is rate limited per user, so no user gets many
// sign-ins in a row without the limits being reset through the test hook).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { Agent, request } from 'node:http';
import readline from 'node:readline';

const startTimeoutMs = 20_000;
export const password = 'bench password 1';
export const devicesPerUser = 20;

/** Starts `binary` on 127.0.0.1:port (0: any free port) over `data`; answers once it listens. `web`: a built UI to serve. */
export async function startService(binary, data, port = 0, web = null) {
  const args = ['--listen', `127.0.0.1:${port}`, '--data', data, '--test-hooks', ...(web ? ['--web', web] : [])];
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-4000);
  });
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the service did not start: ${stderr}`)), startTimeoutMs);
    child.once('exit', (code) => reject(new Error(`the service exited (${code}): ${stderr}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  child.stdout.resume();
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    origin,
    port: Number(new URL(origin).port),
    pid: child.pid,
    /** Resident memory in KiB. */
    rssKib: () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))?.[1]),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

/** JSON over HTTP with a small kept-alive pool, so that hundreds of requests do not hold hundreds of sockets. */
export function httpClient(origin, maxSockets = 8) {
  const agent = new Agent({ keepAlive: true, maxSockets });
  function send(method, path, { body, headers = {}, signal } = {}) {
    return new Promise((resolve, reject) => {
      const payload = body === undefined ? undefined : JSON.stringify(body);
      const sent = request(
        new URL(path, origin),
        {
          method,
          agent,
          signal,
          // A set length, as browsers send it: a chunked body would cost an extra packet per request.
          headers: { 'X-Platform': 'linux', 'Content-Length': Buffer.byteLength(payload ?? ''), ...(payload ? { 'Content-Type': 'application/json' } : {}), ...headers },
        },
        (response) => {
          let text = '';
          response.setEncoding('utf8');
          response.on('data', (chunk) => (text += chunk));
          response.on('end', () => resolve({ status: response.statusCode ?? 0, text }));
          response.on('error', reject);
        },
      );
      sent.on('error', reject);
      sent.end(payload);
    });
  }
  /** JSON in and out; a rate-limit refusal clears the limits (test hook) and tries again. */
  async function call(method, path, body, token, retries = 3) {
    const answer = await send(method, path, { body, headers: token ? { Authorization: `Bearer ${token}` } : {} });
    if (answer.status === 429 && retries > 0) {
      await send('DELETE', '/__test/rate-limits');
      return call(method, path, body, token, retries - 1);
    }
    if (answer.status < 200 || answer.status >= 300) throw new Error(`${method} ${path} → ${answer.status} ${answer.text}`);
    return answer.text ? JSON.parse(answer.text) : {};
  }
  /** A fetch for the realtime client's ticket request, through the same pool. */
  async function fetchLike(url, init = {}) {
    const answer = await send(init.method ?? 'GET', String(url), { headers: init.headers, signal: init.signal });
    return new Response(answer.text, { status: answer.status });
  }
  return { call, fetch: fetchLike, close: () => agent.destroy() };
}

export async function register(http, username) {
  const email = `${username}@example.test`;
  await http.call('POST', '/v1/auth/email/send', { email });
  const { messages } = await http.call('GET', `/__test/mailbox?to=${encodeURIComponent(email)}`);
  const answer = await http.call('POST', '/v1/auth/register', {
    username,
    password,
    email,
    email_code: messages.at(-1).code,
    platform: 'linux',
    device_name: 'Linux Tavu',
  });
  return { userId: answer.user.id, token: answer.access_token };
}

async function signIn(http, username, userId) {
  const answer = await http.call('POST', '/v1/auth/login', { username, password, platform: 'linux', device_name: 'Linux Tavu' });
  return { userId, token: answer.access_token };
}

/** Runs `task(i)` for i in 0..count-1, `parallel` at a time; answers the results in order. */
export async function pool(count, parallel, task) {
  const results = new Array(count);
  let next = 0;
  async function worker() {
    while (next < count) {
      const i = next++;
      results[i] = await task(i);
    }
  }
  await Promise.all(Array.from({ length: parallel }, worker));
  return results;
}

/**
 * `count` signed-in devices {userId, token}: users "bench0", "bench1", ... with up to `perUser`
 * devices each (a user's devices are consecutive).
 */
export async function makeDevices(origin, count, { parallel = 8, perUser = devicesPerUser } = {}) {
  const http = httpClient(origin, parallel);
  try {
    const firsts = await pool(Math.ceil(count / perUser), parallel, (user) => register(http, `bench${user}`));
    return await pool(count, parallel, (n) => {
      const user = Math.floor(n / perUser);
      return n % perUser === 0 ? firsts[user] : signIn(http, `bench${user}`, firsts[user].userId);
    });
  } finally {
    http.close();
  }
}
