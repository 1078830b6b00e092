// The native programs that the page's results are held against: kestrune in tmux at 80 x 25,
// clipplay's speaker into a WAV file, clipconv's import. They come from a native build of the
// same tree (build/debug by default, KIT_NATIVE_BUILD to choose another).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root } from './harness.mjs';

export const nativeBuild = process.env.KIT_NATIVE_BUILD || path.join(root, 'build/debug');
export const nativeProgram = (name) => {
  const folder = name === 'kestrune' ? 'editor' : `tools/${name}`;
  return path.join(nativeBuild, folder, name);
};

// Why the native side cannot run here, or null.
export function missingNative(...programs) {
  for (const program of programs) {
    if (!fs.existsSync(nativeProgram(program))) return `${nativeProgram(program)} is not built`;
  }
  if (programs.includes('kestrune') && spawnSync('tmux', ['-V']).status !== 0) {
    return 'tmux is not installed';
  }
  return null;
}

const quiet = { PCSIM_SPEAKER: 'null', PCSIM_COM1: 'none' };

// kestrune in a tmux session of its own, in an empty folder.
export class NativeEditor {
  constructor() {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kit-native-'));
    this.socket = `kit_web_${process.pid}_${Date.now()}`;
    const env = Object.entries(quiet).map(([name, value]) => `${name}=${value}`).join(' ');
    this.tmux('-f', '/dev/null', 'new-session', '-d', '-s', 'main', '-x', '80', '-y', '25',
      '-c', this.folder, `env ${env} ${nativeProgram('kestrune')}; sleep 600`);
    this.tmux('set-option', '-g', 'escape-time', '0');
  }

  tmux(...args) {
    return execFileSync('tmux', ['-L', this.socket, ...args], { encoding: 'utf8' });
  }

  sendKeys(...keys) {
    this.tmux('send-keys', '-t', 'main', ...keys);
  }

  screen() {
    return this.tmux('capture-pane', '-p', '-t', 'main').split('\n').slice(0, 25)
      .map((line) => line.replace(/ +$/, ''));
  }

  // The screen once it has stopped changing for `quietMs`.
  async settledScreen(quietMs = 300) {
    let last = this.screen().join('\n');
    let since = Date.now();
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      const now = this.screen().join('\n');
      if (now !== last) {
        last = now;
        since = Date.now();
      } else if (Date.now() - since >= quietMs && now.trim() !== '') {
        return now.split('\n');
      }
    }
  }

  close() {
    try { this.tmux('kill-server'); } catch { /* already gone */ }
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

// A 16-bit PCM WAV file's samples (its first channel), with its rate.
export function readWav(file) {
  const bytes = fs.readFileSync(file);
  let at = 12;
  let rate = 0;
  let channels = 1;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('ascii', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      channels = bytes.readUInt16LE(at + 10);
      rate = bytes.readUInt32LE(at + 12);
    } else if (id === 'data') {
      const count = Math.floor(Math.min(size, bytes.length - at - 8) / (2 * channels));
      const samples = new Float64Array(count);
      for (let i = 0; i < count; ++i) samples[i] = bytes.readInt16LE(at + 8 + 2 * channels * i);
      return { rate, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file} has no data chunk`);
}

// clipplay's rendering of a voice file: the speaker into a 48 kHz WAV file.
export function renderClip(clip, wav) {
  execFileSync(nativeProgram('clipplay'), [clip],
    { env: { ...process.env, ...quiet, PCSIM_SPEAKER: `wav:${wav}` }, stdio: ['ignore', 'ignore', 'inherit'] });
  return readWav(wav).samples;
}

// clipconv import's voice file of an audio file through `encoder`: the page's import takes its
// bits with clipconv's default, the trellis; the microphone with the digitizers' comparator.
export function importAudio(audio, clip, encoder) {
  execFileSync(nativeProgram('clipconv'), ['import', '--encoder', encoder, audio, clip],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return fs.readFileSync(clip);
}
