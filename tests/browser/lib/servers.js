'use strict';
// Starts the service that a page test talks to: the real kestrix-helmgate, or
// for the setup endpoints (while a build may lack them) the stand-in in
// setup_stub.js. Each server runs in a temporary bundle directory of its own
// (bin/, policy/, scripts/, artifacts/ resolve against it) on a free loopback
// port.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const SOURCE_DIR = process.env.KESTRIX_SOURCE_DIR || path.resolve(__dirname, '..', '..', '..');
const BIN_DIR = process.env.KESTRIX_BIN_DIR || path.join(SOURCE_DIR, 'bin');
const HELMGATE = process.env.HELMGATE_BIN || path.join(BIN_DIR, 'kestrix-helmgate');
const STUB = path.join(__dirname, 'setup_stub.js');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Writes files under root: { 'scripts/x.sh': { text, mode } | text }.
function writeFiles(root, files) {
  for (const [rel, content] of Object.entries(files || {})) {
    const file = path.join(root, rel);
    const { text, mode } = typeof content === 'string' ? { text: content, mode: 0o644 } : content;
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text, { mode });
    fs.chmodSync(file, mode);
  }
}

// A bundle the demonstration can run in: the built supervisor, the default
// boundary and a fresh install key.
function supervisorBundle(dir) {
  fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
  fs.symlinkSync(path.join(BIN_DIR, 'kestrix-supervisor'), path.join(dir, 'bin', 'kestrix-supervisor'));
  fs.mkdirSync(path.join(dir, 'policy'), { recursive: true });
  fs.copyFileSync(path.join(SOURCE_DIR, 'policy', 'max-boundary.yaml'), path.join(dir, 'policy', 'max-boundary.yaml'));
  execFileSync('bin/kestrix-supervisor', ['--keys', 'artifacts/keys/install', 'init-keys'],
               { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
}

async function waitUntilServing(base, proc, logs) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (proc.exitCode !== null || proc.signalCode !== null) {
      throw new Error(`server exited before serving:\n${logs()}`);
    }
    try {
      const res = await fetch(base + '/healthz');
      if (res.ok) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`server did not start:\n${logs()}`);
}

class Server {
  constructor(kind, dir, proc, base, ownsDir) {
    this.kind = kind;
    this.dir = dir;
    this.proc = proc;
    this.base = base;
    this.ownsDir = ownsDir;
  }

  url(p = '/') { return this.base + p; }

  file(rel) { return path.join(this.dir, rel); }

  read(rel) {
    try { return fs.readFileSync(this.file(rel), 'utf8'); } catch { return null; }
  }

  // Lines of a log file that a fake script appends to (none yet: []).
  lines(rel) {
    const text = this.read(rel);
    return text === null ? [] : text.split('\n').filter((l) => l !== '');
  }

  logs() {
    return `stdout:\n${this.read('server.stdout') || ''}\nstderr:\n${this.read('server.stderr') || ''}`;
  }

  async api(method, p, body) {
    const init = { method, headers: {} };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const res = await fetch(this.base + p, init);
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${text}`);
    return JSON.parse(text);
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      const gone = new Promise((r) => this.proc.once('exit', r));
      this.proc.kill('SIGKILL');
      await gone;
    }
  }

  async cleanup() {
    await this.stop();
    if (this.ownsDir) fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// A hard link (or copy) of kestrix-helmgate inside the bundle: the service
// looks for its bundle beside its own executable, and the checkout it was built
// in is a bundle with the real installers, which a test must never run.
function isolatedHelmgate(dir) {
  const target = path.join(dir, 'isolated', 'kestrix-helmgate');
  fs.mkdirSync(path.dirname(target), { recursive: true });
  try {
    fs.linkSync(HELMGATE, target);
  } catch {
    fs.copyFileSync(HELMGATE, target);
    fs.chmodSync(target, 0o755);
  }
  return target;
}

// Starts program (helmgate or the stub) in a new bundle holding files.
// Options: files (see writeFiles), supervisor (build the demonstration's
// bundle), env (added to the server's environment; a function of the bundle
// directory gives it).
async function start(kind, options = {}) {
  const dir = tempDir(`kestrix-${kind}-`);
  try {
    writeFiles(dir, options.files);
    if (options.supervisor) supervisorBundle(dir);
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const port = await freePort();
  const home = path.join(dir, 'home');
  fs.mkdirSync(home, { recursive: true });
  const env = {
    ...process.env,
    ADDR: `127.0.0.1:${port}`,
    KEY_DIR: path.join(dir, 'keys', 'helmgate'),
    HOME: home,
    ...(typeof options.env === 'function' ? options.env(dir) : options.env || {}),
  };
  delete env.KESTRIX_ROOT;
  delete env.KESTRIX_SETUP_DIR;
  const out = fs.openSync(path.join(dir, 'server.stdout'), 'w');
  const err = fs.openSync(path.join(dir, 'server.stderr'), 'w');
  const [program, args] = kind === 'helmgate' ? [isolatedHelmgate(dir), []] : [process.execPath, [STUB]];
  const proc = spawn(program, args, { cwd: dir, env, stdio: ['ignore', out, err] });
  fs.closeSync(out);
  fs.closeSync(err);
  const server = new Server(kind, dir, proc, `http://127.0.0.1:${port}`, true);
  try {
    await waitUntilServing(server.base, proc, () => server.logs());
  } catch (e) {
    await server.cleanup();
    throw e;
  }
  return server;
}

function helmgate(options) { return start('helmgate', options); }

// Which program answers the setup endpoints: KESTRIX_SETUP_SERVER=helmgate or
// =stub, or by default the real service when its build serves GET /setup.
let setupKind = null;
async function setupServerKind() {
  if (setupKind) return setupKind;
  const wanted = process.env.KESTRIX_SETUP_SERVER || 'auto';
  if (wanted === 'helmgate' || wanted === 'stub') {
    setupKind = wanted;
    return setupKind;
  }
  const probe = await helmgate();
  try {
    const res = await fetch(probe.url('/v1/setup/platform'));
    setupKind = res.status === 200 ? 'helmgate' : 'stub';
  } finally {
    await probe.cleanup();
  }
  return setupKind;
}

async function setupServer(options) {
  return start(await setupServerKind(), options);
}

module.exports = { helmgate, setupServer, setupServerKind, writeFiles, tempDir, SOURCE_DIR };
