// Recording from the page's microphone: a fake one that plays a speech file, recorded into a
// new file, saved with F4 and downloaded, gives the bits that clipconv import makes of the same
// speech; a refused microphone is a clear message while the editor goes on.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as page from './harness.mjs';
import { importAudio, missingNative } from './native.mjs';
import { bitAgreement, realignedBitAgreement } from './signals.mjs';

const espeak = spawnSync('espeak-ng', ['--version']).status === 0;
const skipRecording = page.missingTool() || missingNative('clipconv') ||
  (espeak ? false : 'espeak-ng is not installed');
const skipRefusal = page.missingTool() || false;
let server;
let folder;

before(async () => {
  if (skipRefusal) return;
  server = await page.startServer();
  folder = page.temporaryFolder('kit-web-microphone-');
});
after(() => {
  if (server) server.stop();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

async function startRecording(editor, name) {
  await editor.keyboard.press('Escape');
  await page.waitForScreen(editor, 'Marker Information');
  await editor.keyboard.press('F3');
  await page.waitForScreen(editor, 'Load or Create File');
  await editor.keyboard.type(name);
  await editor.keyboard.press('Enter');
  await page.waitForScreen(editor, 'Create new file?');
  await editor.keyboard.type('y');
  await page.waitForScreen(editor, `File: ${name}`);
  await editor.keyboard.press('Insert');
  await page.waitForScreen(editor, 'Recording');
}

test('a recording from the microphone follows clipconv import of the same speech',
  { skip: skipRecording }, async () => {
    const speech = path.join(folder, 'speech.wav');
    execFileSync('espeak-ng', ['-w', speech, 'The quick brown fox jumps over the lazy dog.']);
    const { browser } = await page.launchBrowser(['--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${speech}%noloop`]);
    try {
      const editor = await page.openEditor(browser, server.url);
      const downloads = path.join(folder, 'downloads');
      fs.mkdirSync(downloads);
      await page.downloadInto(editor, downloads);
      await startRecording(editor, 'rec.raw');
      await editor.waitForFunction(() => window.kitAudio.microphone === 'on');
      // The speech lasts about 3 s; the rest is the fake device's silence.
      await new Promise((resolve) => setTimeout(resolve, 4500));
      await editor.keyboard.press('Space');
      await page.waitForScreen(editor, 'Stopped');
      await editor.keyboard.press('F4');
      const recorded = await page.downloaded(path.join(downloads, 'rec.raw'));
      const imported = importAudio(speech, path.join(folder, 'imported.raw'));
      const agreement = bitAgreement(imported, recorded, 400);
      const realigned = realignedBitAgreement(imported, recorded, 400);
      console.log(`${(100 * agreement).toFixed(1)} % of the sound's bits agree at one shift, ` +
        `${(100 * realigned.agreement).toFixed(1)} % with ${realigned.moves} realignments`);
      // Chromium's capture now and then inserts or drops one 10 ms buffer of what its
      // microphone heard (its fake device as well), which moves the rest of the recording: at one
      // shift the page then reaches only 81 to 93 %. Followed past such a step, the bits agree
      // as closely as the front end's resampled input allows.
      assert.ok(realigned.agreement >= 0.9,
        `only ${(100 * realigned.agreement).toFixed(1)} % of the bits agree`);
    } finally {
      await browser.close();
    }
  });

test('a refused microphone is a message in the page, and the editor goes on',
  { skip: skipRefusal }, async () => {
    const { browser } = await page.launchBrowser(['--use-fake-device-for-media-stream',
      '--deny-permission-prompts']);
    try {
      const editor = await page.openEditor(browser, server.url);
      await startRecording(editor, 'silent.raw');
      await editor.waitForFunction(() => window.kitAudio.microphone === 'refused',
        { timeout: 10000 });
      const status = await editor.$eval('#status', (line) => line.textContent);
      assert.match(status, /microphone was refused/);
      await editor.keyboard.press('Space');
      await page.waitForScreen(editor, 'Stopped');
    } finally {
      await browser.close();
    }
  });
