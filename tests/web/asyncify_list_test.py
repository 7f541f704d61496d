#!/usr/bin/python3
"""web/asyncify_list.py and web/checked_link.py on small modules written for the case: the functions that can be
on the stack at a wait (through direct calls, the table's indirect calls of a waiting entry's type and the invoke_*
imports, not through a type that no waiting entry has), the check that fails for a waiting function that was not
instrumented, and the link that fails when Asyncify's list names a function that the module does not have.

usage: asyncify_list_test.py SOURCE_DIR
"""

import subprocess
import sys
import tempfile
from pathlib import Path

# The runtime's import table: a is emscripten_sleep, b an EM_ASYNC_JS function, c invoke_vi, d an import that
# returns at once.
RUNTIME = 'var asmLibraryArg={"a":_emscripten_sleep,"b":__asyncjs__pageNextKey,"c":invoke_vi,"d":pageShowText};\n'

# A module as wasm-dis prints it. The program (in the table, called through its entry pointer by run) waits in
# pause; key waits for a key; table entries of another type (draw) and of the waiting type that never wait (quiet)
# do not make their callers wait, except where an indirect call of the waiting type could reach a waiting entry.
MODULE = r'''(module
 (type $i32_=>_none (func (param i32)))
 (type $none_=>_none (func))
 (type $i32_i32_=>_i32 (func (param i32 i32) (result i32)))
 (import "a" "a" (func $emscripten_sleep (param i32)))
 (import "a" "b" (func $pageNextKey (param i32) (result i32)))
 (import "a" "c" (func $invoke_vi (param i32 i32)))
 (import "a" "d" (func $pageShowText (param i32)))
 (global $global$1 (mut i32) (i32.const 0))
 (table $0 4 4 funcref)
 (elem (i32.const 1) $program\28int\29 $quiet\28int\29 $draw\28\29)
 (export "run" (func $run))
 (func $pause\28unsigned\20int\29 (param $0 i32)
  STATE
  (call $emscripten_sleep
   (local.get $0)
  )
 )
 (func $key (result i32)
  STATE
  (call $pageNextKey
   (i32.const 0)
  )
 )
 (func $program\28int\29 (param $0 i32)
  STATE
  (call $pause\28unsigned\20int\29
   (local.get $0)
  )
 )
 (func $quiet\28int\29 (param $0 i32)
  (call $pageShowText
   (local.get $0)
  )
 )
 (func $draw\28\29
  (nop)
 )
 (func $drawAll
  (call_indirect (type $none_=>_none)
   (i32.const 3)
  )
 )
 (func $run (param $0 i32)
  STATE
  (call_indirect (type $i32_=>_none)
   (local.get $0)
   (i32.const 1)
  )
 )
 (func $runWithSetjmp (param $0 i32)
  STATE
  (call $invoke_vi
   (i32.const 1)
   (local.get $0)
  )
 )
 (func $caller (param $0 i32) (param $1 i32) (result i32)
  STATE
  (call $drawAll)
  (call $key)
 )
ASYNCIFY)
'''
WAITING = {'pause(unsigned int)', 'key', 'program(int)', 'run', 'runWithSetjmp', 'caller'}
# What Asyncify adds to an instrumented module: its state global, set back to normal at the end of an unwind.
ASYNCIFY = r''' (func $asyncify_stop_unwind
  (global.set $global$1
   (i32.const 0)
  )
 )
'''
STATE = '(drop (global.get $global$1))'

failures = []


def fail(message):
    print('FAIL: ' + message)
    failures.append(message)


def run(*arguments):
    return subprocess.run([sys.executable, *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)


def write_module(work, name, text):
    path = work / f'{name}.wat'
    path.write_text(text)
    return path


def main(argv):
    source = Path(argv[1])
    script, link = source / 'web' / 'asyncify_list.py', source / 'web' / 'checked_link.py'
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        runtime = work / 'module.js'
        runtime.write_text(RUNTIME)

        # The list from a module without Asyncify: exactly the functions that can be on the stack at a wait.
        plain = write_module(work, 'plain', MODULE.replace('STATE\n', '').replace('ASYNCIFY', ''))
        listed = work / 'list.txt'
        derived = run(script, 'derive', plain, runtime, listed)
        names = set(listed.read_text().splitlines()) if derived.returncode == 0 else set()
        if names != WAITING:
            fail(f'derive: {sorted(names)}, expected {sorted(WAITING)} ({derived.stdout.strip()})')

        # The check of an instrumented module: it holds when each of them reads Asyncify's state, and fails naming
        # each one that does not, one at a time.
        instrumented = MODULE.replace('STATE', STATE).replace('ASYNCIFY', ASYNCIFY)
        checked = run(script, 'check', write_module(work, 'instrumented', instrumented), runtime)
        if checked.returncode != 0:
            fail(f'check of a module with every waiting function instrumented: {checked.stdout.strip()}')
        for name in sorted(WAITING):
            escaped = name.replace('(', '\\28').replace(')', '\\29').replace(' ', '\\20')
            start = instrumented.index(f' (func ${escaped} ')
            missed = instrumented[:start] + instrumented[start:].replace(STATE, '(nop)', 1)
            checked = run(script, 'check', write_module(work, 'missed', missed), runtime)
            if checked.returncode != 1 or f'{name} can be on the stack at a wait' not in checked.stdout:
                fail(f'check with {name} not instrumented: exit {checked.returncode}, {checked.stdout.strip()}')
        # A module that Asyncify did not instrument at all is no module to check.
        checked = run(script, 'check', plain, runtime)
        if checked.returncode != 1:
            fail(f'check of a module without Asyncify: exit {checked.returncode}')

        # The link: its output goes through; a list that names a function or a pattern that matches none fails it
        # and leaves no module behind.
        for warning, expected in [('', 0),
                                  ('warning: Asyncify onlylist contained a non-existing function name: f() (f\\28\\29)', 1),
                                  ('warning: Asyncify onlylist contained a non-matching pattern: g* (g*)', 1)]:
            output = work / 'out.js'
            for made in (output, output.with_suffix('.wasm')):
                made.write_text('linked')
            linked = run(link, sys.executable, '-c', f'print({warning!r})', '-o', output)
            left = output.exists() and output.with_suffix('.wasm').exists()
            if linked.returncode != expected or left != (expected == 0):
                fail(f'link printing {warning!r}: exit {linked.returncode}, module left: {left}')
    if not failures:
        print('all cases held')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
