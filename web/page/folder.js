// The editor's working folder (/work in its memory) kept by the origin's folder store: read
// into memory before the editor starts, each file the editor saves or the page adds kept as it
// changes, and the changes of other tabs taken in.
import * as store from './folder-store.js';
import { notice, say } from './status.js';

export const folder = '/work';
const listeners = [];

export function path(name) {
  return `${folder}/${name}`;
}

// The folder's files, hidden ones (the editor's save files in the making) left out.
export function names() {
  return FS.readdir(folder).filter((name) => !name.startsWith('.') &&
    FS.isFile(FS.stat(path(name)).mode)).sort();
}

export function has(name) {
  return FS.analyzePath(path(name)).exists;
}

export function bytesOf(name) {
  return FS.readFile(path(name));
}

// Calls `listener()` whenever the folder's files change.
export function onChange(listener) {
  listeners.push(listener);
}

function changed() {
  for (const listener of listeners) listener();
}

async function kept(name, work) {
  try {
    await work();
  } catch (error) {
    say(`${name} could not be kept in the browser's folder (${error.message || error}): ` +
      'download it to keep it.', true);
    return false;
  }
  return true;
}

// Keeps the file `name` as it is in memory now; false (and said) when the browser refused.
export function keep(name) {
  changed();
  return kept(name, () => store.keep(name, bytesOf(name)));
}

export async function add(name, bytes) {
  FS.writeFile(path(name), bytes);
  return keep(name);
}

export async function remove(name) {
  FS.unlink(path(name));
  changed();
  return kept(name, () => store.forget(name));
}

export async function rename(from, to) {
  const bytes = bytesOf(from);
  FS.writeFile(path(to), bytes);
  if (!await keep(to)) return false;
  return remove(from);
}

// Reads the kept folder into memory (before the editor starts), and from then on takes in what
// other tabs change.
export async function openFolder() {
  FS.mkdir(folder);
  try {
    for (const [name, bytes] of await store.openFolder()) FS.writeFile(path(name), bytes);
  } catch (error) {
    say(`The working folder could not be read back (${error.message || error}): files ` +
      'added now are kept only until the page is left.', true);
    return;
  }
  store.watchOtherTabs((name, bytes) => {
    if (bytes) {
      FS.writeFile(path(name), bytes);
    } else if (has(name)) {
      FS.unlink(path(name));
    }
    changed();
  }, (others) => notice('tabs', others === 0 ? null :
    `The working folder is open in ${others === 1 ? 'another tab' : `${others} other tabs`} ` +
    'too: files saved there appear here, and a file saved in both keeps the later save.'));
  changed();
  store.askToKeep().then((granted) => notice('persist', granted ? null :
    'This browser has not promised to keep the working folder: it may clear it when it runs ' +
    'short of space. Download the files you want to keep.'), () => {});
}
