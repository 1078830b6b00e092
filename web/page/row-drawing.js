// xterm.js redraws every row from the first one written to the cursor's (where the cursor was
// and is count as written): the editor's counters on row 6 with its cursor parked on row 25
// redraw 20 rows at every count, each laid out and painted anew, most of the page's work while
// it plays. Rows whose cells and cursor are as they were drawn are left as they stand; a redraw
// of the whole screen (a resize, a new font or theme) or of a selection is never cut. xterm.js
// has no public way to this: it reaches into its render service, and says whether it could
// (web/tests/terminal.test.mjs fails when a new xterm.js moves what it reaches for).
export function drawChangedRowsOnly(shown) {
  const service = shown._core && shown._core._renderService;
  if (!service || typeof service._renderRows !== 'function' ||
      !shown._core.coreService || !('isCursorHidden' in shown._core.coreService)) {
    return false;
  }
  const renderRows = service._renderRows.bind(service);
  const drawn = [];
  const cell = shown.buffer.active.getNullCell();
  function rowKey(y) {
    const buffer = shown.buffer.active;
    const line = buffer.getLine(buffer.viewportY + y);
    if (!line) return '';
    const parts = [];
    for (let x = 0; x < shown.cols; ++x) {
      line.getCell(x, cell);
      const flags = cell.isBold() | cell.isItalic() << 1 | cell.isDim() << 2 |
        cell.isUnderline() << 3 | cell.isBlink() << 4 | cell.isInverse() << 5 |
        cell.isInvisible() << 6 | cell.getFgColorMode() >> 16 << 8 |
        cell.getBgColorMode() >> 16 << 12;
      parts.push(cell.getChars(), cell.getFgColor(), cell.getBgColor(), flags);
    }
    if (buffer.cursorY === y) {
      parts.push('cursor', buffer.cursorX, shown._core.coreService.isCursorHidden,
        document.activeElement === shown.textarea);
    }
    return parts.join(',');
  }
  service._renderRows = (start, end) => {
    // A selection drawn anew needs the whole call, whatever the rows hold.
    const whole = (start === 0 && end === shown.rows - 1) || service._needsSelectionRefresh;
    let from = -1;
    for (let y = start; y <= end + 1; ++y) {
      let changed = false;
      if (y <= end) {
        const key = rowKey(y);
        changed = whole || key !== drawn[y];
        drawn[y] = key;
      }
      if (changed && from < 0) from = y;
      if (!changed && from >= 0) {
        renderRows(from, y - 1);
        from = -1;
      }
    }
  };
  return true;
}
