'use strict';
// Polling for what a page shows after its requests settle.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs check until it stops throwing; after timeout ms its last error is thrown.
async function eventually(check, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > deadline) throw e;
    }
    await sleep(40);
  }
}

module.exports = { eventually, sleep };
