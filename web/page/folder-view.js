// The folder's list beside the screen: each file with its size, the one the editor holds
// marked, and buttons to download it (as it is or as WAV), rename it or delete it.
import { download, exportWav } from './downloads.js';
import * as folder from './folder.js';
import { folderName } from './names.js';
import { say } from './status.js';

const list = document.getElementById('file-list');
let loaded = '';

function button(text, title, action) {
  const made = document.createElement('button');
  made.textContent = text;
  made.title = title;
  made.addEventListener('click', action);
  return made;
}

async function renameFile(name) {
  const asked = prompt(`A new name for ${name}:`, name);
  if (asked === null || asked === name) return;
  const to = folderName(asked);
  if (!to) {
    say(`"${asked}" cannot be a name in the folder.`, true);
  } else if (folder.has(to)) {
    say(`There is a ${to} in the folder already: ${name} keeps its name.`, true);
  } else if (await folder.rename(name, to)) {
    say(`${name} is now ${to}.`);
  }
}

async function deleteFile(name) {
  if (!confirm(`Delete ${name} from the working folder? It cannot be had back.`)) return;
  if (await folder.remove(name)) say(`${name} was deleted from the folder.`);
}

function item(name) {
  const entry = document.createElement('li');
  const label = document.createElement('span');
  label.className = 'file-name';
  label.textContent = `${name} (${FS.stat(folder.path(name)).size.toLocaleString('en')} bytes)`;
  entry.append(label);
  if (name === loaded) {
    entry.classList.add('loaded');
    entry.setAttribute('aria-current', 'true');
    label.title = 'The file the editor holds';
  }
  entry.append(button('Download', `Download ${name}`, () => download(name)),
    button('As WAV', 'The voice file as the speaker plays it', () => exportWav(name)),
    button('Rename', `Rename ${name}`, () => renameFile(name)),
    button('Delete', `Delete ${name}`, () => deleteFile(name)));
  return entry;
}

export function show() {
  list.replaceChildren(...folder.names().map(item));
}

// The file the editor holds now.
export function markLoaded(name) {
  if (name === loaded) return;
  loaded = name;
  show();
}

folder.onChange(show);
