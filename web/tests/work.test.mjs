// The user's work is kept: two tabs on the one working folder lose neither's saves, a long
// audio file is imported in pieces (an hour is cut to the buffer, and the page says so), a
// modified buffer is not left without a question, and a name added again keeps both files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as page from './harness.mjs';
import { importAudio, missingNative } from './native.mjs';

const skip = page.missingTool() || false;
const clip = path.join(page.root, 'samples/hello.raw');
const site = page.servedBrowser(skip);

const status = (tab) => tab.$eval('#status', (line) => line.textContent);
const listed = (tab) => tab.$eval('#file-list', (list) => list.textContent);
const folderBytes = (tab, name) => tab.evaluate((file) => Array.from(FS.readFile(`/work/${file}`)), name);

// A mono 16-bit WAV file of `seconds` at `rate`: half-second tones with silences between.
function toneWav(file, seconds, rate) {
  const frames = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + frames * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; ++i) {
    const on = Math.floor((2 * i) / rate) % 2 === 0;
    const sample = on ? Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / rate)) : 0;
    wav.writeInt16LE(sample, 44 + i * 2);
  }
  fs.writeFileSync(file, wav);
}

async function toEditorScreen(tab) {
  await tab.keyboard.press('Escape');
  await page.waitForScreen(tab, 'Marker Information');
}

test('two tabs on the working folder keep each other\'s saves', { skip }, async () => {
  const tabA = await page.openEditor(site.browser, site.server.url);
  await page.addThroughFileInput(tabA, clip);
  const tabB = await page.openEditor(site.browser, site.server.url);
  await tabA.waitForFunction(() => /another tab/.test(document.getElementById('notices').textContent),
    { polling: 100 });
  // Tab B saves the clip under a new name, b.raw.
  await toEditorScreen(tabB);
  await page.loadWithF3(tabB, 'hello.raw');
  await tabB.keyboard.down('Alt');
  await tabB.keyboard.press('F3');
  await tabB.keyboard.up('Alt');
  await page.waitForScreen(tabB, 'Change Current File Name');
  for (let i = 0; i < 9; ++i) await tabB.keyboard.press('Backspace');
  await tabB.keyboard.type('b.raw');
  await tabB.keyboard.press('Enter');
  await page.waitForScreen(tabB, 'File: b.raw');
  await tabB.keyboard.press('F4');
  // Tab A, open since before, lists it, then saves its own file.
  await tabB.waitForFunction(() => /Saved b\.raw/.test(document.getElementById('status').textContent));
  // (A tab in the background draws no frames: its waits poll.)
  await tabA.waitForFunction(() => document.getElementById('file-list').textContent.includes('b.raw'),
    { polling: 100 });
  await tabA.bringToFront();
  await tabA.click('#terminal');
  await toEditorScreen(tabA);
  await page.loadWithF3(tabA, 'hello.raw');
  await tabA.keyboard.press('F4');
  await tabA.waitForFunction(() => /Saved hello\.raw/.test(document.getElementById('status').textContent));
  // A third tab sees both, with their bytes.
  const tabC = await page.openEditor(site.browser, site.server.url);
  assert.match(await listed(tabC), /b\.raw \(12,435 bytes\)/);
  assert.match(await listed(tabC), /hello\.raw \(12,435 bytes\)/);
  assert.deepEqual(Buffer.from(await folderBytes(tabC, 'b.raw')), fs.readFileSync(clip));
  for (const tab of [tabA, tabB, tabC]) await tab.close();
});

test('the page says when the browser does not keep the folder for good', { skip }, async () => {
  const tab = await page.openEditor(site.browser, site.server.url);
  const persisted = await tab.evaluate(() => navigator.storage.persisted());
  const notice = () => tab.$eval('#notices', (list) => list.textContent);
  if (!persisted) assert.match(await notice(), /has not promised to keep the working folder/);
  const session = await tab.target().createCDPSession();
  await session.send('Browser.grantPermissions',
    { origin: new URL(site.server.url).origin, permissions: ['durableStorage'] });
  await tab.reload();
  await page.editorStarted(tab);
  assert.equal(await tab.evaluate(() => navigator.storage.persisted()), true);
  assert.doesNotMatch(await notice(), /has not promised/);
  await tab.close();
});

test('long audio is imported in pieces, cut to the buffer with a word, and the editor goes on',
  { skip: skip || missingNative('clipconv') || false }, async () => {
    const folder = page.temporaryFolder('kit-web-long-');
    const tab = await page.openEditor(site.browser, site.server.url);
    await tab.waitForFunction(() => window.kitPageState.view !== null);
    const bufferBytes = await tab.evaluate(() => window.kitPageState.view.bufferSize);
    const cases = [
      // Six minutes at 22,050 Hz (15.9 MB): against clipconv import of the same file.
      { name: 'six.wav', seconds: 360, rate: 22050, length: '6:00' },
      // An hour at 8 kHz (57.6 MB).
      { name: 'hour.wav', seconds: 3600, rate: 8000, length: '60:00' },
    ];
    for (const wanted of cases) {
      const file = path.join(folder, wanted.name);
      toneWav(file, wanted.seconds, wanted.rate);
      const input = await tab.$('input[type=file]');
      await input.uploadFile(file);
      const voice = wanted.name.replace('.wav', '.raw');
      await tab.waitForFunction((name) => document.getElementById('status').textContent
        .includes(`is now the voice file ${name}`), { timeout: 120000 }, voice);
      const said = await status(tab);
      assert.match(said, new RegExp(`It is ${wanted.length} long: the voice file holds its first`));
      const made = Buffer.from(await folderBytes(tab, voice));
      assert.equal(made.length, bufferBytes);
      if (wanted.name === 'six.wav') {
        const native = importAudio(file, path.join(folder, 'six-native.raw'), 'trellis');
        assert.ok(native.length > made.length);
        assert.deepEqual(made, native.subarray(0, made.length));
      }
    }
    // A file that is no audio at all is refused with a word; the editor takes keys and loads.
    fs.writeFileSync(path.join(folder, 'broken.wav'), Buffer.alloc(5000, 0x5a));
    const input = await tab.$('input[type=file]');
    await input.uploadFile(path.join(folder, 'broken.wav'));
    await tab.waitForFunction(() => /broken\.wav could not be made a voice file/
      .test(document.getElementById('status').textContent), { timeout: 30000 });
    assert.doesNotMatch(await listed(tab), /broken/);
    await toEditorScreen(tab);
    await page.loadWithF3(tab, 'hour.raw');
    await page.waitForScreen(tab, String(bufferBytes).padStart(10, '0'));
    fs.rmSync(folder, { recursive: true, force: true });
    await tab.close();
  });

test('a modified buffer is not left without a question; a saved one is', { skip }, async () => {
  const tab = await page.openEditor(site.browser, site.server.url);
  await page.addThroughFileInput(tab, clip);
  await toEditorScreen(tab);
  await page.loadWithF3(tab, 'hello.raw');
  // A recording (silent: this browser gives no microphone) modifies the buffer.
  await tab.keyboard.press('Insert');
  await page.waitForScreen(tab, 'Recording');
  await new Promise((resolve) => setTimeout(resolve, 300));
  await tab.keyboard.press('Space');
  await page.waitForScreen(tab, 'Stopped');
  await tab.waitForFunction(() => window.kitPageState.view.modified);
  const before = await page.screenLines(tab);
  const asked = new Promise((resolve) => tab.once('dialog', async (dialog) => {
    resolve(dialog.type());
    await dialog.dismiss();
  }));
  tab.evaluate(() => location.reload()).catch(() => {});
  assert.equal(await asked, 'beforeunload');
  // Still the same editor, with its buffer.
  assert.deepEqual(await page.screenLines(tab), before);
  await tab.keyboard.press('F4');
  await tab.waitForFunction(() => /Saved hello\.raw/.test(document.getElementById('status').textContent));
  let dialogs = 0;
  tab.on('dialog', (dialog) => { ++dialogs; dialog.accept(); });
  await tab.reload();
  await page.editorStarted(tab);
  assert.equal(dialogs, 0);
  await tab.close();
});

test('a name added again keeps both files; a name F3 cannot type is mapped, and said',
  { skip }, async () => {
    const folder = page.temporaryFolder('kit-web-names-');
    const tab = await page.openEditor(site.browser, site.server.url);
    await page.downloadInto(tab, path.join(folder, 'downloads'));
    fs.mkdirSync(path.join(folder, 'one'));
    fs.mkdirSync(path.join(folder, 'two'));
    fs.writeFileSync(path.join(folder, 'two/same.raw'), Buffer.from([4, 5, 6, 7]));
    fs.writeFileSync(path.join(folder, 'héllo wörld.raw'), Buffer.from([8]));
    // Two of one name in one drop: both kept.
    await tab.evaluate(() => {
      const dropped = new DataTransfer();
      dropped.items.add(new File([new Uint8Array([1, 2, 3])], 'same.raw'));
      dropped.items.add(new File([new Uint8Array([4, 5, 6, 7])], 'same.raw'));
      document.body.dispatchEvent(new DragEvent('drop',
        { dataTransfer: dropped, bubbles: true, cancelable: true }));
    });
    await tab.waitForFunction(() => /added as same-2\.raw/.test(document.getElementById('status')
      .textContent));
    assert.deepEqual(await folderBytes(tab, 'same.raw'), [1, 2, 3]);
    assert.deepEqual(await folderBytes(tab, 'same-2.raw'), [4, 5, 6, 7]);
    const cases = [
      // The same bytes again: nothing new.
      { files: ['two/same.raw'],
        says: /same\.raw is in the folder already, with the same bytes, as same-2\.raw/,
        folder: { 'same-2.raw': [4, 5, 6, 7] }, absent: 'same-3.raw' },
      { files: ['héllo wörld.raw'], says: /named hello world\.raw \(F3 takes plain ASCII names\)/,
        folder: { 'hello world.raw': [8] } },
    ];
    for (const wanted of cases) {
      const input = await tab.$('input[type=file]');
      await input.uploadFile(...wanted.files.map((file) => path.join(folder, file)));
      await tab.waitForFunction((text) => new RegExp(text).test(document.getElementById('status')
        .textContent), {}, wanted.says.source);
      for (const [name, bytes] of Object.entries(wanted.folder)) {
        assert.deepEqual(await folderBytes(tab, name), bytes, name);
      }
      if (wanted.absent) assert.doesNotMatch(await listed(tab), new RegExp(wanted.absent));
    }
    // Focus went back to the screen: F3 takes the mapped name at once.
    await toEditorScreen(tab);
    await page.loadWithF3(tab, 'hello world.raw');
    // Nothing added was downloaded: only saves are.
    assert.deepEqual(fs.existsSync(path.join(folder, 'downloads')) ?
      fs.readdirSync(path.join(folder, 'downloads')) : [], []);
    fs.rmSync(folder, { recursive: true, force: true });
    await tab.close();
  });

test('the folder an earlier page kept whole is taken into the per-file folder', { skip },
  async () => {
    const { browser } = await page.launchBrowser();
    try {
      // The earlier page's store: emscripten's IDBFS, the folder in a database named after its
      // mount point, written here from a page of the same origin that runs no editor.
      const plain = await browser.newPage();
      await plain.goto(new URL('favicon.svg', site.server.url).href);
      await plain.evaluate(() => new Promise((resolve, reject) => {
        const opening = indexedDB.open('/work', 21);
        opening.onupgradeneeded = () => opening.result.createObjectStore('FILE_DATA')
          .createIndex('timestamp', 'timestamp', { unique: false });
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          const step = opening.result.transaction('FILE_DATA', 'readwrite');
          const store = step.objectStore('FILE_DATA');
          store.put({ timestamp: new Date(), mode: 0o40777 }, '/work');
          store.put({ timestamp: new Date(), mode: 0o100666,
            contents: new Uint8Array([9, 8, 7]) }, '/work/kept.raw');
          step.oncomplete = () => { opening.result.close(); resolve(); };
          step.onerror = () => reject(step.error);
        };
      }));
      await plain.close();
      const tab = await page.openEditor(browser, site.server.url);
      assert.deepEqual(await folderBytes(tab, 'kept.raw'), [9, 8, 7]);
      assert.match(await listed(tab), /kept\.raw \(3 bytes\)/);
    } finally {
      await browser.close();
    }
  });
