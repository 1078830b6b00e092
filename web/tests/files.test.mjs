// The working folder: kept across reloads, and every file saved with F4 downloaded under its
// name with the editor's bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as page from './harness.mjs';

const skip = page.missingTool() || false;
const clip = path.join(page.root, 'samples/hello.raw');
let server;
let browser;

before(async () => {
  if (skip) return;
  server = await page.startServer();
  ({ browser } = await page.launchBrowser());
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

test('a file added to the working folder is still there after a reload', { skip }, async () => {
  const editor = await page.openEditor(browser, server.url);
  await page.addThroughFileInput(editor, clip);
  await editor.reload();
  await page.editorStarted(editor);
  const listed = await editor.$eval('#file-list', (list) => list.textContent);
  assert.match(listed, /hello\.raw \(12,435 bytes\)/);
  await editor.keyboard.press('Escape');
  await page.waitForScreen(editor, 'Marker Information');
  await page.loadWithF3(editor, 'hello.raw');
  await page.waitForScreen(editor, '0000012435');
  await editor.close();
});

test('a file saved with F4 is downloaded with the bytes saved', { skip }, async () => {
  const editor = await page.openEditor(browser, server.url);
  const folder = page.temporaryFolder('kit-web-downloads-');
  await page.downloadInto(editor, folder);
  await editor.keyboard.press('Escape');
  await page.waitForScreen(editor, 'Marker Information');
  await page.addThroughFileInput(editor, clip);
  await page.loadWithF3(editor, 'hello.raw');
  await page.waitForScreen(editor, '0000012435');
  await editor.keyboard.press('F4');
  const saved = await page.downloaded(path.join(folder, 'hello.raw'));
  assert.deepEqual(saved, fs.readFileSync(clip));
  fs.rmSync(folder, { recursive: true, force: true });
  await editor.close();
});
