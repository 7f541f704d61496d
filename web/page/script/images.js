// Disk images: an image chosen or dropped is the drive, its files listed from the folder chosen in it.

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
