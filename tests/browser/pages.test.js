'use strict';
// What both pages share: the theme and its key in local storage, keyboard
// reach, labels, contrast, and no request to any other origin. Both pages are
// served by one service here, so they share an origin as in production.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { Browser } = require('./lib/browser');
const servers = require('./lib/servers');
const { eventually, sleep } = require('./lib/wait');

// One sandbox on, one off, so the setup page shows both badge states.
const PLUGINS = JSON.stringify({ plugins: [{ id: 'ostrane', available: true }, { id: 'nvidia-sentry', available: false }] });
const BACKGROUND = { vantablack: 'rgb(0, 0, 0)', light: 'rgb(247, 246, 243)' };
const PAGES = ['/console', '/setup'];

let browser;
before(async () => { browser = await Browser.launch(); });
after(async () => { await browser.close(); });

async function withServer(fn) {
  const server = await servers.setupServer({ files: { 'artifacts/plugins/status.json': PLUGINS } });
  try {
    await fn(server);
  } finally {
    await server.cleanup();
  }
}

async function open(server, pathname, options) {
  const page = await browser.page(server.base, options);
  await page.goto(server.url(pathname));
  await sleep(300); // the first requests settle
  return page;
}

async function themeState(page) {
  return page.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-theme'),
    stored: localStorage.getItem('kestrix-theme'),
    pressed: [...document.querySelectorAll('[aria-pressed="true"]')].map((b) => b.textContent),
    background: getComputedStyle(document.body).backgroundColor,
  }));
}

function expectTheme(state, name) {
  assert.deepEqual(state, {
    theme: name,
    stored: name,
    pressed: [name === 'light' ? 'Light' : 'Vantablack'],
    background: BACKGROUND[name],
  });
}

// Text whose colour does not stand out enough from the background behind it
// (WCAG 2 contrast ratio below 4.5).
function lowContrast(page) {
  return page.evaluate(() => {
    const rgb = (s) => (s.match(/[\d.]+/g) || []).map(Number);
    const lum = ([r, g, b]) => {
      const f = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const behind = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.length === 3 || (c.length === 4 && c[3] > 0)) return c;
      }
      return [255, 255, 255];
    };
    const bad = [];
    for (const el of document.body.querySelectorAll('*')) {
      const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
      if (!own || !el.checkVisibility()) continue;
      const [a, b] = [lum(rgb(getComputedStyle(el).color)), lum(behind(el))];
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      if (ratio < 4.5) bad.push(`${el.tagName} "${el.textContent.trim().slice(0, 40)}" ${ratio.toFixed(2)}`);
    }
    return bad;
  });
}

describe('both pages', () => {
  for (const [first, second] of [['/setup', '/console'], ['/console', '/setup']]) {
    test(`a theme chosen on ${first} holds after a reload and on ${second}`, async () => {
      await withServer(async (server) => {
        const page = await open(server, first);
        expectTheme(await themeState(page), 'vantablack');
        await page.getByRole('button', { name: 'Light', exact: true }).click();
        expectTheme(await themeState(page), 'light');
        await page.reload();
        expectTheme(await themeState(page), 'light');

        const other = await open(server, second, { with: page });
        expectTheme(await themeState(other), 'light');
        await other.getByRole('button', { name: 'Vantablack', exact: true }).click();
        expectTheme(await themeState(other), 'vantablack');
        await page.reload();
        expectTheme(await themeState(page), 'vantablack');
        await other.close();
        await page.close();
      });
    });
  }

  test('an unknown stored theme falls back to vantablack', async () => {
    await withServer(async (server) => {
      const page = await open(server, '/setup');
      await page.evaluate(() => localStorage.setItem('kestrix-theme', 'neon'));
      for (const p of PAGES) {
        await page.goto(server.url(p));
        expectTheme(await themeState(page), 'vantablack');
        await page.evaluate(() => localStorage.setItem('kestrix-theme', 'neon'));
      }
      await page.close();
    });
  });

  test('every control is reached with the Tab key and every field has a label', async () => {
    await withServer(async (server) => {
      // The console shows one card at a time; each is opened from the keyboard.
      const views = [['/setup', null], ['/console', 'Boundaries'], ['/console', 'Denials'],
        ['/console', 'Approvals'], ['/console', 'Agents']];
      for (const [pathname, tabName] of views) {
        const page = await open(server, pathname);
        if (tabName) {
          await page.getByRole('tab', { name: tabName }).focus();
          await page.keyboard.press('Enter');
        }
        const controls = await page.$$eval('button, input, textarea, a[href]',
          (els) => els.filter((e) => e.checkVisibility()).map((e, i) => { e.dataset.probe = String(i); return i; }));
        const reached = new Set();
        await page.evaluate(() => document.activeElement && document.activeElement.blur());
        for (let i = 0; i < controls.length + 5; i++) {
          await page.keyboard.press('Tab');
          const probe = await page.evaluate(() => document.activeElement.dataset.probe);
          if (probe !== undefined) reached.add(Number(probe));
        }
        assert.deepEqual([...reached].sort((a, b) => a - b), controls, `${pathname} ${tabName || ''}`);
        const unlabelled = await page.$$eval('input, textarea',
          (els) => els.filter((e) => e.labels.length === 0).map((e) => e.id));
        assert.deepEqual(unlabelled, [], pathname);
        await page.close();
      }
      // Arrow keys move between the console's tabs.
      const page = await open(server, '/console');
      await page.getByRole('tab', { name: 'Boundaries' }).focus();
      await page.keyboard.press('ArrowRight');
      assert.equal(await page.isVisible('#card-denials'), true);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Denials');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      assert.equal(await page.isVisible('#card-agents'), true);
      await page.close();
    });
  });

  test('text is readable in both themes, and no request leaves the origin', async () => {
    await withServer(async (server) => {
      for (const pathname of PAGES) {
        for (const theme of ['vantablack', 'light']) {
          const page = await open(server, pathname);
          await page.getByRole('button', { name: theme === 'light' ? 'Light' : 'Vantablack', exact: true }).click();
          if (pathname === '/setup') await eventually(async () => assert.equal(await page.locator('#plugins .badge').count(), 2));
          // Every card of the console in turn.
          const tabs = pathname === '/console' ? ['Boundaries', 'Denials', 'Approvals', 'Agents'] : [null];
          for (const t of tabs) {
            if (t) await page.getByRole('tab', { name: t }).click();
            assert.deepEqual(await lowContrast(page), [], `${pathname} ${theme} ${t || ''}`);
          }
          assert.deepEqual(page.outside, []);
          await page.close();
        }
      }
    });
  });
});
