// On a static host that sends no isolation headers, the page's service worker adds them: after
// one reload the editor runs there too. Where no service worker can help (a plain http:// host
// that is not this machine), the page says what it lacks instead of hanging.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import * as page from './harness.mjs';

const skip = page.missingTool() || false;
let plain;
let port;
let browser;

before(async () => {
  if (skip) return;
  // kit.test is this machine under a name that is no secure context.
  ({ browser } = await page.launchBrowser(['--host-resolver-rules=MAP kit.test 127.0.0.1']));
  port = await page.freePort();
  plain = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '--directory',
    page.webFolder, String(port)], { stdio: 'ignore' });
  await page.listening(port);
});
after(async () => {
  if (browser) await browser.close();
  if (plain) plain.kill();
});

test('served without the isolation headers, the page isolates itself and runs', { skip },
  async () => {
    const tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${port}/`);
    // The page reloads itself once the worker is in place; a look during the reload fails.
    const deadline = Date.now() + 20000;
    for (;;) {
      const isolated = await tab.evaluate(() => window.crossOriginIsolated).catch(() => false);
      if (isolated) break;
      if (Date.now() > deadline) {
        const status = await tab.$eval('#status', (line) => line.textContent).catch((e) => e.message);
        throw new Error(`the page never became cross-origin isolated: ${status}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    await page.editorStarted(tab);
    // Every later reload runs the editor at once (the worker is in place).
    for (let reload = 0; reload < 2; ++reload) {
      await tab.reload();
      await page.editorStarted(tab);
      assert.equal(await tab.evaluate(() => window.crossOriginIsolated), true);
    }
  });

test('a host where the page cannot have shared memory gets a message instead of the editor',
  { skip }, async () => {
    const tab = await browser.newPage();
    await tab.goto(`http://kit.test:${port}/`);
    await tab.waitForFunction(() => document.body.dataset.state === 'unsupported');
    const status = await tab.$eval('#status', (line) => line.textContent);
    if (!/SharedArrayBuffer/.test(status)) throw new Error(`the page says: ${status}`);
  });
