'use strict';
// The admin console at /console against the real kestrix-helmgate, started per
// test in a bundle with the built supervisor, the default boundary and an
// install key.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { after, before, describe, test } = require('node:test');

const { Browser, made } = require('./lib/browser');
const servers = require('./lib/servers');
const { eventually, sleep } = require('./lib/wait');

let browser;
before(async () => { browser = await Browser.launch(); });
after(async () => { await browser.close(); });

// Starts a service, runs fn with it, and always stops it.
async function withService(fn) {
  const server = await servers.helmgate({ supervisor: true });
  try {
    await fn(server);
  } finally {
    await server.cleanup();
  }
}

// Opens the console and waits for its first refresh to draw the last table.
// With frozen: true the page's timers stand still, so only the page's own
// actions refresh it.
async function openConsole(server, { frozen = false } = {}) {
  const page = await browser.page(server.base);
  if (frozen) await page.clock.install();
  await page.goto(server.url('/console'));
  if (frozen) await page.clock.pauseAt(Date.now() + 1000);
  await page.locator('#agents tr').first().waitFor({ state: 'attached' });
  return page;
}

function rows(page, tbody) {
  return page.$$eval(`#${tbody} tr`, (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

async function tab(page, name) {
  await page.getByRole('tab', { name }).click();
}

describe('admin console', () => {
  test('an empty store shows the four empty texts and API ok; tabs show one card each', async () => {
    await withService(async (server) => {
      const page = await openConsole(server);
      assert.equal(await page.title(), 'kestrix control plane');
      assert.equal(await page.textContent('#health'), 'API ok');
      for (const [tbody, text, span] of [['boundaries', 'No boundaries', 4], ['denials', 'No denials', 4],
        ['proposals', 'No proposals', 5], ['agents', 'No agents', 4]]) {
        assert.deepEqual(await rows(page, tbody), [[text]]);
        assert.equal(await page.$eval(`#${tbody} td`, (td) => td.colSpan), span);
      }
      const visible = () => page.$$eval('.card', (cards) => cards.filter((c) => !c.hidden).map((c) => c.id));
      assert.deepEqual(await visible(), ['card-boundaries']);
      for (const [name, card] of [['Denials', 'card-denials'], ['Approvals', 'card-approvals'],
        ['Agents', 'card-agents'], ['Boundaries', 'card-boundaries']]) {
        await tab(page, name);
        assert.deepEqual(await visible(), [card]);
        assert.deepEqual(await page.$$eval('[role="tab"].active', (ts) => ts.map((t) => t.textContent)), [name]);
      }
      assert.equal(await page.textContent('#demo-out'), 'Not run yet.');
      assert.deepEqual(page.outside, []);
      await page.close();
    });
  });

  test('values from the API are shown literally, never as markup', async () => {
    await withService(async (server) => {
      const markup = '<img src=x onerror="window.pwned=1"><b>bold</b> & co';
      await server.api('POST', '/v1/boundaries', { name: markup, yaml: 'x' });
      await server.api('POST', '/v1/denials', { action: '<i>fs.read</i>', detail: '<script>window.pwned=2</script>', agent_id: '<u>a</u>' });
      await server.api('POST', '/v1/proposals', { boundary_id: '<em>b</em>', diff_yaml: 'd' });
      await server.api('POST', '/v1/agents/enroll', { name: '<s>agent</s>', hostname: '<br>host' });
      const page = await openConsole(server);
      assert.equal((await rows(page, 'boundaries'))[0][1], markup);
      assert.deepEqual((await rows(page, 'denials'))[0].slice(1), ['<u>a</u>', '<i>fs.read</i>', '<script>window.pwned=2</script>']);
      assert.equal(await page.$eval('#denials pre', (pre) => pre.textContent), '<script>window.pwned=2</script>');
      assert.equal((await rows(page, 'proposals'))[0][2], '<em>b</em>');
      assert.deepEqual((await rows(page, 'agents'))[0].slice(1, 3), ['<s>agent</s>', '<br>host']);
      const injected = await page.$$eval('tbody img, tbody b, tbody script, tbody i, tbody u, tbody em, tbody s, tbody br',
        (els) => els.length);
      assert.equal(injected, 0);
      assert.equal(await page.evaluate(() => window.pwned), undefined);
      await page.close();
    });
  });

  test('the forms send what was typed, keep it, and redraw the tables from the API', async () => {
    await withService(async (server) => {
      const page = await openConsole(server, { frozen: true });
      await page.getByLabel('Name', { exact: true }).fill('  default-max ');
      await page.getByLabel('YAML', { exact: true }).fill('max_boundary:\n  filesystem: {}\n');
      await page.getByRole('button', { name: 'Create boundary' }).click();
      await eventually(async () => assert.equal((await rows(page, 'boundaries'))[0][1], '  default-max '));
      const [boundary] = await server.api('GET', '/v1/boundaries');
      assert.deepEqual(await rows(page, 'boundaries'), [[boundary.id, '  default-max ', '1', boundary.created]]);
      assert.equal(await page.$eval('#boundaries code', (c) => c.textContent), boundary.id);
      assert.equal(await page.inputValue('#b-name'), '  default-max ');

      await tab(page, 'Approvals');
      await page.getByPlaceholder('boundary_id').fill(boundary.id);
      await page.getByPlaceholder('diff_yaml').fill('+ /srv/**');
      await page.getByRole('button', { name: 'Propose' }).click();
      await eventually(async () => assert.deepEqual((await rows(page, 'proposals'))[0].slice(1, 3), ['pending', boundary.id]));
      assert.deepEqual(await page.locator('#proposals button').allTextContents(), ['Approve', 'Reject']);

      await tab(page, 'Agents');
      await page.getByPlaceholder('agent name').fill('builder');
      await page.getByPlaceholder('hostname').fill('ci-7');
      await page.getByRole('button', { name: 'Enroll' }).click();
      await eventually(async () => assert.deepEqual((await rows(page, 'agents'))[0].slice(1, 3), ['builder', 'ci-7']));

      const bodies = page.requests.filter((r) => r.method === 'POST').map((r) => [new URL(r.url).pathname, JSON.parse(r.body)]);
      assert.deepEqual(bodies, [
        ['/v1/boundaries', { name: '  default-max ', yaml: 'max_boundary:\n  filesystem: {}\n' }],
        ['/v1/proposals', { boundary_id: boundary.id, diff_yaml: '+ /srv/**' }],
        ['/v1/agents/enroll', { name: 'builder', hostname: 'ci-7' }],
      ]);
      // Each action refreshed once (besides the load), the timer never ran.
      assert.equal(made(page, 'GET', '/healthz').length, 4);
      await page.close();
    });
  });

  test('Approve and Reject decide pending proposals; decided ones show no buttons', async () => {
    await withService(async (server) => {
      const a = await server.api('POST', '/v1/proposals', { boundary_id: 'b1', diff_yaml: 'd' });
      const r = await server.api('POST', '/v1/proposals', { boundary_id: 'b2', diff_yaml: 'd' });
      const page = await openConsole(server);
      await tab(page, 'Approvals');
      const row = (p) => page.locator('#proposals tr', { hasText: p.id });
      const buttons = (p) => row(p).getByRole('button');
      assert.deepEqual(await buttons(a).allTextContents(), ['Approve', 'Reject']);
      assert.equal(await row(a).locator('td').last().textContent(), 'Approve Reject');

      await buttons(a).filter({ hasText: 'Approve' }).click();
      await eventually(async () => assert.equal(await row(a).locator('td').nth(1).textContent(), 'approved'));
      assert.equal(await buttons(a).count(), 0);
      await buttons(r).filter({ hasText: 'Reject' }).click();
      await eventually(async () => assert.equal(await row(r).locator('td').nth(1).textContent(), 'rejected'));
      assert.equal(await buttons(r).count(), 0);
      const statuses = Object.fromEntries((await server.api('GET', '/v1/proposals')).map((p) => [p.id, p.status]));
      assert.deepEqual(statuses, { [a.id]: 'approved', [r.id]: 'rejected' });
      await page.close();
    });
  });

  test('approving an expired proposal leaves the page unchanged', async () => {
    await withService(async (server) => {
      const p = await server.api('POST', '/v1/proposals', {
        boundary_id: 'b', diff_yaml: 'd', expires_at: new Date(Date.now() - 1000).toISOString(),
      });
      const page = await openConsole(server, { frozen: true });
      await tab(page, 'Approvals');
      const before = await rows(page, 'proposals');
      // A refresh now would show this boundary.
      await server.api('POST', '/v1/boundaries', { name: 'later', yaml: '' });
      const loads = made(page, 'GET', '/healthz').length;
      const answer = page.waitForResponse((res) => res.url().endsWith(`/v1/proposals/${p.id}/approve`));
      await page.getByRole('button', { name: 'Approve' }).click();
      assert.equal((await answer).status(), 400);
      await sleep(300);
      assert.deepEqual(await rows(page, 'proposals'), before);
      assert.deepEqual(await page.locator('#proposals button').allTextContents(), ['Approve', 'Reject']);
      assert.deepEqual(await rows(page, 'boundaries'), [['No boundaries']]);
      assert.equal(made(page, 'GET', '/healthz').length, loads);
      await page.close();
    });
  });

  test('the demonstration prints both outcomes and its denial shows at once', async () => {
    await withService(async (server) => {
      const page = await openConsole(server, { frozen: true });
      await tab(page, 'Denials');
      await page.getByRole('button', { name: 'Run allow and block' }).click();
      await eventually(async () => assert.equal(await page.textContent('#demo-out'),
        'ALLOW  /workspace/app/main.rs  →  allow\nDENY   /home/dev/.ssh/id_rsa  →  deny'), 30000);
      await eventually(async () => assert.deepEqual((await rows(page, 'denials')).map((r) => r.slice(1)),
        [['demo', 'fs.read', 'deny /home/dev/.ssh/id_rsa']]));
      await page.close();
    });
  });

  test('a failed demonstration keeps "Running…" and does not refresh', async () => {
    await withService(async (server) => {
      fs.unlinkSync(server.file('bin/kestrix-supervisor'));
      const page = await openConsole(server, { frozen: true });
      await tab(page, 'Denials');
      await server.api('POST', '/v1/denials', { action: 'a', detail: 'd', agent_id: 'x' });
      const loads = made(page, 'GET', '/healthz').length;
      const answer = page.waitForResponse((res) => res.url().endsWith('/v1/demo/allow-block'));
      await page.getByRole('button', { name: 'Run allow and block' }).click();
      assert.equal((await answer).status(), 424);
      await sleep(300);
      assert.equal(await page.textContent('#demo-out'), 'Running…');
      assert.deepEqual(await rows(page, 'denials'), [['No denials']]);
      assert.equal(made(page, 'GET', '/healthz').length, loads);
      await page.close();
    });
  });

  test('a failing listing skips the later ones; their tables keep their rows', async () => {
    await withService(async (server) => {
      await server.api('POST', '/v1/agents/enroll', { name: 'first', hostname: 'h' });
      const page = await openConsole(server, { frozen: true });
      await server.api('POST', '/v1/boundaries', { name: 'new', yaml: '' });
      await server.api('POST', '/v1/agents/enroll', { name: 'second', hostname: 'h' });
      await page.route('**/v1/denials', (route) => route.fulfill({ status: 500, body: 'boom' }));
      await page.clock.runFor(5000);
      await eventually(async () => assert.equal((await rows(page, 'boundaries'))[0][1], 'new'));
      await sleep(300);
      assert.deepEqual((await rows(page, 'agents')).map((r) => r[1]), ['first']);
      assert.equal(made(page, 'GET', '/v1/proposals').length, 1);
      assert.equal(await page.textContent('#health'), 'API ok');

      await page.unroute('**/v1/denials');
      await page.clock.runFor(5000);
      await eventually(async () => assert.equal((await rows(page, 'agents')).length, 2));
      await page.close();
    });
  });

  test('with the service stopped the indicator turns to API down within 5 s; the tables keep their rows', async () => {
    await withService(async (server) => {
      await server.api('POST', '/v1/boundaries', { name: 'kept', yaml: '' });
      await server.api('POST', '/v1/denials', { action: 'fs.read', detail: '/etc/shadow', agent_id: 'a1' });
      await server.api('POST', '/v1/proposals', { boundary_id: 'kept', diff_yaml: 'd' });
      await server.api('POST', '/v1/agents/enroll', { name: 'ag', hostname: 'h' });
      const page = await openConsole(server);
      const drawn = {};
      for (const t of ['boundaries', 'denials', 'proposals', 'agents']) drawn[t] = await rows(page, t);
      assert.equal(await page.$eval('#health', (h) => getComputedStyle(h).color), 'rgb(125, 255, 179)');

      // The page notes when the indicator changes, so the test's own polling
      // adds nothing to the measured time.
      await page.evaluate(() => {
        const h = document.getElementById('health');
        new MutationObserver(() => { if (h.textContent === 'API down' && !window.downAt) window.downAt = Date.now(); })
          .observe(h, { childList: true, characterData: true, subtree: true });
      });
      await server.stop();
      const stopped = Date.now();
      await eventually(async () => assert.equal(await page.textContent('#health'), 'API down'), 8000);
      const took = (await page.evaluate(() => window.downAt)) - stopped;
      assert.ok(took <= 5200, `took ${took} ms`);
      assert.equal(await page.$eval('#health', (h) => getComputedStyle(h).color), 'rgb(255, 141, 141)');
      for (const t of Object.keys(drawn)) assert.deepEqual(await rows(page, t), drawn[t]);
      assert.notDeepEqual(drawn.boundaries, [['No boundaries']]);
      await page.close();
    });
  });
});
