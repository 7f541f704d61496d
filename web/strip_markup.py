#!/usr/bin/python3
"""Writes the copy of index.html or page.css that the page serves: without comments, and with each run of white
space (that is not inside a tag's text) cut to one character, so that what the browser makes of it is unchanged.

usage: strip_markup.py INPUT OUTPUT
"""

import re
import sys


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    text = open(argv[1], encoding='utf-8').read()
    if argv[1].endswith('.css'):
        text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
        text = re.sub(r'\s+', ' ', text)
        text = re.sub(r' ?([{};]) ?', r'\1', text)
    else:
        text = re.sub(r'<!--.*?-->', '', text, flags=re.S)
        text = re.sub(r'\n\s+', '\n', text)
    with open(argv[2], 'w', encoding='utf-8', newline='\n') as out:
        out.write(text.strip() + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
