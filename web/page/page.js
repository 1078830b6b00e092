// The page around the editor: the xterm.js terminal and its keys, the speaker's audio worklet,
// the working folder (kept in IndexedDB) with its file picker, drop target, list and downloads,
// and the loading state. The editor itself (kestrune.js) runs in workers and calls into
// Module.kitPage below.
'use strict';

(function () {
  // The layouts of the shared rings (host/web/web_rings.h): byte offsets in the key ring; word
  // numbers, the words' count and the samples' byte offset and length in the others. The
  // worklets get theirs with the memory.
  const keyRing = { written: 0, taken: 1, bytes: 8, size: 4096 };
  const soundWords = {
    written: 0, taken: 1, requests: 2, burstStart: 3, largestBurst: 4, gaps: 5, resuming: 6,
    soundingQuantum: 7, ahead: 8, count: 9, samplesAt: 36, size: 8192,
  };
  const captureWords = { written: 0, read: 1, count: 2, samplesAt: 8, size: 16384 };
  const folder = '/work';

  const statusLine = document.getElementById('status');
  function say(text, problem) {
    statusLine.textContent = text;
    statusLine.classList.toggle('problem', Boolean(problem));
  }

  // What the page needs of the browser, with what to tell the user when it is missing.
  function missingFeature() {
    if (typeof SharedArrayBuffer === 'undefined' || !window.crossOriginIsolated) {
      return 'This browser does not give the page shared memory (SharedArrayBuffer, which needs ' +
        'cross-origin isolation): serve it with scripts/web-serve.sh, or open it in a current ' +
        'Chrome, Edge or Firefox.';
    }
    if (typeof AudioWorkletNode === 'undefined') {
      return 'This browser has no AudioWorklet, through which the page plays the speaker.';
    }
    if (typeof WebAssembly === 'undefined') return 'This browser runs no WebAssembly.';
    return null;
  }

  // A static host that cannot send the isolation headers: the service worker adds them, once
  // it controls the page (one reload).
  function isolateThroughServiceWorker() {
    if (window.crossOriginIsolated || !('serviceWorker' in navigator) || !window.isSecureContext) {
      return false;
    }
    if (sessionStorage.getItem('kit-isolation-tried')) return false;
    sessionStorage.setItem('kit-isolation-tried', '1');
    say('Setting the page up for this host (one reload)…');
    navigator.serviceWorker.register('isolation-worker.js')
      .then(() => navigator.serviceWorker.ready)
      .then(() => location.reload(), () => say(missingFeature(), true));
    return true;
  }

  // xterm.js redraws every row from the first one written to the cursor's (where the cursor was
  // and is count as written): the editor's counters on row 6 with its cursor parked on row 25
  // redraw 20 rows at every count, each laid out and painted anew, most of the page's work while
  // it plays. Rows whose cells and cursor are as they were drawn are left as they stand; a
  // redraw of the whole screen (a resize, a new font or theme) or of a selection is never cut.
  function renderChangedRowsOnly(shown) {
    const service = shown._core && shown._core._renderService;
    if (!service || typeof service._renderRows !== 'function') return;
    const renderRows = service._renderRows.bind(service);
    const drawn = [];
    const cell = shown.buffer.active.getNullCell();
    function rowKey(y) {
      const buffer = shown.buffer.active;
      const line = buffer.getLine(buffer.viewportY + y);
      if (!line) return '';
      const parts = [];
      for (let x = 0; x < shown.cols; ++x) {
        line.getCell(x, cell);
        const flags = cell.isBold() | cell.isItalic() << 1 | cell.isDim() << 2 |
          cell.isUnderline() << 3 | cell.isBlink() << 4 | cell.isInverse() << 5 |
          cell.isInvisible() << 6 | cell.getFgColorMode() >> 16 << 8 |
          cell.getBgColorMode() >> 16 << 12;
        parts.push(cell.getChars(), cell.getFgColor(), cell.getBgColor(), flags);
      }
      if (buffer.cursorY === y) {
        parts.push('cursor', buffer.cursorX, shown._core.coreService.isCursorHidden,
          document.activeElement === shown.textarea);
      }
      return parts.join(',');
    }
    service._renderRows = (start, end) => {
      // A selection drawn anew needs the whole call, whatever the rows hold.
      const whole = (start === 0 && end === shown.rows - 1) || service._needsSelectionRefresh;
      let from = -1;
      for (let y = start; y <= end + 1; ++y) {
        let changed = false;
        if (y <= end) {
          const key = rowKey(y);
          changed = whole || key !== drawn[y];
          drawn[y] = key;
        }
        if (changed && from < 0) from = y;
        if (!changed && from >= 0) {
          renderRows(from, y - 1);
          from = -1;
        }
      }
    };
  }

  const terminal = new Terminal({
    cols: 80, rows: 25, fontSize: 16, cursorBlink: false, scrollback: 0,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
    theme: { background: '#000000' },
  });
  terminal.open(document.getElementById('terminal'));
  renderChangedRowsOnly(terminal);
  // Tests and users' own scripts read the screen from here.
  window.kitTerminal = terminal;

  // ---- Keys: xterm.js's bytes into the key ring, or held until the program is there.
  const encoder = new TextEncoder();
  let keyHeap = null;
  let keyBase = 0;
  const heldKeys = [];
  function sendKeys(bytes) {
    if (keyHeap === null) {
      heldKeys.push(bytes);
      return;
    }
    const words = new Int32Array(keyHeap.buffer, keyBase, 2);
    const written = Atomics.load(words, keyRing.written) >>> 0;
    const taken = Atomics.load(words, keyRing.taken) >>> 0;
    // A full ring drops the rest, as a PC drops keys typed into a full buffer.
    const room = keyRing.size - ((written - taken) >>> 0);
    const count = Math.min(room, bytes.length);
    for (let i = 0; i < count; ++i) {
      keyHeap[keyBase + keyRing.bytes + ((written + i) >>> 0) % keyRing.size] = bytes[i];
    }
    Atomics.store(words, keyRing.written, (written + count) | 0);
    Atomics.notify(words, keyRing.written);
    // A program that rests between looks at the keyboard (its counters running) looks now.
    _kit_keys_arrived();
  }
  let lastKeyAt = 0;
  function keysTyped(bytes) {
    lastKeyAt = performance.now();
    startSound();
    sendKeys(bytes);
  }
  terminal.onData((data) => keysTyped(encoder.encode(data)));
  terminal.onBinary((data) => keysTyped(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff)));
  // Keys the browser would take for itself (F1 help, F3 find, F5 reload, F7 caret browsing,
  // Alt-F4...) go to the editor while its screen has the focus.
  terminal.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown' && /^F([1-9]|1[0-2])$/.test(event.key)) event.preventDefault();
    return true;
  });

  // ---- Sound: the speaker's worklet, started by the first key as browsers require.
  let soundBase = 0;
  let captureBase = 0;
  let audio = null;
  let worklets = null;
  window.kitAudio = {
    context: null, node: null, taps: [], microphone: 'not asked',
    // The browser's largest render burst and the sound ring's gaps so far (for tests and
    // benchmarks).
    ring: () => {
      if (soundBase === 0) return null;
      const words = soundRingWords();
      return { largestBurst: Atomics.load(words, soundWords.largestBurst),
        gaps: Atomics.load(words, soundWords.gaps) };
    },
  };
  function soundRingWords() {
    return new Int32Array(HEAPU8.buffer, soundBase, soundWords.count);
  }
  function audioContext() {
    if (audio === null) {
      audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      window.kitAudio.context = audio;
      worklets = audio.audioWorklet.addModule('audio-worklet.js');
      setInterval(pauseWhileQuiet, pauseCheckMs);
    }
    if (audio.state === 'suspended' || pausing !== null) {
      // Before the key goes in: the sound it makes is kept for the worklet, not passed by.
      if (soundBase !== 0) Atomics.store(soundRingWords(), soundWords.resuming, 1);
      // A pause under way ends first, or it would end after this start.
      if (pausing !== null) {
        pausing.then(() => audio.resume());
      } else {
        audio.resume();
      }
    }
    return audio;
  }
  // A running audio context wakes the browser's audio threads every few milliseconds, which is
  // most of what an idle page costs. While nothing has sounded, no key has been typed and the
  // microphone has not been read for a while, the page pauses it; the next key starts it again
  // (in a few milliseconds) and the sound of that key plays as soon as it runs.
  const quietBeforePauseMs = 3000;
  const pauseCheckMs = 1000;
  let pausing = null;
  function pauseWhileQuiet() {
    if (audio.state !== 'running' || pausing !== null || soundBase === 0) return;
    const capture = new Int32Array(HEAPU8.buffer, captureBase, captureWords.count);
    const recording = Atomics.exchange(capture, captureWords.read, 0) !== 0;
    const quantum = Math.floor((audio.currentTime * audio.sampleRate) / 128);
    const sounded = Atomics.load(soundRingWords(), soundWords.soundingQuantum);
    const quietMs = ((quantum - sounded) * 128 * 1000) / audio.sampleRate;
    const typedMs = performance.now() - lastKeyAt;
    if (recording || quietMs < quietBeforePauseMs || typedMs < quietBeforePauseMs) return;
    pausing = audio.suspend().finally(() => { pausing = null; });
  }
  function startSound() {
    if (soundBase === 0) return;
    if (audio !== null) {
      audioContext();
      return;
    }
    audioContext();
    worklets.then(() => {
      const node = new AudioWorkletNode(audio, 'kit-speaker',
        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
      node.port.postMessage({ memory: HEAPU8.buffer, ring: soundBase, layout: soundWords });
      node.port.onmessage = (event) => window.kitAudio.taps.push(event.data);
      node.connect(audio.destination);
      window.kitAudio.node = node;
    }, (error) => say('The sound could not start: ' + error.message, true));
  }

  // ---- The microphone, asked for when the editor first reads the digitizer (a recording).
  function microphoneProblem(error) {
    if (error && (error.name === 'NotAllowedError' || error.name === 'SecurityError')) {
      return 'The microphone was refused: recordings stay silent. Allow the microphone for ' +
        'this page (the icon in the address bar) and reload.';
    }
    if (error && error.name === 'NotFoundError') {
      return 'There is no microphone: recordings stay silent.';
    }
    return 'The microphone could not start (' + (error ? error.message : 'unknown reason') +
      '): recordings stay silent.';
  }
  function startMicrophone() {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      window.kitAudio.microphone = 'refused';
      say(microphoneProblem(null), true);
      return;
    }
    window.kitAudio.microphone = 'asked';
    const wanted = { audio: { echoCancellation: false, noiseSuppression: false,
      autoGainControl: false, channelCount: 1 } };
    navigator.mediaDevices.getUserMedia(wanted).then(async (stream) => {
      const context = audioContext();
      await worklets;
      const capture = new AudioWorkletNode(context, 'kit-capture',
        { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
      capture.port.postMessage({ memory: HEAPU8.buffer, ring: captureBase, layout: captureWords });
      context.createMediaStreamSource(stream).connect(capture);
      // The worklet is pulled only while it leads somewhere; it writes silence.
      capture.connect(context.destination);
      window.kitAudio.microphone = 'on';
    }, (error) => {
      window.kitAudio.microphone = 'refused';
      say(microphoneProblem(error), true);
    });
  }

  // ---- The working folder.
  const fileList = document.getElementById('file-list');
  let syncing = Promise.resolve();
  function keepFolder() {
    syncing = syncing.then(() => new Promise((resolve) => {
      FS.syncfs(false, (error) => {
        if (error) say('The working folder could not be kept: ' + error, true);
        resolve();
      });
    }));
    return syncing;
  }
  function folderFiles() {
    return FS.readdir(folder).filter((name) => {
      if (name === '.' || name === '..') return false;
      return FS.isFile(FS.stat(folder + '/' + name).mode);
    }).sort();
  }
  function offer(name, bytes, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }
  function download(name) {
    offer(name, FS.readFile(folder + '/' + name), 'application/octet-stream');
  }
  // The voice file as the speaker plays it, rendered by the kit's speaker synthesis.
  function exportWav(name) {
    const path = new TextEncoder().encode(folder + '/' + name + '\0');
    const pathAt = _malloc(path.length);
    const lengthAt = _malloc(4);
    try {
      HEAPU8.set(path, pathAt);
      const wavAt = _kit_export_wav(pathAt, lengthAt);
      if (wavAt === 0) {
        say(`${name} could not be read.`, true);
        return;
      }
      const length = HEAPU32[lengthAt >> 2];
      const wav = HEAPU8.slice(wavAt, wavAt + length);
      _free(wavAt);
      offer(name.replace(/\.[^.]*$/, '') + '.wav', wav, 'audio/wav');
    } finally {
      _free(pathAt);
      _free(lengthAt);
    }
  }
  function showFolder() {
    fileList.replaceChildren(...folderFiles().map((name) => {
      const item = document.createElement('li');
      const size = FS.stat(folder + '/' + name).size;
      item.textContent = name + ' (' + size.toLocaleString('en') + ' bytes)';
      const button = document.createElement('button');
      button.textContent = 'Download';
      button.addEventListener('click', () => download(name));
      const wav = document.createElement('button');
      wav.textContent = 'As WAV';
      wav.title = 'The voice file as the speaker plays it';
      wav.addEventListener('click', () => exportWav(name));
      item.append(button, wav);
      return item;
    }));
  }
  // A name from outside keeps only its last part: the folder has no subfolders.
  function folderName(name) {
    return name.split(/[\\/]/).pop();
  }
  // Audio files become voice files through the kit's speech front end (as clipconv import
  // makes them); the browser decodes them and mixes them to mono.
  const audioName = /\.(wav|flac|mp3|ogg|oga|opus|m4a|aac|webm)$/i;
  // The rate the front end runs at: the page's audio rate, as the microphone's.
  const importRate = 48000;
  let importing = false;
  async function importAudio(name, bytes) {
    const decoder = new OfflineAudioContext(1, 1, importRate);
    const decoded = await decoder.decodeAudioData(bytes.buffer);
    const frames = Math.ceil(decoded.duration * importRate);
    const mixer = new OfflineAudioContext(1, Math.max(frames, 1), importRate);
    const source = mixer.createBufferSource();
    source.buffer = decoded;
    source.connect(mixer.destination);
    source.start();
    const samples = (await mixer.startRendering()).getChannelData(0);
    const voiceName = name.replace(audioName, '.raw');
    const path = new TextEncoder().encode(folder + '/' + voiceName + '\0');
    const samplesAt = _malloc(samples.length * 4);
    const pathAt = _malloc(path.length);
    try {
      HEAPF32.set(samples, samplesAt >> 2);
      HEAPU8.set(path, pathAt);
      importing = true;
      if (_kit_import_audio(samplesAt, samples.length, importRate, pathAt) !== 0) {
        throw new Error('the voice file could not be written');
      }
    } finally {
      importing = false;
      _free(samplesAt);
      _free(pathAt);
    }
    return voiceName;
  }
  async function addFiles(files) {
    for (const file of files) {
      const name = folderName(file.name);
      if (!name) continue;
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (audioName.test(name) && !/\.raw$/i.test(name)) {
        try {
          const voiceName = await importAudio(name, bytes);
          say(`${name} is now the voice file ${voiceName}.`);
        } catch (error) {
          say(`${name} could not be made a voice file: ${error.message || error}`, true);
        }
      } else {
        FS.writeFile(folder + '/' + name, bytes);
      }
    }
    showFolder();
    await keepFolder();
  }
  document.getElementById('file-input').addEventListener('change', (event) => {
    addFiles(Array.from(event.target.files)).finally(() => { event.target.value = ''; });
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    addFiles(Array.from(event.dataTransfer.files));
  });

  // Files the editor saves: written through FS.write and closed, or written under a new name
  // and renamed over the old one. Once the writes have settled each is downloaded, the folder
  // kept and its list redrawn.
  const saved = new Set();
  let settle = null;
  function noteSaved(path) {
    saved.add(path);
    clearTimeout(settle);
    settle = setTimeout(() => {
      for (const path of saved) {
        const name = path.slice(folder.length + 1);
        if (FS.analyzePath(path).exists && !name.includes('/')) download(name);
      }
      saved.clear();
      showFolder();
      keepFolder();
    }, 100);
  }
  function watchSaves() {
    const write = FS.write;
    const close = FS.close;
    const rename = FS.rename;
    FS.write = function (stream, ...rest) {
      stream.kitWritten = true;
      return write.call(this, stream, ...rest);
    };
    FS.close = function (stream) {
      const path = stream.path;
      const written = stream.kitWritten;
      const result = close.call(this, stream);
      if (written && !importing && path && path.startsWith(folder + '/')) noteSaved(path);
      return result;
    };
    FS.rename = function (from, to) {
      const result = rename.call(this, from, to);
      const wanted = saved.delete(from);
      if (wanted && to.startsWith(folder + '/')) noteSaved(to);
      return result;
    };
  }

  // ---- The program.
  window.Module = {
    kitPage: {
      writeToTerminal: (text) => terminal.write(text),
      ringsReady(keys, sound, capture) {
        keyHeap = HEAPU8;
        keyBase = keys;
        soundBase = sound;
        captureBase = capture;
        for (const bytes of heldKeys.splice(0)) sendKeys(bytes);
        say('Ready. Click the screen and type; sound starts with the first key.');
        document.body.dataset.state = 'ready';
        terminal.focus();
      },
      startMicrophone,
      programEnded(status) {
        say(status === 0 ? 'The editor has ended (Esc). Reload the page to start it again.'
          : 'The editor has ended with status ' + status + '. Reload the page to start it again.',
        status !== 0);
        document.body.dataset.state = 'ended';
        keepFolder();
      },
    },
    preRun: [() => {
      FS.mkdir(folder);
      FS.mount(IDBFS, {}, folder);
      addRunDependency('kit-folder');
      FS.syncfs(true, (error) => {
        if (error) say('The working folder could not be read back: ' + error, true);
        watchSaves();
        showFolder();
        removeRunDependency('kit-folder');
      });
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onAbort: (what) => say('The editor stopped: ' + what, true),
  };

  const missing = missingFeature();
  if (missing !== null) {
    if (!isolateThroughServiceWorker()) {
      say(missing, true);
      document.body.dataset.state = 'unsupported';
    }
    return;
  }
  const program = document.createElement('script');
  program.src = 'kestrune.js';
  program.onerror = () => say('The editor could not be loaded.', true);
  document.body.appendChild(program);
})();
