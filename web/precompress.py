#!/usr/bin/python3
"""Writes the compressed copies of the page's files that web/serve_page.py hands out (and that any web server can,
see the README): FILE.br (brotli, best) and FILE.gz (gzip, best), beside each FILE, the same bytes each time.

usage: precompress.py BROTLI FILE...
"""

import gzip
import os
import subprocess
import sys


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    brotli = argv[1]
    for path in argv[2:]:
        data = open(path, 'rb').read()
        # No name and no time in the header, so that the copy depends on the bytes alone.
        with open(path + '.gz', 'wb') as out:
            with gzip.GzipFile(filename='', mode='wb', compresslevel=9, fileobj=out, mtime=0) as compressed:
                compressed.write(data)
        subprocess.run([brotli, '--best', '--force', '--output=' + path + '.br', path], check=True)
        # brotli gives its copy the file's own time; the copy is newer, for the build's dependencies.
        os.utime(path + '.br')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
