// The reader of emulators' disks (web/disk_reader.cpp) as the page's module asks it, in JavaScript's values: once
// it is loaded, the page's script gives this to the page's module (velmoraPage.disks), whose web/page_disk_kinds.cpp
// calls it. A text that says why is the answer of whatever fails.
Module.velmoraDisks = (() => {
  const putText = (text) => stringToUTF8(text, _velmora_disk_text(), 65536);
  const reply = () => UTF8ToString(_velmora_disk_reply());
  const doubles = (at, count) => Array.from(new Float64Array(HEAPU8.buffer, at, count));
  return {
    open(descriptor, fileSize, fileName) {
      putText(fileName);
      const handle = _velmora_disk_open(descriptor, fileSize);
      return {handle, text: reply(), size: handle ? _velmora_disk_size(handle) : 0};
    },
    close: (handle) => _velmora_disk_close(handle),
    read(handle, offset, count) {
      const at = _velmora_disk_read(handle, offset, count);
      return at ? HEAPU8.slice(at, at + count) : reply();
    },
    pieces(handle, offset, length) {
      const at = _velmora_disk_pieces(handle, offset, length);
      return at ? doubles(at, 2 * _velmora_disk_piece_count()) : reply();
    },
    flat(text) {
      putText(text);
      if (!_velmora_disk_flat()) return null;
      const [bytes, startBytes, readOnly, refused] = doubles(_velmora_disk_numbers(), 4);
      return {text: reply(), bytes, startBytes, readOnly: !!readOnly, refused: !!refused};
    },
  };
})();
