#!/usr/bin/python3
"""Makes the page's velmora.js: emscripten's runtime (MODULE.js) with the WebAssembly module (MODULE.wasm) inside
it, so that the page also opens from the disk (file://), where a browser fetches nothing.

The module's bytes are a JavaScript string of one character for each byte (U+0000 to U+00FF), which the file
holds in UTF-8: compressed for the wire it costs a few per cent more than the module itself, where base64 costs a
quarter more. Each byte goes in XORed with one key, which turns the module's most frequent bytes (0, and the
opcodes and small numbers around it) into lower-case letters, which need no escape and which brotli packs
tighter: 3.8 KB less on the wire than the bytes as they are. A byte order mark makes every browser read the file
as UTF-8, however it is served.

usage: embed_module.py MODULE.js MODULE.wasm OUTPUT.js [FACTORY]
  FACTORY  the name of the runtime's factory (its EXPORT_NAME): createVelmoraModule unless given
"""

import sys

# The key that each byte is XORed with: of the 256, one of the best for the page's module (the keys from 0x68 to
# 0x71 all come within 0.5 KB of each other, where the bytes as they are cost 3.8 KB more).
KEY = 0x6D
# The characters that a string literal cannot hold as they are.
ESCAPES = {0x5C: '\\\\', 0x22: '\\"', 0x0A: '\\n', 0x0D: '\\r'}


def string_literal(data):
    out = ['"']
    for i, byte in enumerate(data):
        byte ^= KEY
        if byte in ESCAPES:
            out.append(ESCAPES[byte])
        elif byte == 0:
            # \0 followed by a digit would be an octal escape, which strict code refuses.
            follows_digit = i + 1 < len(data) and 0x30 <= data[i + 1] ^ KEY <= 0x39
            out.append('\\x00' if follows_digit else '\\0')
        else:
            out.append(chr(byte))
    out.append('"')
    return ''.join(out)


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    runtime = open(argv[1], encoding='utf-8').read()
    code = open(argv[2], 'rb').read()
    factory = argv[4] if len(argv) == 5 else 'createVelmoraModule'
    wrapper = (
        '\n// The WebAssembly module, given to emscripten\'s runtime as its bytes (wasmBinary) instead of fetched.\n'
        f'{factory} = ((createModule, code) => (settings) => {{\n'
        '  const wasmBinary = new Uint8Array(code.length);\n'
        f'  for (let i = 0; i < code.length; ++i) wasmBinary[i] = code.charCodeAt(i) ^ {KEY};\n'
        '  return createModule(Object.assign({wasmBinary}, settings));\n'
        f'}})({factory}, {string_literal(code)});\n')
    with open(argv[3], 'w', encoding='utf-8-sig', newline='\n') as out:
        out.write(runtime.rstrip('\n') + '\n' + wrapper)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
