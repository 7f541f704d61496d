// The screen: the drawn cells of the text screen, the graphics screen, and the page kept in view around them.

let cells = [];
let shownColumns = 0;
let shownCells = new Uint32Array(0);
let cursorCell = null;
let cursorRow = -1;
const screenLines = element('screen-lines');
let lineElements = [];
let lines = [];

function hex(rgb) {
  return '#' + rgb.toString(16).padStart(6, '0');
}

function buildTextScreen(columns) {
  textScreen.replaceChildren();
  screenLines.replaceChildren();
  cells = [];
  lineElements = [];
  lines = [];
  for (let row = 0; row < textRows; ++row) {
    const line = document.createElement('div');
    line.className = 'text-row';
    for (let column = 0; column < columns; ++column) {
      const cell = document.createElement('span');
      line.appendChild(cell);
      cells.push(cell);
    }
    textScreen.appendChild(line);
    const textLine = document.createElement('div');
    screenLines.appendChild(textLine);
    lineElements.push(textLine);
    lines.push('');
  }
  textScreen.classList.toggle('columns40', columns === 40);
  shownColumns = columns;
  // The cells start as the PC's blank screen (spaces, light grey on black, as page.css draws an unstyled cell),
  // so that a first screen that is blank, or mostly so, touches only the cells that differ.
  for (const cell of cells) cell.textContent = ' ';
  shownCells = new Uint32Array(4 * textRows * columns);
  for (let at = 0; at < shownCells.length; at += 4) shownCells.set([0x20, 0xAAAAAA, 0x000000, 0], at);
  cursorCell = null;
}

// Four words a cell: glyph, foreground, background, style (1 underline, 2 blink); only changed cells are touched.
function showText(words, columns, row, column) {
  if (columns !== shownColumns) buildTextScreen(columns);
  canvas.hidden = true;
  element('screen').classList.remove('graphics');
  const changedRows = new Set();
  for (let i = 0; i < cells.length; ++i) {
    const at = 4 * i;
    if (words[at] === shownCells[at] && words[at + 1] === shownCells[at + 1] &&
        words[at + 2] === shownCells[at + 2] && words[at + 3] === shownCells[at + 3]) continue;
    const cell = cells[i];
    cell.textContent = String.fromCodePoint(words[at]);
    cell.style.color = hex(words[at + 1]);
    cell.style.backgroundColor = hex(words[at + 2]);
    cell.classList.toggle('underline', (words[at + 3] & 1) !== 0);
    cell.classList.toggle('blink', (words[at + 3] & 2) !== 0);
    shownCells.set(words.subarray(at, at + 4), at);
    changedRows.add(Math.floor(i / columns));
  }
  // The same rows as plain text lines, which a screen reader reads as lines.
  for (const changed of changedRows) {
    const text = cells.slice(changed * columns, (changed + 1) * columns).map((c) => c.textContent).join('')
      .trimEnd();
    lines[changed] = text;
    if (lineElements[changed].textContent !== text) lineElements[changed].textContent = text;
  }
  cursorRow = row;
  const cursor = row >= 0 ? cells[row * columns + column] : null;
  if (cursor !== cursorCell) {
    if (cursorCell) cursorCell.classList.remove('cursor');
    if (cursor) cursor.classList.add('cursor');
    cursorCell = cursor;
  }
}

function drawPicture(context, pixels) {
  context.putImageData(new ImageData(new Uint8ClampedArray(pixels), graphicsWidth, graphicsHeight), 0, 0);
}

// The picture covers the text screen, which stays laid out beneath it: hiding and showing its 2,000 cells would
// cost the browser a layout of them all when the text comes back, a few frames long.
function showGraphics(pixels) {
  drawPicture(canvasContext, pixels);
  canvas.hidden = false;
  element('screen').classList.add('graphics');
}

// The answer field under the cursor in view, on a phone too, where the screen's frame may scroll sideways; and
// the touch keys under the screen with it.
function bringCursorIntoView() {
  if (cursorCell) cursorCell.scrollIntoView({block: 'nearest', inline: 'nearest'});
  keepTouchKeysInView();
}

// A soft keyboard covers the lower part of a phone's screen, and the page goes on beneath it: what it leaves in
// view is the visual viewport, from offsetTop down to offsetTop + height in the layout viewport's coordinates.
function visibleTopAndBottom() {
  const view = window.visualViewport;
  const top = view ? view.offsetTop : 0;
  return [top, top + (view ? view.height : window.innerHeight)];
}

// Room beneath the page as tall as the keyboard, so that the end of the page can still scroll up above it.
function leaveRoomForKeyboard() {
  const covered = Math.max(0, Math.round(window.innerHeight - visibleTopAndBottom()[1]));
  const room = covered ? `calc(1em + ${covered}px)` : '';
  if (document.body.style.paddingBottom !== room) document.body.style.paddingBottom = room;
}

// The page scrolls by as little as brings the touch keys up to the visible part's lower edge, and never so far
// that the answer field goes past its upper edge (the answer field wins where both cannot be in view). At a
// disk prompt the status line under the keys, which says what to put in, comes into view with them (and with
// the Put in button among them).
function keepTouchKeysInView() {
  leaveRoomForKeyboard();
  const [top, bottom] = visibleTopAndBottom();
  const keys = element(wantedFile ? 'run-state' : 'touch-keys').getBoundingClientRect();
  const answer = (cursorCell || element('screen')).getBoundingClientRect();
  // Scrolling down by `by` moves both up by as much: keys.bottom - by <= bottom, answer.top - by >= top.
  const least = keys.bottom - bottom;
  const most = answer.top - top;
  const by = least > most ? most : Math.min(Math.max(0, least), most);
  if (Math.abs(by) >= 1) window.scrollBy(0, by);
}
// The keyboard coming up (or going) while a program waits for keys.
if (window.visualViewport) {
  window.visualViewport.addEventListener('resize', () => {
    leaveRoomForKeyboard();
    if (running && document.activeElement === keyInput) bringCursorIntoView();
  });
}

// What a screen reader is told: each new prompt once, not each echoed key.

const announcer = element('announcer');
let announcedLines = [];
let announcedCursorRow = -1;

function announce(words) {
  announcer.textContent = words;
}

// How many rows the screen scrolled up between two looks at it: the shift that lines up the most lines.
function rowsScrolled(before, after) {
  let best = 0;
  let bestMatches = -1;
  for (let shift = 0; shift < textRows; ++shift) {
    let matches = 0;
    for (let row = 0; row + shift < textRows; ++row) if (after[row] && after[row] === before[row + shift]) ++matches;
    if (matches > bestMatches) {
      best = shift;
      bestMatches = matches;
    }
  }
  return best;
}

// At a key wait: the lines that are new since the last wait, the screen's scrolling allowed for. A key echoed
// in the answer field changes only the cursor's own line, which is not news.
function announceNewText() {
  const shift = rowsScrolled(announcedLines, lines);
  const freshRows = [];
  lines.forEach((line, row) => {
    if (line && (row + shift >= textRows || line !== announcedLines[row + shift])) freshRows.push(row);
  });
  const echoOnly = shift === 0 && freshRows.length === 1 && freshRows[0] === cursorRow &&
                   cursorRow === announcedCursorRow;
  announcedLines = lines.slice();
  announcedCursorRow = cursorRow;
  if (freshRows.length && !echoOnly) announce(freshRows.map((row) => lines[row]).join('\n'));
}
