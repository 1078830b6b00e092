// Measures the web edition in headless Chromium: the size of build/web/ (goal: under 2 MB before
// compression), load to ready (from the page's request to the editor's first screen), key to
// sound (a key's press in the page to its first sound as the audio context renders it, its base
// latency included: the worklet's frames are placed on the page's clock by
// AudioContext.getOutputTimestamp(), whose output latency is the system's and is taken off),
// the same for the first key after the page has paused its audio while all was quiet, and the
// CPU time of all the browser's processes (from /proc) over 10 s while the editor waits (the
// audio paused, and kept running), and while it plays (goal: no more than the native editor's
// figures, bench/editor/cpu_use.sh, plus 2 points of one core).
// Usage: node bench/web/web_bench.mjs   (after scripts/web-build.sh; about two minutes)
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

// The CPU time so far (in clock ticks) of `pid` and every process below it.
function treeTicks(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      const ticks = Number(fields[11]) + Number(fields[12]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), ticks });
    } catch { /* the process has gone */ }
  }
  let total = 0;
  const stack = [pid];
  while (stack.length > 0) {
    for (const child of children.get(stack.pop()) || []) {
      total += child.ticks;
      stack.push(child.pid);
    }
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    total += Number(fields[11]) + Number(fields[12]);
  } catch { /* gone */ }
  return total;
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

function describe(values) {
  if (values.length === 0) return 'no sound heard';
  return `median ${median(values).toFixed(1)} ms, worst ${Math.max(...values).toFixed(1)} ms ` +
    `of ${values.length}`;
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

  const server = await page.startServer();
  const { browser } = await page.launchBrowser();
  try {
    const loads = [];
    for (let run = 0; run < runs; ++run) {
      const tab = await browser.newPage();
      const started = Date.now();
      await tab.goto(server.url);
      await page.editorStarted(tab);
      loads.push(Date.now() - started);
      await tab.close();
    }
    console.log(`load to ready: median ${median(loads)} ms of ${runs} (${loads.join(', ')})`);

    const editor = await page.openEditor(browser, server.url);
    // A clip that sounds from its first byte: a 2 kHz square wave, 4 s.
    const tone = path.join(page.temporaryFolder('kit-web-bench-'), 'tone.raw');
    fs.writeFileSync(tone, Buffer.alloc(66000, 0xf0));
    await editor.keyboard.press('Escape');
    await page.waitForScreen(editor, 'Marker Information');
    await page.addThroughFileInput(editor, tone);
    await page.loadWithF3(editor, 'tone.raw');
    await editor.waitForFunction(() => window.kitAudio.node !== null);
    await sleep(2000);

    await editor.evaluate(() => {
      window.kitBench = { keys: [] };
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') window.kitBench.keys.push(event.timeStamp);
      }, true);
    });
    const latencies = [];
    const stops = [];
    for (let run = 0; run < runs * 4; ++run) {
      const { start, stop } = await playAndStop(editor);
      if (start !== null) latencies.push(start);
      if (stop !== null) stops.push(stop);
    }
    const ring = await editor.evaluate(() => window.kitAudio.ring());
    const base = await editor.evaluate(() => [window.kitAudio.context.baseLatency,
      window.kitAudio.context.outputLatency]);
    console.log(`key to sound in the page: ${describe(latencies)} (goal: 30 ms); context base ` +
      `latency ${(1000 * base[0]).toFixed(1)} ms, output latency ${(1000 * base[1]).toFixed(1)} ` +
      `ms; largest render burst ${ring.largestBurst} samples, ${ring.gaps} gaps`);
    console.log(`a key during playback to the speaker's last move in the page: ` +
      `${describe(stops)}`);

    // The first key after the page has paused its audio.
    const afterPause = [];
    for (let run = 0; run < runs; ++run) {
      if (!(await audioPaused(editor))) {
        console.log('the page never paused its audio');
        break;
      }
      const { start } = await playAndStop(editor);
      if (start !== null) afterPause.push(start);
    }
    console.log(`the first key after the page paused its audio, to its sound: ` +
      `${describe(afterPause)}`);

    const pid = browser.process().pid;
    // Quiet, the audio running: a key that makes no sound each second keeps it so.
    const quietRunning = await cpuPercent(pid, async () => {
      const until = Date.now() + cpuSeconds * 1000;
      while (Date.now() < until) {
        await editor.keyboard.press('Home');
        await sleep(1000);
      }
    });
    const paused = await audioPaused(editor);
    const idle = await cpuPercent(pid, () => sleep(cpuSeconds * 1000));
    const playing = await cpuPercent(pid, async () => {
      const until = Date.now() + cpuSeconds * 1000;
      while (Date.now() < until) {
        await editor.keyboard.press('Home');
        await editor.keyboard.press('Enter');
        await sleep(3500);
        await editor.keyboard.press('Space');
      }
    });
    console.log(`CPU of the browser's processes, % of one core: ${idle.toFixed(1)} while the ` +
      `editor waits (${paused ? 'the audio paused' : 'THE AUDIO NEVER PAUSED'}), ` +
      `${quietRunning.toFixed(1)} while it waits with the audio running, ${playing.toFixed(1)} ` +
      `while it plays (goal: the native editor's figures, bench/editor/cpu_use.sh, + 2 points)`);
  } finally {
    await browser.close();
    server.stop();
  }
}

await main();
