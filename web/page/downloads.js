// Files of the folder offered for download: as they are, or a voice file as the speaker plays
// it (a WAV rendered by the kit's speaker synthesis).
import * as folder from './folder.js';
import { say } from './status.js';

function offer(name, bytes, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

export function download(name) {
  offer(name, folder.bytesOf(name), 'application/octet-stream');
}

export function exportWav(name) {
  const path = new TextEncoder().encode(folder.path(name) + '\0');
  const pathAt = _malloc(path.length);
  const lengthAt = _malloc(4);
  try {
    if (pathAt === 0 || lengthAt === 0) {
      say(`There is no memory left to render ${name}.`, true);
      return;
    }
    HEAPU8.set(path, pathAt);
    const wavAt = _kit_export_wav(pathAt, lengthAt);
    if (wavAt === 0) {
      say(`${name} could not be read.`, true);
      return;
    }
    const length = HEAPU32[lengthAt >> 2];
    const wav = HEAPU8.slice(wavAt, wavAt + length);
    _free(wavAt);
    const wavName = name.replace(/\.[^.]*$/, '') + '.wav';
    offer(wavName, wav, 'audio/wav');
    say(`${name} as the speaker plays it was downloaded as ${wavName}.`);
  } finally {
    _free(pathAt);
    _free(lengthAt);
  }
}
