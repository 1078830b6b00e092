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
const sox = spawnSync('sox', ['--version']).status === 0;
const skipRecording = page.missingTool() || missingNative('clipconv') ||
  (espeak ? false : 'espeak-ng is not installed') || (sox ? false : 'sox is not installed');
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

// The bits a digitizer takes depend on where its moments fall on the speech: clipconv import of
// the same speech started a third of a bit later agrees only some 87 % with the first. The
// recording's moments fall wherever the page's capture began, so it is compared with the import
// of the speech as it is and with imports at twelve phases across one bit (16,572 a second: the
// speech at 192 kHz, started 0 to 11 samples later), and the best counts. Chromium's capture
// also inserts or drops one 10 ms buffer now and then (its fake device as well), which moves
// the rest of the recording: the comparison follows the recording past such steps.
function importsAtPhases(speech, imported) {
  const fast = path.join(folder, 'speech192.wav');
  execFileSync('sox', [speech, '-r', '192000', fast]);
  const phases = Array.from({ length: 12 }, (_, samples) => {
    const later = path.join(folder, `later${samples}.wav`);
    execFileSync('sox', [fast, later, 'pad', `${samples}s`, '0']);
    return { phase: `started ${samples} samples of 192 kHz later`,
      clip: importAudio(later, path.join(folder, `later${samples}.raw`), 'comparator') };
  });
  return [{ phase: 'as it is', clip: imported }, ...phases];
}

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
    // Chromium's fake microphone runs at 44.1 kHz in stereo: speech already so is not resampled
    // on its way in, only to the page's 48 kHz.
    const spoken = path.join(folder, 'spoken.wav');
    execFileSync('espeak-ng', ['-w', spoken, 'The quick brown fox jumps over the lazy dog.']);
    const speech = path.join(folder, 'speech.wav');
    execFileSync('sox', [spoken, '-r', '44100', '-c', '2', speech]);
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
      const imported = importAudio(speech, path.join(folder, 'imported.raw'), 'comparator');
      const agreement = bitAgreement(imported, recorded, 400);
      const best = importsAtPhases(speech, imported).reduce((found, candidate) => {
        const here = realignedBitAgreement(candidate.clip, recorded, 400);
        return here.agreement > found.agreement ? { ...here, phase: candidate.phase } : found;
      }, { agreement: -1 });
      console.log(`${(100 * agreement).toFixed(1)} % of the sound's bits agree with the import ` +
        `at one shift; ${(100 * best.agreement).toFixed(1)} % with the import of the speech ` +
        `${best.phase}, followed past ${best.moves} steps`);
      assert.ok(best.agreement >= 0.9, `only ${(100 * best.agreement).toFixed(1)} % of the bits agree`);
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
