// The shared rings, as the program lays them out (host/web/web_rings.h): it hands the page
// each ring's address and its fields' byte offsets, so that nothing here copies them. The
// worklets read theirs as word numbers.

// A ring's counters as word numbers, with `count` the words before its data and `samplesAt`
// and `size` where its data lies and how long it is.
export function wordLayout(ring, dataField) {
  const layout = {};
  for (const [name, offset] of Object.entries(ring)) {
    if (name !== 'at' && name !== dataField && name !== 'size') layout[name] = offset / 4;
  }
  layout.count = ring[dataField] / 4;
  layout.samplesAt = ring[dataField];
  layout.size = ring.size;
  return layout;
}
