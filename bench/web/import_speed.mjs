// How long the page takes to make a voice file of a typical WAV file (10 s of espeak-ng speech
// at 22,050 Hz), side by side in one run with clipconv import of the same file natively through
// the same encoder (the trellis) and through the comparator: from the file's upload to its name
// in the folder's list (what a user waits for), and the encoder's own share, the time of the
// page's import calls on the same samples already in memory. Median of 5 of each.
// Usage: node bench/web/import_speed.mjs   (after scripts/web-build.sh and a release build;
// KIT_NATIVE_BUILD chooses another native build)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as page from '../../web/tests/harness.mjs';
import { readWav } from '../../web/tests/native.mjs';

const runs = 5;
const text = 'Voice files from any audio the browser reads. The page makes them as the native ' +
  'converter does, choosing every bit with a look-ahead over the next eight, and the editor ' +
  'plays them one bit at a time.';
const native = path.join(page.root, process.env.KIT_NATIVE_BUILD || 'build/release',
  'tools/clipconv/clipconv');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function nativeSeconds(speech, encoder, folder) {
  const times = [];
  for (let run = 0; run < runs; ++run) {
    const started = process.hrtime.bigint();
    execFileSync(native, ['import', '--encoder', encoder, speech, path.join(folder, 'n.raw')]);
    times.push(Number(process.hrtime.bigint() - started) / 1e9);
  }
  return median(times);
}

async function uploadSeconds(browser, url, speech, folder) {
  const times = [];
  for (let run = 0; run < runs; ++run) {
    const copy = path.join(folder, `speech${run}.wav`);
    fs.copyFileSync(speech, copy);
    const tab = await page.openEditor(browser, url);
    const started = Date.now();
    const input = await tab.$('input[type=file]');
    await input.uploadFile(copy);
    await tab.waitForFunction((name) =>
      document.getElementById('file-list').textContent.includes(name), {},
      `speech${run}.raw`);
    times.push((Date.now() - started) / 1000);
    await tab.close();
  }
  return median(times);
}

// The page's import calls alone on samples already in its memory.
async function encoderSeconds(browser, url, samples, rate) {
  const tab = await page.openEditor(browser, url);
  const times = await tab.evaluate(async (values, rate, runs) => {
    const pieceFrames = 1 << 16;
    const at = _malloc(pieceFrames * 4);
    const found = [];
    for (let run = 0; run < runs; ++run) {
      const started = performance.now();
      _kit_import_begin(rate, 1 << 19);
      for (let from = 0; from < values.length; from += pieceFrames) {
        const piece = values.slice(from, from + pieceFrames);
        HEAPF32.set(piece, at / 4);
        _kit_import_take(at, piece.length);
      }
      found.push((performance.now() - started) / 1000);
    }
    _free(at);
    return found;
  }, Array.from(samples, (value) => value / 32768), rate, runs);
  await tab.close();
  return median(times);
}

async function main() {
  if (page.missingTool()) throw new Error(page.missingTool());
  const folder = page.temporaryFolder('kit-import-speed-');
  const speech = path.join(folder, 'speech.wav');
  execFileSync('espeak-ng', ['-w', speech, text]);
  const wav = readWav(speech);
  const seconds = wav.samples.length / wav.rate;
  const server = await page.startServer();
  const { browser } = await page.launchBrowser();
  try {
    const upload = await uploadSeconds(browser, server.url, speech, folder);
    const encoder = await encoderSeconds(browser, server.url, wav.samples, wav.rate);
    const trellis = nativeSeconds(speech, 'trellis', folder);
    const comparator = nativeSeconds(speech, 'comparator', folder);
    console.log(`${seconds.toFixed(1)} s of speech at ${wav.rate} Hz, median of ${runs}:`);
    const row = (what, spent) => console.log(`${what.padEnd(48)} ${(1000 * spent).toFixed(0)
      .padStart(6)} ms  ${(seconds / spent).toFixed(0).padStart(5)} times real time`);
    row('page: upload to listed (trellis)', upload);
    row('page: the import calls alone (trellis)', encoder);
    row('native clipconv import --encoder trellis', trellis);
    row('native clipconv import --encoder comparator', comparator);
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

await main();
