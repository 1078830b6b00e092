// Files entering the working folder through the picker or a drop. Each takes a name F3 can
// type; a name the folder has already is kept for the file there, and the new one is added
// under the next free name (the same bytes again are left as they are); audio files become voice
// files; a file that is plainly something else (an image, an archive) is added with a warning.
import { importAudio, ImportError } from './audio-import.js';
import * as folder from './folder.js';
import { folderName, freeName } from './names.js';
import { signatureOf } from './signatures.js';
import { say } from './status.js';

const audioName = /\.(wav|flac|mp3|ogg|oga|opus|m4a|aac|webm|aif|aiff)$/i;
// What the voice data may hold when no editor has said: its largest buffer.
const largestBuffer = 600 * 1024;

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

function minutes(seconds) {
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// Where a file named `wanted` goes, and what to say of its name; `present` names the file
// that holds these bytes already under that name or one made of it.
function placeFor(wanted, original, bytes) {
  let present = null;
  const name = freeName(wanted, (candidate) => {
    if (!folder.has(candidate)) return false;
    if (bytes && sameBytes(folder.bytesOf(candidate), bytes)) present = candidate;
    return present === null;
  });
  if (present !== null) return { present };
  return { name, notes: nameNotes(wanted, original, name) };
}

function nameNotes(wanted, original, name) {
  const notes = [];
  if (wanted !== original) notes.push(`named ${wanted} (F3 takes plain ASCII names)`);
  if (name !== wanted) notes.push(`added as ${name}, since the folder has a ${wanted} already`);
  return notes;
}

async function addAudio(file, original, bufferBytes) {
  const wanted = folderName(original.replace(audioName, '.raw'));
  const place = placeFor(wanted, original.replace(audioName, '.raw'), null);
  try {
    const made = await importAudio(file, folder.path(place.name), bufferBytes || largestBuffer);
    await folder.keep(place.name);
    const cut = made.cut ? ` It is ${minutes(made.seconds)} long: the voice file holds its ` +
      `first ${minutes(made.keptSeconds)}, all that the editor's buffer takes.` : '';
    return `${original} is now the voice file ${place.name}` +
      (place.notes.length ? ` (${place.notes.join('; ')})` : '') + '.' + cut;
  } catch (error) {
    if (folder.has(place.name)) FS.unlink(folder.path(place.name));
    const why = error instanceof ImportError ? error.message : (error.message || String(error));
    throw new Error(`${original} could not be made a voice file: ${why}. The editor goes on ` +
      'as it was.');
  }
}

async function addData(file, original, wanted) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const place = placeFor(wanted, original, bytes);
  if (place.present) return `${original} is in the folder already, with the same bytes, as ${place.present}.`;
  await folder.add(place.name, bytes);
  const said = [`${original} was added to the folder` +
    (place.notes.length ? ` (${place.notes.join('; ')})` : '') + '.'];
  const signature = signatureOf(bytes.subarray(0, 16));
  if (signature) {
    said.push(`It looks like ${signature.what}, not voice data: it would load as loud noise.` +
      (signature.audio ? ' Add it under an audio name (.wav, .flac...) to have it made a ' +
        'voice file.' : ''));
  }
  return said.join(' ');
}

// Adds `files` one after the other; what was said of each, in one message. `bufferBytes` is
// what the editor's buffer holds (0 before it has said).
export async function addFiles(files, bufferBytes) {
  const said = [];
  let problem = false;
  for (const file of files) {
    const original = file.name.split(/[\\/]/).pop();
    const wanted = folderName(original);
    try {
      if (!wanted) {
        throw new Error(`"${original}" cannot be a name in the folder (it holds no letter F3 ` +
          'can type): rename it and add it again.');
      }
      said.push(audioName.test(original) ? await addAudio(file, original, bufferBytes) :
        await addData(file, original, wanted));
    } catch (error) {
      said.push(error.message);
      problem = true;
    }
  }
  if (said.length) say(said.join(' '), problem);
}
