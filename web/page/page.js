// The page around the emulated PC: the user's files in and out, keys, the screen, the tone, one run at a time.
// The module (velmora.js) calls the hooks in velmoraPage; nothing here sends anything anywhere.
//
// The parts, each a section below: keys (physical and soft keyboards, the touch keys), the screen (drawn cells,
// the text lines for screen readers, the announcements), the tone, files (the chosen set, reading, the disk),
// the result (words, downloads, title's still), the settings form and the run.
'use strict';

(() => {
  // The names that the programs open; DOS matches them without regard to case.
  const programFiles = ['vel.exe', 'kelp.exe', 'veltitle.pic'];
  // A larger file cannot be read whole into the page (the browser refuses it in words that blame permissions).
  const largestFileBytes = 2 * 1024 ** 3;
  const disk = '/disk';
  // Where the page keeps the disk images the user gave, and the files it copies out of them.
  const imageFolder = '/images';
  const copiedOutFolder = '/copied-out';
  const textRows = 25;
  const graphicsWidth = 320;
  const graphicsHeight = 200;
  const ctrlBreak = 0x0000;
  const enterKey = 0x1C0D;
  const backspaceKey = 0x0E08;
  const ctrlCKey = 0x2E03;

  const element = (id) => document.getElementById(id);
  const textScreen = element('text-screen');
  const canvas = element('graphics-screen');
  const canvasContext = canvas.getContext('2d');
  const keyInput = element('key-input');

  let module = null;
  // The page's files live in the module's memory, by path: put in, read back, listed and removed through its
  // exports. A path goes through the last of the module's text buffers, which the page may use while a run sleeps.
  const pageFiles = (() => {
    const text = (path) => {
      const pointer = module._velmora_argument(3);
      module.stringToUTF8(path, pointer, 4096);
      return pointer;
    };
    return {
      writeFile(path, bytes) {
        // The buffer first: making it may grow the module's memory, and with it HEAPU8.
        const pointer = module._velmora_file_buffer(bytes.length);
        module.HEAPU8.set(bytes, pointer);
        module._velmora_file_put(text(path));
      },
      readFile(path) {
        const size = module._velmora_file_size(text(path));
        if (size < 0) throw new Error(`${path}: no such file`);
        const pointer = module._velmora_file_bytes(text(path));
        return module.HEAPU8.slice(pointer, pointer + size);
      },
      readdir: (directory) => JSON.parse(module.UTF8ToString(module._velmora_file_list(text(directory)))),
      unlink: (path) => module._velmora_file_remove(text(path)),
    };
  })();
  // The program that runs ('setup' or 'title'), or null; from the click on its button, while files are still
  // being read too.
  let running = null;
  // The program has the disk: files put in now go onto it.
  let diskInUse = false;
  let runCount = 0;

  // What the status line says: it changes only when the state of the run does, never on each key.
  function setStatus(words) {
    const status = element('run-state');
    if (status.textContent !== words) status.textContent = words;
  }

  function setState(state) {
    document.body.dataset.state = state;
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
      setState('running');
      leaveDiskPrompt();
      // A file being put in at a disk prompt is on the disk before the program looks again.
      files.whenRead().then(() => resolve(word));
    } else {
      typedKeys.push(word);
    }
  }

  // The BIOS key word of a browser key name with its modifiers, or -1.
  function biosKey(name, ctrl, alt, shift) {
    module.stringToUTF8(name, module._velmora_key_name(), 64);
    return module._velmora_browser_key(ctrl ? 1 : 0, alt ? 1 : 0, shift ? 1 : 0);
  }

  function typeText(text) {
    for (const character of text) {
      const word = character === '\n' || character === '\r' ? enterKey : biosKey(character, false, false, false);
      if (word >= 0) typeKey(word);
    }
  }

  // The key field keeps one character, so that a soft keyboard's Backspace always has something to delete
  // (it sends nothing in an empty field); what the keyboard types never stays in it.
  const keyFieldFiller = ' ';
  function resetKeyField() {
    if (keyInput.value !== keyFieldFiller) keyInput.value = keyFieldFiller;
    keyInput.setSelectionRange(keyFieldFiller.length, keyFieldFiller.length);
  }
  let composing = false;

  // A physical keyboard: every key the PC has goes to it as it is pressed; Tab is left to the browser, so
  // that focus can leave the screen (the programs take no Tab).
  function physicalKey(event) {
    if (event.isComposing || event.keyCode === 229 || event.metaKey || event.key === 'Tab') return;
    if (!module) return;
    const word = biosKey(event.key, event.ctrlKey, event.altKey, event.shiftKey);
    if (word < 0) return;
    event.preventDefault();
    typeKey(word);
  }
  keyInput.addEventListener('keydown', physicalKey);
  // With nothing focused (a click on the page's background) keys still go to a running program; a focused
  // control keeps its own keys.
  document.addEventListener('keydown', (event) => {
    if (running && event.target === document.body) physicalKey(event);
  });
  // A soft keyboard: text, line breaks and deletions as input events, the key itself often unknown (229). Text
  // and line breaks are taken before they reach the field; a deletion (which a keyboard's composition may make
  // whatever the page says) is read from the field afterwards, as is anything else that reached it.
  let takenBeforeInput = false;
  keyInput.addEventListener('beforeinput', (event) => {
    takenBeforeInput = false;
    if (!event.cancelable) return;
    switch (event.inputType) {
      case 'insertText':
      case 'insertReplacementText':
        typeText(event.data || (event.dataTransfer && event.dataTransfer.getData('text/plain')) || '');
        break;
      case 'insertLineBreak':
      case 'insertParagraph':
        typeKey(enterKey);
        break;
      default:
        // Deletions and compositions: the input event sees what they did.
        return;
    }
    takenBeforeInput = true;
    event.preventDefault();
  });
  keyInput.addEventListener('compositionstart', () => { composing = true; });
  keyInput.addEventListener('compositionend', (event) => {
    composing = false;
    typeText(event.data || '');
    resetKeyField();
  });
  keyInput.addEventListener('input', () => {
    if (composing) return;
    if (!takenBeforeInput) {
      const value = keyInput.value;
      if (value.length < keyFieldFiller.length) typeKey(backspaceKey);
      else if (value.startsWith(keyFieldFiller)) typeText(value.slice(keyFieldFiller.length));
    }
    takenBeforeInput = false;
    resetKeyField();
  });
  keyInput.addEventListener('focus', resetKeyField);

  // The touch keys: the keys that a soft keyboard does not have. They keep the focus where it is, so that the
  // soft keyboard stays up.
  const touchKeyWords = {'enter': enterKey, 'backspace': backspaceKey, 'ctrl-c': ctrlCKey, 'ctrl-break': ctrlBreak};
  for (const button of document.querySelectorAll('#touch-keys button')) {
    button.addEventListener('mousedown', (event) => {
      if (document.activeElement === keyInput) event.preventDefault();
    });
  }
  for (const button of document.querySelectorAll('.touch-key')) {
    button.addEventListener('click', () => {
      typeKey(touchKeyWords[button.dataset.key]);
      if (running) keyInput.focus({preventScroll: true});
    });
  }
  element('show-keyboard').addEventListener('click', () => keyInput.focus());
  // At a disk prompt, beside the screen: the file chooser for the file asked for, without scrolling to it.
  element('put-in').addEventListener('click', () => element('file-input').click());

  // ---- The screen ----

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

  // ---- What a screen reader is told: each new prompt once, not each echoed key ----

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

  // ---- Files: the chosen set, as loaded and as the runs left it ----

  // The file that a disk prompt is asking for (lower case), while setup shows one.
  let wantedFile = '';
  // Whether the user has picked the default drive's letter (else it follows the disk in the drive).
  let driveChosen = false;

  const files = (() => {
    // By lower-case name: {name, loaded (the bytes as the user gave them), bytes (as the last run left them),
    // run (the last run that configured or changed it, 0 for none), program (that run's), how ('configured' when
    // the run said so, else 'changed')}.
    const byName = new Map();
    // Reads of chosen files go one after another; a run and a disk prompt's key wait for them.
    let reading = Promise.resolve();
    let readsPending = 0;

    function take(name, bytes) {
      byName.set(name.toLowerCase(), {name, loaded: bytes, bytes, run: 0, program: '', how: ''});
    }

    // The files the user chose or dropped: read whole, then taken at once. Names the programs do not open are
    // left out; during a disk prompt only the file it asks for is taken (it is the disk being put in).
    function choose(fileList) {
      const chosen = [...fileList];
      // Chosen at a disk prompt: only its file. Chosen before a run: all, and the run waits for them.
      const forPrompt = running ? wantedFile : null;
      ++readsPending;
      updateControls();
      const read = reading.then(async () => {
        const taken = [];
        const ignored = [];
        const notImages = [];
        const tooLarge = [];
        for (const file of chosen) {
          const key = file.name.toLowerCase();
          if (file.size > largestFileBytes) {
            tooLarge.push(`${file.name} (${(file.size / 1e9).toFixed(1)} GB)`);
          } else if (!programFiles.includes(key)) {
            // Any other file may be a disk image: the module says whether it is one it reads.
            const error = await images.check(file.name, new Uint8Array(await file.arrayBuffer()));
            if (!error && (forPrompt === null || images.inDrive())) taken.push({name: file.name, image: true});
            else if (error) notImages.push(`${file.name} (${error})`);
            else ignored.push(file.name);
          } else if (forPrompt !== null && key !== forPrompt) {
            ignored.push(file.name);
          } else {
            taken.push({name: file.name, bytes: new Uint8Array(await file.arrayBuffer())});
          }
        }
        return {taken, ignored, notImages, tooLarge};
      }).then(({taken, ignored, notImages, tooLarge}) => {
        for (const file of taken) {
          if (file.image) images.putIn(file.name);
          else putIn(file.name, file.bytes);
        }
        const asked = forPrompt !== null && images.inDrive() ? 'the disk image that holds it' : forPrompt || 'no file';
        const notes = [];
        if (tooLarge.length) {
          notes.push(`Not taken: ${tooLarge.join(', ')}. The page holds the files it works on in its memory, ` +
                     'which takes a file of at most 2 GB.');
        }
        if (ignored.length) {
          notes.push(forPrompt !== null
            ? `Not taken: ${ignored.join(', ')}. setup is asking for ${asked}.`
            : `Not taken: ${ignored.join(', ')}. The programs open only vel.exe, kelp.exe and veltitle.pic.`);
        }
        if (notImages.length) notes.push(`Not taken as disk images: ${notImages.join('; ')}.`);
        element('file-note').textContent = notes.join(' ');
      }, (error) => {
        element('file-note').textContent = `A file could not be read: ${error.message || error}`;
      }).finally(() => {
        --readsPending;
        showFiles();
      });
      reading = read;
      return read;
    }

    // A file taken: into the set, and onto the disk if a program runs (the disk prompt's file).
    function putIn(name, bytes) {
      const key = name.toLowerCase();
      // One file per name, whatever its case: a new vel.exe replaces the one before.
      byName.delete(key);
      take(name, bytes);
      if (diskInUse) {
        // The disk holds one spelling of each name, as the set does.
        for (const onDisk of pageFiles.readdir(disk))
          if (onDisk.toLowerCase() === key) pageFiles.unlink(`${disk}/${onDisk}`);
        pageFiles.writeFile(`${disk}/${name}`, bytes);
        setStatus(`${name} is in. Press a key on the screen to go on.`);
      }
    }

    function remove(key) {
      if (running) return;
      byName.delete(key);
      showFiles();
      result.showDownloads();
    }

    // The disk holds exactly the user's files while a program runs, or the drive holds the disk image.
    function fillDisk() {
      for (const name of pageFiles.readdir(disk))
        if (name !== '.' && name !== '..') pageFiles.unlink(`${disk}/${name}`);
      for (const file of byName.values()) pageFiles.writeFile(`${disk}/${file.name}`, file.bytes);
      images.fill();
    }

    // After a run: each file as the run left it on the disk, and which run last configured or changed it.
    function readBack(run, program, configured) {
      if (images.inDrive()) {
        images.readBack(run, program, configured);
        return;
      }
      const onDisk = new Map();
      for (const name of pageFiles.readdir(disk))
        if (name !== '.' && name !== '..') onDisk.set(name.toLowerCase(), name);
      for (const [key, file] of byName) {
        const name = onDisk.get(key);
        if (!name) continue;
        const bytes = pageFiles.readFile(`${disk}/${name}`);
        if (!sameBytes(bytes, file.bytes) || configured.has(key)) {
          file.run = run;
          file.program = program;
          file.how = configured.has(key) ? 'configured' : 'changed';
        }
        file.bytes = bytes;
      }
    }

    return {
      choose, remove, fillDisk, readBack, putIn,
      whenRead: () => reading,
      get reading() { return readsPending > 0; },
      sorted: () => [...byName.keys()].sort().map((key) => [key, byName.get(key)]),
      // Files that a run configured or whose bytes differ from what the user loaded: offered for download, in
      // the order the programs name them (vel.exe, kelp.exe, veltitle.pic), as setup configures them.
      changed: () => programFiles.filter((key) => byName.has(key)).map((key) => byName.get(key))
        .filter((file) => file.run > 0 || !sameBytes(file.bytes, file.loaded)),
    };
  })();

  // ---- Disk images: an image chosen or dropped is the drive, its files listed from the folder chosen in it ----

  const images = (() => {
    // By lower-case name: {name, loaded, bytes, run, program, how, folder, listing}; the one in the drive.
    const byName = new Map();
    let inDrive = '';
    // The files copied out of the images after the runs that configured them: {name, bytes, run, program, from}.
    const copiedOut = new Map();

    const pathOf = (image) => `${imageFolder}/${image.name}`;

    // Calls a function of the module with texts: through its own buffers, since the page calls these while a run
    // sleeps too, when ccall would not return the result.
    function call(name, ...texts) {
      const pointers = texts.map((text, index) => {
        const pointer = module._velmora_argument(index);
        module.stringToUTF8(text, pointer, 4096);
        return pointer;
      });
      return module[`_${name}`](...pointers);
    }

    function listing(image, folder = image.folder) {
      return JSON.parse(module.UTF8ToString(call('velmora_image_listing', pathOf(image), folder)));
    }

    // The folder that the programs use at first: the first, from the root down, that holds vel.exe (or else
    // kelp.exe, or else veltitle.pic); the root when none does. Each listing walks the whole tree of folders, so
    // the search looks into the first 100 only (a copy of VEL is seldom deeper).
    const foldersSearched = 100;
    function folderOfFiles(image, folders) {
      const found = new Map();
      for (const folder of folders.slice(0, foldersSearched)) {
        for (const entry of listing(image, folder).entries || []) {
          const name = entry.name.toLowerCase();
          if (!entry.directory && programFiles.includes(name) && !found.has(name)) found.set(name, folder);
        }
        if (found.has(programFiles[0])) break;
      }
      const first = programFiles.find((name) => found.has(name));
      return first ? found.get(first) : '';
    }

    // The reader of emulators' disks (dynamic VHD, VDI, qcow2, VMDK): a module of its own, velmora-disks.js
    // beside this page, loaded the first time such a disk is chosen, and given to the page's module.
    let reader = null;
    function loadReader() {
      reader = reader || new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'velmora-disks.js';
        script.onload = resolve;
        script.onerror = () => reject(new Error('velmora-disks.js, the page\'s reader of such disks, did not load'));
        document.head.append(script);
      }).then(() => createVelmoraDisks()).then((loaded) => {
        velmoraPage.disks = loaded.velmoraDisks(module);
      }, (error) => {
        reader = null;
        throw error;
      });
      return reader;
    }

    // Whether the bytes are a disk image the programs read: empty, or why not. An image is kept for putIn.
    async function check(name, bytes) {
      const image = {name, loaded: bytes, bytes, run: 0, program: '', how: '', folder: ''};
      pageFiles.writeFile(pathOf(image), bytes);
      let listed = listing(image);
      if (listed.needsReader) {
        try {
          await loadReader();
          listed = listing(image);
        } catch (error) {
          listed.error += ` (${error.message})`;
        }
      }
      if (listed.error) {
        pageFiles.unlink(pathOf(image));
        return listed.error;
      }
      image.folder = folderOfFiles(image, listed.folders || ['']);
      // A partition table makes it a hard disk, which its DOS called C.
      image.hardDisk = /partition/.test(listed.format);
      pending.set(name.toLowerCase(), image);
      return '';
    }
    const pending = new Map();

    // A checked image goes into the drive: at a disk prompt, with the key that answers it.
    function putIn(name) {
      const key = name.toLowerCase();
      const image = pending.get(key);
      pending.delete(key);
      byName.set(key, image);
      pageFiles.writeFile(pathOf(image), image.bytes);
      if (diskInUse) {
        call('velmora_put_in_image', pathOf(image), image.folder);
        setStatus(`${image.name} is in the drive with the next key. Press a key on the screen to go on.`);
      }
      inDrive = key;
      copiedOut.clear();
    }

    function remove(key) {
      byName.delete(key);
      if (inDrive === key) inDrive = [...byName.keys()].pop() || '';
    }

    function setFolder(key, folder) {
      byName.get(key).folder = folder;
    }

    // The page's files hold each image as the runs left it; the drive, the one in it.
    function fill() {
      for (const image of byName.values()) pageFiles.writeFile(pathOf(image), image.bytes);
      const image = byName.get(inDrive);
      if (image) call('velmora_use_image', pathOf(image), image.folder);
      else call('velmora_use_image', '', '');
    }

    // After a run on an image: each image as the run left it, and the files it configured, copied out of the
    // image that holds them.
    function readBack(run, program, configured) {
      const changedNow = [];
      for (const image of byName.values()) {
        const bytes = pageFiles.readFile(pathOf(image));
        if (!sameBytes(bytes, image.bytes)) {
          image.run = run;
          image.program = program;
          image.how = configured.size ? 'configured' : 'changed';
          changedNow.push(image);
        }
        image.bytes = bytes;
      }
      for (const name of configured) {
        for (const image of changedNow) {
          const to = `${copiedOutFolder}/${name}`;
          const copied = call('velmora_copy_out', pathOf(image), image.folder, name, to);
          if (copied !== 0) continue;
          copiedOut.set(name, {name, bytes: pageFiles.readFile(to), run, program, from: image.name});
          break;
        }
      }
    }

    return {
      check, putIn, remove, setFolder, fill, readBack, listing,
      inDrive: () => byName.get(inDrive) || null,
      sorted: () => [...byName.keys()].sort().map((key) => [key, byName.get(key)]),
      changed: () => [...byName.keys()].sort().map((key) => byName.get(key))
        .filter((image) => image.run > 0 || !sameBytes(image.bytes, image.loaded)),
      copiedOut: () => [...copiedOut.values()],
    };
  })();

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // The button that takes a file or an image out of the set before a run.
  function removeButton(name, remove) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'remove';
    button.textContent = 'Remove';
    button.setAttribute('aria-label', `Remove ${name}`);
    button.disabled = !!running;
    button.addEventListener('click', remove);
    return button;
  }

  function showFiles() {
    followDrive();
    const list = element('file-list');
    list.replaceChildren();
    const sorted = files.sorted();
    for (const [key, file] of sorted) {
      const item = document.createElement('li');
      item.append(`${file.name} (${file.bytes.length.toLocaleString('en')} bytes)` +
                  (file.run ? `, as run ${file.run} (${file.program}) left it` : ''));
      item.appendChild(removeButton(file.name, () => files.remove(key)));
      list.appendChild(item);
    }
    if (!sorted.length && !images.sorted().length) list.innerHTML = '<li class="none">No files yet.</li>';
    showImages();
    updateControls();
    // The form follows vel.exe: a new one chosen, one removed, or as a run left it.
    if (!files.reading) settingsForm.fill();
  }

  // Each disk image with its folder and the files of that folder; the one in the drive is the programs' disk.
  function showImages() {
    const list = element('image-list');
    list.replaceChildren();
    const inDrive = images.inDrive();
    for (const [key, image] of images.sorted()) {
      const item = document.createElement('li');
      item.className = 'image';
      const listed = images.listing(image);
      item.append(`${image.name} (${image.bytes.length.toLocaleString('en')} bytes, ${listed.format || 'unreadable'})` +
                  (image === inDrive ? ', in the drive' : '') +
                  (image.run ? `, as run ${image.run} (${image.program}) left it` : ''));
      item.appendChild(removeButton(image.name, () => {
        if (running) return;
        images.remove(key);
        showFiles();
        result.showDownloads();
      }));
      const label = document.createElement('label');
      label.append('Folder ');
      const folders = document.createElement('select');
      folders.className = 'image-folder';
      folders.setAttribute('aria-label', `Folder of ${image.name} that the programs use`);
      folders.disabled = !!running;
      for (const folder of listed.folders || ['']) {
        const option = document.createElement('option');
        option.value = folder;
        option.textContent = folder ? `\\${folder.replace(/\//g, '\\')}` : '\\ (the root)';
        option.selected = folder === image.folder;
        folders.appendChild(option);
      }
      folders.addEventListener('change', () => {
        images.setFolder(key, folders.value);
        showFiles();
      });
      label.appendChild(folders);
      item.appendChild(label);
      const entries = document.createElement('ul');
      entries.className = 'image-files';
      for (const entry of listed.entries || []) {
        const line = document.createElement('li');
        line.textContent = entry.directory ? `${entry.name} (folder)` : `${entry.name}, ${entry.size.toLocaleString('en')} bytes`;
        entries.appendChild(line);
      }
      if (!(listed.entries || []).length) {
        const line = document.createElement('li');
        line.textContent = listed.folderError || 'No files in this folder.';
        entries.appendChild(line);
      }
      item.appendChild(entries);
      list.appendChild(item);
    }
  }

  function updateControls() {
    const taking = !running || !!wantedFile;
    element('run-setup').disabled = !!running || !module;
    element('run-title').disabled = !!running || !module;
    element('use-samples').disabled = !module || !taking;
    element('file-input').disabled = !taking;
    element('drop-zone').classList.toggle('wanted', !!wantedFile);
    element('put-in').hidden = !wantedFile;
    if (wantedFile) element('put-in').textContent = images.inDrive() ? 'Put in a disk image…' : `Put in ${wantedFile}…`;
    for (const button of document.querySelectorAll('.touch-key')) button.disabled = !running;
    element('form-write').disabled = !!running || !module || !settingsForm.ready;
    document.body.dataset.reading = files.reading ? 'yes' : 'no';
  }

  element('file-input').addEventListener('change', (event) => {
    files.choose([...event.target.files]);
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
    if (!running || wantedFile) files.choose([...event.dataTransfer.files]);
  });
  // The samples are made in the page, by the code that makes the build's samples, when first asked for.
  let samplesMade = false;
  element('use-samples').addEventListener('click', () => {
    if (!samplesMade && module._velmora_make_samples() !== 0) {
      element('file-note').textContent = 'The samples could not be made in the page.';
      return;
    }
    samplesMade = true;
    // At a disk prompt the samples put in the file asked for; otherwise all three.
    for (const name of programFiles)
      if (!running || name === wantedFile) files.putIn(name, pageFiles.readFile(`/samples/${name}`));
    element('file-note').textContent = '';
    showFiles();
  });

  // The disk prompt: the chooser, the samples and the drop zone take the file it asks for.
  function enterDiskPrompt(name) {
    wantedFile = name;
    setStatus(images.inDrive()
      ? `setup asks for ${name}: put in the disk image that holds it (choose or drop it), or press a key on the screen ` +
        'to try the same disk again.'
      : `setup asks for ${name}: put it in (choose or drop it), then press a key on the screen.`);
    updateControls();
  }

  function leaveDiskPrompt() {
    if (!wantedFile) return;
    wantedFile = '';
    setStatus(`${running} is running.`);
    updateControls();
  }

  // ---- The result: the last run's words, every changed file's download, title's still ----

  const result = (() => {
    let downloadUrls = [];
    let stillUrl = null;

    // A line that starts with blanks (what changed in a file) goes in a list under the line before it.
    function showWords(report) {
      const words = element('outcome-words');
      words.replaceChildren();
      let under = null;
      for (const line of report.words) {
        const item = document.createElement('li');
        const nested = /^\s/.test(line) && words.lastElementChild;
        item.textContent = line.trim();
        if (!nested) {
          under = null;
          words.appendChild(item);
          continue;
        }
        if (!under) {
          under = document.createElement('ul');
          words.lastElementChild.appendChild(under);
        }
        under.appendChild(item);
      }
    }

    // Every file that a run changed stays offered until the user loads another in its place.
    function showDownloads() {
      const downloads = element('downloads');
      downloads.replaceChildren();
      for (const url of downloadUrls) URL.revokeObjectURL(url);
      downloadUrls = [];
      const changed = files.changed();
      // A disk image: the whole image, and beside it the files the runs configured, copied out of it.
      for (const image of images.changed()) changed.push(image);
      for (const file of images.copiedOut()) changed.push({...file, how: `configured, copied out of ${file.from},`});
      for (const file of changed) {
        const url = URL.createObjectURL(new Blob([file.bytes], {type: 'application/octet-stream'}));
        downloadUrls.push(url);
        const line = document.createElement('p');
        const link = document.createElement('a');
        link.href = url;
        link.download = file.name;
        link.className = 'download';
        link.dataset.run = String(file.run);
        link.textContent = `Download ${file.name}`;
        line.append(link, `${file.how} in run ${file.run} (${file.program})`);
        downloads.appendChild(line);
      }
      if (!changed.length && runCount) {
        const note = document.createElement('p');
        note.textContent = 'No file was written, so there is nothing to download.';
        downloads.appendChild(note);
      }
    }

    // title's picture as the run left it, with the same pixels as the native --png.
    function keepPicture(pixels) {
      const still = element('still-canvas');
      drawPicture(still.getContext('2d'), pixels);
      element('title-still').hidden = false;
      const link = element('save-png');
      still.toBlob((blob) => {
        if (stillUrl) URL.revokeObjectURL(stillUrl);
        stillUrl = URL.createObjectURL(blob);
        link.href = stillUrl;
        document.body.dataset.still = String(runCount + 1);
      }, 'image/png');
    }

    // The result comes into view and takes the focus; a screen reader hears what came of the run.
    function show(report, run) {
      showWords(report);
      showDownloads();
      const outcome = element('outcome');
      outcome.scrollIntoView({block: 'start'});
      outcome.focus({preventScroll: true});
      announce(`Run ${run}, ${report.program}, has ended. ${report.words.join(' ')}`);
    }

    return {show, showDownloads, keepPicture};
  })();

  // ---- The settings form: the dialog's questions as controls, checked and written by the programs' own code ----

  const settingsForm = (() => {
    const form = element('settings-form');
    // The settings, from the module's table: each question's key, words, control, choices and path.
    let table = [];
    // vel.exe could be read and the form holds its settings.
    let filled = false;
    // The bytes of vel.exe that the form was last filled from: answers being given are kept until they change.
    let filledFrom;
    // The questions that the person changed since the form was filled: the others are not given, so that the
    // file keeps its own value there, as setup --set keeps a key not named.
    let touched = new Set();

    function controls(key) {
      return [...form.querySelectorAll(`[name="${key}"]`)];
    }

    function valueOf(key) {
      const found = controls(key);
      if (!found.length) return '';
      if (found[0].type !== 'radio') return found[0].value;
      const checked = found.find((control) => control.checked);
      return checked ? checked.value : '';
    }

    function setValue(key, value) {
      const found = controls(key);
      if (found[0].type === 'radio') for (const control of found) control.checked = control.value === value;
      else found[0].value = value;
    }

    const capitalised = (text) => text.charAt(0).toUpperCase() + text.slice(1);

    // One question: a group of buttons, a list or a text field, with its hint and the line for its refusal.
    function question(setting) {
      const box = document.createElement(setting.control === 'choice' ? 'fieldset' : 'div');
      box.className = 'question';
      box.id = `q-${setting.key}`;
      const title = setting.explanation ? `${setting.title}: ${setting.explanation}` : setting.title;
      const errorId = `error-${setting.key}`;
      const hintId = `hint-${setting.key}`;
      if (setting.control === 'choice') {
        const legend = document.createElement('legend');
        legend.textContent = title;
        box.appendChild(legend);
        for (const choice of setting.choices) {
          const label = document.createElement('label');
          const radio = document.createElement('input');
          radio.type = 'radio';
          radio.name = setting.key;
          radio.value = choice.value;
          radio.setAttribute('aria-describedby', errorId);
          label.append(radio, ` ${choice.label}`);
          box.appendChild(label);
        }
      } else {
        const label = document.createElement('label');
        label.htmlFor = setting.key;
        label.textContent = title;
        const control = document.createElement(setting.control === 'list' ? 'select' : 'input');
        control.id = setting.key;
        control.name = setting.key;
        if (setting.control === 'list') {
          for (const choice of setting.choices) control.add(new Option(choice.label, choice.value));
        } else {
          control.type = 'text';
          control.inputMode = setting.keyboard;
          control.autocomplete = 'off';
          control.spellcheck = false;
          control.setAttribute('autocapitalize', setting.capitals ? 'characters' : 'off');
          if (setting.wide) control.classList.add('wide');
        }
        control.setAttribute('aria-describedby', setting.control === 'text' ? `${hintId} ${errorId}` : errorId);
        box.append(label, control);
      }
      if (setting.control === 'text') {
        const hint = document.createElement('p');
        hint.className = 'hint';
        hint.id = hintId;
        box.appendChild(hint);
      }
      const error = document.createElement('p');
      error.className = 'field-error';
      error.id = errorId;
      box.appendChild(error);
      return box;
    }

    function build() {
      if (table.length || !module) return;
      table = JSON.parse(module.ccall('velmora_settings_table', 'string', [], []));
      const place = element('form-questions');
      for (const setting of table) place.appendChild(question(setting));
    }

    // A question is shown while the answers before it take the path that asks it.
    function asked(setting) {
      return setting.when.every(([key, value]) => valueOf(key) === value);
    }

    // What a text field takes, under it; for one bounded by another (the margins by the page length), the range
    // for that one's value, only while the value is one its own question takes.
    function hintOf(setting) {
      let allowed = setting.allowed;
      if (setting.boundBy) {
        const range = module.ccall('velmora_bounded_range', 'string', ['string', 'string'],
                                   [setting.key, valueOf(setting.boundBy)]);
        if (range) allowed = range;
      }
      if (setting.hint && setting.control === 'text' && setting.keyboard !== 'numeric') return setting.hint;
      return `${capitalised(allowed)}.${setting.hint ? ` ${setting.hint}` : ''}`;
    }

    function showQuestions() {
      for (const setting of table) {
        element(`q-${setting.key}`).hidden = !asked(setting);
        const hint = element(`hint-${setting.key}`);
        if (hint) hint.textContent = hintOf(setting);
      }
    }

    function clearErrors() {
      for (const error of form.querySelectorAll('.field-error')) error.textContent = '';
      for (const control of form.querySelectorAll('[aria-invalid]')) control.removeAttribute('aria-invalid');
    }

    // The folder of the disk image that the form was last filled from ('' for the files chosen).
    let filledFolder = '';
    // Filled from vel.exe as it is now on the page's disk (the chosen file, or as the last run left it).
    function fill() {
      if (!module || running) return;
      build();
      const vel = files.sorted().find(([key]) => key === 'vel.exe');
      // vel.exe of the disk image in the drive, in its folder, when there is one.
      const image = images.inDrive();
      const bytes = image ? image.bytes : vel ? vel[1].bytes : null;
      const folder = image ? image.folder : '';
      if (bytes === filledFrom && folder === filledFolder) return;
      filledFrom = bytes;
      filledFolder = folder;
      files.fillDisk();
      const settings = JSON.parse(module.ccall('velmora_settings', 'string', ['number'],
                                               [element('drive').value.charCodeAt(0)]));
      clearErrors();
      filled = !settings.error;
      touched = new Set();
      if (filled) {
        // A value that no button of a choice is (a port word of 2) leaves none on.
        for (const setting of table) setValue(setting.key, settings.values[setting.key]);
        element('form-source').textContent =
          `Filled from ${settings.file} as it is now: change what you want, then write.`;
      } else {
        element('form-source').textContent = files.sorted().length || image
          ? `Nothing to fill the form from (${settings.error}).`
          : 'Choose vel.exe (or the samples) above: the form starts from its settings.';
      }
      showQuestions();
      updateControls();
    }

    // The answers of the questions shown that the person changed, as setup --set takes them: one "key=value" a
    // line.
    function answerLines() {
      const lines = [];
      for (const setting of table)
        if (asked(setting) && touched.has(setting.key))
          lines.push(`${setting.key}=${valueOf(setting.key).replace(/\n/g, ' ')}`);
      return lines.join('\n');
    }

    // Each refusal beside its question's controls, in the words of the form's titles; a refusal of no question
    // (a file that cannot be read or opened) in the summary, which says itself that nothing was written.
    function showErrors(errors) {
      let first = null;
      const unplaced = [];
      for (const refusal of errors) {
        const place = refusal.key ? element(`error-${refusal.key}`) : null;
        if (!place) {
          unplaced.push(refusal.text);
          continue;
        }
        place.textContent = place.textContent ? `${place.textContent} ${refusal.text}` : refusal.text;
        for (const control of controls(refusal.key)) control.setAttribute('aria-invalid', 'true');
        if (!first) first = controls(refusal.key).find((control) => control.checked) || controls(refusal.key)[0];
      }
      const placed = errors.length - unplaced.length;
      const summary = placed === 0 ? []
        : [`${placed === 1 ? 'A value was' : `${placed} values were`} not taken, so nothing was written.`];
      element('form-errors').textContent = summary.concat(unplaced).join(' ');
      (first || element('form-write')).focus();
    }

    async function write(event) {
      event.preventDefault();
      if (running || !module || !filled) return;
      running = 'settings form';
      updateControls();
      await files.whenRead();
      clearErrors();
      let report = null;
      const thisRun = runCount + 1;
      try {
        files.fillDisk();
        report = JSON.parse(module.ccall('velmora_apply', 'string', ['string', 'number'],
                                         [answerLines(), element('drive').value.charCodeAt(0)]));
        if (!report.errors.length)
          files.readBack(thisRun, report.program, new Set(report.configured.map((name) => name.toLowerCase())));
      } catch (error) {
        report = {program: 'settings form', errors: [], configured: [],
                  words: [`The form failed in the page: ${error.message || error}`]};
      } finally {
        running = null;
      }
      window.velmoraLastReport = report;
      if (report.errors.length) {
        updateControls();
        document.body.dataset.formErrors = String(Number(document.body.dataset.formErrors || 0) + 1);
        showErrors(report.errors);
        return;
      }
      // Written: a run like the dialog's, in the Result with its downloads.
      runCount = thisRun;
      showFiles();
      result.show(report, thisRun);
      document.body.dataset.runs = String(thisRun);
      setStatus('The settings form has written the files.');
    }

    function changed(event) {
      if (event.target.name) touched.add(event.target.name);
      showQuestions();
    }

    form.addEventListener('submit', write);
    form.addEventListener('change', changed);
    form.addEventListener('input', changed);

    return {fill, get ready() { return filled; }};
  })();

  // ---- A run ----

  async function run(program) {
    if (running || !module) return;
    // The audio was made while the module loaded; a browser lets it sound from the click that starts a run.
    if (audio && audio.state === 'suspended') audio.resume();
    running = program;
    updateControls();
    showFiles();
    if (files.reading) setStatus('Reading the files…');
    // A run starts on the files as they are once every chosen file is read whole.
    await files.whenRead();
    const thisRun = runCount + 1;
    typedKeys.length = 0;
    tones.length = 0;
    announcedLines = [];
    announcedCursorRow = -1;
    let report = null;
    try {
      files.fillDisk();
      diskInUse = true;
      setState('running');
      setStatus(`${program} is running.`);
      element('screen-view').scrollIntoView({block: 'nearest'});
      keyInput.focus({preventScroll: true});
      const returnCode = await module.ccall('velmora_run', 'number', ['number', 'number', 'number'],
        [program === 'setup' ? 0 : 1, element('monochrome').checked ? 1 : 0, element('drive').value.charCodeAt(0)],
        {async: true});
      report = JSON.parse(module.UTF8ToString(module._velmora_report()));
      report.returnCode = returnCode;
      // The next run starts from the files as this one left them.
      files.readBack(thisRun, program, new Set(report.configured.map((name) => name.toLowerCase())));
    } catch (error) {
      report = {program, words: [`The run failed in the page: ${error.message || error}`], configured: []};
    } finally {
      stopSound();
      diskInUse = false;
      running = null;
      keyWaiter = null;
      wantedFile = '';
      runCount = thisRun;
      window.velmoraLastReport = report;
      showFiles();
      result.show(report, thisRun);
      document.body.dataset.runs = String(thisRun);
      setState('ended');
      setStatus(`${program} has ended.`);
    }
  }

  element('run-setup').addEventListener('click', () => run('setup'));
  element('run-title').addEventListener('click', () => run('title'));

  for (let letter = 65; letter <= 90; ++letter) {
    const option = document.createElement('option');
    option.value = option.textContent = String.fromCharCode(letter);
    element('drive').appendChild(option);
  }
  // The default drive is what the disk in it was to its DOS (C for a hard disk, A for a floppy or the files
  // chosen), until the user picks a letter.
  element('drive').addEventListener('change', () => { driveChosen = true; });
  function followDrive() {
    if (driveChosen || running) return;
    const image = images.inDrive();
    element('drive').value = image && image.hardDisk ? 'C' : 'A';
  }

  // What the module calls while a program runs.
  const velmoraPage = {
    nextKey(missingFile) {
      if (typedKeys.length) return Promise.resolve(typedKeys.shift());
      document.body.dataset.keyWaits = String(++keyWaits);
      setState('waiting-key');
      if (missingFile && running === 'setup') enterDiskPrompt(missingFile);
      announceNewText();
      // A disk prompt comes into view whatever has the focus: its button and words ask for the user's action.
      if (document.activeElement === keyInput || wantedFile) bringCursorIntoView();
      return new Promise((resolve) => { keyWaiter = resolve; });
    },
    typedKey() {
      return typedKeys.length ? typedKeys.shift() : -1;
    },
    // The key at a disk prompt put another image into the drive.
    diskChanged(inDrive) {
      const name = inDrive.replace(`${imageFolder}/`, '').replace(/ \(image .*\)$/, '');
      setStatus(`Drive ${element('drive').value} now holds ${name}. ${running} is running.`);
    },
    showText,
    showGraphics,
    keepPicture: result.keepPicture,
    startTone,
    stopTone,
    beep,
  };
  window.velmoraTones = tones;

  buildTextScreen(80);
  const loading = createVelmoraModule({velmoraPage});
  // Made while the module compiles, not at the first run's start, where it would hold up the program's first
  // steps by as long as a browser takes to open its audio (tens of milliseconds); it stays silent until resumed.
  if (window.AudioContext) audio = new AudioContext();
  loading.then((loaded) => {
    module = loaded;
    settingsForm.fill();
    updateControls();
    setState('ready');
    setStatus('Ready.');
  });
})();
