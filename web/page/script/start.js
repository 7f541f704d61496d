// The page's shared state: the names the programs open, the page's files in the module's memory, the run's
// state and the status line.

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
