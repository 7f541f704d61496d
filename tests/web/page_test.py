#!/usr/bin/python3
"""The page in a real browser: headless Chromium driven through its DevTools protocol.

One case: the page is opened (over HTTP from a server of this script's own, or as a file), given the starting files
through its file chooser (or its bundled samples), and a program is run with keys typed into the page, each when the
program waits for one with nothing typed ahead; when the keys run out and the program still waits, the Ctrl-Break
button is pressed, as the native program takes the end of its piped keys. The same keys are piped into the native
build/setup (or build/title --png) on copies of the same files, and the two must agree: the files offered for
download are byte for byte the native run's, every file the native run changed is offered, the transcript and the
final screen's text are the same, and the page asked for nothing but its own files. title's canvas must equal the
native PNG pixel for pixel.

usage: page_test.py --web BUILD/web --native BUILD/setup|BUILD/title --work DIR --name NAME [options]
  --case TABLE NAME SAMPLES FIXTURES  take the files, keys and expectations from a line of the setup case table
  --program setup|title    (default setup)
  --copy FILE              a starting file (chosen in the page's file chooser); repeatable
  --samples                start on the bundled samples (the page's button) instead
  --drop                   drop the starting files on the page instead of choosing them
  --keys KEYS              keys for one run, printf %b escapes (\\r Enter, \\b Backspace, \\x03 Ctrl-C, \\x00 the
                           Ctrl-Break button); repeat for further runs without reloading. Keys between { and }
                           are typed ahead: typed with the key before them, in one go, so that they wait in the
                           BIOS buffer once it has been taken (needs --bench)
  --bench NATIVE_RUN       the reference is the DOSBox bench's native run (tests/dosbox/native_run), which types
                           keys ahead as the table means them, instead of build/setup with the keys piped in
  --mono, --drive LETTER   the page's options (the native run gets --mono and --drive)
  --expect-screen TEXT     the final screen shows TEXT on a row; repeatable
  --expect-unchanged       the last run wrote nothing: no download offered, and the page says nothing was changed
  --expect-tone HZ MS      the page sounded a tone of this frequency and length
  --file-url               open the page as a file instead of over HTTP
  --screenshot PNG AFTER   save a screenshot of the page when the program waits after AFTER keys of the first run
Exit status 0 when all holds, 1 when not, 77 (skipped) without chromium or without the page.
"""

import base64
import http.server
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

CHROMIUM = '/usr/bin/chromium'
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
    """The pixels of an 8-bit RGB PNG without interlacing (as the native title writes), as bytes."""
    data = Path(path).read_bytes()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    position, idat, width, height = 8, b'', 0, 0
    while position < len(data):
        length = int.from_bytes(data[position:position + 4], 'big')
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        if kind == b'IHDR':
            width, height = int.from_bytes(body[0:4], 'big'), int.from_bytes(body[4:8], 'big')
            assert body[8:13] == bytes([8, 2, 0, 0, 0]), 'not an 8-bit RGB PNG without interlacing'
        elif kind == b'IDAT':
            idat += body
        position += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    pixels = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 3] if x >= 3 else 0
            up = previous[x]
            upper_left = previous[x - 3] if x >= 3 else 0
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


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def serve(directory):
    server = http.server.ThreadingHTTPServer(
        ('127.0.0.1', 0), lambda *a, **k: QuietHandler(*a, directory=str(directory), **k))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---- The case ----

def parse_arguments(argv):
    options = {'program': 'setup', 'copies': [], 'samples': False, 'drop': False, 'keys': [], 'mono': False, 'drive': 'A',
               'expect_screen': [], 'expect_unchanged': False, 'expect_tone': None, 'file_url': False,
               'screenshot': None, 'web': None, 'native': None, 'work': None, 'name': None, 'bench': None}
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == '--case':
            table, name, samples, fixtures = argv[i + 1:i + 5]
            i += 4
            take_case(options, table, name, samples, fixtures)
        elif a in ('--web', '--native', '--work', '--name', '--program', '--drive', '--bench'):
            options[a[2:]] = argv[i + 1]
            i += 1
        elif a == '--copy':
            options['copies'].append(argv[i + 1])
            i += 1
        elif a == '--keys':
            options['keys'].append(argv[i + 1])
            i += 1
        elif a == '--expect-screen':
            options['expect_screen'].append(argv[i + 1])
            i += 1
        elif a == '--expect-tone':
            options['expect_tone'] = {'frequencyHz': int(argv[i + 1]), 'milliseconds': float(argv[i + 2])}
            i += 2
        elif a == '--screenshot':
            options['screenshot'] = (argv[i + 1], int(argv[i + 2]))
            i += 2
        elif a in ('--samples', '--drop', '--mono', '--expect-unchanged', '--file-url'):
            options[a[2:].replace('-', '_')] = True
        else:
            raise SystemExit(f'page_test.py: unknown argument {a}')
        i += 1
    for required in ('web', 'native', 'work', 'name'):
        if not options[required]:
            raise SystemExit(f'page_test.py: --{required} is required')
    if not options['keys']:
        options['keys'] = ['']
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
        options['keys'].append('' if columns[3] == '-' else columns[3])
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


def run_native(options, disk, keys):
    if options['bench']:
        run_bench(options, disk, keys)
        return None
    program = options['program']
    command = [options['native'], '-C', str(disk), '--drive', options['drive'], '--delay-unit', '0']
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


def run_page(browser, options, keys, first_run):
    """One run in the page; the final screen's rows and the run's report."""
    browser.evaluate(f'''(() => {{ document.getElementById('monochrome').checked = {json.dumps(options['mono'])};
        document.getElementById('drive').value = {json.dumps(options['drive'])}; }})()''')
    waits = int(browser.evaluate('document.body.dataset.keyWaits'))
    runs = int(browser.evaluate('document.body.dataset.runs'))
    ended = f'Number(document.body.dataset.runs) > {runs}'
    started = time.time()
    browser.click('#run-setup' if options['program'] == 'setup' else '#run-title')
    typed = key_steps(keys)
    last_key = None
    for count in range(len(typed) + 1):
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
        if first_run and options['screenshot'] and count == options['screenshot'][1]:
            shot = browser.page('Page.captureScreenshot', {'format': 'png'})
            Path(options['screenshot'][0]).write_bytes(base64.b64decode(shot['data']))
        # When the keys have run out: Ctrl-Break, as the end of the native program's piped keys.
        key, ahead = (0x00, []) if count == len(typed) else typed[count]
        if ahead:
            browser.type_keys_at_once([key] + ahead)
        else:
            browser.type_key(key)
        last_key = ([key] + ahead)[-1]
    browser.wait_for(ended, 'the run to end')
    print(f'the run took {time.time() - started:.2f} s')
    rows = browser.evaluate("[...document.querySelectorAll('#text-screen .text-row')].map((r) => r.textContent)")
    report = browser.evaluate('window.velmoraLastReport')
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


def check_setup(browser, options, start, native_disk, downloads, rows, report, native_transcript, last_key):
    if native_transcript is None:
        # The bench's run: its screen as captured; what scrolled off is not kept.
        native_lines = bench_screen_rows(native_disk)
    else:
        native_lines = native_transcript.split('\n')[:-1]
        if report['transcript'] != native_transcript:
            fail(f'the transcripts differ:\n--- page\n{report["transcript"]}--- native\n{native_transcript}')
    while rows and not rows[-1]:
        rows.pop()
    while native_lines and not native_lines[-1]:
        native_lines.pop()
    if rows != native_lines[len(native_lines) - len(rows):]:
        fail('the final screen differs from the native one:\n' + '\n'.join(rows))
    for text in options['expect_screen']:
        if not any(text in row for row in rows):
            fail(f'the final screen does not show "{text}"')

    links = browser.evaluate("[...document.querySelectorAll('#downloads a')].map((a) => a.download)")
    words = browser.evaluate("[...document.querySelectorAll('#outcome-words li')].map((li) => li.textContent)")
    for word in words:
        print(f'page says: {word}')
    expected_words = [line for line in native_lines
                      if line.startswith(('Configured ', 'Error reading ', 'Error writing '))]
    if native_transcript is not None and \
            [w for w in words if w.startswith(('Configured ', 'Error '))] != expected_words:
        fail(f'the page says {words}, the native run showed {expected_words}')
    configured = sorted(w[len('Configured '):].lower() for w in words if w.startswith('Configured '))
    if sorted(link.lower() for link in links) != configured:
        fail(f'downloads offered {links} for the configured files {configured}')
    ended = [word for word in words if word.startswith('Ended by ')]
    key_name = 'Ctrl-C' if last_key == 0x03 else 'Ctrl-Break'
    if ended and not ended[0].startswith(f'Ended by {key_name}'):
        fail(f'the run was ended by {key_name}, but the page says: {ended[0]}')
    if options['expect_unchanged']:
        if links:
            fail(f'a run that changed nothing offers downloads: {links}')
        if not any('nothing was changed' in word.lower() for word in words):
            fail(f'the page does not say that nothing was changed: {words}')

    for link in links:
        browser.click(f'#downloads a[download={json.dumps(link)}]')
    for name in sorted(os.listdir(start)):
        native_bytes = (native_disk / name).read_bytes()
        if name not in links:
            if native_bytes != (start / name).read_bytes():
                fail(f'{name} changed in the native run, but the page offers no download of it')
            continue
        downloaded = downloads / name
        deadline = time.time() + TIMEOUT_SECONDS
        while not downloaded.exists() and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        if not downloaded.exists():
            fail(f'{name} was not downloaded')
        elif downloaded.read_bytes() != native_bytes:
            fail(f'the downloaded {name} differs from the native run\'s')
        else:
            print(f'{name}: downloaded, {len(native_bytes)} bytes, as the native run left it')


def check_title(browser, native_disk):
    png = native_disk.parent / 'native.png'
    canvas = browser.evaluate('''(() => { const c = document.getElementById('graphics-screen');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let text = '';
        for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
        return {width: c.width, height: c.height, rgb: btoa(text)}; })()''')
    if not png.exists():
        fail('the native title saved no PNG')
        return
    width, height, pixels = read_png_rgb(png)
    page_pixels = base64.b64decode(canvas['rgb'])
    if (canvas['width'], canvas['height']) != (width, height):
        fail(f'the canvas is {canvas["width"]}x{canvas["height"]}, the PNG {width}x{height}')
    elif page_pixels != pixels:
        differing = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != page_pixels[i:i + 3])
        fail(f'{differing} of {width * height} pixels of the canvas differ from the native PNG')
    else:
        print(f'canvas: {width}x{height}, every pixel as in the native PNG')
    shape = browser.evaluate('''(() => { const r = document.getElementById('screen').getBoundingClientRect();
        return r.width / r.height; })()''')
    if abs(shape - 4 / 3) > 0.02:
        fail(f'the screen is not 4:3 but {shape:.3f}')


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
    start, native_disk, downloads, profile = work / 'start', work / 'native' / 'disk', work / 'downloads', \
        work / 'profile'
    for directory in (start, native_disk, downloads, profile):
        directory.mkdir(parents=True)
    for file in options['copies']:
        shutil.copy(file, start)
    if options['samples']:
        for name in ('vel.exe', 'kelp.exe', 'veltitle.pic'):
            shutil.copy(Path(options['native']).parent / 'samples' / name, start)
    for file in start.iterdir():
        shutil.copy(file, native_disk)

    server = None if options['file_url'] else serve(web)
    url = (web / 'index.html').resolve().as_uri() if options['file_url'] else \
        f'http://127.0.0.1:{server.server_address[1]}/index.html'
    browser = Browser(profile, downloads.resolve())
    try:
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        paths = [str(f.resolve()) for f in sorted(start.iterdir())]
        if options['samples']:
            browser.click('#use-samples')
        elif options['drop']:
            browser.drop_files('#drop-zone', paths)
        else:
            document = browser.page('DOM.getDocument')
            chooser = browser.page('DOM.querySelector', {'nodeId': document['root']['nodeId'],
                                                         'selector': '#file-input'})
            browser.page('DOM.setFileInputFiles', {'nodeId': chooser['nodeId'],
                                                   'files': paths})
        count = len(list(start.iterdir()))
        browser.wait_for(f"document.querySelectorAll('#file-list li:not(.none)').length === {count}",
                         'the page to take the files')

        for run, keys in enumerate(options['keys']):
            native_transcript = run_native(options, native_disk, keys)
            rows, report, last_key = run_page(browser, options, keys, run == 0)
            print(f'run {run + 1}: the page reports {report["words"]}')
        if options['program'] == 'setup':
            check_setup(browser, options, start, native_disk, downloads, rows, report, native_transcript, last_key)
        else:
            check_title(browser, native_disk)
        if options['expect_tone']:
            tones = browser.evaluate('window.velmoraTones')
            if options['expect_tone'] not in tones:
                fail(f'no tone of {options["expect_tone"]} was sounded: {tones}')
            else:
                print(f'tones: {tones}')
        page_origin = url.rsplit('/', 1)[0] + '/'
        own = {page_origin + name for name in ('index.html', 'page.css', 'page.js', 'velmora.js', 'favicon.ico')}
        foreign = [u for u in browser.requested_urls() if u not in own and not u.startswith(('blob:', 'data:'))]
        if foreign:
            fail(f'the page asked for more than its own files: {foreign}')
    finally:
        browser.close()
        # The browser's profile is of no use afterwards; the files of the case stay for a look.
        shutil.rmtree(profile, ignore_errors=True)
        if server:
            server.shutdown()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
