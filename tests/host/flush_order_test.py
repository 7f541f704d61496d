#!/usr/bin/env python3
"""build/setup's writes reach the disk in the order that makes them whole after a power cut, as strace sees the
system calls of `setup --set` on a directory: for each file, its journal written (the first one created, and the
directory flushed with its name, unless the file system puts a new file's name on the disk with the file's own
flush: ext4, XFS, tmpfs; the next one written over it), the journal flushed, only then the file written
and flushed, and only then the journal removed or written over for the next file. A run whose
system calls cannot be traced (no strace, or tracing not allowed) exits 77, which CTest reports as skipped.

usage: tests/host/flush_order_test.py SETUP_BINARY SAMPLES_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

JOURNAL = '.velmora-journal'
# The file systems whose flush of a new file puts its name on the disk too (their numbers in statfs's f_type).
NAMES_GO_WITH_THE_FLUSH = {0xEF53, 0x58465342, 0x01021994}


def main():
    setup, samples = sys.argv[1], sys.argv[2]
    if shutil.which('strace') is None:
        print('SKIP: strace is not installed')
        return 77
    work = tempfile.mkdtemp()
    try:
        directory = os.path.join(work, 'work')
        os.mkdir(directory)
        for name in ('vel.exe', 'kelp.exe'):
            shutil.copy(os.path.join(samples, name), directory)
        log = os.path.join(work, 'trace')
        run = subprocess.run(['strace', '-f', '-qq', '-o', log, '-e',
                              'trace=openat,pwrite64,write,fsync,fdatasync,unlinkat,close',
                              setup, '--set', 'clock=false', '-C', directory],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not os.path.exists(log) or 'ptrace' in run.stderr:
            print('SKIP: the system calls cannot be traced here: ' + run.stderr.strip())
            return 77
        if run.returncode != 0:
            print('FAIL: setup --set ended with %d: %s%s' % (run.returncode, run.stdout, run.stderr))
            return 1
        kind = subprocess.run(['stat', '-f', '-c', '%t', directory], stdout=subprocess.PIPE, text=True).stdout
        with open(log) as lines:
            return check(lines.read().splitlines(), directory, int(kind, 16) not in NAMES_GO_WITH_THE_FLUSH)
    finally:
        shutil.rmtree(work)


def check(lines, directory, directory_flushed):
    # What each descriptor stands for while it is open: the directory, a file written, the journal.
    names = {}
    events = []  # (what was done, to what)
    for line in lines:
        match = re.match(r'^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)', line)
        if not match:
            continue
        call, arguments, result = match.group(1), match.group(2), int(match.group(3))
        if call == 'openat' and result >= 0:
            path = re.search(r'"([^"]*)"', arguments).group(1)
            if path == directory:
                names[result] = 'directory'
            elif path == JOURNAL and 'O_WRONLY' in arguments:
                names[result] = 'journal'
                events.append(('create' if 'O_CREAT' in arguments else 'open', 'journal'))
            elif path in ('vel.exe', 'kelp.exe') and 'O_RDWR' in arguments:
                names[result] = path
        elif call == 'close':
            names.pop(int(arguments.split(',')[0]), None)
        elif call in ('pwrite64', 'write', 'fsync', 'fdatasync'):
            target = names.get(int(arguments.split(',')[0]))
            if target is not None:
                events.append(('flush' if call in ('fsync', 'fdatasync') else 'write', target))
        elif call == 'unlinkat' and JOURNAL in arguments and result == 0:
            events.append(('remove', 'journal'))

    failures = []
    previous_flush = 0  # where the file written before this one was flushed
    for name in ('vel.exe', 'kelp.exe'):
        writes = [i for i, event in enumerate(events) if event == ('write', name)]
        if len(writes) != 1:
            failures.append('%s: %d writes, expected one' % (name, len(writes)))
            continue
        written = writes[0]
        before = events[:written]
        # The last journal made before the file's write, and what happened to it before and after.
        creates = [i for i, event in enumerate(before) if event == ('create', 'journal')]
        if not creates:
            failures.append('%s: written with no journal made before it' % name)
            continue
        # Where the name does not go with the journal's own flush, the directory is flushed; where it does, not.
        if (('flush', 'directory') in events[creates[-1]:written]) != directory_flushed:
            failures.append('%s: the directory %sflushed between the journal\'s creation and the write' %
                            (name, 'not ' if directory_flushed else ''))
        # This file's own journal: written and flushed after the file before it was on the disk.
        journal_steps = events[max(creates[-1], previous_flush):written]
        for step in (('write', 'journal'), ('flush', 'journal')):
            if step not in journal_steps:
                failures.append('%s: no %s of the journal after the last file was flushed and before the write' %
                                (name, step[0]))
        after = events[written + 1:]
        flushes = [i for i, event in enumerate(after) if event == ('flush', name)]
        # The journal goes, or is written over for the next file, only once this file is on the disk.
        ends = [i for i, event in enumerate(after) if event in (('remove', 'journal'), ('write', 'journal'))]
        if not flushes:
            failures.append('%s: never flushed after its write' % name)
        elif not ends or ends[0] < flushes[0]:
            failures.append('%s: the journal removed or written over before the file was flushed (or never)' % name)
        else:
            previous_flush = written + 1 + flushes[0]
    for failure in failures:
        print('FAIL: ' + failure)
    if failures:
        print('the events: %s' % events)
        return 1
    print('both files: journal written and flushed (with its directory when created), then the file written and '
          'flushed, then the journal removed or written over')
    return 0


if __name__ == '__main__':
    sys.exit(main())
