// A voice file added through the page's file input, loaded with F3 and played with Enter: what
// the speaker's worklet played is the native rendering of the same file, also when the key
// comes after the page has paused its audio.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as page from './harness.mjs';
import { missingNative, renderClip } from './native.mjs';
import { alignedCorrelation, trimSilence } from './signals.mjs';

const skip = page.missingTool() || missingNative('clipplay') || false;
const clip = path.join(page.root, 'samples/hello.raw');
const site = page.servedBrowser(skip);

// Loads the clip from the file input with F3; the editor's page.
async function editorWithClip() {
  const editor = await page.openEditor(site.browser, site.server.url);
  await editor.keyboard.press('Escape');
  await page.waitForScreen(editor, 'Marker Information');
  await page.addThroughFileInput(editor, clip);
  await page.loadWithF3(editor, 'hello.raw');
  await page.waitForScreen(editor, '0000012435');
  await editor.waitForFunction(() => window.kitAudio.node !== null);
  return editor;
}

// Enter plays the clip to its end: what the worklet played matches the native rendering.
async function playsAsNative(editor) {
  await editor.evaluate(() => window.kitAudio.node.port.postMessage({ tap: true }));
  await editor.keyboard.press('Enter');
  await page.waitForScreen(editor, 'Playing');
  await page.waitForScreen(editor, 'Stopped', 20000);
  await new Promise((resolve) => setTimeout(resolve, 300));
  // The counters ran on their own row while the cursor stayed on the last: the page shows
  // what the terminal holds, every row drawn that changed.
  assert.deepEqual(await page.drawnLines(editor), await page.screenLines(editor));
  console.log('ring after playing', await editor.evaluate(() => window.kitAudio.ring()));
  // The silence of a gap (a quantum the ring could not fill, as the browser's audio thread
  // ran ahead of the sound thread on a loaded machine) is left out: the sound that was late
  // comes whole after it, and that is what is compared.
  const { samples, gaps } = await editor.evaluate(() => {
    window.kitAudio.node.port.postMessage({ tap: false });
    const heard = [];
    let short = 0;
    for (const tap of window.kitAudio.taps) {
      for (let i = 0; i < tap.count; ++i) heard.push(tap.samples[i] * 32768);
      if (tap.count < tap.samples.length) ++short;
    }
    return { samples: heard, gaps: short };
  });
  const played = Float64Array.from(samples);

  const folder = page.temporaryFolder('kit-web-sound-');
  const native = renderClip(clip, path.join(folder, 'native.wav'));
  fs.rmSync(folder, { recursive: true, force: true });
  const threshold = 1000;
  const heard = trimSilence(played, threshold);
  const expected = trimSilence(native, threshold);
  // Nothing lost: the start of the sound included, also after the page restarted its audio.
  assert.ok(Math.abs(heard.length - expected.length) <= 128,
    `the page played ${heard.length} samples of sound, the native rendering has ${expected.length}`);
  const { correlation, lag, moves } = alignedCorrelation(expected, heard, 64);
  console.log(`${heard.length} samples of sound against ${expected.length}; ` +
    `correlation ${correlation.toFixed(4)} from a lag of ${lag} samples, ` +
    `${moves} realignments, ${gaps} quanta short`);
  assert.ok(correlation >= 0.99, `the waveforms correlate only ${correlation}`);
}

test('a file added through the file input plays as the native speaker renders it', { skip },
  async () => {
    const editor = await editorWithClip();
    // The burst size settles to the browser's rendering in a second or two.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    console.log('ring before playing', await editor.evaluate(() => window.kitAudio.ring()));
    await playsAsNative(editor);
    await editor.close();
  });

test('the page pauses its audio while all is quiet, and the next key plays its sound whole',
  { skip }, async () => {
    const editor = await editorWithClip();
    await editor.waitForFunction(() => window.kitAudio.context.state === 'suspended',
      { timeout: 10000, polling: 200 });
    await playsAsNative(editor);
    // Played to its end, the clip leaves the page quiet again: the audio pauses once more.
    await editor.waitForFunction(() => window.kitAudio.context.state === 'suspended',
      { timeout: 10000, polling: 200 });
    await editor.close();
  });
