'use strict';
// The setup page at /setup, against the service that answers the setup
// endpoints (see lib/servers.js), in a bundle with fake installer scripts and a
// fake skill scanner that log how they were run.
const assert = require('node:assert/strict');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { Browser, made } = require('./lib/browser');
const servers = require('./lib/servers');
const { eventually, sleep } = require('./lib/wait');

const SUMMARY = 'Linux. Protection can run on this computer. Open this page in a browser; there is nothing else to operate.';
const AGENTS_ON = 'On. Start the agent as you usually do.';

const script = (text) => ({ text, mode: 0o755 });
const HOOKS = script('import sys, time\n'
  + 'open("agents.log", "a").write(" ".join(sys.argv[1:]) + "\\n")\n'
  + 'time.sleep(0.4)\nprint("hooks changed")\n');
const HOOKS_FAILING = script('import sys\nprint("no agents found")\nsys.exit(1)\n');
const INSTALLER = script('echo run >> install.log\nsleep 0.6\necho "sandboxes installed"\n');
// Prints a JSON report, or markup as text (exit 1) for the target "text".
const SCANNER = script('#!/bin/sh\nprintf \'%s\\n\' "$2" >> scans.log\n'
  + 'if [ "$2" = text ]; then echo "plain <b>report</b>"; exit 1; fi\n'
  + 'printf \'{"target": "%s", "verdict": "safe", "findings": []}\\n\' "$2"\n');

const status = (...plugins) => JSON.stringify({ plugins: plugins.map(([id, available]) => ({ id, available })) });
const ONLY_SENTRY_MISSING = status(['ostrane', true], ['nvidia-sentry', false]);
const ONE_MISSING = status(['ostrane', true], ['nono', false], ['nvidia-sentry', false]);

let browser;
before(async () => { browser = await Browser.launch(); });
after(async () => { await browser.close(); });

// A bundle with the fake scripts and scanner, plus extra files; the plugin
// status file and the protection file when given.
async function withSetup({ plugins, protection, files = {}, scripts = {} }, fn) {
  const all = {
    'scripts/enable_agent_hooks.py': HOOKS,
    'scripts/install_enforcement_plugins.sh': INSTALLER,
    'tools/scrivet': SCANNER,
    ...scripts,
    ...files,
  };
  for (const [k, v] of Object.entries(all)) if (v === null) delete all[k];
  if (plugins !== undefined) all['artifacts/plugins/status.json'] = plugins;
  if (protection !== undefined) all['artifacts/setup/protection.json'] = JSON.stringify(protection);
  const server = await servers.setupServer({
    files: all,
    env: (dir) => ({ PATH: `${path.join(dir, 'tools')}:${process.env.PATH}` }),
  });
  try {
    await fn(server);
  } finally {
    await server.cleanup();
  }
}

// Opens the page and waits until its load sequence has had its last answer
// and acted on it.
async function openSetup(server, prepare) {
  const page = await browser.page(server.base);
  if (prepare) await prepare(page);
  const loaded = page.waitForResponse((r) => r.url().endsWith('/v1/setup/protection'));
  await page.goto(server.url('/setup'));
  await loaded;
  await sleep(200);
  return page;
}

const text = (page, sel) => page.textContent(sel);
const badges = (page) => page.$$eval('#plugins .badge', (bs) => bs.map((b) => [b.textContent, b.className]));

describe('setup page', () => {
  test('the load sequence shows the summary, the plugin badges, the saved keys and the agent state', async () => {
    await withSetup({
      plugins: ONLY_SENTRY_MISSING,
      protection: { agents_enabled: true, plugins_declined: false },
      files: { 'artifacts/setup/credentials.json': '{"anthropic_api_key": "sk-a", "github_token": "g", "openai_api_key": " "}' },
    }, async (server) => {
      const page = await openSetup(server);
      assert.equal(await page.title(), 'kestrix setup');
      assert.equal(await text(page, '#platform'), SUMMARY);
      assert.deepEqual(await badges(page), [['On — ostrane', 'badge good'], ['Not on this computer — nvidia-sentry', 'badge bad']]);
      assert.equal(await text(page, '#plugins'), 'On — ostrane Not on this computer — nvidia-sentry');
      assert.equal(await text(page, '#creds-state'), 'Saved: anthropic_api_key, github_token');
      assert.equal(await text(page, '#agents-state'), AGENTS_ON);
      assert.equal(await text(page, '#scan-out'), 'No check yet.');
      assert.equal(await page.getByRole('link', { name: 'Open the console' }).getAttribute('href'), '/console');
      assert.deepEqual(page.requests.map((r) => `${r.method} ${new URL(r.url).pathname}`), [
        'GET /setup', 'GET /v1/setup/credentials', 'GET /v1/plugins', 'GET /v1/setup/platform', 'GET /v1/setup/protection',
      ]);
      assert.equal(await page.isHidden('#install-out'), true);
      assert.deepEqual(page.outside, []);
      await page.close();
    });
  });

  test('an empty store keeps the first texts', async () => {
    await withSetup({}, async (server) => {
      const page = await openSetup(server);
      assert.equal(await text(page, '#creds-state'), 'Not saved yet');
      assert.equal(await text(page, '#agents-state'), 'Not chosen yet');
      assert.deepEqual(await badges(page), []);
      await page.close();
    });
  });

  for (const c of [
    { name: 'no plugin status file', plugins: undefined },
    { name: 'only nvidia-sentry unavailable', plugins: ONLY_SENTRY_MISSING },
    { name: 'sandboxes declined', plugins: ONE_MISSING, protection: { plugins_declined: true },
      shown: 'Sandbox install is off on this computer.' },
    { name: 'a plugin answer without a plugins array', plugins: '{"plugins": {"nono": false}}' },
    { name: 'everything available', plugins: status(['ostrane', true], ['nono', true]) },
  ]) {
    test(`no install starts by itself: ${c.name}`, async () => {
      await withSetup({ plugins: c.plugins, protection: c.protection }, async (server) => {
        const page = await openSetup(server);
        await sleep(200);
        assert.deepEqual(made(page, 'POST', '/v1/setup/protect'), []);
        assert.deepEqual(server.lines('install.log'), []);
        assert.equal(await page.getAttribute('#install-out', 'data-self-started'), null);
        if (c.shown) {
          assert.equal(await text(page, '#install-out'), c.shown);
        } else {
          assert.equal(await page.isHidden('#install-out'), true);
        }
        if (c.plugins === undefined) assert.deepEqual(await badges(page), []);
        await page.close();
      });
    });
  }

  test('a missing sandbox starts one install by itself; the load sequence after it does not start another', async () => {
    await withSetup({ plugins: ONE_MISSING }, async (server) => {
      const page = await browser.page(server.base);
      const answer = page.waitForResponse((r) => r.url().endsWith('/v1/setup/protect'));
      await page.goto(server.url('/setup'));
      await eventually(async () => assert.equal(await text(page, '#install-out'),
        'Installing sandboxes. This can take a few minutes.'));
      assert.equal(await page.isVisible('#install-out'), true);
      assert.equal(await page.getAttribute('#install-out', 'data-self-started'), 'true');
      const body = await (await answer).text();
      const shown = JSON.stringify(JSON.parse(body), null, 2);
      assert.match(shown, /"ok": true/);
      assert.match(shown, /"output": "sandboxes installed\\n"/);
      await eventually(async () => assert.equal(await text(page, '#install-out'), shown));
      await eventually(() => assert.equal(made(page, 'GET', '/v1/setup/protection').length, 2));
      await sleep(1000);
      assert.equal(made(page, 'POST', '/v1/setup/protect').length, 1);
      assert.deepEqual(server.lines('install.log'), ['run']);
      assert.equal(made(page, 'POST', '/v1/setup/plugins').length, 0);

      // The mark lives as long as the page: a reload may install again.
      await page.reload();
      await eventually(() => assert.deepEqual(server.lines('install.log'), ['run', 'run']));
      await page.close();
    });
  });

  test('"Install sandboxes" runs the installer even when declined, without clearing the decline', async () => {
    await withSetup({ plugins: ONE_MISSING, protection: { plugins_declined: true } }, async (server) => {
      const page = await openSetup(server);
      await page.getByRole('button', { name: 'Install sandboxes', exact: true }).click();
      await eventually(async () => assert.match(await text(page, '#install-out'), /"ok": true/), 10000);
      assert.deepEqual(server.lines('install.log'), ['run']);
      assert.equal(made(page, 'POST', '/v1/setup/plugins').length, 0);
      assert.equal(made(page, 'POST', '/v1/setup/protect')[0].body, null);
      assert.equal(JSON.parse(server.read('artifacts/setup/protection.json')).plugins_declined, true);
      await page.close();
    });
  });

  test('without the installer the 424 answer is shown as indented JSON', async () => {
    await withSetup({ scripts: { 'scripts/install_enforcement_plugins.sh': null } }, async (server) => {
      const page = await openSetup(server);
      const answer = page.waitForResponse((r) => r.url().endsWith('/v1/setup/protect'));
      await page.getByRole('button', { name: 'Install sandboxes', exact: true }).click();
      const res = await answer;
      assert.equal(res.status(), 424);
      const shown = JSON.stringify(JSON.parse(await res.text()), null, 2);
      await eventually(async () => assert.equal(await text(page, '#install-out'), shown));
      assert.match(shown, /"message": "Protection installer is not in this package\. Use the Linux bundle on the server, then open this page\."/);
      await page.close();
    });
  });

  test('"No, do not install sandboxes" records the decline and says so', async () => {
    await withSetup({ plugins: ONLY_SENTRY_MISSING }, async (server) => {
      const page = await openSetup(server);
      await page.getByRole('button', { name: 'No, do not install sandboxes', exact: true }).click();
      await eventually(async () => assert.equal(await text(page, '#install-out'), 'Sandbox install will stay off on this computer.'));
      assert.equal(await page.isVisible('#install-out'), true);
      assert.deepEqual(JSON.parse(made(page, 'POST', '/v1/setup/plugins')[0].body), { install: false });
      assert.equal(JSON.parse(server.read('artifacts/setup/protection.json')).plugins_declined, true);
      await page.close();
    });
  });

  for (const c of [
    { button: 'Yes, protect agents', enable: true, busy: 'Turning on…', done: AGENTS_ON, state: 'good', args: '' },
    { button: 'No, leave them alone', enable: false, busy: 'Turning off…', done: 'Off', state: '', args: '--disable' },
    { button: 'Yes, protect agents', enable: true, hooks: HOOKS_FAILING, done: 'Could not change agent protection', state: 'bad' },
  ]) {
    test(`"${c.button}" with ${c.hooks ? 'a failing' : 'a working'} hook installer shows "${c.done}"`, async () => {
      await withSetup({ scripts: c.hooks ? { 'scripts/enable_agent_hooks.py': c.hooks } : {} }, async (server) => {
        const page = await openSetup(server);
        await page.getByRole('button', { name: c.button, exact: true }).click();
        if (c.busy) await eventually(async () => assert.equal(await text(page, '#agents-state'), c.busy));
        await eventually(async () => assert.equal(await text(page, '#agents-state'), c.done));
        assert.equal(await page.getAttribute('#agents-state', 'class'), `badge${c.state ? ` ${c.state}` : ''}`);
        assert.deepEqual(JSON.parse(made(page, 'POST', '/v1/setup/agents')[0].body), { enable: c.enable });
        if (c.hooks) {
          assert.equal(server.read('artifacts/setup/protection.json'), null);
        } else {
          assert.deepEqual(server.lines('agents.log'), c.args ? [c.args] : []);
          assert.equal(server.read('agents.log'), `${c.args}\n`);
          assert.equal(JSON.parse(server.read('artifacts/setup/protection.json')).agents_enabled, c.enable);
        }
        await page.close();
      });
    });
  }

  test('"Save" sends only the filled-in fields as typed, empties them and lists the saved keys', async () => {
    await withSetup({}, async (server) => {
      const page = await openSetup(server);
      for (const label of ['Anthropic key', 'OpenAI key', 'GitHub token']) {
        const field = page.getByLabel(label);
        assert.equal(await field.getAttribute('type'), 'password');
        assert.equal(await field.getAttribute('autocomplete'), 'off');
      }
      await page.getByLabel('Anthropic key').fill('  sk-ant-1 ');
      await page.getByLabel('GitHub token').fill('ghp_2');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await eventually(async () => assert.equal(await text(page, '#creds-state'), 'Saved: anthropic_api_key, github_token'));
      assert.deepEqual(JSON.parse(made(page, 'POST', '/v1/setup/credentials')[0].body),
        { anthropic_api_key: '  sk-ant-1 ', github_token: 'ghp_2' });
      for (const sel of ['#anthropic-key', '#openai-key', '#github-token']) assert.equal(await page.inputValue(sel), '');
      assert.deepEqual(JSON.parse(server.read('artifacts/setup/credentials.json')),
        { anthropic_api_key: 'sk-ant-1', github_token: 'ghp_2' });
      await page.close();
    });
  });

  test('"Save" that the service refuses shows "Could not save" and still empties the fields', async () => {
    // A file where the setup directory should be: the save cannot write.
    await withSetup({ files: { 'artifacts/setup': 'not a directory' } }, async (server) => {
      const page = await openSetup(server);
      await page.getByLabel('OpenAI key').fill('sk-o');
      const answer = page.waitForResponse((r) => r.url().endsWith('/v1/setup/credentials') && r.request().method() === 'POST');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      assert.equal((await answer).status(), 500);
      await eventually(() => assert.equal(made(page, 'GET', '/v1/setup/protection').length, 2));
      await sleep(200);
      assert.equal(await text(page, '#creds-state'), 'Could not save');
      assert.equal(await page.getAttribute('#creds-state', 'class'), 'badge bad');
      assert.equal(await page.inputValue('#openai-key'), '');
      await page.close();
    });
  });

  for (const c of [
    { name: 'an empty field', target: '', shown: () => 'target required\n', scans: [] },
    { name: 'a GitHub link', target: 'https://github.com/acme/tidy-skill',
      shown: (body) => JSON.stringify(JSON.parse(body), null, 2), scans: ['https://github.com/acme/tidy-skill'] },
    { name: 'a scanner that prints markup as text', target: 'text',
      shown: (body) => JSON.stringify(JSON.parse(body), null, 2), scans: ['text'], literal: 'plain <b>report</b>' },
  ]) {
    test(`"Check skill" with ${c.name}`, async () => {
      await withSetup({}, async (server) => {
        const page = await openSetup(server);
        await page.getByLabel('Skill location').fill(c.target);
        const answer = page.waitForResponse((r) => r.url().endsWith('/v1/skills/scan'));
        await page.getByRole('button', { name: 'Check skill', exact: true }).click();
        const body = await (await answer).text();
        await eventually(async () => assert.equal(await text(page, '#scan-out'), c.shown(body)));
        assert.deepEqual(JSON.parse(made(page, 'POST', '/v1/skills/scan')[0].body), { target: c.target });
        assert.deepEqual(server.lines('scans.log'), c.scans);
        if (c.literal) {
          assert.ok((await text(page, '#scan-out')).includes(c.literal));
          assert.equal(await page.$$eval('#scan-out *', (els) => els.length), 0);
        }
        await page.close();
      });
    });
  }

  test('failures: the platform fallback, and a request without answer ends the sequence silently', async () => {
    await withSetup({ plugins: ONLY_SENTRY_MISSING }, async (server) => {
      const page = await openSetup(server, (p) =>
        p.route('**/v1/setup/platform', (route) => route.fulfill({ status: 500, body: 'broken\n' })));
      assert.equal(await text(page, '#platform'),
        'This installer is the Linux package. macOS and Windows open this same page.');
      assert.equal((await badges(page)).length, 2);
      await page.close();
    });
    // With a sandbox missing, only a sequence that gets to its end installs.
    await withSetup({ plugins: ONE_MISSING }, async (server) => {
      const page = await browser.page(server.base);
      await page.route('**/v1/plugins', (route) => route.abort());
      await page.goto(server.url('/setup'));
      await eventually(() => assert.equal(made(page, 'GET', '/v1/plugins').length, 1));
      await sleep(400);
      assert.equal(await text(page, '#platform'), 'Checking…');
      assert.deepEqual(made(page, 'GET', '/v1/setup/protection'), []);
      assert.deepEqual(server.lines('install.log'), []);

      await page.route('**/v1/setup/agents', (route) => route.abort());
      await page.getByRole('button', { name: 'Yes, protect agents', exact: true }).click();
      await sleep(300);
      assert.equal(await text(page, '#agents-state'), 'Turning on…');
      await page.close();
    });
  });
});
