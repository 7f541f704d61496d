// The page around the emulated PC: the user's files in and out, keys, the screen, the tone, one run at a time.
// The module (velmora.js) calls the hooks in velmoraPage; nothing here sends anything anywhere.
'use strict';

(() => {
  // The names that the programs open; DOS matches them without regard to case.
  const programFiles = ['vel.exe', 'kelp.exe', 'veltitle.pic'];
  const disk = '/disk';
  const textRows = 25;
  const graphicsWidth = 320;
  const graphicsHeight = 200;
  const ctrlBreak = 0x0000;

  const element = (id) => document.getElementById(id);
  const textScreen = element('text-screen');
  const canvas = element('graphics-screen');
  const canvasContext = canvas.getContext('2d');

  let module = null;
  let running = false;
  // The user's files by lower-case name: {name, bytes}. A run starts from them and leaves them as it left the disk.
  const files = new Map();
  let downloadUrls = [];

  function setState(state, words) {
    document.body.dataset.state = state;
    element('run-state').textContent = words;
  }

  // ---- Keys: typed keys wait here until the program takes them ----

  const typedKeys = [];
  let keyWaiter = null;
  let keyWaits = 0;

  function typeKey(word) {
    if (!running) return;
    if (keyWaiter) {
      const resolve = keyWaiter;
      keyWaiter = null;
      setState('running', 'Running…');
      resolve(word);
    } else {
      typedKeys.push(word);
    }
  }

  function biosKeyOf(event) {
    module.stringToUTF8(event.key, module._velmora_key_name(), 64);
    return module._velmora_browser_key(event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0, event.shiftKey ? 1 : 0);
  }

  document.addEventListener('keydown', (event) => {
    if (!running || event.metaKey) return;
    const word = biosKeyOf(event);
    if (word < 0) return;
    event.preventDefault();
    typeKey(word);
  });
  element('ctrl-break').addEventListener('click', () => {
    typeKey(ctrlBreak);
    element('screen').focus();
  });

  // ---- The screen ----

  let cells = [];
  let shownColumns = 0;
  let shownCells = new Uint32Array(0);
  let cursorCell = null;

  function hex(rgb) {
    return '#' + rgb.toString(16).padStart(6, '0');
  }

  function buildTextScreen(columns) {
    textScreen.replaceChildren();
    cells = [];
    for (let row = 0; row < textRows; ++row) {
      const line = document.createElement('div');
      line.className = 'text-row';
      for (let column = 0; column < columns; ++column) {
        const cell = document.createElement('span');
        line.appendChild(cell);
        cells.push(cell);
      }
      textScreen.appendChild(line);
    }
    textScreen.classList.toggle('columns40', columns === 40);
    shownColumns = columns;
    shownCells = new Uint32Array(4 * textRows * columns);
    shownCells.fill(0xFFFFFFFF);
    cursorCell = null;
  }

  // Four words a cell: glyph, foreground, background, style (1 underline, 2 blink); only changed cells are touched.
  function showText(words, columns, cursorRow, cursorColumn) {
    if (columns !== shownColumns) buildTextScreen(columns);
    canvas.hidden = true;
    textScreen.hidden = false;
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
    }
    const cursor = cursorRow >= 0 ? cells[cursorRow * columns + cursorColumn] : null;
    if (cursor !== cursorCell) {
      if (cursorCell) cursorCell.classList.remove('cursor');
      if (cursor) cursor.classList.add('cursor');
      cursorCell = cursor;
    }
  }

  function drawPicture(pixels) {
    canvasContext.putImageData(new ImageData(new Uint8ClampedArray(pixels), graphicsWidth, graphicsHeight), 0, 0);
  }

  function showGraphics(pixels) {
    drawPicture(pixels);
    textScreen.hidden = true;
    canvas.hidden = false;
  }

  // ---- The tone: the PC speaker's square wave ----

  // Every tone of the run: its frequency and its length on the PC (delay units of 0.4 ms).
  const tones = [];
  let audio = null;
  let oscillator = null;
  let toneFrequency = 0;

  function startTone(frequencyHz) {
    toneFrequency = frequencyHz;
    stopSound();
    if (!audio || element('mute').checked) return;
    const gain = audio.createGain();
    gain.gain.value = 0.05;
    gain.connect(audio.destination);
    oscillator = audio.createOscillator();
    oscillator.type = 'square';
    oscillator.frequency.value = frequencyHz;
    oscillator.connect(gain);
    oscillator.start();
  }

  function stopSound(atSeconds) {
    if (oscillator) oscillator.stop(atSeconds);
    oscillator = null;
  }

  // The speaker went off after sounding for as long as the program's waits took.
  function stopTone(milliseconds) {
    tones.push({frequencyHz: toneFrequency, milliseconds});
    stopSound();
  }

  // A tone whose length passed without a wait: it sounds for its length from now.
  function beep(frequencyHz, milliseconds) {
    startTone(frequencyHz);
    if (oscillator) stopSound(audio.currentTime + milliseconds / 1000);
    tones.push({frequencyHz, milliseconds});
  }

  // ---- Files ----

  function showFiles() {
    const list = element('file-list');
    list.replaceChildren();
    const names = [...files.keys()].sort();
    for (const key of names) {
      const item = document.createElement('li');
      const file = files.get(key);
      item.textContent = `${file.name} (${file.bytes.length.toLocaleString('en')} bytes)` +
                         (file.patched ? ', as the last run left it' : '');
      list.appendChild(item);
    }
    if (!names.length) list.innerHTML = '<li class="none">No files yet.</li>';
    updateButtons();
  }

  function updateButtons() {
    element('run-setup').disabled = running || !module;
    element('run-title').disabled = running || !module;
    element('use-samples').disabled = running || !module;
    element('file-input').disabled = running;
    element('ctrl-break').disabled = !running;
  }

  async function takeFiles(fileList) {
    if (running) return;
    const ignored = [];
    for (const file of fileList) {
      const key = file.name.toLowerCase();
      if (!programFiles.includes(key)) {
        ignored.push(file.name);
        continue;
      }
      // One file per name, whatever its case: a new vel.exe replaces the one before.
      files.set(key, {name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), patched: false});
    }
    element('file-note').textContent = ignored.length
      ? `Not taken: ${ignored.join(', ')}. The programs open only vel.exe, kelp.exe and veltitle.pic.`
      : '';
    showFiles();
  }

  element('file-input').addEventListener('change', (event) => {
    takeFiles([...event.target.files]);
    event.target.value = '';
  });
  const dropZone = element('drop-zone');
  dropZone.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('dragging');
  });
  dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
  dropZone.addEventListener('drop', (event) => {
    event.preventDefault();
    dropZone.classList.remove('dragging');
    takeFiles([...event.dataTransfer.files]);
  });
  element('use-samples').addEventListener('click', () => {
    for (const name of programFiles)
      files.set(name, {name, bytes: module.FS.readFile(`/samples/${name}`), patched: false});
    element('file-note').textContent = '';
    showFiles();
  });

  // The disk holds exactly the user's files while a program runs.
  function fillDisk() {
    for (const name of module.FS.readdir(disk))
      if (name !== '.' && name !== '..') module.FS.unlink(`${disk}/${name}`);
    for (const file of files.values()) module.FS.writeFile(`${disk}/${file.name}`, file.bytes);
  }

  // ---- A run ----

  function showOutcome(report) {
    const words = element('outcome-words');
    words.replaceChildren();
    for (const line of report.words) {
      const item = document.createElement('li');
      item.textContent = line;
      words.appendChild(item);
    }
    const downloads = element('downloads');
    downloads.replaceChildren();
    for (const url of downloadUrls) URL.revokeObjectURL(url);
    downloadUrls = [];
    if (report.program !== 'setup') return;
    for (const name of report.configured) {
      const file = files.get(name.toLowerCase());
      if (!file) continue;
      const url = URL.createObjectURL(new Blob([file.bytes], {type: 'application/octet-stream'}));
      downloadUrls.push(url);
      const link = document.createElement('a');
      link.href = url;
      link.download = file.name;
      link.className = 'download';
      link.textContent = `Download ${file.name}`;
      downloads.appendChild(link);
    }
    if (!downloadUrls.length) {
      const note = document.createElement('p');
      note.textContent = 'No file was written, so there is nothing to download.';
      downloads.appendChild(note);
    }
  }

  async function run(program) {
    if (running || !module) return;
    if (!audio && window.AudioContext) audio = new AudioContext();
    if (audio && audio.state === 'suspended') audio.resume();
    running = true;
    typedKeys.length = 0;
    tones.length = 0;
    updateButtons();
    fillDisk();
    setState('running', `Running ${program}…`);
    element('screen').focus();
    const returnCode = await module.ccall('velmora_run', 'number', ['number', 'number', 'number'],
      [program === 'setup' ? 0 : 1, element('monochrome').checked ? 1 : 0, element('drive').value.charCodeAt(0)],
      {async: true});
    stopSound();
    running = false;
    keyWaiter = null;
    const report = JSON.parse(module.UTF8ToString(module._velmora_report()));
    report.returnCode = returnCode;
    // The next run starts from the files as this one left them.
    const configured = new Set(report.configured.map((name) => name.toLowerCase()));
    for (const [key, file] of files) {
      file.bytes = module.FS.readFile(`${disk}/${file.name}`);
      file.patched = file.patched || configured.has(key);
    }
    window.velmoraLastReport = report;
    showOutcome(report);
    showFiles();
    document.body.dataset.runs = String(Number(document.body.dataset.runs) + 1);
    setState('ended', `${program} has ended.`);
  }

  element('run-setup').addEventListener('click', () => run('setup'));
  element('run-title').addEventListener('click', () => run('title'));

  for (let letter = 65; letter <= 90; ++letter) {
    const option = document.createElement('option');
    option.value = option.textContent = String.fromCharCode(letter);
    element('drive').appendChild(option);
  }

  // What the module calls while a program runs.
  const velmoraPage = {
    nextKey() {
      if (typedKeys.length) return Promise.resolve(typedKeys.shift());
      document.body.dataset.keyWaits = String(++keyWaits);
      setState('waiting-key', 'Waiting for a key.');
      return new Promise((resolve) => { keyWaiter = resolve; });
    },
    typedKey() {
      return typedKeys.length ? typedKeys.shift() : -1;
    },
    showText,
    showGraphics,
    keepPicture: drawPicture,
    startTone,
    stopTone,
    beep,
  };
  window.velmoraTones = tones;

  buildTextScreen(80);
  createVelmoraModule({velmoraPage}).then((loaded) => {
    module = loaded;
    module.FS.mkdir(disk);
    updateButtons();
    setState('ready', 'Ready.');
  });
})();
