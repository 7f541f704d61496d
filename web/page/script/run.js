// A run: one program at a time on the page's drive, the hooks that the module calls while it runs, and the start.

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
