// Files: the chosen set, as loaded and as the runs left it.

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
