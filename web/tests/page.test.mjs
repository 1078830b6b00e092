// The page as people use it: from the keyboard alone and with a screen reader, on a phone, in
// small and large windows, when the browser stops its sound, after the editor has ended, and
// the voice drawn beside the screen against the buffer's bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as page from './harness.mjs';

const skip = page.missingTool() || false;
const clip = path.join(page.root, 'samples/hello.raw');
const site = page.servedBrowser(skip);

const status = (tab) => tab.$eval('#status', (line) => line.textContent);

async function toEditorScreen(tab) {
  await tab.keyboard.press('Escape');
  await page.waitForScreen(tab, 'Marker Information');
}

test('Shift+Tab leaves the screen for the page, Tab comes back; a screen reader reads lines',
  { skip }, async () => {
    const tab = await page.openEditor(site.browser, site.server.url);
    await tab.keyboard.down('Shift');
    await tab.keyboard.press('Tab');
    await tab.keyboard.up('Shift');
    assert.equal(await tab.evaluate(() => document.activeElement.id), 'file-input');
    // The screen took no key meanwhile: still the information page.
    await page.waitForScreen(tab, 'Press <Esc> for editor screen');
    // Tab walks the page's controls: back from the file input to the screen reader's switch.
    for (const id of ['voice-shown', 'screen-reader']) {
      await tab.keyboard.down('Shift');
      await tab.keyboard.press('Tab');
      await tab.keyboard.up('Shift');
      assert.equal(await tab.evaluate(() => document.activeElement.id), id);
    }
    await tab.keyboard.press('Space');
    await tab.waitForFunction(() => /Press <Esc> for editor screen/.test(
      (document.querySelector('.xterm-accessibility-tree') || {}).textContent || ''));
    // Back to the screen from the keyboard: it takes keys again.
    await tab.focus('.xterm-helper-textarea');
    await toEditorScreen(tab);
    // The choice is kept for the next visit.
    await tab.reload();
    await page.editorStarted(tab);
    assert.equal(await tab.evaluate(() => window.kitTerminal.options.screenReaderMode), true);
    await tab.evaluate(() => localStorage.removeItem('kit-screen-reader'));
    await tab.close();
  });

test('on a phone the editor\'s keys are buttons, and the text stays readable', { skip },
  async () => {
    const tab = await site.browser.newPage();
    await tab.emulate({ viewport: { width: 390, height: 844, isMobile: true, hasTouch: true,
      deviceScaleFactor: 2 }, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile' });
    await tab.goto(site.server.url);
    await page.editorStarted(tab);
    const looks = await tab.evaluate(() => ({
      keys: getComputedStyle(document.getElementById('touch-keys')).display,
      notice: getComputedStyle(document.getElementById('keyboard-notice')).display,
      font: window.kitTerminal.options.fontSize,
      sideways: document.documentElement.scrollWidth - window.innerWidth,
    }));
    assert.equal(looks.keys, 'flex');
    assert.notEqual(looks.notice, 'none');
    assert.ok(looks.font >= 12, `the screen's text is ${looks.font} px`);
    assert.ok(looks.sideways <= 0, `the page scrolls ${looks.sideways} px sideways`);
    await tab.tap('#touch-keys [data-key="Esc"]');
    await page.waitForScreen(tab, 'Marker Information');
    await tab.tap('#touch-keys [data-key="F3"]');
    await page.waitForScreen(tab, 'Load or Create File');
    await tab.tap('#touch-keys [data-key="Esc"]');
    await page.waitForScreen(tab, 'Operating Instructions');
    await tab.close();
  });

test('a long message moves nothing: the help stays beside the screen, nothing scrolls sideways',
  { skip }, async () => {
    for (const size of [{ width: 1280, height: 800, beside: true }, { width: 800, height: 600 }]) {
      const tab = await site.browser.newPage();
      await tab.setViewport(size);
      await tab.goto(site.server.url);
      await page.editorStarted(tab);
      const before = await tab.$eval('#help', (help) => help.getBoundingClientRect().left);
      await tab.evaluate(() => {
        document.getElementById('status').textContent = 'a-very-long-name-'.repeat(30) + '.raw';
      });
      const after = await tab.evaluate(() => ({
        help: { left: document.getElementById('help').getBoundingClientRect().left },
        screen: { right: document.getElementById('terminal').getBoundingClientRect().right },
        sideways: document.documentElement.scrollWidth - window.innerWidth,
      }));
      assert.equal(after.help.left, before, `at ${size.width} the help moved`);
      assert.ok(after.sideways <= 0, `at ${size.width} the page scrolls sideways`);
      assert.ok(after.screen.right <= size.width, `at ${size.width} the screen is cut`);
      if (size.beside) assert.ok(after.help.left >= after.screen.right, 'the help went below');
      await tab.close();
    }
  });

test('sound the browser stopped is said, and the next key starts it again', { skip },
  async () => {
    const tab = await page.openEditor(site.browser, site.server.url);
    await toEditorScreen(tab);
    await tab.waitForFunction(() => window.kitAudio.node !== null);
    const cases = [
      { stop: () => window.kitAudio.context.suspend(), says: /interrupted the page's sound/ },
      { stop: () => window.kitAudio.context.close(), says: /closed the page's sound/ },
    ];
    for (const { stop, says } of cases) {
      await tab.evaluate(stop);
      await tab.waitForFunction((text) => new RegExp(text).test(
        document.getElementById('status').textContent), {}, says.source);
      await tab.keyboard.press('ArrowDown');
      await tab.waitForFunction(() => window.kitAudio.context &&
        window.kitAudio.context.state === 'running' && window.kitAudio.node !== null);
    }
    await tab.close();
  });

test('the first sign of use starts the paused sound before the key comes', { skip },
  async () => {
    const tab = await page.openEditor(site.browser, site.server.url);
    await toEditorScreen(tab);
    await tab.waitForFunction(() => window.kitAudio.context &&
      window.kitAudio.context.state === 'suspended', { timeout: 15000 });
    await tab.mouse.move(5, 5);
    await tab.hover('#terminal');
    await tab.waitForFunction(() => window.kitAudio.context.state === 'running',
      { timeout: 3000 });
    await tab.close();
  });

test('after Esc ends the editor, a button starts it again', { skip }, async () => {
  const tab = await page.openEditor(site.browser, site.server.url);
  await toEditorScreen(tab);
  await new Promise((resolve) => setTimeout(resolve, 100));
  await tab.keyboard.press('Escape');
  await tab.waitForFunction(() => document.body.dataset.state === 'ended');
  assert.match(await status(tab), /The editor has ended \(Esc\)/);
  await Promise.all([tab.waitForNavigation(), tab.click('#start-again')]);
  await page.editorStarted(tab);
  await tab.close();
});

test('messages last until the next key; the page asks for nothing it lacks', { skip },
  async () => {
    const tab = await site.browser.newPage();
    const missing = [];
    tab.on('response', (response) => {
      if (response.status() >= 400) missing.push(`${response.url()} ${response.status()}`);
    });
    await tab.goto(site.server.url);
    await page.editorStarted(tab);
    await page.addThroughFileInput(tab, clip);
    assert.match(await status(tab), /hello\.raw was added/);
    await toEditorScreen(tab);
    assert.match(await status(tab), /^Ready/);
    assert.deepEqual(missing, []);
    // The screen's cursor is the PC's line, and none while the focus is elsewhere.
    assert.equal(await tab.evaluate(() => window.kitTerminal.options.cursorStyle), 'underline');
    await tab.focus('#file-input');
    assert.equal(await tab.$$eval('.xterm-rows .xterm-cursor-block', (found) => found.length), 0);
    await tab.close();
  });

test('the rows drawn as they change still reach the terminal\'s renderer', { skip },
  async () => {
    // The page leaves unchanged rows as they stand through xterm.js's render service, which it
    // reaches by internal names: a new xterm.js that moves them fails here.
    const tab = await page.openEditor(site.browser, site.server.url);
    assert.equal(await tab.evaluate(() => window.kitPageState.rowsDrawnAsChanged), true);
    // A counter that changes redraws its row only.
    await toEditorScreen(tab);
    const drawn = await tab.evaluate(() => new Promise((resolve) => {
      const rows = document.querySelector('.xterm-rows');
      let changed = new Set();
      const watch = new MutationObserver((records) => {
        for (const record of records) {
          let row = record.target;
          while (row && row.parentElement !== rows) row = row.parentElement;
          if (row) changed.add(Array.prototype.indexOf.call(rows.children, row));
        }
      });
      watch.observe(rows, { childList: true, subtree: true, characterData: true });
      setTimeout(() => { watch.disconnect(); resolve([...changed]); }, 1500);
    }));
    await tab.keyboard.press('ArrowDown');
    assert.ok((await drawn).length <= 12, `rows drawn: ${await drawn}`);
    await tab.close();
  });

test('the voice drawn beside the screen is the buffer\'s bytes, with the position moving',
  { skip }, async () => {
    const tab = await page.openEditor(site.browser, site.server.url);
    await page.addThroughFileInput(tab, clip);
    await toEditorScreen(tab);
    await page.loadWithF3(tab, 'hello.raw');
    await tab.waitForFunction(() => window.kitPageState.waveform.view &&
      window.kitPageState.waveform.view.endOfData === 12435);
    // Each column's bar: the lit pixels of the canvas above the markers' row.
    const bars = await tab.evaluate(() => {
      const canvas = document.getElementById('voice');
      const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, 56).data;
      return Array.from({ length: canvas.width }, (_, x) => {
        let lit = 0;
        for (let y = 0; y < 56; ++y) if (image[(y * canvas.width + x) * 4 + 1] > 150) ++lit;
        return lit;
      });
    });
    const bytes = fs.readFileSync(clip);
    const expected = bars.map((_, x) => {
      const from = Math.floor((bytes.length * x) / bars.length);
      const to = Math.floor((bytes.length * (x + 1)) / bars.length);
      let ones = 0;
      for (let at = from; at < to; ++at) {
        for (let bit = 0; bit < 8; ++bit) ones += (bytes[at] >> bit) & 1;
      }
      return to > from ? Math.round((ones / (8 * (to - from))) * 56) : 0;
    });
    // (A share just at a half pixel may round either way in single precision.)
    const differing = bars.filter((bar, x) => Math.abs(bar - expected[x]) > 1).length;
    assert.equal(differing, 0, `${differing} columns differ from the buffer's bytes`);
    assert.ok(bars.some((bar) => bar > 10), 'nothing was drawn');
    // The position's line moves along while the editor plays.
    const lineAt = () => tab.$eval('#voice-position', (line) => line.getBoundingClientRect().left -
      document.getElementById('voice').getBoundingClientRect().left);
    assert.equal(await lineAt(), 0);
    await tab.keyboard.press('Enter');
    await tab.waitForFunction(() => window.kitPageState.waveform.view.position > 2000);
    await tab.waitForFunction(() => new DOMMatrix(getComputedStyle(
      document.getElementById('voice-position')).transform).m41 > 20);
    assert.ok(await lineAt() > 20);
    await tab.keyboard.press('Space');
    await tab.close();
  });

test('the drop outline stays while a drag crosses the page\'s parts', { skip }, async () => {
  const tab = await page.openEditor(site.browser, site.server.url);
  const dragging = await tab.evaluate(() => {
    const drag = (type, target) => target.dispatchEvent(new DragEvent(type,
      { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
    drag('dragenter', document.getElementById('terminal'));
    // Over the help column: its enter comes before the screen's leave.
    drag('dragenter', document.getElementById('help'));
    drag('dragleave', document.getElementById('terminal'));
    const over = document.body.classList.contains('dragging');
    drag('dragleave', document.getElementById('help'));
    return [over, document.body.classList.contains('dragging')];
  });
  assert.deepEqual(dragging, [true, false]);
  await tab.close();
});
