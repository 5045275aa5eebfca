// Builds the web app for same-origin serving, then runs the end-to-end tests against the real service.
// TAVU_SERVICE picks the service binary (default build/service/tavu-service); E2E_WEB_DIR the build folder.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const service = path.resolve(root, process.env.TAVU_SERVICE ?? 'build/service/tavu-service');
const webDir = path.resolve(root, process.env.E2E_WEB_DIR ?? 'build-e2e/web');

if (!existsSync(service)) {
  console.error(`no service binary at ${service} (set TAVU_SERVICE)`);
  process.exit(2);
}

function run(command, args, env = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', env: { ...process.env, ...env } });
  if (result.status !== 0) process.exit(result.status ?? 1);
}

// An empty service base: the page talks to the origin that serves it, whatever port the test service took.
// Firebase phone sign-in goes to the service's test-mode stand-ins for Google's Identity Toolkit and reCAPTCHA.
const phoneStandIns = {
  VITE_IDENTITY_TOOLKIT_BASE: '/__test/identitytoolkit/v1',
  VITE_FIREBASE_API_KEY: 'e2e-stand-in-key',
  VITE_RECAPTCHA_SCRIPT: '/__test/recaptcha/api.js',
};
run('npx', ['vite', 'build', '--outDir', webDir, '--emptyOutDir', '--logLevel', 'warn'], { VITE_SERVICE_BASE: '', ...phoneStandIns });
const suites = ['client.e2e.mjs', 'signin.e2e.mjs', 'applock.e2e.mjs', 'settings.e2e.mjs', 'recovery.e2e.mjs', 'qr.e2e.mjs', 'passkey.e2e.mjs', 'phone.e2e.mjs', 'chats.e2e.mjs', 'delivery.e2e.mjs', 'lockedchat.e2e.mjs', 'newdevice.e2e.mjs'].map((name) => path.join(root, 'tests/e2e', name));
run(process.execPath, ['--test', '--test-concurrency=1', ...suites], {
  TAVU_SERVICE: service,
  E2E_WEB_DIR: webDir,
});
