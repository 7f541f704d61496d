#!/usr/bin/python3
"""The page in a real browser: headless Chromium driven through its DevTools protocol.

One case: the page is opened (over HTTP from a server of this script's own, or as a file), given the starting files
through its file chooser (or its bundled samples), and programs are run with keys typed into the page, each when
the program waits for one with nothing typed ahead; when the keys run out and the program still waits, the
Ctrl-Break button is pressed, as the native program takes the end of its piped keys. The same keys are piped into
the native build/setup (or build/title --png) on copies of the same files, run after run, and the two must agree:
each setup run's transcript, final screen text and words are the native run's on the files as the runs before left
them; in the end every file that a run changed or configured is offered for download, labelled with the last run
that did, byte for byte as the native runs left it, and no other file is; title's still and its saved PNG equal
the native PNG pixel for pixel. At every key wait the screen's text lines must be the screen, a new prompt must be
in the live region and an echoed key must not; at every run's end the Result is in view with the focus. The page
must ask for nothing but its own files, break nothing of its Content-Security-Policy, and the policy must block a
connection and an outside script.

usage: page_test.py --web BUILD/web --native BUILD/setup|BUILD/title --work DIR --name NAME [options]
  --case TABLE NAME SAMPLES FIXTURES  take the files, keys and expectations from a line of the setup case table
  --program setup|title    (default setup)
  --copy FILE              a starting file (chosen in the page's file chooser); repeatable
  --samples                start on the bundled samples (the page's button) instead
  --drop                   drop the starting files on the page instead of choosing them
  --remove NAME            take a starting file out of the page's set again before the first run
  --supply-at-prompt FILE  a file not given at the start: put in (chosen) when a disk prompt asks for it, then a
                           key; the native runs have it from the start; repeatable
  --keys KEYS              keys for one run, printf %b escapes (\\r Enter, \\b Backspace, \\x03 Ctrl-C, \\x00 the
                           Ctrl-Break button); repeat for further runs without reloading. Keys between { and }
                           are typed ahead: typed with the key before them, in one go, so that they wait in the
                           BIOS buffer once it has been taken (needs --bench)
  --run-title              a title run (no keys) next in the sequence of runs
  --bench NATIVE_RUN       the reference is the DOSBox bench's native run (tests/dosbox/native_run), which types
                           keys ahead as the table means them, instead of build/setup with the keys piped in
  --mono, --drive LETTER   the page's options (the native run gets --mono and --drive)
  --device phone|small-phone|tablet|phone-keyboard|laptop  the page on a touch screen of that size (taps for
                           clicks; phone-keyboard: a phone with the 390x480 that a soft keyboard leaves of it), or
                           in a laptop's window: at every key wait no sideways scrolling, the answer field and the
                           touch keys in the visual viewport and text at least 8 px high
  --soft-keys              type as a soft keyboard does (text insertions, deletions; no key events), Ctrl-C and
                           Ctrl-Break from the touch keys
  --compose                with --soft-keys: each run of letters, digits and spaces composed as one word and
                           committed at its end, as keyboards with word suggestions type
  --late-enter N           key N of the first run (counted from 1) is an Enter that answers a choice question,
                           typed after a wait of a second at it: the program's pause after it (the line break's
                           75 delay units, 30 ms) must still be paced from the key, the screen unchanged for that
                           long, as it is after a key typed at once
  --keyboard-only          Tab must reach the file chooser, the run starts from its button by Enter, and Tab and
                           Shift-Tab must leave the screen without giving the PC a key
  --unfocused              the focus taken off the screen before the first key of each run: keys typed with
                           nothing focused go to the PC
  --race NAME MB           a file NAME (the starting one of that name with MB megabytes after it) chosen and the
                           run asked for at once, while the page still reads it
  --too-large NAME         a file NAME of 2.2 GB chosen beside the starting files: the page says in its own words
                           that it takes files of at most 2 GB and leaves it out; the runs go on without it
  --axe                    axe-core's WCAG 2.1 AA rules with no violation: loaded, in mid-dialog, at each disk
                           prompt and at each result
  --expect-screen TEXT     the final screen shows TEXT on a row; repeatable
  --expect-unchanged       the last run wrote nothing: no download offered, and the page says nothing was changed
  --expect-tone HZ MS      the page sounded a tone of this frequency and length
  --file-url               open the page as a file instead of over HTTP
  --screenshot PNG AFTER   save a screenshot of the page when the program waits after AFTER keys of the first run
Exit status 0 when all holds, 1 when not, 77 (skipped) without chromium or without the page.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'web'))
import serve_page  # noqa: E402 (the page's own server)

CHROMIUM = '/usr/bin/chromium'
# The accessibility checker, from npm (scripts/install-deps --tests).
AXE = Path(__file__).resolve().parent / 'axe' / 'node_modules' / 'axe-core' / 'axe.min.js'
# CSS pixels of a phone and of a tablet, held upright, and whether they are touch screens; 'laptop' is a desktop
# browser's window, the page below the fold from the run's screen on.
DEVICES = {'phone': (390, 844, True), 'tablet': (820, 1180, True), 'small-phone': (320, 640, True),
           'phone-keyboard': (390, 844, True), 'laptop': (1280, 720, False)}
# The height that a soft keyboard leaves of the screen while a text field has the focus, by device. Headless
# Chromium shows no keyboard, so the page is given the visual viewport that one leaves (390x480 at the top of the
# layout viewport, which stays 390x844, as a phone's browser keeps it) in place of the browser's own, with its
# resize events when the keyboard comes up and goes.
SOFT_KEYBOARD_VIEW = {'phone-keyboard': 480}
SOFT_KEYBOARD_SCRIPT = '''(() => {
  const keyboardView = new EventTarget();
  let up = false;
  const values = {width: () => innerWidth, height: () => (up ? %d : innerHeight), offsetLeft: () => 0,
                  offsetTop: () => 0, pageLeft: () => scrollX, pageTop: () => scrollY, scale: () => 1};
  for (const [name, value] of Object.entries(values)) Object.defineProperty(keyboardView, name, {get: value});
  Object.defineProperty(window, 'visualViewport', {value: keyboardView});
  const follow = () => {
    const editing = !!document.activeElement && document.activeElement.matches('textarea, input[type="text"]');
    if (editing !== up) {
      up = editing;
      keyboardView.dispatchEvent(new Event('resize'));
    }
  };
  document.addEventListener('focusin', follow);
  document.addEventListener('focusout', () => setTimeout(follow));
})();'''
SKIPPED = 77
TIMEOUT_SECONDS = 60
ROWS = 25

failures = []


def fail(message):
    print('FAIL: ' + message, file=sys.stderr)
    failures.append(message)


def decode_keys(text):
    """printf %b escapes as bytes: \\r, \\n, \\b, \\t, \\\\ and \\xHH."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            if n == 'x':
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {'r': b'\r', 'n': b'\n', 'b': b'\b', 't': b'\t', '\\': b'\\', 'e': b'\x1b'}[n]
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


def read_png_rgb(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing (as the native title and the browser write), as
    RGB bytes; an RGBA PNG must be opaque."""
    data = Path(path).read_bytes()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    position, idat, width, height, channels = 8, b'', 0, 0, 3
    while position < len(data):
        length = int.from_bytes(data[position:position + 4], 'big')
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        if kind == b'IHDR':
            width, height = int.from_bytes(body[0:4], 'big'), int.from_bytes(body[4:8], 'big')
            assert body[8:10] in (bytes([8, 2]), bytes([8, 6])) and body[10:13] == bytes(3), \
                'not an 8-bit RGB or RGBA PNG without interlacing'
            channels = 3 if body[9] == 2 else 4
        elif kind == b'IDAT':
            idat += body
        position += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    pixels = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            upper_left = previous[x - channels] if x >= channels else 0
            if filter_type == 1:
                line[x] = (line[x] + left) & 0xFF
            elif filter_type == 2:
                line[x] = (line[x] + up) & 0xFF
            elif filter_type == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[x] = (line[x] + predictor) & 0xFF
        pixels += line
        previous = line
    if channels == 4:
        assert all(alpha == 0xFF for alpha in pixels[3::4]), 'the PNG is not opaque'
        del pixels[3::4]
    return width, height, bytes(pixels)


# ---- The browser ----

class Browser:
    def __init__(self, profile, downloads):
        import websocket  # python3-websocket, installed by scripts/install-deps --tests
        self.process = subprocess.Popen(
            [CHROMIUM, '--headless', '--no-sandbox', '--disable-gpu', '--remote-debugging-port=0',
             '--remote-allow-origins=*', f'--user-data-dir={profile}', '--no-first-run',
             '--autoplay-policy=no-user-gesture-required', '--window-size=900,1300', 'about:blank'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = Path(profile) / 'DevToolsActivePort'
        deadline = time.time() + TIMEOUT_SECONDS
        while not (port_file.exists() and len(port_file.read_text().split('\n')) >= 2):
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError('chromium did not start its DevTools endpoint')
            time.sleep(0.05)
        port, path = port_file.read_text().split('\n')[:2]
        self.socket = websocket.create_connection(f'ws://127.0.0.1:{port}{path}', timeout=TIMEOUT_SECONDS,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.touch = False
        self.send('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': str(downloads)})
        target = self.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        for domain in ('Page', 'Runtime', 'Network', 'DOM'):
            self.send(f'{domain}.enable', session=self.session)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError(f'{method}: {reply["error"]}')
                return reply.get('result', {})
            self.events.append(reply)

    def page(self, method, params=None):
        return self.send(method, params, session=self.session)

    def evaluate(self, expression):
        result = self.page('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True})
        if 'exceptionDetails' in result:
            raise RuntimeError(f'{expression}: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def wait_for(self, expression, what, seconds=TIMEOUT_SECONDS):
        deadline = time.time() + seconds
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.time() > deadline:
                raise RuntimeError(f'timed out waiting for {what}')
            time.sleep(0.02)

    def centre(self, selector):
        """The middle of the element, scrolled into view, in the window's coordinates."""
        return self.evaluate(f'''(() => {{ const e = document.querySelector({json.dumps(selector)});
            e.scrollIntoView({{block: 'center'}}); const r = e.getBoundingClientRect();
            return {{x: r.x + r.width / 2, y: r.y + r.height / 2}}; }})()''')

    def click(self, selector):
        """A real mouse click in the middle of the element, as a user's."""
        box = self.centre(selector)
        for kind in ('mousePressed', 'mouseReleased'):
            self.page('Input.dispatchMouseEvent', {'type': kind, 'x': box['x'], 'y': box['y'], 'button': 'left',
                                                   'clickCount': 1})

    def tap(self, selector):
        """A finger's tap in the middle of the element, as on a touch screen."""
        box = self.centre(selector)
        point = {'x': box['x'], 'y': box['y'], 'radiusX': 5, 'radiusY': 5, 'force': 1, 'id': 0}
        self.page('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': [point]})
        self.page('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})

    def press(self, selector):
        """A click, or a tap on a touch screen."""
        (self.tap if self.touch else self.click)(selector)

    def emulate(self, device):
        """A phone or a tablet: its screen size, a touch screen, the mobile layout viewport; or a laptop's window."""
        width, height, touch = DEVICES[device]
        self.page('Emulation.setDeviceMetricsOverride', {'width': width, 'height': height,
                                                         'deviceScaleFactor': 2 if touch else 1, 'mobile': touch})
        if touch:
            self.page('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
        self.touch = touch
        if device in SOFT_KEYBOARD_VIEW:
            self.page('Page.addScriptToEvaluateOnNewDocument',
                      {'source': SOFT_KEYBOARD_SCRIPT % SOFT_KEYBOARD_VIEW[device]})

    def choose_files(self, paths):
        """Files picked in the page's file chooser."""
        document = self.page('DOM.getDocument')
        chooser = self.page('DOM.querySelector', {'nodeId': document['root']['nodeId'], 'selector': '#file-input'})
        self.page('DOM.setFileInputFiles', {'nodeId': chooser['nodeId'], 'files': [str(p) for p in paths]})

    def type_soft(self, byte):
        """One key as a phone's soft keyboard sends it: text, a line break for Enter, a deletion of the character
        before the caret for Backspace (no key events); Ctrl-C and Ctrl-Break from the page's touch keys."""
        if byte == 0x00:
            self.tap('#ctrl-break')
        elif byte == 0x03:
            self.tap('.touch-key[data-key="ctrl-c"]')
        elif byte == 0x0D:
            self.page('Input.insertText', {'text': '\n'})
        elif byte == 0x08:
            self.page('Input.imeSetComposition', {'text': '', 'selectionStart': 0, 'selectionEnd': 0,
                                                  'replacementStart': 0, 'replacementEnd': 1})
        elif byte >= 0x20:
            self.page('Input.insertText', {'text': chr(byte)})
        else:
            raise SystemExit(f'page_test.py: a soft keyboard has no key for {byte:#04x}')

    def compose_soft(self, word):
        """A word as a soft keyboard that composes words types it: the composition growing letter by letter (the
        page takes none of it yet), then committed whole at its end (compositionend)."""
        for length in range(1, len(word) + 1):
            self.page('Input.imeSetComposition', {'text': word[:length], 'selectionStart': length,
                                                  'selectionEnd': length})
        self.page('Input.insertText', {'text': word})

    def press_tab(self, shift=False):
        modifiers = 8 if shift else 0
        for kind in ('rawKeyDown', 'keyUp'):
            self.page('Input.dispatchKeyEvent', {'type': kind, 'key': 'Tab', 'code': 'Tab',
                                                 'windowsVirtualKeyCode': 9, 'modifiers': modifiers})

    def active_id(self):
        return self.evaluate('document.activeElement ? document.activeElement.id : ""')

    def drop_files(self, selector, paths):
        """Files dragged from the desktop and dropped on the element."""
        box = self.centre(selector)
        data = {'items': [], 'files': paths, 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.page('Input.dispatchDragEvent', {'type': kind, 'x': box['x'], 'y': box['y'], 'data': data})

    @staticmethod
    def key_of(byte):
        """The key that types a byte of a key script: its name, code, Windows key code, text and modifiers."""
        named = {0x0D: ('Enter', 'Enter', 13, '\r'), 0x08: ('Backspace', 'Backspace', 8, ''),
                 0x1B: ('Escape', 'Escape', 27, ''), 0x09: ('Tab', 'Tab', 9, '')}
        if byte in named:
            return named[byte] + (0,)
        if byte < 0x20:
            # Ctrl with a letter.
            letter = chr(byte + 0x60)
            return letter, 'Key' + letter.upper(), ord(letter.upper()), '', 2
        key = chr(byte)
        code = 'Key' + key.upper() if key.isalpha() else 'Digit' + key if key.isdigit() else \
            'Space' if key == ' ' else ''
        return key, code, ord(key.upper()) if key.isalnum() else 0, key, 8 if key.isupper() else 0

    def type_key(self, byte):
        """One key as the keyboard sends it: its keydown (with the character it types) and keyup."""
        if byte == 0x00:
            self.click('#ctrl-break')
            return
        key, code, virtual, text, modifiers = self.key_of(byte)
        down = {'type': 'keyDown' if text else 'rawKeyDown', 'key': key, 'code': code,
                'windowsVirtualKeyCode': virtual, 'modifiers': modifiers}
        if text:
            down['text'] = text
        self.page('Input.dispatchKeyEvent', down)
        self.page('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': key, 'code': code,
                                             'windowsVirtualKeyCode': virtual, 'modifiers': modifiers})

    def type_keys_at_once(self, keys):
        """Keys typed faster than the program takes them: their key events in one task of the page, so that the
        program takes the first and finds the others typed ahead."""
        events = []
        for byte in keys:
            if byte == 0x00:
                events.append(None)
                continue
            key, code, _, _, modifiers = self.key_of(byte)
            events.append({'key': key, 'code': code, 'ctrlKey': modifiers == 2, 'shiftKey': modifiers == 8,
                           'bubbles': True, 'cancelable': True})
        self.evaluate(f'''for (const e of {json.dumps(events)})
            e ? document.getElementById('key-input').dispatchEvent(new KeyboardEvent('keydown', e))
              : document.getElementById('ctrl-break').click();''')

    def requested_urls(self):
        return [event['params']['request']['url'] for event in self.events
                if event.get('method') == 'Network.requestWillBeSent']

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def serve(directory):
    """The page served as scripts/web-page serves it (web/serve_page.py): compressed as the browser asks."""
    server = serve_page.make_server('127.0.0.1', 0, str(directory), quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---- The case ----

def parse_arguments(argv):
    options = {'program': 'setup', 'copies': [], 'samples': False, 'drop': False, 'runs': [], 'mono': False,
               'drive': 'A', 'expect_screen': [], 'expect_unchanged': False, 'expect_tone': None, 'file_url': False,
               'screenshot': None, 'web': None, 'native': None, 'work': None, 'name': None, 'bench': None,
               'device': None, 'soft_keys': False, 'axe': False, 'supply_at_prompt': [], 'keyboard_only': False,
               'race': None, 'remove': [], 'unfocused': False, 'too_large': None, 'compose': False,
               'late_enter': None}
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == '--case':
            table, name, samples, fixtures = argv[i + 1:i + 5]
            i += 4
            take_case(options, table, name, samples, fixtures)
        elif a in ('--web', '--native', '--work', '--name', '--program', '--drive', '--bench', '--device',
                   '--too-large'):
            options[a[2:].replace('-', '_')] = argv[i + 1]
            i += 1
        elif a == '--copy':
            options['copies'].append(argv[i + 1])
            i += 1
        elif a == '--remove':
            options['remove'].append(argv[i + 1])
            i += 1
        elif a == '--supply-at-prompt':
            options['supply_at_prompt'].append(argv[i + 1])
            i += 1
        elif a == '--keys':
            options['runs'].append([None, argv[i + 1]])
            i += 1
        elif a == '--run-title':
            options['runs'].append(['title', ''])
        elif a == '--late-enter':
            options['late_enter'] = int(argv[i + 1])
            i += 1
        elif a == '--race':
            options['race'] = (argv[i + 1], int(argv[i + 2]))
            i += 2
        elif a == '--expect-screen':
            options['expect_screen'].append(argv[i + 1])
            i += 1
        elif a == '--expect-tone':
            options['expect_tone'] = {'frequencyHz': int(argv[i + 1]), 'milliseconds': float(argv[i + 2])}
            i += 2
        elif a == '--screenshot':
            options['screenshot'] = (argv[i + 1], int(argv[i + 2]))
            i += 2
        elif a in ('--samples', '--drop', '--mono', '--expect-unchanged', '--file-url', '--soft-keys', '--axe',
                   '--keyboard-only', '--unfocused', '--compose'):
            options[a[2:].replace('-', '_')] = True
        else:
            raise SystemExit(f'page_test.py: unknown argument {a}')
        i += 1
    for required in ('web', 'native', 'work', 'name'):
        if not options[required]:
            raise SystemExit(f'page_test.py: --{required} is required')
    if options['device'] and options['device'] not in DEVICES:
        raise SystemExit(f'page_test.py: --device is one of {", ".join(DEVICES)}')
    if not options['runs']:
        options['runs'] = [[None, '']]
    for run in options['runs']:
        run[0] = run[0] or options['program']
    return options


def take_case(options, table, name, samples, fixtures):
    """The files, keys and expectations of one line of the setup case table (tests/dosbox/setup-cases.txt)."""
    for line in Path(table).read_text().splitlines():
        if not line or line.startswith('#'):
            continue
        columns = [column.strip() for column in line.split('|')]
        if columns[0] != name:
            continue
        for file in columns[1].split():
            if file != '-':
                options['copies'].append(str(Path(fixtures if '/' in file else samples) / file))
        if columns[2] != '-' or columns[3].startswith('{'):
            raise SystemExit(f'page_test.py: case {name} has keys typed before the start')
        options["runs"].append([None, '' if columns[3] == '-' else columns[3]])
        for expectation in columns[4].split():
            if expectation == 'mono':
                options['mono'] = True
            elif expectation == 'unchanged':
                options['expect_unchanged'] = True
            elif expectation.startswith('screen='):
                raise SystemExit(f'page_test.py: case {name} starts on a screen of its own')
        options['expect_screen'] += [text for text in columns[5:] if text]
        # DOSBox's disk is drive C:, and the table's screens say so.
        options['drive'] = 'C'
        return
    raise SystemExit(f'page_test.py: no case {name} in {table}')


def run_bench(options, disk, keys):
    """The setup case on the DOSBox bench's native side: keys handed as its resident feeder hands them."""
    bench = disk.parent / 'bench'
    bench.mkdir(exist_ok=True)
    (bench / 'typed').write_bytes(b'')
    (bench / 'keys').write_bytes(decode_keys(keys))
    script = subprocess.run([options['bench'], '--encode-keys', str(bench / 'typed'), str(bench / 'keys')],
                            stdout=subprocess.PIPE, check=True).stdout
    (bench / 'KEYS.BIN').write_bytes(script)
    subprocess.run([options['bench'], 'setup', str(disk), str(bench)] + (['--mono'] if options['mono'] else []),
                   check=True, timeout=TIMEOUT_SECONDS)


def run_native(options, program, disk, keys):
    if options['bench']:
        run_bench(options, disk, keys)
        return None
    command = [options['native'] if program == options['program'] else
               str(Path(options['native']).parent / program),
               '-C', str(disk), '--drive', options['drive'], '--delay-unit', '0']
    if options['mono']:
        command.append('--mono')
    if program == 'title':
        command += ['--png', str(disk.parent / 'native.png')]
    result = subprocess.run(command, input=decode_keys(keys), stdout=subprocess.PIPE, timeout=TIMEOUT_SECONDS)
    return result.stdout.decode()


def key_steps(keys):
    """The keys of a script as steps: each key, with the keys typed ahead right after it ({...})."""
    steps = []
    ahead = False
    text = ''
    for c in keys + '{':
        if c not in '{}':
            text += c
            continue
        for byte in decode_keys(text):
            if not ahead:
                steps.append((byte, []))
            elif steps:
                steps[-1][1].append(byte)
            else:
                raise SystemExit('page_test.py: keys typed ahead before the first key')
        text = ''
        ahead = c == '{'
    return steps


# ---- What the page shows while it waits ----

def run_axe(browser, state):
    """axe-core's WCAG 2.1 A and AA rules on the page as it stands: no violation."""
    if not AXE.exists():
        fail(f'axe-core is not installed ({AXE}): scripts/install-deps --tests installs it')
        return
    if not browser.evaluate("typeof window.axe === 'object'"):
        browser.evaluate(AXE.read_text() + ';0')
    violations = browser.evaluate('''axe.run(document, {runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']})
        .then((r) => r.violations.map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ') +
                                             ' (' + n.failureSummary.replace(/\\s+/g, ' ') + ')').join('; ')}`))''')
    for violation in violations:
        fail(f'axe-core at {state}: {violation}')
    if not violations:
        print(f'axe-core at {state}: no violations')
    check_target_sizes(browser, state)
    check_taps(browser, state)


def check_taps(browser, state):
    """A tap at the middle of what is seen of each control shown hits that control (nothing lies over it), each
    control is one box (a label that stands for a button not broken across lines), and in a wide window the file
    chooser's label is not shorter than the samples' button beside it. Each control is scrolled into view in turn;
    the scroll positions are put back after."""
    found = browser.evaluate('''(() => {
        const scrolled = [document.scrollingElement, ...document.querySelectorAll('#screen-view')]
            .map((e) => [e, e.scrollLeft, e.scrollTop]);
        const found = [];
        for (const control of document.querySelectorAll(
                'button, a[href], input, select, textarea, summary, label.button')) {
            if (!control.checkVisibility({visibilityProperty: true}) || control.closest('.visually-hidden'))
                continue;
            const name = control.id || control.getAttribute('aria-label') || control.name ||
                         control.textContent.trim();
            const boxes = [...control.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
            if (boxes.length > 1) found.push(`${name} is split into ${boxes.length} boxes`);
            control.scrollIntoView({block: 'center', inline: 'nearest'});
            // What is seen of it: its box within the window and within each ancestor that clips it.
            let seen = control.getBoundingClientRect();
            let left = Math.max(seen.left, 0), top = Math.max(seen.top, 0);
            let right = Math.min(seen.right, innerWidth), bottom = Math.min(seen.bottom, innerHeight);
            for (let e = control.parentElement; e; e = e.parentElement) {
                if (getComputedStyle(e).overflow === 'visible') continue;
                const clip = e.getBoundingClientRect();
                left = Math.max(left, clip.left); top = Math.max(top, clip.top);
                right = Math.min(right, clip.right); bottom = Math.min(bottom, clip.bottom);
            }
            if (right <= left || bottom <= top) {
                found.push(`${name} cannot be brought into view`);
                continue;
            }
            const x = (left + right) / 2, y = (top + bottom) / 2;
            const hit = document.elementFromPoint(x, y);
            if (!hit || !(control === hit || control.contains(hit) || (control.labels && [...control.labels]
                    .some((label) => label.contains(hit)))))
                found.push(`a tap at the middle of ${name} (${Math.round(x)}, ${Math.round(y)}) hits ` +
                           (hit ? (hit.id || hit.tagName + ' ' + hit.textContent.trim().slice(0, 40)) : 'nothing'));
        }
        for (const [e, x, y] of scrolled) { e.scrollLeft = x; e.scrollTop = y; }
        const label = document.getElementById('file-label'), samples = document.getElementById('use-samples');
        if (innerWidth >= 1000 && label.getBoundingClientRect().height < samples.getBoundingClientRect().height - 0.5)
            found.push(`the file chooser's label is ${label.getBoundingClientRect().height} px high, the samples' ` +
                       `button beside it ${samples.getBoundingClientRect().height} px`);
        return found; })()''')
    for problem in found:
        fail(f'at {state}: {problem}')
    if not found:
        print(f'at {state}: a tap at the middle of each control hits it')


def check_target_sizes(browser, state):
    """Every control shown is a target of at least 24x24 CSS px: its own box (a file chooser shown only as its
    label: the label's)."""
    small = browser.evaluate('''[...document.querySelectorAll(
            'button, a[href], input, select, textarea, summary, label.button')]
        .filter((e) => e.checkVisibility({visibilityProperty: true}) && !e.matches('.visually-hidden'))
        .map((e) => { const r = e.getBoundingClientRect();
                      return {control: e.id || e.getAttribute('aria-label') || e.name || e.textContent.trim(),
                              width: Math.round(r.width * 10) / 10, height: Math.round(r.height * 10) / 10}; })
        .filter((c) => c.width < 24 || c.height < 24)''')
    for control in small:
        fail(f'a control smaller than 24x24 px at {state}: {control}')


def screen_state(browser):
    """The screen as a screen reader has it: the text lines, the cursor's row, the live region, the status."""
    return browser.evaluate('''(() => {
        const rows = [...document.querySelectorAll('#text-screen .text-row')];
        return {lines: [...document.querySelectorAll('#screen-lines > div')].map((d) => d.textContent),
                visual: rows.map((r) => r.textContent.trimEnd()),
                cursorRow: rows.findIndex((r) => r.querySelector('.cursor')),
                announced: document.getElementById('announcer').textContent,
                status: document.getElementById('run-state').textContent}; })()''')


def check_screen_reader(before, now, disk_prompt):
    """At a key wait: the text lines are the screen's; a new prompt is in the live region, an echoed key is not
    announced; the status line says nothing of single keys."""
    if now['lines'] != now['visual']:
        fail(f'the screen\'s text lines are not the screen: {now["lines"]} against {now["visual"]}')
    if 'waiting' in now['status'].lower():
        fail(f'the status line follows each key: "{now["status"]}"')
    if now['cursorRow'] < 0:
        return
    cursor_line = now['visual'][now['cursorRow']].strip()
    echo_only = before is not None and before['cursorRow'] == now['cursorRow'] and all(
        a == b for row, (a, b) in enumerate(zip(before['visual'], now['visual'])) if row != now['cursorRow'])
    if echo_only:
        if now['announced'] != before['announced']:
            fail(f'an echoed key was announced: "{now["announced"]}"')
    elif cursor_line and cursor_line not in now['announced']:
        fail(f'the new prompt "{cursor_line}" was not announced (the live region says "{now["announced"]}")')
    if before is not None and not disk_prompt and not before.get('disk_prompt') and \
            now['status'] != before['status']:
        fail(f'the status line changed from "{before["status"]}" to "{now["status"]}" at a key')


def check_layout(browser, device, key_wait=False):
    """On a phone, a tablet or a laptop: no sideways scrolling, the answer field under the cursor in view,
    readable text; at a key wait also the touch keys (Enter, Backspace, Ctrl-C), all in the visual viewport."""
    width, height, _ = DEVICES[device]
    layout = browser.evaluate('''(() => {
        const box = (e) => { const r = e.getBoundingClientRect();
                             return {left: r.left, right: r.right, top: r.top, bottom: r.bottom}; };
        const cursor = document.querySelector('#text-screen .cursor');
        const view = window.visualViewport;
        return {scrollWidth: document.scrollingElement.scrollWidth, cursor: cursor && box(cursor),
                view: {left: view.offsetLeft, top: view.offsetTop, right: view.offsetLeft + view.width,
                       bottom: view.offsetTop + view.height},
                keys: [...document.querySelectorAll('.touch-key:not(#ctrl-break)')].map(
                    (b) => [b.textContent, box(b)]),
                fontSize: parseFloat(getComputedStyle(document.getElementById('text-screen')).fontSize),
                rowHeight: document.querySelector('#text-screen .text-row').getBoundingClientRect().height}; })()''')
    if layout['scrollWidth'] > width:
        fail(f'the page scrolls sideways on the {device}: {layout["scrollWidth"]} px wide at {width} px')
    view = layout['view']
    view = {'left': max(0, view['left']), 'top': max(0, view['top']), 'right': min(width, view['right']),
            'bottom': min(height, view['bottom'])}

    def in_view(box):
        return box['left'] >= view['left'] - 0.5 and box['right'] <= view['right'] + 0.5 and \
            box['top'] >= view['top'] - 0.5 and box['bottom'] <= view['bottom'] + 0.5

    cursor = layout['cursor']
    if cursor and not in_view(cursor):
        fail(f'the answer field is out of view on the {device}: {cursor} in {view}')
    if key_wait:
        for name, box in layout['keys']:
            if not in_view(box):
                fail(f'the touch key {name} is out of view on the {device} at a key wait: {box} in {view}')
    if layout['fontSize'] < 8 or layout['rowHeight'] < 8:
        fail(f'the screen\'s text is {layout["fontSize"]} px ({layout["rowHeight"]} px rows) on the {device}')
    return layout


def check_tab_leaves(browser):
    """Keyboard only: Tab and Shift-Tab take the focus off the screen and give the PC no key."""
    before = browser.evaluate('[document.body.dataset.keyWaits, document.body.dataset.state]')
    screen = browser.evaluate("document.getElementById('screen-lines').textContent")
    browser.press_tab()
    after_tab = browser.active_id()
    browser.press_tab(shift=True)
    back = browser.active_id()
    browser.press_tab(shift=True)
    after_shift_tab = browser.active_id()
    browser.press_tab()
    time.sleep(0.2)
    if after_tab == 'key-input' or after_shift_tab == 'key-input':
        fail(f'Tab or Shift-Tab stays on the screen: {after_tab}, {after_shift_tab}')
    if back != 'key-input' or browser.active_id() != 'key-input':
        fail(f'Shift-Tab and Tab do not come back to the screen: {back}, {browser.active_id()}')
    if browser.evaluate('[document.body.dataset.keyWaits, document.body.dataset.state]') != before or \
            browser.evaluate("document.getElementById('screen-lines').textContent") != screen:
        fail('Tab was taken by the PC')
    else:
        print(f'Tab leaves the screen for #{after_tab}, Shift-Tab for #{after_shift_tab}; the PC got no key')


def check_result_in_view(browser):
    """At the end of a run the Result is in view and has the focus."""
    result = browser.evaluate('''(() => { const r = document.getElementById('outcome').getBoundingClientRect();
        return {active: document.activeElement.id, top: r.top, height: innerHeight}; })()''')
    if result['active'] != 'outcome' or not 0 <= result['top'] < result['height'] - 40:
        fail(f'the Result is not in view with the focus at the end of the run: {result}')


# The pause after a line break: 75 delay units of 0.4 ms, less the millisecond that a sleep of the page may round
# off.
LINE_BREAK_PAUSE_MS = 75 * 0.4 - 1


def arm_pause_check(browser, key):
    """The user waits a second at the prompt; then the time of the key and of the screen's first change after it
    are noted."""
    if key != 0x0D:
        raise SystemExit('page_test.py: --late-enter needs an Enter at that key')
    time.sleep(1)
    browser.evaluate('''(() => { const noted = window.velmoraLateKey = {key: null, change: null};
        addEventListener('keydown', (event) => { if (noted.key === null) noted.key = event.timeStamp; }, true);
        new MutationObserver(() => { if (noted.key !== null && noted.change === null) noted.change = performance.now(); })
            .observe(document.getElementById('text-screen'), {subtree: true, childList: true, characterData: true,
                                                               attributes: true}); })()''')


def check_pause_after_wait(browser, ended, waits):
    """After the long wait, the program's first pause counts from the key: the screen stays as it was for the
    line break's pause, as the PC's would (its time stood still while it waited for the key)."""
    browser.wait_for(f"Number(document.body.dataset.keyWaits) > {waits} || {ended}", 'the next key wait')
    noted = browser.evaluate('window.velmoraLateKey')
    pause = noted['change'] - noted['key'] if noted['key'] is not None and noted['change'] is not None else None
    if pause is None or pause < LINE_BREAK_PAUSE_MS:
        changed = 'never' if pause is None else f'{pause:.1f} ms after Enter'
        fail(f'after a second at the prompt, the screen changed {changed}: the pause of the line break '
             f'({LINE_BREAK_PAUSE_MS + 1:.0f} ms) was cut short')
    else:
        print(f'after a second at the prompt, the line break still paused: the screen changed {pause:.1f} ms after Enter')


def run_page(browser, options, program, keys, run_index, held_back):
    """One run in the page; the final screen's rows and the run's report. Files held back are put in at the disk
    prompts that ask for them (chosen in the file chooser, then a key)."""
    browser.evaluate(f'''(() => {{ document.getElementById('monochrome').checked = {json.dumps(options['mono'])};
        document.getElementById('drive').value = {json.dumps(options['drive'])}; }})()''')
    waits = int(browser.evaluate('document.body.dataset.keyWaits'))
    runs = int(browser.evaluate('document.body.dataset.runs'))
    ended = f'Number(document.body.dataset.runs) > {runs}'
    started = time.time()
    button = '#run-setup' if program == 'setup' else '#run-title'
    if options['keyboard_only']:
        browser.evaluate(f"document.querySelector('{button}').focus()")
        browser.type_key(0x0D)
    elif options['race'] and run_index == 0:
        # The large file is chosen and the run asked for at once, while the page is still reading it.
        browser.choose_files([options['race_file']])
        browser.press(button)
        if browser.evaluate("document.body.dataset.reading") != 'yes':
            print('note: the page had read the file before the run was asked for')
    else:
        browser.press(button)
    if options['soft_keys'] and browser.evaluate('document.body.dataset.state') != 'ended':
        # The user taps the screen to bring up the keyboard.
        browser.tap('#key-input')
        if browser.active_id() != 'key-input':
            fail(f'a tap on the screen does not focus the keys\' field but #{browser.active_id()}')
    typed = key_steps(keys)
    if options['soft_keys'] and any(ahead for _, ahead in typed):
        raise SystemExit('page_test.py: keys typed ahead need a physical keyboard')
    last_key = None
    before = None
    count = 0
    while True:
        # The program waits for a key with nothing typed ahead, or has ended.
        state = browser.wait_for(
            f'''({ended} && 'ended') || (document.body.dataset.state === 'waiting-key' &&
                 Number(document.body.dataset.keyWaits) > {waits} && 'waiting')''',
            'the program to wait for a key or end')
        if state == 'ended':
            if count < len(typed):
                print(f'note: the program ended with {len(typed) - count} keys not typed')
            break
        waits = int(browser.evaluate('document.body.dataset.keyWaits'))
        now = screen_state(browser)
        prompt_for = browser.evaluate("document.getElementById('drop-zone').classList.contains('wanted') && "
                                      "!document.getElementById('file-input').disabled && "
                                      "document.getElementById('run-state').textContent")
        wanted = [path for path in held_back if prompt_for and f'asks for {Path(path).name.lower()}' in prompt_for]
        now['disk_prompt'] = bool(prompt_for)
        check_screen_reader(before, now, bool(prompt_for))
        before = now
        if options['device']:
            check_layout(browser, options['device'], key_wait=True)
        if options['axe'] and run_index == 0 and count == 3:
            run_axe(browser, 'mid-dialog')
        if options['keyboard_only'] and run_index == 0 and count == 1:
            check_tab_leaves(browser)
        if run_index == 0 and options['screenshot'] and count == options['screenshot'][1]:
            shot = browser.page('Page.captureScreenshot', {'format': 'png'})
            Path(options['screenshot'][0]).write_bytes(base64.b64decode(shot['data']))
        if wanted:
            # The disk prompt: the file it asks for is put in, and a key goes on.
            if options['axe']:
                run_axe(browser, f'the disk prompt for {Path(wanted[0]).name}')
            # The button and the status line's words come into view with the prompt (in the visual viewport).
            put_in = browser.evaluate('''(() => { const b = document.getElementById('put-in');
                const view = window.visualViewport;
                const seen = (e) => { const r = e.getBoundingClientRect();
                    return r.top >= view.offsetTop - 0.5 && r.bottom <= view.offsetTop + view.height + 0.5; };
                return {hidden: b.hidden, text: b.textContent, inView: seen(b),
                        wordsInView: seen(document.getElementById('run-state'))}; })()''')
            if put_in['hidden'] or Path(wanted[0]).name.lower() not in put_in['text']:
                fail(f'no button beside the screen puts in {Path(wanted[0]).name}: {put_in}')
            if not put_in['inView'] or not put_in['wordsInView']:
                fail(f'the disk prompt\'s button or its words are out of view: {put_in}')
            held_back.remove(wanted[0])
            print(f'disk prompt: {Path(wanted[0]).name} put in')
            browser.choose_files([wanted[0]])
            browser.wait_for(f"document.getElementById('run-state').textContent.startsWith("
                             f"{json.dumps(Path(wanted[0]).name + ' is in')})", 'the file to be put in')
            browser.evaluate("document.getElementById('key-input').focus()")
            (browser.type_soft if options['soft_keys'] else browser.type_key)(0x20)
            continue
        if count > len(typed):
            raise RuntimeError('the program still waits for keys after Ctrl-Break')
        # When the keys have run out: Ctrl-Break, as the end of the native program's piped keys.
        key, ahead = (0x00, []) if count >= len(typed) else typed[count]
        count += 1
        if options['unfocused'] and count == 1:
            # The user clicked the page's background: the keys still go to the running program.
            browser.evaluate('document.activeElement.blur()')
            if browser.evaluate('document.activeElement === document.body') is not True:
                fail('the focus did not leave the screen')
        if options['compose'] and 0x20 <= key < 0x7F:
            # The word goes on to the next key that is not a character; the program gets none of it before its end.
            word = [key]
            while count < len(typed) and 0x20 <= typed[count][0] < 0x7F:
                word.append(typed[count][0])
                count += 1
            browser.compose_soft(bytes(word).decode())
            try:
                browser.wait_for(f"Number(document.body.dataset.keyWaits) > {waits} || {ended}", 'the word', 10)
            except RuntimeError:
                raise RuntimeError(f'the composed word "{bytes(word).decode()}" did not reach the PC at the end '
                                   'of its composition') from None
            last_key = word[-1]
            continue
        late = run_index == 0 and count == options['late_enter']
        if late:
            arm_pause_check(browser, key)
        if ahead:
            browser.type_keys_at_once([key] + ahead)
        elif options['soft_keys']:
            browser.type_soft(key)
        else:
            browser.type_key(key)
        last_key = ([key] + ahead)[-1]
        if late:
            check_pause_after_wait(browser, ended, waits)
    browser.wait_for(ended, 'the run to end')
    print(f'the run took {time.time() - started:.2f} s')
    rows = browser.evaluate("[...document.querySelectorAll('#text-screen .text-row')].map((r) => r.textContent)")
    report = browser.evaluate('window.velmoraLastReport')
    check_result_in_view(browser)
    if options['axe']:
        run_axe(browser, f'the result of run {run_index + 1}')
    return [row.rstrip(' ') for row in rows], report, last_key


# The glyphs that the PC shows for the bytes 00h to 1Fh and 7Fh, where code page 437 as a codec has control codes.
CONTROL_GLYPHS = ' \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C' \
                 '\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC'


def glyph(byte):
    return CONTROL_GLYPHS[byte] if byte < 0x20 else '\u2302' if byte == 0x7F else bytes([byte]).decode('cp437')


def bench_screen_rows(native_disk):
    """The text rows of the 80x25 screen that the bench's native run captured, trailing blanks trimmed."""
    characters = (native_disk.parent / 'bench' / 'SCREEN.BIN').read_bytes()[0::2]
    return [''.join(glyph(b) for b in characters[row * 80:(row + 1) * 80]).rstrip(' ') for row in range(ROWS)]


def check_setup_run(options, rows, report, native_transcript, last_key, native_disk, prompted):
    """One setup run against the native one with the same keys on the files as the runs before left them: the
    final screen, the transcript and the page's words."""
    if native_transcript is None:
        # The bench's run: its screen as captured; what scrolled off is not kept.
        native_lines = bench_screen_rows(native_disk)
    else:
        native_lines = native_transcript.split('\n')[:-1]
        if report['transcript'] != native_transcript and not prompted:
            fail(f'the transcripts differ:\n--- page\n{report["transcript"]}--- native\n{native_transcript}')
    while rows and not rows[-1]:
        rows.pop()
    while native_lines and not native_lines[-1]:
        native_lines.pop()
    # With a disk prompt answered in the page (the native run had the file from the start), only the end counts.
    if prompted:
        rows, native_lines = rows[-2:], native_lines[-2:]
    if rows != native_lines[len(native_lines) - len(rows):]:
        fail('the final screen differs from the native one:\n' + '\n'.join(rows))
    for text in options['expect_screen']:
        if not any(text in row for row in rows):
            fail(f'the final screen does not show "{text}"')
    words = report['words']
    for word in words:
        print(f'page says: {word}')
    expected_words = [line for line in (native_lines if native_transcript is None else native_transcript.split('\n'))
                      if line.startswith(('Configured ', 'Error reading ', 'Error writing '))]
    if native_transcript is not None and \
            [w for w in words if w.startswith(('Configured ', 'Error '))] != expected_words:
        fail(f'the page says {words}, the native run showed {expected_words}')
    ended = [word for word in words if word.startswith('Ended by ')]
    key_name = 'Ctrl-C' if last_key == 0x03 else 'Ctrl-Break'
    if ended and not ended[0].startswith(f'Ended by {key_name}'):
        fail(f'the run was ended by {key_name}, but the page says: {ended[0]}')
    if options['expect_unchanged'] and not any('nothing was changed' in word.lower() for word in words):
        fail(f'the page does not say that nothing was changed: {words}')


def check_downloads(browser, options, start, native_disk, downloads, last_change):
    """After all the runs: every file that a run configured or changed is offered, labelled with the last run
    that did, and downloads as the native runs left it; no other file is offered."""
    links = browser.evaluate('''[...document.querySelectorAll('#downloads a')].map((a) =>
        ({name: a.download, run: Number(a.dataset.run), words: a.parentElement.textContent}))''')
    offered = {link['name'].lower(): link['run'] for link in links}
    if offered != last_change:
        fail(f'downloads offered (file: run) {offered}, the native runs changed or configured {last_change}')
    # In the order that setup configures them: vel.exe, then kelp.exe (then the picture).
    order = ['vel.exe', 'kelp.exe', 'veltitle.pic']
    listed = [link['name'].lower() for link in links]
    if listed != sorted(listed, key=order.index):
        fail(f'the downloads are listed as {listed}, not vel.exe first')
    if options['expect_unchanged'] and links:
        fail(f'a run that changed nothing offers downloads: {links}')
    for link in links:
        if f'run {link["run"]}' not in link['words']:
            fail(f'the download of {link["name"]} does not say which run changed it: "{link["words"]}"')
    names = {link['name'].lower(): link['name'] for link in links}
    for link in links:
        browser.click(f'#downloads a[download={json.dumps(link["name"])}]')
    for name in sorted(os.listdir(start)):
        native_bytes = (native_disk / name).read_bytes()
        if name.lower() not in names:
            if native_bytes != (start / name).read_bytes():
                fail(f'{name} changed in the native runs, but the page offers no download of it')
            continue
        downloaded = downloads / names[name.lower()]
        if not wait_for_download(downloaded):
            fail(f'{name} was not downloaded')
        elif downloaded.read_bytes() != native_bytes:
            fail(f'the downloaded {name} differs from the native runs\'')
        else:
            print(f'{name}: downloaded, {len(native_bytes)} bytes, as the native runs left it, '
                  f'labelled run {offered[name.lower()]}')


def wait_for_download(path):
    deadline = time.time() + TIMEOUT_SECONDS
    while not path.exists() and time.time() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)
    return path.exists()


def check_title(browser, native_disk, downloads):
    """title's still after the run, and its PNG, pixel for pixel the native --png."""
    png = native_disk.parent / 'native.png'
    if not png.exists():
        fail('the native title saved no PNG')
        return
    width, height, pixels = read_png_rgb(png)
    if browser.evaluate("document.getElementById('title-still').hidden"):
        fail('the page keeps no still of title\'s picture')
        return
    canvas = browser.evaluate('''(() => { const c = document.getElementById('still-canvas');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let text = '';
        for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
        return {width: c.width, height: c.height, rgb: btoa(text)}; })()''')
    page_pixels = base64.b64decode(canvas['rgb'])
    if (canvas['width'], canvas['height']) != (width, height):
        fail(f'the still is {canvas["width"]}x{canvas["height"]}, the PNG {width}x{height}')
    elif page_pixels != pixels:
        differing = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != page_pixels[i:i + 3])
        fail(f'{differing} of {width * height} pixels of the still differ from the native PNG')
    else:
        print(f'still: {width}x{height}, every pixel as in the native PNG')
    # Save as PNG: the file decodes to the same pixels.
    saved = downloads / 'veltitle.png'
    saved.unlink(missing_ok=True)
    browser.wait_for("document.body.dataset.still && document.getElementById('save-png').href.startsWith('blob:')",
                     'the still\'s PNG')
    browser.click('#save-png')
    if not wait_for_download(saved):
        fail('Save as PNG saved nothing')
    else:
        saved_width, saved_height, saved_pixels = read_png_rgb(saved)
        if (saved_width, saved_height, saved_pixels) != (width, height, pixels):
            fail(f'the saved PNG ({saved_width}x{saved_height}) is not the native --png pixel for pixel')
        else:
            print('Save as PNG: every pixel as in the native PNG')
    shape = browser.evaluate('''(() => { const r = document.getElementById('screen').getBoundingClientRect();
        return r.width / r.height; })()''')
    if abs(shape - 4 / 3) > 0.02:
        fail(f'the screen is not 4:3 but {shape:.3f}')


def check_content_security(browser, url):
    """The page's Content-Security-Policy held the whole case without a violation, and it forbids connections
    and outside scripts."""
    violations = browser.evaluate('window.velmoraTestViolations')
    if violations:
        fail(f'the page broke its own Content-Security-Policy: {violations}')
    probe = browser.evaluate('''(async () => {
        const before = window.velmoraTestViolations.length;
        let fetched = true;
        try { await fetch(location.href); } catch (error) { fetched = false; }
        const script = document.createElement('script');
        script.src = 'http://127.0.0.1:9/outside.js';
        document.head.appendChild(script);
        await new Promise((resolve) => setTimeout(resolve, 300));
        return {fetched, violated: window.velmoraTestViolations.slice(before)}; })()''')
    directives = ' '.join(probe['violated'])
    if probe['fetched'] or 'connect-src' not in directives or 'script-src' not in directives:
        fail(f'the page\'s policy lets a connection or an outside script through: {probe}')


# --show's labels in the order of its lines.
SHOWN_LABELS = ['drives', 'chp-set', 'db-set', 'clock', 'printer', 'interface', 'port', 'baud rate', 'data bits',
                'stop bits', 'parity', 'pause each page', 'page length', 'top margin', 'bottom margin', 'setup string']


def shown_lines(native, directory):
    """The native setup --show of a directory: for each file, its label: text (the value and its words)."""
    shown = subprocess.run([str(native), '--show', '-C', str(directory)], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True).stdout
    files, lines = {}, None
    for line in shown.splitlines():
        if not line.startswith(' '):
            lines = files.setdefault(line.strip(), {})
        elif not line.strip().startswith('*'):
            label, text = line[2:19].strip(), line[19:].strip()
            lines[label] = text
    return files


def words_with_changes(stdout, before, after):
    """The native --set's lines, with the changes under each "Configured" line in --show's words in place of its
    own: "label: old → new" for each line of --show that differs between the native --show before and after,
    "H (hard disk)" for a value with words, "not asked" for a line that --show leaves out."""
    def in_words(text):
        if text is None:
            return 'not asked'
        value, _, words = text.partition('  ')
        return f'{value} ({words.strip()})' if words.strip() else value
    lines = []
    for line in stdout.splitlines():
        if line.startswith(' '):
            continue
        lines.append(line)
        if line.startswith('Configured '):
            name = line[len('Configured '):]
            old, new = before.get(name, {}), after.get(name, {})
            changes = [f'  {label}: {in_words(old.get(label))} \u2192 {in_words(new.get(label))}'
                       for label in SHOWN_LABELS if old.get(label) != new.get(label)]
            lines += changes or ['  nothing changed']
    return lines


def check_result_words(browser, expected):
    """The Result's lines as the report has them, each change in a list under the line of the file it changed."""
    words = browser.evaluate('window.velmoraLastReport.words')
    if words != expected:
        fail(f'the page says {words}, not {expected}')
    shown = browser.evaluate('''[...document.querySelectorAll('#outcome-words > li')].map((li) => ({
        line: li.firstChild ? li.firstChild.textContent : '',
        under: [...li.querySelectorAll(':scope > ul > li')].map((u) => u.textContent)}))''')
    nested = []
    for line in expected:
        if line.startswith(' '):
            nested[-1]['under'].append(line.strip())
        else:
            nested.append({'line': line, 'under': []})
    if shown != nested:
        fail(f'the Result shows {shown}, not {nested}')
    else:
        print(f'the Result shows: {shown}')


def configured_in(transcript):
    return {line[len('Configured '):].strip().lower() for line in transcript.split('\n')
            if line.startswith('Configured ')}


def main(argv):
    options = parse_arguments(argv)
    web = Path(options['web'])
    if not Path(CHROMIUM).exists():
        print('SKIP: chromium is not installed (scripts/install-deps --tests installs it)')
        return SKIPPED
    if not (web / 'velmora.js').exists():
        print(f'SKIP: no page in {web} (emscripten is not installed; scripts/install-deps --tests installs it)')
        return SKIPPED
    work = Path(options['work']) / options['name']
    shutil.rmtree(work, ignore_errors=True)
    # start: the files as the user loads them, in the end (the page's downloads are measured against them);
    # given: what the page is given before the first run; held: files put in at disk prompts.
    start, given, held, native_disk, downloads, profile = work / 'start', work / 'given', work / 'held', \
        work / 'native' / 'disk', work / 'downloads', work / 'profile'
    for directory in (start, given, held, native_disk, downloads, profile):
        directory.mkdir(parents=True)
    for file in options['copies']:
        shutil.copy(file, given)
    if options['samples']:
        for name in ('vel.exe', 'kelp.exe', 'veltitle.pic'):
            shutil.copy(Path(options['native']).parent / 'samples' / name, given)
    for file in options['supply_at_prompt']:
        shutil.copy(file, held)
    for directory in (given, held):
        for file in directory.iterdir():
            if not (directory == given and file.name in options['remove']):
                shutil.copy(file, start)
    if options['race']:
        # A large file of another spelling, perhaps, in place of the one of its name: the sample with room after.
        name, megabytes = options['race']
        for file in list(start.iterdir()):
            if file.name.lower() == name.lower():
                file.unlink()
        race_file = work / 'race' / name
        race_file.parent.mkdir()
        race_file.write_bytes((given / name.lower()).read_bytes() + bytes(megabytes << 20))
        shutil.copy(race_file, start)
        options['race_file'] = race_file.resolve()
    for file in start.iterdir():
        shutil.copy(file, native_disk)

    server = None if options['file_url'] else serve(web)
    url = (web / 'index.html').resolve().as_uri() if options['file_url'] else \
        f'http://127.0.0.1:{server.server_address[1]}/index.html'
    browser = Browser(profile, downloads.resolve())
    try:
        # Every breach of the page's policy is kept for the end of the case.
        browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': '''window.velmoraTestViolations = [];
            document.addEventListener('securitypolicyviolation',
                (e) => window.velmoraTestViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));'''})
        if options['device']:
            browser.emulate(options['device'])
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        if options['device']:
            check_layout(browser, options['device'])
        if options['axe']:
            run_axe(browser, 'the loaded page')
        if options['keyboard_only']:
            # Tab from the top of the page reaches the file chooser.
            for _ in range(40):
                browser.press_tab()
                if browser.active_id() == 'file-input':
                    print('Tab reaches the file chooser')
                    break
            else:
                fail('Tab never reaches the file chooser')
        paths = [f.resolve() for f in sorted(given.iterdir())]
        chosen = list(paths)
        if options['too_large']:
            # Sparse: it takes no room on the disk, and the page never reads it.
            too_large = work / 'too-large' / options['too_large']
            too_large.parent.mkdir()
            with open(too_large, 'wb') as file:
                file.truncate(2_200_000_000)
            chosen.append(too_large.resolve())
        if options['samples']:
            browser.press('#use-samples')
        elif options['drop']:
            browser.drop_files('#drop-zone', [str(p) for p in paths])
        elif chosen:
            browser.choose_files(chosen)
        count = len(paths)
        browser.wait_for(f"document.querySelectorAll('#file-list li:not(.none)').length === {count}",
                         'the page to take the files')
        if options['too_large']:
            note = browser.wait_for("document.getElementById('file-note').textContent", 'a note on the large file')
            expected = (f"Not taken: {options['too_large']} (2.2 GB). The page holds the files it works on in its "
                        'memory, which takes a file of at most 2 GB.')
            if note != expected:
                fail(f'the page says "{note}" of a file of 2.2 GB, not "{expected}"')
        for name in options['remove']:
            # Taken out of the chosen set again: the runs go on without it, as the native ones do.
            browser.press(f'#file-list button[aria-label={json.dumps("Remove " + name)}]')
            count -= 1
            browser.wait_for(f"document.querySelectorAll('#file-list li:not(.none)').length === {count}",
                             f'the page to remove {name}')

        last_change = {}
        held_back = [str(p.resolve()) for p in sorted(held.iterdir())]
        for run, (program, keys) in enumerate(options['runs']):
            before = {f.name.lower(): f.read_bytes() for f in native_disk.iterdir()}
            native_transcript = run_native(options, program, native_disk, keys)
            after = {f.name.lower(): f.read_bytes() for f in native_disk.iterdir()}
            prompted = bool(held_back)
            rows, report, last_key = run_page(browser, options, program, keys, run, held_back)
            print(f'run {run + 1}: the page reports {report["words"]}')
            if held_back:
                fail(f'no disk prompt asked for {held_back}')
            # What this run changed or configured on the native side (the bench's run: the page's words say).
            touched = {name for name in after if after[name] != before.get(name)}
            touched |= configured_in(native_transcript) if native_transcript is not None else \
                {name.lower() for name in report['configured']}
            for name in touched:
                last_change[name] = run + 1
            if program == 'setup':
                check_setup_run(options, rows, report, native_transcript, last_key, native_disk, prompted)
            else:
                check_title(browser, native_disk, downloads)
        if any(program == 'setup' for program, _ in options['runs']):
            check_downloads(browser, options, start, native_disk, downloads, last_change)
        if options['expect_tone']:
            tones = browser.evaluate('window.velmoraTones')
            if options['expect_tone'] not in tones:
                fail(f'no tone of {options["expect_tone"]} was sounded: {tones}')
            else:
                print(f'tones: {tones}')
        page_origin = url.rsplit('/', 1)[0] + '/'
        # The reader of emulators' disks among them: a file chosen that is no disk makes the page load it.
        own = {page_origin + name for name in ('index.html', 'page.css', 'page.js', 'velmora.js', 'velmora-disks.js',
                                               'favicon.ico')}
        foreign = [u for u in browser.requested_urls() if u not in own and not u.startswith(('blob:', 'data:'))]
        if foreign:
            fail(f'the page asked for more than its own files: {foreign}')
        if server:
            # Served as scripts/web-page serves it: each file in its brotli copy, which the browser asks for.
            codings = {event['params']['response']['url'].rsplit('/', 1)[-1]:
                       {name.lower(): value for name, value in event['params']['response']['headers'].items()}
                       .get('content-encoding') for event in browser.events
                       if event.get('method') == 'Network.responseReceived'}
            for name in ('index.html', 'page.css', 'page.js', 'velmora.js') + \
                    (('velmora-disks.js',) if 'velmora-disks.js' in codings else ()):
                if codings.get(name) != 'br':
                    fail(f'{name} came with Content-Encoding {codings.get(name)}, not br')
        check_content_security(browser, url)
    finally:
        browser.close()
        # The browser's profile is of no use afterwards; the files of the case stay for a look.
        shutil.rmtree(profile, ignore_errors=True)
        if server:
            server.shutdown()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
