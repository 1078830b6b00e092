// Measures the web edition in headless Chromium: the size of build/web/ (goal: under 2 MB before
// compression), load to ready (from the page's request to the editor's first screen), key to
// sound (a key's press in the page to its first sound leaving the audio context, its output
// latency included: the worklet's frames are placed on the page's clock by
// AudioContext.getOutputTimestamp()), and the CPU time of all the browser's processes (from
// /proc) over 10 s while the editor waits and while it plays (goal: no more than the native
// editor's figures, bench/editor/cpu_use.sh, plus 2 points of one core).
// Usage: node bench/web/web_bench.mjs   (after scripts/web-build.sh; about a minute)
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

    const latencies = [];
    const stops = [];
    await editor.evaluate(() => {
      window.kitBench = { keys: [] };
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') window.kitBench.keys.push(event.timeStamp);
      }, true);
    });
    for (let run = 0; run < 10; ++run) {
      await editor.evaluate(() => {
        window.kitAudio.taps.length = 0;
        window.kitAudio.node.port.postMessage({ tap: true });
      });
      await sleep(100);
      await editor.keyboard.press('Enter');
      await sleep(300);
      const latency = await editor.evaluate(() => {
        const audio = window.kitAudio;
        audio.node.port.postMessage({ tap: false });
        const key = window.kitBench.keys[window.kitBench.keys.length - 1];
        const stamp = audio.context.getOutputTimestamp();
        for (const tap of audio.taps) {
          const loud = tap.samples.findIndex((s) => Math.abs(s) > 0.05);
          if (loud < 0) continue;
          const seconds = (tap.frame + loud) / audio.context.sampleRate;
          return stamp.performanceTime + (seconds - stamp.contextTime) * 1000 - key;
        }
        return null;
      });
      // A key during playback: Space, to the end of the sound.
      await editor.evaluate(() => {
        window.kitAudio.taps.length = 0;
        window.kitAudio.node.port.postMessage({ tap: true });
      });
      await editor.keyboard.press('Space');
      await page.waitForScreen(editor, 'Stopped');
      await sleep(200);
      const stop = await editor.evaluate(() => {
        const audio = window.kitAudio;
        audio.node.port.postMessage({ tap: false });
        const key = window.kitBench.keys[window.kitBench.keys.length - 1];
        const stamp = audio.context.getOutputTimestamp();
        let last = null;
        for (const tap of audio.taps) {
          tap.samples.forEach((s, i) => {
            if (Math.abs(s) > 0.05) last = (tap.frame + i) / audio.context.sampleRate;
          });
        }
        return last === null ? null : stamp.performanceTime + (last - stamp.contextTime) * 1000 - key;
      });
      await editor.keyboard.press('Home');
      if (latency !== null) latencies.push(latency);
      if (stop !== null) stops.push(stop);
    }
    const ring = await editor.evaluate(() => window.kitAudio.ring());
    const base = await editor.evaluate(() => [window.kitAudio.context.baseLatency,
      window.kitAudio.context.outputLatency]);
    // In the page: to the moment the context renders the sound, its base latency added (the
    // output latency beyond that is the system's and its device's).
    const inPage = latencies.map((ms) => ms - 1000 * base[1] + 1000 * base[0]);
    console.log(`key to sound in the page: median ${median(inPage).toFixed(1)} ms, worst ` +
      `${Math.max(...inPage).toFixed(1)} ms of ${inPage.length} (goal: 30 ms) ` +
      `${Math.max(...inPage) <= 30 ? 'met' : 'NOT MET'}; to the output: median ` +
      `${median(latencies).toFixed(1)} ms (context base latency ${(1000 * base[0]).toFixed(1)} ` +
      `ms, output latency ${(1000 * base[1]).toFixed(1)} ms); sound ring low mark ${ring.low} ` +
      `samples after ${ring.gaps} gaps`);

    const stopsInPage = stops.map((ms) => ms - 1000 * base[1] + 1000 * base[0]);
    console.log(`a key during playback to its sound's end in the page: median ` +
      `${median(stopsInPage).toFixed(1)} ms, worst ${Math.max(...stopsInPage).toFixed(1)} ms ` +
      `of ${stopsInPage.length}`);

    const pid = browser.process().pid;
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
    console.log(`CPU of the browser's processes: ${idle.toFixed(1)} % of one core while the ` +
      `editor waits, ${playing.toFixed(1)} % while it plays (goal: the native editor's ` +
      `figures, bench/editor/cpu_use.sh, + 2 points)`);
  } finally {
    await browser.close();
    server.stop();
  }
}

await main();
