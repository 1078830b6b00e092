// The voice beside the screen: the buffer's data as the share of 1-bits in each pixel column
// (read by the program from the model's memory), the marked section, the ten markers with their
// numbers, and the position, which moves while the editor plays or records. Drawn when the
// program's view changes (it tells the page after each screen it paints), never on a timer.
const height = 72;
const barsHeight = 56;
let canvas = null;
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

function draw(view) {
  const width = canvas.width;
  const key = `${view.file}|${view.endOfData}|${view.modified}`;
  // While recording the buffer changes under the same key.
  if (shares === null || key !== drawnData || view.transport === 1) {
    shares = readShares(view, width) || shares || new Float32Array(width);
    drawnData = key;
  }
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
  if (view.endOfData > 0) {
    context.fillStyle = view.transport === 1 ? '#ff6060' : '#ffffff';
    context.fillRect(columnOf(view.position, view, width), 0, 1, barsHeight);
  }
  drawn.view = view;
  canvas.setAttribute('aria-label', view.endOfData > 0 ?
    `The voice of ${view.file || 'the buffer'}: ${view.endOfData} bytes, at ${view.position}` :
    'The voice: the buffer is empty');
}

// Draws the view at the next frame (once, however often it is asked for before).
export function viewChanged(readView) {
  if (pending || canvas === null) return;
  pending = true;
  requestAnimationFrame(() => {
    pending = false;
    const view = readView();
    if (view) draw(view);
  });
}

export function placeWaveform(element, width) {
  canvas = element;
  canvas.width = width;
  canvas.height = height;
}
