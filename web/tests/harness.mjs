// What the page's tests share: the page served with its isolation headers on a free port of
// 127.0.0.1, Debian's chromium driven by puppeteer-core (headless, a fresh profile, no network
// of its own, --no-sandbox only as root), and the screen read back from the page's terminal.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webFolder = path.join(root, 'build/web');
export const chromiumPath = process.env.KIT_CHROMIUM || '/usr/bin/chromium';

// Why the tests cannot run here, or null.
export function missingTool() {
  if (!fs.existsSync(path.join(webFolder, 'index.html'))) {
    return 'build/web/index.html is missing (run scripts/web-build.sh)';
  }
  if (!fs.existsSync(chromiumPath)) return `no chromium at ${chromiumPath}`;
  return null;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Waits until something listens on 127.0.0.1:`port` (10 s at most).
export async function listening(port) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.end();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    if (Date.now() > deadline) throw new Error(`nothing listens on port ${port}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Serves build/web/ (or `folder`) as scripts/web-serve.sh does, until stop().
export async function startServer(folder = webFolder) {
  const port = await freePort();
  const server = spawn('python3', [path.join(root, 'web/serve.py'), String(port), folder],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    server.once('exit', (code) => reject(new Error(`the server ended with status ${code}`)));
    server.stdout.once('data', resolve);
  });
  return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

export async function launchBrowser(extraArgs = []) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kit-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath, headless: true,
    userDataDir, args, defaultViewport: { width: 1400, height: 900 } });
  // The fresh profile goes with the browser (its last processes may still be writing to it).
  browser.once('disconnected', () => {
    try {
      fs.rmSync(userDataDir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    } catch { /* left in the temporary folder */ }
  });
  return { browser, userDataDir };
}

// The page's server and one browser for a whole test file, started before its tests and ended
// after them (neither when `skip` says why the file cannot run): `site.server`, `site.browser`.
export function servedBrowser(skip) {
  const site = { server: null, browser: null };
  before(async () => {
    if (skip) return;
    site.server = await startServer();
    ({ browser: site.browser } = await launchBrowser());
  });
  after(async () => {
    if (site.browser) await site.browser.close();
    if (site.server) site.server.stop();
  });
  return site;
}

// Waits until the editor runs in the page and shows its first screen (it takes no keys typed
// before), and gives its terminal the focus.
export async function editorStarted(page) {
  await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 30000 });
  await waitForScreen(page, 'Press <Esc> for editor screen');
  await page.click('#terminal');
}

// Opens the page and waits until the editor runs in it.
export async function openEditor(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.error('page error:', error.message));
  await page.goto(url);
  await editorStarted(page);
  return page;
}

// The terminal's 25 lines, trailing blanks removed.
export async function screenLines(page) {
  return page.evaluate(() => {
    const buffer = window.kitTerminal.buffer.active;
    const lines = [];
    for (let row = 0; row < 25; ++row) {
      lines.push(buffer.getLine(row).translateToString(true).replace(/ +$/, ''));
    }
    return lines;
  });
}

// The 25 lines as the page shows them (the rows xterm.js has drawn), trailing blanks removed.
export async function drawnLines(page) {
  return page.evaluate(() => {
    const rows = window.kitTerminal.element.querySelectorAll('.xterm-rows > div');
    return Array.from(rows, (row) => row.textContent.replace(/\u00a0/g, ' ').replace(/ +$/, ''));
  });
}

// Waits until some line of the screen shows `text`; the screen then.
export async function waitForScreen(page, text, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const lines = await screenLines(page);
    if (lines.some((line) => line.includes(text))) return lines;
    if (Date.now() > deadline) {
      throw new Error(`the screen never showed "${text}":\n${lines.join('\n')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Waits until the screen has not changed for `quietMs`; the screen then.
export async function settledScreen(page, quietMs = 300) {
  let last = (await screenLines(page)).join('\n');
  let since = Date.now();
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    const now = (await screenLines(page)).join('\n');
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) {
      return now.split('\n');
    }
  }
}

// Lets the page's downloads land in `folder`.
export async function downloadInto(page, folder) {
  const session = await page.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
}

// Waits until `file` exists with a size that has stopped changing; its bytes.
export async function downloaded(file, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let size = -1;
  for (;;) {
    if (fs.existsSync(file)) {
      const now = fs.statSync(file).size;
      if (now === size && now > 0) return fs.readFileSync(file);
      size = now;
    }
    if (Date.now() > deadline) throw new Error(`${file} was never downloaded`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Adds `file` to the working folder through the page's file input (DOM.setFileInputFiles) and
// waits until the folder's list shows it.
export async function addThroughFileInput(page, file) {
  const input = await page.$('input[type=file]');
  await input.uploadFile(file);
  const name = path.basename(file);
  await page.waitForFunction((wanted) =>
    document.getElementById('file-list').textContent.includes(wanted), {}, name);
  await page.click('#terminal');
}

// Loads `name` (or names a new file) with F3 from the editor screen.
export async function loadWithF3(page, name) {
  await page.keyboard.press('F3');
  await waitForScreen(page, 'Load or Create File');
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await waitForScreen(page, `File: ${name}`);
}

export function temporaryFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}
