#!/usr/bin/env python3
"""build/setup's writes reach the disk in the order that makes them whole after a power cut, as strace sees the
system calls of `setup --set` on a directory: for each file, its journal created and written, the journal and
the directory flushed, only then the file written and flushed, and only then the journal removed. A run whose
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
        with open(log) as lines:
            return check(lines.read().splitlines(), directory)
    finally:
        shutil.rmtree(work)


def check(lines, directory):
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
            elif path == JOURNAL and 'O_CREAT' in arguments:
                names[result] = 'journal'
                events.append(('create', 'journal'))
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
        journal_steps = events[creates[-1]:written]
        for step in (('write', 'journal'), ('flush', 'journal'), ('flush', 'directory')):
            if step not in journal_steps:
                failures.append('%s: no %s of the %s between the journal\'s creation and the write' %
                                (name, step[0], step[1], ))
        after = events[written + 1:]
        flushes = [i for i, event in enumerate(after) if event == ('flush', name)]
        removes = [i for i, event in enumerate(after) if event == ('remove', 'journal')]
        if not flushes:
            failures.append('%s: never flushed after its write' % name)
        elif not removes or removes[0] < flushes[0]:
            failures.append('%s: the journal removed before the file was flushed (or never)' % name)
    for failure in failures:
        print('FAIL: ' + failure)
    if failures:
        print('the events: %s' % events)
        return 1
    print('both files: journal written and flushed with its directory, then the file written and flushed, then '
          'the journal removed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
