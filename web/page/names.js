// The names files take in the working folder. F3's line takes printable ASCII only, and the
// folder has no subfolders and lists no hidden files: a name from outside keeps its last part,
// letters with accents lose them, other characters become "_", and a name too long for F3 is
// shortened before its extension.

// The most characters F3's line holds.
const longestName = 63;

export function folderName(name) {
  const last = name.split(/[\\/]/).pop();
  let plain = last.normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^\x20-\x7e]/g, '_').replace(/^[.\s]+/, '').replace(/\s+$/, '');
  if (plain.length > longestName) {
    const extension = (plain.match(/\.[^.]{1,8}$/) || [''])[0];
    plain = plain.slice(0, longestName - extension.length) + extension;
  }
  return /[^_.\s]/.test(plain) ? plain : '';
}

// `name`, or the first of name-2, name-3... that `taken` does not hold.
export function freeName(name, taken) {
  if (!taken(name)) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : '';
  for (let n = 2; ; ++n) {
    const candidate = `${stem}-${n}${extension}`.slice(-longestName);
    if (!taken(candidate)) return candidate;
  }
}
