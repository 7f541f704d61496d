#!/usr/bin/python3
"""The functions that can be on the stack when the page's module waits (for a key, or for a pause to pass), from
the module's own call graph, for emscripten's ASYNCIFY_ONLY; and the check of an instrumented module against it.

A function can wait when it calls a wait (an import that the page's runtime answers asynchronously: emscripten_sleep
and the EM_ASYNC_JS functions, whose runtime names start with __asyncjs__), a function that can wait, or makes an
indirect call that can reach one: through the function table (call_indirect) or emscripten's invoke_* imports,
which call a table entry by its index. Which entries an indirect call can reach is not known here, so it is taken
to reach every entry of the table of its type: the list errs on the side of instrumenting.

usage: asyncify_list.py derive MODULE.wasm MODULE.js LIST
         MODULE: a link of the page without Asyncify but with the functions' names (--profiling-funcs) and its
         runtime (whose import table says which imports are waits); LIST: one name to a line, as ASYNCIFY_ONLY@
         takes them
       asyncify_list.py check MODULE.wasm MODULE.js
         MODULE: the page linked with Asyncify and the functions' names; fails (exit status 1) naming each function
         that can wait but was not instrumented
MODULE.wasm may also be given as its text (.wat, as wasm-dis prints it), for the tests' small modules.
"""

import re
import subprocess
import sys

TYPE = re.compile(r'^ \(type \$(\S+) \(func(.*)\)\)$')
IMPORT = re.compile(r'^ \(import "([^"]*)" "([^"]*)" \(func \$(\S+)(.*)\)\)$')
FUNCTION = re.compile(r'^ \(func \$(\S+)(.*)$')
ELEMENTS = re.compile(r'^ \(elem (?:\$\S+ )?(?:\(table \$\S+\) )?\(i32\.const \d+\)(?: func)?((?: \$\S+)*)\)$')
DIRECT_CALL = re.compile(r'\(call \$([^\s()]+)')
INDIRECT_CALL = re.compile(r'\(call_indirect (?:\$\S+ )?\(type \$([^\s()]+)\)')
GLOBAL_USE = re.compile(r'\(global\.[gs]et \$([^\s()]+)')
GLOBAL_SET = re.compile(r'\(global\.set \$([^\s()]+)')
PARAMETER = re.compile(r'\(param([^()]*)\)')
RESULT = re.compile(r'\(result((?: [a-z0-9]+)+)\)')
# The runtime's import table: the module's import names (minified) and the runtime functions that answer them.
IMPORT_TABLE = re.compile(r'asmLibraryArg\s*=\s*\{([^}]*)\}')
IMPORT_ENTRY = re.compile(r'"?([\w$]+)"?\s*:\s*([\w$]+)')


def signature(text):
    """(parameter types, result types) of a function header's text."""
    parameters = []
    for group in PARAMETER.finditer(text):
        parameters += [word for word in group.group(1).split() if not word.startswith('$')]
    results = []
    for group in RESULT.finditer(text):
        results += group.group(1).split()
    return tuple(parameters), tuple(results)


def unescaped(name):
    """A name as the module's text prints it (\\xx for each byte outside its name characters) as written."""
    return re.sub(r'\\([0-9a-f]{2})', lambda match: chr(int(match.group(1), 16)), name)


class Module:
    def __init__(self, text):
        self.types = {}
        self.imports = {}       # name -> (field, signature)
        self.functions = {}     # name -> signature
        self.direct = {}        # name -> callees
        self.indirect = {}      # name -> signatures called indirectly
        self.globals_used = {}  # name -> globals read or written
        self.globals_set = {}   # name -> globals written
        self.table = []
        current = None
        for line in text.splitlines():
            if match := TYPE.match(line):
                self.types[match.group(1)] = signature(match.group(2))
            elif match := IMPORT.match(line):
                self.imports[match.group(3)] = (match.group(2), signature(match.group(4)))
            elif match := ELEMENTS.match(line):
                self.table += [name.lstrip('$') for name in match.group(1).split()]
            elif match := FUNCTION.match(line):
                current = match.group(1)
                self.functions[current] = signature(match.group(2).split('\n')[0])
                self.direct[current], self.indirect[current] = set(), set()
                self.globals_used[current], self.globals_set[current] = set(), set()
            elif line.startswith(' (') and current is not None:
                current = None
            elif current is not None:
                self.direct[current].update(DIRECT_CALL.findall(line))
                self.indirect[current].update(self.types[name] for name in INDIRECT_CALL.findall(line))
                self.globals_used[current].update(GLOBAL_USE.findall(line))
                self.globals_set[current].update(GLOBAL_SET.findall(line))

    def can_wait(self, runtime_names):
        """The functions that can be on the stack at a wait; the waits; and the imports that call into the table."""
        waits = {name for name, (field, _) in self.imports.items()
                 if is_wait(runtime_names.get(field, field))}
        # invoke_*(index, arguments...) calls the table's entry at the index with the arguments.
        invokes = {name: (sig[0][1:], sig[1]) for name, (field, sig) in self.imports.items()
                   if runtime_names.get(field, field).startswith('invoke_')}
        waiting = set(waits)
        changed = True
        while changed:
            changed = False
            reachable = {self.functions[name] for name in self.table if name in waiting and name in self.functions}
            for name in self.functions:
                if name in waiting:
                    continue
                indirect = self.indirect[name] | {invokes[callee] for callee in self.direct[name] if callee in invokes}
                if self.direct[name] & waiting or indirect & reachable:
                    waiting.add(name)
                    changed = True
        return waiting - waits, waits


def is_wait(runtime_name):
    return runtime_name in ('_emscripten_sleep', 'emscripten_sleep') or runtime_name.startswith('__asyncjs__')


def read_module(path):
    if path.endswith('.wat'):
        return Module(open(path, encoding='utf-8').read())
    text = subprocess.run(['wasm-dis', path], check=True, stdout=subprocess.PIPE, text=True).stdout
    return Module(text)


def runtime_names(path):
    """The runtime's function for each import name of the module (an empty table for a module of the tests)."""
    match = IMPORT_TABLE.search(open(path, encoding='utf-8').read())
    return dict(IMPORT_ENTRY.findall(match.group(1))) if match else {}


def listed(name):
    """The name as ASYNCIFY_ONLY takes it from a file: emscripten reads '.', '#' and '?' there as ' ', '&' and
    ',', so a name that holds one is given as a pattern of the name up to it (binaryen's patterns take their
    wildcard only at the end)."""
    name = unescaped(name)
    cut = re.search(r'[.#?]', name)
    return name[:cut.start()] + '*' if cut else name


def derive(module_path, runtime_path, list_path):
    module = read_module(module_path)
    waiting, waits = module.can_wait(runtime_names(runtime_path))
    if not waits:
        print(f'asyncify_list: {module_path} has no wait among its imports', file=sys.stderr)
        return 1
    with open(list_path, 'w', encoding='utf-8') as out:
        for name in sorted({listed(name) for name in waiting}):
            out.write(name + '\n')
    print(f'asyncify_list: {len(waiting)} of {len(module.functions)} functions can be on the stack at a wait '
          f'({", ".join(sorted(unescaped(wait) for wait in waits))})')
    return 0


def state_global(module):
    """The global that Asyncify keeps its state in: the one global that its asyncify_stop_unwind sets (to normal)."""
    for name in module.functions:
        if unescaped(name) == 'asyncify_stop_unwind' and len(module.globals_set[name]) == 1:
            return next(iter(module.globals_set[name]))
    return None


def check(module_path, runtime_path):
    module = read_module(module_path)
    waiting, waits = module.can_wait(runtime_names(runtime_path))
    state = state_global(module)
    if state is None:
        print(f'asyncify_list: {module_path} is not instrumented by Asyncify (no asyncify_stop_unwind)')
        return 1
    missed = sorted(unescaped(name) for name in waiting if state not in module.globals_used[name])
    for name in missed:
        print(f'asyncify_list: {name} can be on the stack at a wait but is not instrumented (not in ASYNCIFY_ONLY)')
    if missed:
        return 1
    print(f'asyncify_list: all {len(waiting)} functions that can be on the stack at a wait are instrumented')
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == 'derive':
        return derive(argv[2], argv[3], argv[4])
    if len(argv) == 4 and argv[1] == 'check':
        return check(argv[2], argv[3])
    print(__doc__.strip().split('\n\n')[-1], file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
