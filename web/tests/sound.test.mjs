// A voice file added through the page's file input, loaded with F3 and played with Enter: what
// the speaker's worklet played is the native rendering of the same file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as page from './harness.mjs';
import { missingNative, renderClip } from './native.mjs';
import { alignedCorrelation, trimSilence } from './signals.mjs';

const skip = page.missingTool() || missingNative('clipplay') || false;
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

test('a file added through the file input plays as the native speaker renders it', { skip },
  async () => {
    const editor = await page.openEditor(browser, server.url);
    await editor.keyboard.press('Escape');
    await page.waitForScreen(editor, 'Marker Information');
    await page.addThroughFileInput(editor, clip);
    await page.loadWithF3(editor, 'hello.raw');
    await page.waitForScreen(editor, '0000012435');

    await editor.waitForFunction(() => window.kitAudio.node !== null);
    // The ring's low mark settles to the browser's rendering in a second or two.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    console.log('ring before playing', await editor.evaluate(() => window.kitAudio.ring()));
    await editor.evaluate(() => window.kitAudio.node.port.postMessage({ tap: true }));
    await editor.keyboard.press('Enter');
    await page.waitForScreen(editor, 'Playing');
    await page.waitForScreen(editor, 'Stopped', 20000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    console.log('ring after playing', await editor.evaluate(() => window.kitAudio.ring()));
    const played = Float64Array.from(await editor.evaluate(() => {
      window.kitAudio.node.port.postMessage({ tap: false });
      const samples = [];
      for (const tap of window.kitAudio.taps) for (const s of tap.samples) samples.push(s * 32768);
      return samples;
    }));

    const folder = page.temporaryFolder('kit-web-sound-');
    const native = renderClip(clip, path.join(folder, 'native.wav'));
    fs.rmSync(folder, { recursive: true, force: true });
    const threshold = 1000;
    const heard = trimSilence(played, threshold);
    const expected = trimSilence(native, threshold);
    assert.ok(heard.length > 0.95 * expected.length,
      `the page played ${heard.length} samples of sound, the native rendering has ${expected.length}`);
    const { correlation, lag, moves } = alignedCorrelation(expected, heard, 64);
    console.log(`correlation ${correlation.toFixed(4)} from a lag of ${lag} samples, ` +
      `${moves} realignments`);
    assert.ok(correlation >= 0.99, `the waveforms correlate only ${correlation}`);
  });
