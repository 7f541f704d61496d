// The reader of emulators' disks (web/disk_reader.cpp) as the page's module calls it (web/page_disk_kinds.cpp),
// once the page's script has given it the page's module: texts and bytes go from one module's memory to the
// other's, and a call that fails writes why into the text it was given.
Module.velmoraDisks = (main) => {
  const own = (pointer) => stringToUTF8(main.UTF8ToString(pointer), _velmora_disk_text(), 65536);
  // A text of the page's module has room for 4096 bytes (textBytes, web/page_disk_kinds.cpp).
  const reply = (text) => main.stringToUTF8(UTF8ToString(_velmora_disk_reply()), text, 4096);
  const doubles = (memory, at, count) => new Float64Array(memory.buffer, at, count);
  // The native readers read the page's files, which the page's module holds, through it.
  Module.readPageFile = (descriptor, offset, destination, count) => {
    const got = main._velmora_read_at(descriptor, offset, count);
    const at = main._velmora_read_place();
    if (got > 0) HEAPU8.set(main.HEAPU8.subarray(at, at + got), destination);
    return got;
  };
  return {
    open(descriptor, fileSize, fileName, text, size) {
      own(fileName);
      const handle = _velmora_disk_open(descriptor, fileSize);
      reply(text);
      if (handle) doubles(main.HEAPU8, size, 1)[0] = _velmora_disk_size(handle);
      return handle;
    },
    close: (handle) => _velmora_disk_close(handle),
    read(handle, offset, destination, count, text) {
      const at = _velmora_disk_read(handle, offset, count);
      if (!at) return reply(text), 0;
      main.HEAPU8.set(HEAPU8.subarray(at, at + count), destination);
      return 1;
    },
    pieces(handle, offset, length, text) {
      const at = _velmora_disk_pieces(handle, offset, length);
      if (!at) return reply(text), 0;
      const pieces = doubles(HEAPU8, at, 2 * _velmora_disk_piece_count());
      for (let i = 0; i < pieces.length; i += 2) main._velmora_disk_piece(pieces[i], pieces[i + 1]);
      return 1;
    },
    foreign(descriptor, fileSize, fileName, text) {
      own(fileName);
      return _velmora_disk_foreign(descriptor, fileSize) && (reply(text), 1);
    },
    flat(descriptorText, text, numbers) {
      own(descriptorText);
      if (!_velmora_disk_flat()) return 0;
      reply(text);
      doubles(main.HEAPU8, numbers, 4).set(doubles(HEAPU8, _velmora_disk_numbers(), 4));
      return 1;
    },
  };
};
