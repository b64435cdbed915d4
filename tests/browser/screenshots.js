'use strict';
// Screenshots of both pages in both themes, for looking at them:
//   node screenshots.js [out-dir]   (default /tmp/kestrix-shots)
// The console runs against the real service with a few records and one
// demonstration; the setup page against the setup server of lib/servers.js
// with some plugins and a skill report.
const fs = require('node:fs');
const path = require('node:path');

const { Browser } = require('./lib/browser');
const servers = require('./lib/servers');
const { sleep } = require('./lib/wait');

const OUT = process.argv[2] || '/tmp/kestrix-shots';

async function shoot(browser, server, pathname, theme, name, act, width = 1200) {
  const page = await browser.page(server.base);
  await page.setViewportSize({ width, height: 900 });
  await page.goto(server.url(pathname));
  await page.getByRole('button', { name: theme === 'light' ? 'Light' : 'Vantablack', exact: true }).click();
  await sleep(500);
  if (act) await act(page);
  await page.screenshot({ path: path.join(OUT, `${name}-${theme}.png`), fullPage: true });
  await page.close();
}

(async () => {
  fs.mkdirSync(OUT, { recursive: true });
  const browser = await Browser.launch();
  const cp = await servers.helmgate({ supervisor: true });
  const setup = await servers.setupServer({
    files: {
      'artifacts/plugins/status.json': JSON.stringify({ plugins: [
        { id: 'ostrane', available: true }, { id: 'anthropic-sandbox-runtime', available: true },
        { id: 'nono', available: true }, { id: 'landrun', available: true }, { id: 'nvidia-sentry', available: false }] }),
      'artifacts/setup/credentials.json': '{"github_token": "ghp_x"}',
      'tools/scrivet': { text: '#!/bin/sh\necho \'{"target": "\'"$2"\'", "verdict": "safe", "findings": []}\'\n', mode: 0o755 },
    },
    env: (dir) => ({ PATH: `${path.join(dir, 'tools')}:${process.env.PATH}` }),
  });
  try {
    const b = await cp.api('POST', '/v1/boundaries', { name: 'default-max', yaml: 'max_boundary: {}' });
    await cp.api('POST', '/v1/boundaries', { name: '<b>team</b> boundary', yaml: '' });
    await cp.api('POST', '/v1/proposals', { boundary_id: b.id, diff_yaml: '+ /srv/**' });
    const p = await cp.api('POST', '/v1/proposals', { boundary_id: b.id, diff_yaml: '- /tmp/**' });
    await cp.api('POST', `/v1/proposals/${p.id}/approve`);
    await cp.api('POST', '/v1/agents/enroll', { name: 'builder', hostname: 'ci-7.example.internal' });
    for (const theme of ['vantablack', 'light']) {
      await shoot(browser, cp, '/console', theme, 'console', null);
      await shoot(browser, cp, '/console', theme, 'console-denials', async (page) => {
        await page.getByRole('tab', { name: 'Denials' }).click();
        await page.getByRole('button', { name: 'Run allow and block' }).click();
        await sleep(1500);
      });
      await shoot(browser, cp, '/console', theme, 'console-approvals', (page) => page.getByRole('tab', { name: 'Approvals' }).click());
      const setupActions = async (page) => {
        await page.getByLabel('Skill location').fill('https://github.com/acme/tidy-skill');
        await page.getByRole('button', { name: 'Check skill', exact: true }).click();
        await page.getByRole('button', { name: 'No, do not install sandboxes', exact: true }).click();
        await sleep(500);
      };
      await shoot(browser, setup, '/setup', theme, 'setup', setupActions);
      // A phone-sized window.
      await shoot(browser, setup, '/setup', theme, 'setup-narrow', setupActions, 390);
      await shoot(browser, cp, '/console', theme, 'console-approvals-narrow',
        (page) => page.getByRole('tab', { name: 'Approvals' }).click(), 390);
    }
  } finally {
    await cp.cleanup();
    await setup.cleanup();
    await browser.close();
  }
  console.log(`screenshots in ${OUT}`);
})().catch((e) => { console.error(e); process.exitCode = 1; });
