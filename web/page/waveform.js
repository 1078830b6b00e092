// The voice beside the screen: the buffer's data as the share of 1-bits in each pixel column
// (read by the program from the model's memory), the marked section, the ten markers with their
// numbers, and the position, which moves while the editor plays or records. Read when the
// program's view changes (it tells the page after each screen it paints), never on a timer. The
// canvas is drawn again only when the data, the markers or the section change (and while
// recording, when the data grows); the moving position is a line of its own, moved by the
// compositor, so that playing repaints nothing.
const height = 72;
const barsHeight = 56;
let canvas = null;
let positionLine = null;
let drawnStill = null;     // what the canvas shows now, as a key
let sharesAt = 0;
let shares = null;
let drawnData = null;      // what the columns were read from: file, end and generation
let pending = false;

export const drawn = { columns: [], view: null };

function readShares(view, width) {
  if (sharesAt === 0) {
    sharesAt = _malloc(width * 4);
    if (sharesAt === 0) return null;
  }
  const bytes = Math.max(0, Math.min(view.endOfData, view.bufferSize));
  if (bytes === 0) return new Float32Array(width);
  if (_kit_voice_overview(sharesAt, width, bytes) !== 0) return null;
  return new Float32Array(HEAPF32.buffer, sharesAt, width).slice();
}

function columnOf(offset, view, width) {
  return view.endOfData > 0 ? Math.min(width - 1, Math.floor((offset * width) / view.endOfData)) : 0;
}

function showPosition(view) {
  const shown = view.endOfData > 0;
  positionLine.hidden = !shown;
  if (!shown) return;
  const x = (columnOf(view.position, view, canvas.width) / canvas.width) * canvas.clientWidth;
  positionLine.style.transform = `translateX(${x}px)`;
  positionLine.classList.toggle('recording', view.transport === 1);
}

function draw(view) {
  const width = canvas.width;
  const key = `${view.file}|${view.endOfData}|${view.modified}`;
  // While recording the buffer changes under the same key.
  const recording = view.transport === 1;
  if (shares === null || key !== drawnData || recording) {
    shares = readShares(view, width) || shares || new Float32Array(width);
    drawnData = key;
  }
  const still = `${key}|${view.markers}|${view.beginMarker}|${view.endMarker}`;
  drawn.view = view;
  showPosition(view);
  if (still === drawnStill && !recording) return;
  drawnStill = still;
  const context = canvas.getContext('2d');
  context.fillStyle = '#000';
  context.fillRect(0, 0, width, height);
  const begin = view.markers[view.beginMarker];
  const end = view.markers[view.endMarker];
  if (view.endOfData > 0 && end > begin) {
    context.fillStyle = '#22334d';
    const from = columnOf(begin, view, width);
    context.fillRect(from, 0, columnOf(end, view, width) - from + 1, barsHeight);
  }
  context.fillStyle = '#7fd17f';
  drawn.columns = Array.from(shares, (share, x) => {
    const bar = Math.round(share * barsHeight);
    if (bar > 0) context.fillRect(x, barsHeight - bar, 1, bar);
    return bar;
  });
  context.font = '10px sans-serif';
  context.textAlign = 'center';
  view.markers.forEach((offset, n) => {
    if (view.endOfData === 0 || offset > view.endOfData) return;
    const x = columnOf(offset, view, width);
    context.fillStyle = '#e0c060';
    context.fillRect(x, barsHeight, 1, 4);
    context.fillText(String(n), Math.min(Math.max(x, 4), width - 4), height - 3);
  });
  canvas.setAttribute('aria-label', view.endOfData > 0 ?
    `The voice of ${view.file || 'the buffer'}: ${view.endOfData} bytes` :
    'The voice: the buffer is empty');
}

let shown = true;

// Reads the view at the next frame (once, however often it is asked for before), and draws it
// while the strip is shown.
export function viewChanged(readView) {
  if (pending || canvas === null) return;
  pending = true;
  requestAnimationFrame(() => {
    pending = false;
    const view = readView();
    if (view && shown) draw(view);
  });
}

// Whether the strip is drawn at all; shown again, it is drawn from `readView()` at once.
export function showWaveform(on, readView) {
  shown = on;
  canvas.parentElement.hidden = !on;
  shares = null;
  drawnStill = null;
  if (on) viewChanged(readView);
}

export function placeWaveform(element, line, width) {
  canvas = element;
  positionLine = line;
  canvas.width = width;
  canvas.height = height;
}
