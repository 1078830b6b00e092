// The page's screens are the native editor's, cell for cell: the information page, the editor
// screen and a file window, each after the same keys, against kestrune in tmux at 80 x 25.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import * as page from './harness.mjs';
import { missingNative, NativeEditor } from './native.mjs';

const skip = page.missingTool() || missingNative('kestrune') || false;
let server;
let browser;
let editor;
let native;

before(async () => {
  if (skip) return;
  server = await page.startServer();
  ({ browser } = await page.launchBrowser());
  editor = await page.openEditor(browser, server.url);
  native = new NativeEditor();
});
after(async () => {
  if (native) native.close();
  if (browser) await browser.close();
  if (server) server.stop();
});

// Each step: the keys for the page (puppeteer's names) and for tmux, and a text on the screen
// that shows the keys have been taken.
const steps = [
  // Its lines on how the host is set up are the page's own (the native ones name settings of
  // the environment).
  { name: 'the information page', page: [], tmux: [], shows: 'Press <Esc> for editor screen',
    ownRows: { from: 14, lines: [/In this page the sound is the tab's/, /working/, /downloaded/] } },
  { name: 'the editor screen', page: ['Escape'], tmux: ['Escape'], shows: 'Operating Instructions' },
  { name: 'the load window', page: ['F3'], tmux: ['F3'], shows: 'Load or Create File' },
  // A lone Esc is told from the start of a key's sequence by a pause after it: the window closes
  // in a step of its own.
  { name: 'the editor screen again', page: ['Escape'], tmux: ['Escape'], shows: 'Operating' },
  { name: 'the instructions scrolled', page: ['ArrowDown', 'ArrowDown'], tmux: ['Down', 'Down'],
    shows: 'Operating Instructions' },
  { name: 'the rename window (Alt-F3)', page: ['Alt+F3'], tmux: ['M-F3'],
    shows: 'Change Current File Name' },
];

// A key of the table, "Alt+F3" holding Alt down for it.
async function press(editor, key) {
  const [modifier, name] = key.includes('+') ? key.split('+') : [null, key];
  if (modifier) await editor.keyboard.down(modifier);
  await editor.keyboard.press(name);
  if (modifier) await editor.keyboard.up(modifier);
}

for (const step of steps) {
  test(`${step.name} is the native one`, { skip }, async () => {
    for (const key of step.page) await press(editor, key);
    if (step.tmux.length > 0) native.sendKeys(...step.tmux);
    await page.waitForScreen(editor, step.shows);
    const inPage = await page.settledScreen(editor);
    const inTerminal = await native.settledScreen();
    if (step.ownRows) {
      const { from, lines } = step.ownRows;
      lines.forEach((line, n) => assert.match(inPage[from + n], line));
      assert.match(inTerminal[from + 1], /PCSIM_SPEAKER/);
      for (const screen of [inPage, inTerminal]) screen.splice(from, lines.length);
    }
    assert.deepEqual(inPage, inTerminal);
  });
}

test('Esc on the editor screen ends the editor, and the page says so', { skip }, async () => {
  await editor.keyboard.press('Escape');
  await page.waitForScreen(editor, 'Marker Information');
  await new Promise((resolve) => setTimeout(resolve, 100));
  await editor.keyboard.press('Escape');
  await editor.waitForFunction(() => document.body.dataset.state === 'ended');
  const status = await editor.$eval('#status', (line) => line.textContent);
  assert.match(status, /The editor has ended \(Esc\)/);
});
