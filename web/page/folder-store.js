// The working folder as this origin keeps it: one IndexedDB record per file, written only when
// that file changes, so that a tab never writes back files another tab has changed since. Every
// tab of the origin shares the one folder: a change is announced on a BroadcastChannel, and the
// other tabs take it into their copy (the editor's files in memory) and list it.
const databaseName = 'kit-working-folder';
const storeName = 'files';
const channel = typeof BroadcastChannel === 'undefined' ? null :
  new BroadcastChannel('kit-working-folder');
// This tab, among the others that announce themselves on the channel.
const tabId = Math.random().toString(36).slice(2);
let database = null;

function request(done) {
  return new Promise((resolve, reject) => {
    done.onsuccess = () => resolve(done.result);
    done.onerror = () => reject(done.error);
  });
}

function open() {
  const opening = indexedDB.open(databaseName, 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore(storeName);
  return request(opening);
}

function transaction(mode, work) {
  return new Promise((resolve, reject) => {
    const step = database.transaction(storeName, mode);
    const result = work(step.objectStore(storeName));
    step.oncomplete = () => resolve(result);
    step.onerror = () => reject(step.error);
    step.onabort = () => reject(step.error || new Error('the browser gave up the write'));
  });
}

// The folder as an earlier page kept it (emscripten's IDBFS, the whole folder in one database
// named after its mount point): read once into the new store, so that nothing of it is lost.
async function earlierFolder() {
  if (!indexedDB.databases) return [];
  const known = await indexedDB.databases();
  if (!known.some((entry) => entry.name === '/work')) return [];
  const old = await request(indexedDB.open('/work'));
  try {
    if (!old.objectStoreNames.contains('FILE_DATA')) return [];
    const store = old.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA');
    const [keys, values] = await Promise.all([request(store.getAllKeys()),
      request(store.getAll())]);
    const regularFile = 0o100000;
    return keys.map((key, i) => [String(key), values[i]])
      .filter(([key, value]) => /^\/work\/[^/]+$/.test(key) &&
        (value.mode & 0o170000) === regularFile && value.contents)
      .map(([key, value]) => [key.slice('/work/'.length), new Uint8Array(value.contents)]);
  } finally {
    old.close();
  }
}

// Opens the folder; its files, name to bytes.
export async function openFolder() {
  database = await open();
  let files = await transaction('readonly', (store) => {
    const all = {};
    const cursor = store.openCursor();
    cursor.onsuccess = () => {
      const at = cursor.result;
      if (!at) return;
      all[at.key] = at.value;
      at.continue();
    };
    return all;
  });
  if (Object.keys(files).length === 0 && !localStorage.getItem('kit-folder-moved')) {
    const earlier = await earlierFolder();
    for (const [name, bytes] of earlier) await keep(name, bytes, false);
    localStorage.setItem('kit-folder-moved', '1');
    files = Object.fromEntries(earlier);
  }
  return new Map(Object.entries(files));
}

function announce(message) {
  if (channel) channel.postMessage({ ...message, from: tabId });
}

// Keeps `bytes` as the file `name` (replacing only that file) and tells the other tabs.
export async function keep(name, bytes, told = true) {
  await transaction('readwrite', (store) => store.put(bytes, name));
  if (told) announce({ change: 'kept', name });
}

export async function forget(name) {
  await transaction('readwrite', (store) => store.delete(name));
  announce({ change: 'forgotten', name });
}

export function read(name) {
  return transaction('readonly', (store) => request(store.get(name)));
}

// Calls `changed(name, bytes)` for each file another tab keeps (bytes null: it was removed),
// and `others(count)` with how many other tabs have the folder open, whenever that changes.
export function watchOtherTabs(changed, others) {
  if (!channel) return;
  const tabs = new Set();
  const counted = () => others(tabs.size);
  channel.onmessage = async ({ data }) => {
    if (data.from === tabId) return;
    if (data.tab === 'here' || data.tab === 'also here') {
      tabs.add(data.from);
      if (data.tab === 'here') announce({ tab: 'also here' });
      counted();
    } else if (data.tab === 'gone') {
      tabs.delete(data.from);
      counted();
    } else if (data.change === 'kept') {
      changed(data.name, await read(data.name));
    } else if (data.change === 'forgotten') {
      changed(data.name, null);
    }
  };
  announce({ tab: 'here' });
  addEventListener('pagehide', () => announce({ tab: 'gone' }));
}

// Asks the browser to keep the folder for good (not cleared when it runs short of space); true
// when it does.
export async function askToKeep() {
  if (!navigator.storage || !navigator.storage.persist) return false;
  if (await navigator.storage.persisted()) return true;
  return navigator.storage.persist();
}
