// Measures the web edition in headless Chromium, side by side in one run with its peer, a bare
// xterm.js page with a silent AudioWorklet (bench/web/baseline/, which plays a square wave from
// Enter to Space and pauses its audio when quiet, as the editor's page does): the size of
// build/web/ (goal: under 2 MB before compression), load to ready (from the page's request to the editor's first screen), key to
// sound (a key's press in the page to its first sound as the audio context renders it, its base
// latency included: the worklet's frames are placed on the page's clock by
// AudioContext.getOutputTimestamp(), whose output latency is the system's and is taken off),
// the same for the first key after the page has paused its audio while all was quiet, and the
// CPU time of all the browser's processes (from /proc) over 10 s while the page waits (the
// audio paused, and kept running), and while it plays (for the editor also without the voice
// drawn beside the screen: what drawing it costs), and the memory (the proportional set size
// of the browser's processes, one page open).
// Usage: node bench/web/web_bench.mjs   (after scripts/web-build.sh; about four minutes)
import fs from 'node:fs';
import path from 'node:path';
import * as page from '../../web/tests/harness.mjs';

const runs = 5;
const cpuSeconds = 10;
const ticksPerSecond = 100;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function folderBytes(folder) {
  return fs.readdirSync(folder).reduce((sum, name) => {
    const file = path.join(folder, name);
    return sum + (fs.statSync(file).isDirectory() ? folderBytes(file) : fs.statSync(file).size);
  }, 0);
}

// A process's fields after its name in /proc/PID/stat, or null once it has gone.
function statFields(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// `pid` and every process below it.
function processTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = statFields(entry);
    if (fields === null) continue;
    const parent = Number(fields[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; ++i) tree.push(...(children.get(tree[i]) || []));
  return tree;
}

// The CPU time so far (in clock ticks) of `pid` and every process below it.
function treeTicks(pid) {
  return processTree(pid).reduce((sum, member) => {
    const fields = statFields(member);
    return sum + (fields === null ? 0 : Number(fields[11]) + Number(fields[12]));
  }, 0);
}

// The proportional set size of `pid` and every process below it, in MB.
function treeMegabytes(pid) {
  return processTree(pid).reduce((sum, member) => {
    try {
      const rollup = fs.readFileSync(`/proc/${member}/smaps_rollup`, 'utf8');
      return sum + Number((rollup.match(/^Pss:\s+(\d+)/m) || [0, 0])[1]) / 1024;
    } catch {
      return sum;
    }
  }, 0);
}

async function cpuPercent(pid, during) {
  const before = treeTicks(pid);
  const started = Date.now();
  await during();
  const seconds = (Date.now() - started) / 1000;
  return (100 * (treeTicks(pid) - before)) / ticksPerSecond / seconds;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts the worklet's tap: the quanta it plays from now on are posted to the page.
async function startTap(editor) {
  await editor.evaluate(() => {
    window.kitAudio.taps.length = 0;
    window.kitAudio.node.port.postMessage({ tap: true });
  });
}

// Ends the tap; the time from the newest Enter or Space to the first loud frame tapped (`which`
// 'first') or to the last step of the tone ('last': the speaker's last move, not the tail of
// the sound's decay after it), on the page clock, in the page (the context's output latency
// taken off, its base latency added: the system's part beyond that is not the page's). Null
// when nothing sounded.
async function tappedDelay(editor, which) {
  return editor.evaluate((wanted) => {
    const audio = window.kitAudio;
    audio.node.port.postMessage({ tap: false });
    const key = window.kitBench.keys[window.kitBench.keys.length - 1];
    const stamp = audio.context.getOutputTimestamp();
    let found = null;
    let previous = 0;
    for (const tap of audio.taps) {
      tap.samples.forEach((s, i) => {
        const step = Math.abs(s - previous);
        previous = s;
        if (wanted === 'first' ? found !== null || Math.abs(s) <= 0.05 : step <= 0.1) return;
        found = (tap.frame + i) / audio.context.sampleRate;
      });
      if (wanted === 'first' && found !== null) break;
    }
    if (found === null) return null;
    const atOutput = stamp.performanceTime + (found - stamp.contextTime) * 1000 - key;
    return atOutput - 1000 * audio.context.outputLatency + 1000 * audio.context.baseLatency;
  }, which);
}

// Enter from the start of the clip: the delay to its first sound, then Space during it: the
// delay to the end of the sound.
async function playAndStop(editor) {
  await startTap(editor);
  await sleep(100);
  await editor.keyboard.press('Enter');
  await sleep(300);
  const start = await tappedDelay(editor, 'first');
  await startTap(editor);
  await editor.keyboard.press('Space');
  await page.waitForScreen(editor, 'Stopped');
  await sleep(200);
  const stop = await tappedDelay(editor, 'last');
  await editor.keyboard.press('Home');
  return { start, stop };
}

async function audioState(editor) {
  return editor.evaluate(() => window.kitAudio.context.state);
}

// Waits until the page has paused its audio (at most 10 s); false if it never did.
async function audioPaused(editor) {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    if (await audioState(editor) === 'suspended') return true;
    await sleep(200);
  }
  return false;
}


// The editor's page with a 4 s tone loaded, ready for Enter.
async function toneLoaded(editor) {
  // A clip that sounds from its first byte: a 2 kHz square wave, 4 s.
  const tone = path.join(page.temporaryFolder('kit-web-bench-'), 'tone.raw');
  fs.writeFileSync(tone, Buffer.alloc(66000, 0xf0));
  await editor.keyboard.press('Escape');
  await page.waitForScreen(editor, 'Marker Information');
  await page.addThroughFileInput(editor, tone);
  await page.loadWithF3(editor, 'tone.raw');
}

// Plays for `cpuSeconds`: Enter, 3.5 s, Space, from the start again.
async function playFor(tab) {
  const until = Date.now() + cpuSeconds * 1000;
  while (Date.now() < until) {
    await tab.keyboard.press('Home');
    await tab.keyboard.press('Enter');
    await sleep(3500);
    await tab.keyboard.press(' ');
    await sleep(100);
  }
}

// Every figure of one page, in a browser of its own.
async function measure(url, prepare, extra) {
  const { browser } = await page.launchBrowser();
  const figures = {};
  try {
    const loads = [];
    for (let run = 0; run < runs; ++run) {
      const tab = await browser.newPage();
      const started = Date.now();
      await tab.goto(url);
      await page.editorStarted(tab);
      loads.push(Date.now() - started);
      await tab.close();
    }
    figures.load = median(loads);
    const tab = await page.openEditor(browser, url);
    await prepare(tab);
    // The first key makes the audio context.
    await tab.keyboard.press('Home');
    await tab.waitForFunction(() => window.kitAudio.node !== null);
    await sleep(2000);
    await tab.evaluate(() => {
      window.kitBench = { keys: [] };
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') window.kitBench.keys.push(event.timeStamp);
      }, true);
    });
    const latencies = [];
    const stops = [];
    for (let run = 0; run < runs * 4; ++run) {
      const { start, stop } = await playAndStop(tab);
      if (start !== null) latencies.push(start);
      if (stop !== null) stops.push(stop);
    }
    figures.keyToSound = latencies;
    figures.stop = stops;
    const afterPause = [];
    for (let run = 0; run < runs; ++run) {
      if (!(await audioPaused(tab))) break;
      const { start } = await playAndStop(tab);
      if (start !== null) afterPause.push(start);
    }
    figures.afterPause = afterPause;
    // The same with the pointer brought over the screen 300 ms before the key, as a user's hand
    // goes to the page before it types: the page starts its audio again at that sign.
    const afterHover = [];
    for (let run = 0; run < runs; ++run) {
      if (!(await audioPaused(tab))) break;
      await tab.mouse.move(2, 2);
      await tab.hover('#terminal');
      await sleep(300);
      const { start } = await playAndStop(tab);
      if (start !== null) afterHover.push(start);
    }
    figures.afterHover = afterHover;
    const pid = browser.process().pid;
    figures.quietRunning = await cpuPercent(pid, async () => {
      const until = Date.now() + cpuSeconds * 1000;
      while (Date.now() < until) {
        await tab.keyboard.press('Home');
        await sleep(1000);
      }
    });
    figures.paused = await audioPaused(tab);
    figures.idle = await cpuPercent(pid, () => sleep(cpuSeconds * 1000));
    figures.playing = await cpuPercent(pid, () => playFor(tab));
    if (extra) Object.assign(figures, await extra(tab, pid));
    figures.memory = treeMegabytes(pid);
  } finally {
    await browser.close();
  }
  return figures;
}

function cell(values) {
  if (values.length === 0) return 'no sound';
  return `${median(values).toFixed(1)} (worst ${Math.max(...values).toFixed(1)})`;
}

async function main() {
  const missing = page.missingTool();
  if (missing) {
    console.error(`web_bench: ${missing}`);
    process.exit(1);
  }
  const bytes = folderBytes(page.webFolder);
  console.log(`size of build/web: ${(bytes / 1e6).toFixed(2)} MB (goal: under 2 MB) ` +
    `${bytes < 2e6 ? 'met' : 'NOT MET'}`);
  // The baseline is served from a folder of its own, with the editor's xterm.js.
  const baselineFolder = page.temporaryFolder('kit-web-baseline-');
  const here = path.dirname(new URL(import.meta.url).pathname);
  for (const name of fs.readdirSync(path.join(here, 'baseline'))) {
    fs.copyFileSync(path.join(here, 'baseline', name), path.join(baselineFolder, name));
  }
  for (const name of ['xterm.js', 'xterm.css']) {
    fs.copyFileSync(path.join(page.webFolder, name), path.join(baselineFolder, name));
  }
  const server = await page.startServer();
  const baselineServer = await page.startServer(baselineFolder);
  try {
    const editor = await measure(server.url, toneLoaded, async (tab, pid) => {
      await tab.evaluate(() => { document.getElementById('voice-shown').click(); });
      const playing = await cpuPercent(pid, () => playFor(tab));
      await tab.evaluate(() => { document.getElementById('voice-shown').click(); });
      return { playingWithoutVoice: playing };
    });
    const baseline = await measure(baselineServer.url, async () => {});
    const rows = [
      ['load to ready, ms (median of 5)', `${editor.load}`, `${baseline.load}`],
      ['key to sound, ms (median of 20)', cell(editor.keyToSound), cell(baseline.keyToSound)],
      ['key to sound after a pause, ms', cell(editor.afterPause), cell(baseline.afterPause)],
      ['the same, pointer over the screen first, ms', cell(editor.afterHover),
        cell(baseline.afterHover)],
      ['Space to the last sound, ms', cell(editor.stop), cell(baseline.stop)],
      ['CPU waiting, audio paused, % of a core', editor.idle.toFixed(1), baseline.idle.toFixed(1)],
      ['CPU waiting, audio running, % of a core', editor.quietRunning.toFixed(1),
        baseline.quietRunning.toFixed(1)],
      ['CPU playing, % of a core', editor.playing.toFixed(1), baseline.playing.toFixed(1)],
      ['CPU playing without the voice drawn, %', editor.playingWithoutVoice.toFixed(1), '-'],
      ['memory of the browser, MB (PSS)', editor.memory.toFixed(0), baseline.memory.toFixed(0)],
    ];
    if (!editor.paused || !baseline.paused) console.log('A PAGE NEVER PAUSED ITS AUDIO');
    console.log('| | the editor\'s page | bare xterm.js + silent worklet |');
    console.log('|---|---|---|');
    for (const row of rows) console.log(`| ${row.join(' | ')} |`);
  } finally {
    server.stop();
    baselineServer.stop();
  }
}

await main();
