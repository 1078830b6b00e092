// What a file added to the folder holds, by its first bytes, when it is plainly not voice data
// (which has no header): it would load as loud noise. Audio files are made voice files instead,
// when their names say so.
const signatures = [
  { start: 'RIFF', atEight: 'WAVE', what: 'a WAV audio file', audio: true },
  { start: 'RF64', atEight: 'WAVE', what: 'a WAV audio file', audio: true },
  { start: 'fLaC', what: 'a FLAC audio file', audio: true },
  { start: 'FORM', atEight: 'AIFF', what: 'an AIFF audio file', audio: true },
  { start: 'FORM', atEight: 'AIFC', what: 'an AIFF audio file', audio: true },
  { start: 'OggS', what: 'an Ogg audio file', audio: true },
  { start: 'ID3', what: 'an MP3 audio file', audio: true },
  { start: '.snd', what: 'an AU audio file', audio: true },
  { start: 'caff', what: 'a CAF audio file', audio: true },
  { start: '\x89PNG\r\n\x1a\n', what: 'a PNG image' },
  { start: '\xff\xd8\xff', what: 'a JPEG image' },
  { start: 'GIF8', what: 'a GIF image' },
  { start: 'RIFF', atEight: 'WEBP', what: 'a WebP image' },
  { start: '%PDF', what: 'a PDF document' },
  { start: 'PK\x03\x04', what: 'a ZIP archive (or an office document)' },
  { start: '\x1f\x8b', what: 'a gzip archive' },
  { start: '\x7fELF', what: 'a program' },
];

function holds(bytes, offset, text) {
  if (bytes.length < offset + text.length) return false;
  for (let i = 0; i < text.length; ++i) {
    if (bytes[offset + i] !== text.charCodeAt(i)) return false;
  }
  return true;
}

// The signature `bytes` begin with, or null.
export function signatureOf(bytes) {
  return signatures.find((signature) => holds(bytes, 0, signature.start) &&
    (!signature.atEight || holds(bytes, 8, signature.atEight))) || null;
}
