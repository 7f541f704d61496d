#!/usr/bin/python3
"""Joins the page's script (page.js) from its parts in web/page/script/, in the order given: the page around the
emulated PC, the user's files in and out, keys, the screen, the tone, one run at a time. The module (velmora.js)
calls the hooks in velmoraPage; nothing in the script sends anything anywhere. The parts share one scope, a
function's, in strict mode, so that nothing of them becomes one of the page's globals.

usage: join_script.py OUTPUT.js PART.js...
"""

import sys


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    parts = [open(path, encoding='utf-8').read().rstrip('\n') for path in argv[2:]]
    with open(argv[1], 'w', encoding='utf-8', newline='\n') as out:
        out.write("'use strict';\n\n(() => {\n" + '\n\n'.join(parts) + '\n})();\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
