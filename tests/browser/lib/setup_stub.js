'use strict';
// A stand-in for the setup endpoints of kestrix-helmgate, for page tests on a
// build that does not serve them. It keeps the real service's contract: it runs
// in the bundle directory, reads and writes the same files there, runs the same
// installer scripts and scanner, and answers with the same statuses and bodies.
// It also serves both pages from the source tree and GET /healthz.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const PAGES = path.resolve(process.env.KESTRIX_SOURCE_DIR || path.join(__dirname, '..', '..', '..'),
                           'src', 'helmgate', 'pages');
const SUMMARY = 'Linux. Protection can run on this computer. Open this page in a browser; there is nothing else to operate.';
const CRED_KEYS = ['anthropic_api_key', 'github_token', 'openai_api_key'];
const SETUP_DIR = path.join('artifacts', 'setup');
const CRED_FILE = path.join(SETUP_DIR, 'credentials.json');
const PROTECTION_FILE = path.join(SETUP_DIR, 'protection.json');

function sortedJSON(obj) {
  const out = {};
  for (const k of Object.keys(obj).sort()) out[k] = obj[k];
  return JSON.stringify(out, null, 2);
}

function sendJSON(res, value, status = 200) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(value, null, 2) + '\n');
}

function sendText(res, status, message) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'X-Content-Type-Options': 'nosniff' });
  res.end(message + '\n');
}

function readJSONFile(file) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return undefined; }
}

function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

function protectionState() {
  const state = { agents_enabled: false, plugins_declined: false };
  const file = readJSONFile(PROTECTION_FILE);
  if (isObject(file)) {
    for (const k of Object.keys(state)) if (typeof file[k] === 'boolean') state[k] = file[k];
  }
  return state;
}

function writeSetupFile(file, obj) {
  fs.mkdirSync(SETUP_DIR, { recursive: true, mode: 0o700 });
  fs.writeFileSync(file, sortedJSON(obj), { mode: 0o600 });
}

function credFlags() {
  const flags = { anthropic_api_key: false, github_token: false, openai_api_key: false };
  const file = readJSONFile(CRED_FILE);
  if (!isObject(file) || Object.values(file).some((v) => typeof v !== 'string')) return flags;
  for (const k of CRED_KEYS) flags[k] = typeof file[k] === 'string' && file[k].trim() !== '';
  return flags;
}

// Runs a child with its output gathered, like the service's runner.
function run(program, args, limitMs, env = process.env) {
  return new Promise((resolve) => {
    const chunks = [];
    let child;
    try {
      child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      resolve({ output: '', error: e.message });
      return;
    }
    const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
    child.stdout.on('data', (c) => chunks.push(c));
    child.stderr.on('data', (c) => chunks.push(c));
    child.on('error', (e) => { clearTimeout(timer); resolve({ output: '', error: e.message }); });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const output = Buffer.concat(chunks);
      const error = signal ? `signal: ${signal}` : code !== 0 ? `exit status ${code}` : '';
      resolve({ output, error });
    });
  });
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
  });
}

// The body as one JSON object ("null" counts as an empty one), or an error text.
function decodeObject(text) {
  if (text.trim() === '') return { error: 'EOF' };
  let v;
  try { v = JSON.parse(text); } catch (e) { return { error: e.message }; }
  if (v === null) return { value: {} };
  if (!isObject(v)) return { error: 'json: cannot unmarshal into an object' };
  return { value: v };
}

function findScanner() {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir || '.', 'scrivet');
    try { fs.accessSync(p, fs.constants.X_OK); if (!fs.statSync(p).isDirectory()) return p; } catch { /* next */ }
  }
  const home = path.join(process.env.HOME || '', '.local', 'bin', 'scrivet');
  try { if (!fs.statSync(home).isDirectory()) return home; } catch { /* none */ }
  return '';
}

function isOneJSONValue(text) {
  try { JSON.parse(text); return true; } catch { return false; }
}

const routes = {
  'GET /healthz': (req, res) => sendJSON(res, { service: 'kestrix-helmgate', status: 'ok' }),
  'GET /setup': (req, res) => page(res, 'setup.html'),
  'GET /console': (req, res) => page(res, 'console.html'),
  'GET /v1/plugins': (req, res) => {
    let bytes;
    try { bytes = fs.readFileSync(path.join('artifacts', 'plugins', 'status.json')); } catch {
      sendJSON(res, { default_enabled: true, error: 'status not probed yet', plugins: [] });
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(bytes);
  },
  'GET /v1/setup/platform': (req, res) => sendJSON(res, { arch: 'amd64', os: 'linux', summary: SUMMARY }),
  'GET /v1/setup/credentials': (req, res) => sendJSON(res, { configured: credFlags() }),
  'POST /v1/setup/credentials': async (req, res) => {
    const body = decodeObject(await readBody(req));
    if (body.error || Object.values(body.value).some((v) => typeof v !== 'string')) {
      sendText(res, 400, body.error || 'json: value is not a string');
      return;
    }
    const saved = readJSONFile(CRED_FILE);
    const merged = {};
    if (isObject(saved)) for (const [k, v] of Object.entries(saved)) merged[k] = typeof v === 'string' ? v : '';
    for (const k of CRED_KEYS) {
      const v = typeof body.value[k] === 'string' ? body.value[k].trim() : '';
      if (v !== '') merged[k] = v;
    }
    try { writeSetupFile(CRED_FILE, merged); } catch (e) { sendText(res, 500, e.message); return; }
    sendJSON(res, { configured: credFlags(), ok: true });
  },
  'POST /v1/skills/scan': async (req, res) => {
    const body = decodeObject(await readBody(req));
    const target = body.value && body.value.target;
    if (typeof target !== 'string' || target.trim() === '' || target.startsWith('-')) {
      sendText(res, 400, 'target required');
      return;
    }
    const scanner = findScanner();
    if (!scanner) {
      sendJSON(res, { message: 'Skill check is not installed on this computer yet.', ok: false }, 424);
      return;
    }
    const env = { ...process.env, PATH: `${process.env.PATH}:${path.join(process.env.HOME || '', '.local', 'bin')}` };
    const r = await run(scanner, ['scan', target, '--no-llm', '--format', 'json'], 180000, env);
    if (r.error && r.output.length === 0) { sendText(res, 500, r.error); return; }
    const text = r.output.toString('utf8');
    if (isOneJSONValue(text)) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(r.output);
      return;
    }
    sendJSON(res, { ok: r.error === '', output: text });
  },
  'GET /v1/setup/protection': (req, res) => sendJSON(res, protectionState()),
  'POST /v1/setup/plugins': async (req, res) => {
    const body = decodeObject(await readBody(req));
    if (body.error || (body.value.install !== undefined && typeof body.value.install !== 'boolean')) {
      sendText(res, 400, body.error || 'json: install is not a boolean');
      return;
    }
    const state = protectionState();
    state.plugins_declined = !(body.value.install === true);
    try { writeSetupFile(PROTECTION_FILE, state); } catch (e) { sendText(res, 500, e.message); return; }
    sendJSON(res, state);
  },
  'POST /v1/setup/agents': async (req, res) => {
    const body = decodeObject(await readBody(req));
    if (body.error) { sendText(res, 400, body.error); return; }
    const enable = body.value.enable === true;
    const script = path.join('scripts', 'enable_agent_hooks.py');
    if (!fs.existsSync(script)) {
      sendJSON(res, { message: 'Agent hook installer is not in this package.', ok: false }, 424);
      return;
    }
    const r = await run('python3', enable ? [script] : [script, '--disable'], 30000);
    const output = r.output.toString('utf8');
    if (r.error) { sendText(res, 500, `${output} ${r.error}`.trim()); return; }
    const state = protectionState();
    state.agents_enabled = enable;
    try { writeSetupFile(PROTECTION_FILE, state); } catch (e) { sendText(res, 500, e.message); return; }
    sendJSON(res, { agents_enabled: enable, ok: true, output: output.trim() });
  },
  'POST /v1/setup/protect': async (req, res) => {
    const script = path.join('scripts', 'install_enforcement_plugins.sh');
    if (!fs.existsSync(script)) {
      sendJSON(res, {
        message: 'Protection installer is not in this package. Use the Linux bundle on the server, then open this page.',
        ok: false,
      }, 424);
      return;
    }
    const r = await run('bash', [script], 900000);
    const tail = r.output.subarray(Math.max(0, r.output.length - 2000)).toString('utf8');
    sendJSON(res, { ok: r.error === '', output: tail });
  },
};

function page(res, name) {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(fs.readFileSync(path.join(PAGES, name)));
}

const server = http.createServer(async (req, res) => {
  const handler = routes[`${req.method} ${req.url}`];
  if (handler) {
    await handler(req, res);
    return;
  }
  const methods = Object.keys(routes).filter((k) => k.endsWith(` ${req.url}`));
  if (methods.length > 0) {
    res.writeHead(405, { Allow: methods.map((k) => k.split(' ')[0]).join(', ') });
    res.end();
    return;
  }
  sendText(res, 404, '404 page not found');
});

const addr = process.env.ADDR || '127.0.0.1:8080';
const colon = addr.lastIndexOf(':');
server.listen(Number(addr.slice(colon + 1)), addr.slice(0, colon) || '127.0.0.1', () => {
  process.stderr.write(`control plane listening on ${addr}\n`);
});
