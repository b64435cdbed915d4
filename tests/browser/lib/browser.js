'use strict';
// Debian's Chromium driven by playwright-core: headless, no sandbox (tests may
// run as root), nothing fetched in the background. Never a downloaded browser.
// playwright-core gives each launch a fresh temporary profile directory (it
// refuses --user-data-dir outside persistent contexts) and removes it on close.
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  throw new Error('playwright-core is missing: run tools/install-deps.sh (npm ci in tests/browser)', { cause: e });
}

const EXECUTABLE = process.env.CHROMIUM || '/usr/bin/chromium';
const ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

class Browser {
  static async launch() {
    return new Browser(await chromium.launch({ executablePath: EXECUTABLE, headless: true, args: ARGS }));
  }

  constructor(browser) {
    this.browser = browser;
  }

  // A new tab that records every request it makes. Requests to any other
  // origin than `origin` are refused and listed in page.outside. The tab gets
  // a context of its own (storage, clock), or shares that of options.with.
  async page(origin, options = {}) {
    const shared = options.with ? options.with.context() : null;
    const context = shared || await this.browser.newContext({ viewport: { width: 1200, height: 900 } });
    const page = await context.newPage();
    if (!shared) page.on('close', () => { context.close().catch(() => {}); });
    page.setDefaultTimeout(10000);
    page.requests = [];
    page.outside = [];
    page.on('request', (r) => page.requests.push({ method: r.method(), url: r.url(), body: r.postData() }));
    await page.route('**/*', (route) => {
      const url = route.request().url();
      if (new URL(url).origin === origin || url.startsWith('data:')) return route.fallback();
      page.outside.push(url);
      return route.abort();
    });
    return page;
  }

  async close() {
    await this.browser.close();
  }
}

// Requests that the page made to pathname with method, in order.
function made(page, method, pathname) {
  return page.requests.filter((r) => r.method === method && new URL(r.url).pathname === pathname);
}

module.exports = { Browser, made };
