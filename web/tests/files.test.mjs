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
  (spawnSync('espeak-ng', ['--version']).status === 0 ? false : 'espeak-ng is not installed');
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

test('a WAV file added to the folder becomes the voice file clipconv import makes of it',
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
    // A WAV file is read as it is, at its own rate, through the same front end and encoder: the
    // same bits.
    const expected = importAudio(speech, path.join(folder, 'expected.raw'), 'trellis');
    assert.equal(made.length, expected.length);
    const agreement = bitAgreement(expected, made, 0);
    assert.ok(agreement >= 0.999, `only ${(100 * agreement).toFixed(1)} % of the bits agree`);
    // Focus is back on the screen: F3 works at once.
    await editor.keyboard.press('Escape');
    await page.waitForScreen(editor, 'Marker Information');
    await page.loadWithF3(editor, 'speech.raw');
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

test('a file that is plainly not voice data is added with a warning', { skip }, async () => {
  const editor = await page.openEditor(site.browser, site.server.url);
  const cases = [
    { name: 'picture.png', bytes: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13],
      says: /looks like a PNG image, not voice data: it would load as loud noise/ },
    { name: 'song.raw', bytes: [...Buffer.from('RIFF\x24\0\0\0WAVEfmt ', 'latin1')],
      says: /looks like a WAV audio file.*Add it under an audio name/ },
    { name: 'voice.raw', bytes: [0xf0, 0x0f, 0xaa, 0x55], says: /^voice\.raw was added to the folder\.$/ },
  ];
  for (const wanted of cases) {
    await editor.evaluate((name, bytes) => {
      const dropped = new DataTransfer();
      dropped.items.add(new File([new Uint8Array(bytes)], name));
      document.body.dispatchEvent(new DragEvent('drop',
        { dataTransfer: dropped, bubbles: true, cancelable: true }));
    }, wanted.name, wanted.bytes);
    await editor.waitForFunction((text) => new RegExp(text).test(
      document.getElementById('status').textContent), {}, wanted.says.source);
  }
  await editor.close();
});

test('the folder\'s list marks the loaded file, renames and deletes', { skip }, async () => {
  const editor = await page.openEditor(site.browser, site.server.url);
  await page.addThroughFileInput(editor, clip);
  await editor.keyboard.press('Escape');
  await page.waitForScreen(editor, 'Marker Information');
  await page.loadWithF3(editor, 'hello.raw');
  await editor.waitForFunction(() =>
    document.querySelector('#file-list li.loaded').textContent.startsWith('hello.raw'));
  const press = (file, button) => editor.evaluate((name, text) => {
    for (const item of document.querySelectorAll('#file-list li')) {
      if (item.querySelector('.file-name').textContent.startsWith(name + ' ')) {
        [...item.querySelectorAll('button')].find((b) => b.textContent === text).click();
      }
    }
  }, file, button);
  editor.once('dialog', (dialog) => dialog.accept('copy.raw'));
  await press('hello.raw', 'Rename');
  await editor.waitForFunction(() => /hello\.raw is now copy\.raw/.test(
    document.getElementById('status').textContent));
  assert.equal(await editor.evaluate(() => FS.analyzePath('/work/hello.raw').exists), false);
  editor.once('dialog', (dialog) => dialog.accept());
  await press('copy.raw', 'Delete');
  await editor.waitForFunction(() => /copy\.raw was deleted/.test(
    document.getElementById('status').textContent));
  // Gone from the folder the browser keeps too.
  await editor.reload();
  await page.editorStarted(editor);
  assert.doesNotMatch(await editor.$eval('#file-list', (list) => list.textContent), /copy\.raw/);
  await editor.close();
});
