// The working folder: kept across reloads, and every file saved with F4 downloaded under its
// name with the editor's bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { test } from 'node:test';
import * as page from './harness.mjs';
import { importAudio, missingNative, readWav, renderClip } from './native.mjs';
import { alignedCorrelation, bitAgreement, trimSilence } from './signals.mjs';

const skip = page.missingTool() || false;
const skipImport = skip || missingNative('clipconv') ||
  (spawnSync('espeak-ng', ['--version']).status === 0 ? false : 'espeak-ng is not installed') ||
  (spawnSync('sox', ['--version']).status === 0 ? false : 'sox is not installed');
const clip = path.join(page.root, 'samples/hello.raw');
const site = page.servedBrowser(skip);

test('a file added to the working folder is still there after a reload', { skip }, async () => {
  const editor = await page.openEditor(site.browser, site.server.url);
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

test('a file dropped on the page enters the working folder', { skip }, async () => {
  const editor = await page.openEditor(site.browser, site.server.url);
  await editor.evaluate(() => {
    const dropped = new DataTransfer();
    dropped.items.add(new File([new Uint8Array([0xf0, 0x0f, 0xaa])], 'dropped.raw'));
    document.body.dispatchEvent(new DragEvent('drop',
      { dataTransfer: dropped, bubbles: true, cancelable: true }));
  });
  await editor.waitForFunction(
    () => document.getElementById('file-list').textContent.includes('dropped.raw (3 bytes)'));
  const bytes = await editor.evaluate(() => Array.from(FS.readFile('/work/dropped.raw')));
  assert.deepEqual(bytes, [0xf0, 0x0f, 0xaa]);
  await editor.close();
});

test('a file saved with F4 is downloaded with the bytes saved', { skip }, async () => {
  const editor = await page.openEditor(site.browser, site.server.url);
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

test('an audio file added to the folder becomes the voice file clipconv import makes of it',
  { skip: skipImport }, async () => {
    const folder = page.temporaryFolder('kit-web-import-');
    const speech = path.join(folder, 'speech.wav');
    execFileSync('espeak-ng', ['-w', speech, 'Voice files from any audio the browser reads.']);
    const editor = await page.openEditor(site.browser, site.server.url);
    const input = await editor.$('input[type=file]');
    await input.uploadFile(speech);
    await editor.waitForFunction(
      () => document.getElementById('file-list').textContent.includes('speech.raw'));
    const made = Buffer.from(await editor.evaluate(() => Array.from(FS.readFile('/work/speech.raw'))));
    // The page runs the front end at its audio rate, 48 kHz: against clipconv import of the
    // speech at that rate (resampled by sox, whose resampler is not the browser's) about 98 %
    // of the bits agree; against the speech at its own 22,050 Hz, as many as clipconv's two
    // imports agree between themselves (96 %).
    const speech48 = path.join(folder, 'speech48.wav');
    execFileSync('sox', [speech, '-r', '48000', speech48]);
    const expected = importAudio(speech48, path.join(folder, 'expected.raw'));
    const agreement = bitAgreement(expected, made, 64);
    const atOwnRate = bitAgreement(importAudio(speech, path.join(folder, 'own.raw')), made, 64);
    console.log(`${made.length} bytes against clipconv's ${expected.length}, ` +
      `${(100 * agreement).toFixed(1)} % of the sound's bits agree ` +
      `(${(100 * atOwnRate).toFixed(1)} % with the import at the speech's own rate)`);
    assert.ok(Math.abs(made.length - expected.length) <= 2, 'the lengths differ');
    assert.ok(agreement >= 0.96, `only ${(100 * agreement).toFixed(1)} % of the bits agree`);
    assert.ok(atOwnRate >= 0.93, `only ${(100 * atOwnRate).toFixed(1)} % at the own rate`);
    fs.rmSync(folder, { recursive: true, force: true });
    await editor.close();
  });

test('a voice file of the folder exported as WAV sounds as clipplay renders it',
  { skip: skip || missingNative('clipplay') || false }, async () => {
    const folder = page.temporaryFolder('kit-web-export-');
    const editor = await page.openEditor(site.browser, site.server.url);
    await page.downloadInto(editor, folder);
    await page.addThroughFileInput(editor, clip);
    await editor.evaluate(() => {
      for (const item of document.querySelectorAll('#file-list li')) {
        if (item.textContent.startsWith('hello.raw')) item.querySelectorAll('button')[1].click();
      }
    });
    await page.downloaded(path.join(folder, 'hello.wav'));
    const exported = readWav(path.join(folder, 'hello.wav'));
    assert.equal(exported.rate, 48000);
    const native = renderClip(clip, path.join(folder, 'native.wav'));
    const { correlation } = alignedCorrelation(trimSilence(native, 1000),
      trimSilence(exported.samples, 1000), 64);
    console.log(`correlation ${correlation.toFixed(4)}`);
    assert.ok(correlation >= 0.99, `the waveforms correlate only ${correlation}`);
    fs.rmSync(folder, { recursive: true, force: true });
    await editor.close();
  });
