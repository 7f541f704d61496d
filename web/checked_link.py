#!/usr/bin/python3
"""Runs the page's link (emscripten's em++ with its arguments) and fails it when Asyncify's list names a function
that the module does not have: emscripten only warns then, and the functions that the list meant go uninstrumented.
Emscripten's optimizer loads Debian's acorn module, which node finds only in /usr/share/nodejs.

usage: checked_link.py COMMAND [ARGUMENT...]
"""

import os
import re
import subprocess
import sys

# What binaryen's Asyncify pass says of a name or a pattern of its lists that matches no function.
UNMATCHED = re.compile(r'Asyncify \w+list contained a non-(existing function name|matching pattern)')


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    environment = dict(os.environ)
    environment['NODE_PATH'] = ':'.join(filter(None, ['/usr/share/nodejs', os.environ.get('NODE_PATH')]))
    link = subprocess.run(argv[1:], env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(link.stdout)
    if link.returncode != 0:
        return link.returncode
    unmatched = [line for line in link.stdout.splitlines() if UNMATCHED.search(line)]
    if unmatched:
        print(f'checked_link: the Asyncify list names {len(unmatched)} function(s) that the module does not have; '
              'the list no longer matches the module', file=sys.stderr)
        # No module is left behind that a later build would take as linked.
        if '-o' in argv:
            output = os.path.splitext(argv[argv.index('-o') + 1])[0]
            for made in (output + '.js', output + '.wasm'):
                if os.path.exists(made):
                    os.remove(made)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
