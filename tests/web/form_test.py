#!/usr/bin/python3
"""The page's settings form in a real browser, against the native setup --set on copies of the same files.

One case of the table below: the starting files (the bundled samples, perhaps first set up by a native --set) are
chosen in the page and the form is opened; it must hold vel.exe's settings as the native setup --show --json gives
them. The case's answers are then given as a user gives them (clicks or taps on the choices, text typed into the
fields, the rate picked in its list; or with the keyboard alone: Tab, the arrow keys, typing, Enter); the
questions shown must be exactly the case's, and each question shown that the case does not answer must hold what
the native setup --set with the case's answers alone leaves there (a control not touched is the file's value), and
the margins' hint the range that the native --set takes for the page length shown (none worked out from a page
length that it refuses). Then the form is written:
  - answers that the checker takes: the Result comes into view with the focus, offers both files labelled with the
    run ("configured in run 1 (settings form)"), says what the native --set says, with each file's changes in
    --show's words (as the native --show before and after has them) listed under its line, and the downloads are
    byte for byte what the native setup --set leaves with the case's answers;
  - answers with a bad value: the native --set refuses them (exit 2, nothing written), and the page shows each of
    its lines beside its question's control in the words of the form's titles (tied to it by aria-describedby, the
    control marked invalid), moves the focus to the first, writes nothing and offers no download.
A case of several steps gives each step's answers in turn on the files as the steps before left them, against the
native --set of the same steps.
axe-core's WCAG 2.1 AA rules with the form open, and with the errors shown; on a phone, no sideways scrolling.

usage: form_test.py --web BUILD/web --native BUILD/setup --work DIR --case NAME [--screenshot PNG]
  --screenshot PNG  the form, once the answers are given, saved as a picture
Exit status 0 when all holds, 1 when not, 77 (skipped) without chromium or without the page.
"""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import page_test
from page_test import Browser, fail

# The keys of the questions in the dialog's order.
KEYS = ['driveChoice', 'chpSet', 'dbSet', 'clock', 'printerChoice', 'interface', 'port', 'baudRate', 'dataBits',
        'stopBits', 'parity', 'pauseEachPage', 'pageLength', 'topMargin', 'bottomMargin', 'setupString']
DISK_AND_CLOCK = ['driveChoice', 'clock', 'printerChoice']
CUSTOMIZED = ['interface', 'pauseEachPage', 'pageLength', 'topMargin', 'bottomMargin', 'setupString']
SERIAL_LINE = ['port', 'baudRate', 'dataBits', 'stopBits', 'parity']

# name: the native --set that makes the starting vel.exe and kelp.exe from the samples, the answers given in the
# form (or several steps of them), the questions it then shows, and the device. "errors" cases expect the native
# --set to refuse the answers.
CASES = {
    'serial_rate_parity': {
        'start': [], 'answers': {'printerChoice': '3', 'interface': 'serial', 'port': '2', 'baudRate': '2400',
                                 'dataBits': '8', 'stopBits': '2', 'parity': 'odd'},
        'asks': DISK_AND_CLOCK + CUSTOMIZED + SERIAL_LINE, 'axe': True},
    'parallel_to_serial': {
        # A parallel printer made serial: the line questions not answered show what the native --set keeps there.
        'start': [], 'answers': {'printerChoice': '3', 'interface': 'serial', 'stopBits': '1'},
        'asks': DISK_AND_CLOCK + CUSTOMIZED + SERIAL_LINE},
    'custom_drive_set_phone': {
        'start': ['printerChoice=1'], 'answers': {'driveChoice': 'C', 'chpSet': 'D', 'dbSet': 'ca0', 'clock': 'false'},
        'asks': DISK_AND_CLOCK + ['chpSet', 'dbSet'], 'device': 'phone'},
    'printer_choice_4_small_phone': {
        # From a serial printer at 9600 baud with odd parity: choice 4 leaves its printer settings as they are.
        'start': ['printerChoice=3', 'interface=serial', 'baudRate=9600', 'parity=odd', 'setupString=27,64'],
        'answers': {'printerChoice': '4', 'driveChoice': '2'},
        'asks': DISK_AND_CLOCK, 'device': 'small-phone'},
    'setup_string_kept_phone': {
        # A setup string stays when the clock alone is changed; the field takes codes in blanks too.
        'start': ['printerChoice=3', 'setupString=27,15'],
        'steps': [{'clock': 'false'}, {'printerChoice': '3', 'setupString': '27 15 64'}],
        'expect_after': {'setupString': [27, 15, 64]}, 'device': 'phone'},
    'one_key_each': {
        # One setting changed at a time, each write on the files as the one before left them.
        'start': ['printerChoice=3', 'interface=serial', 'baudRate=9600', 'dataBits=7', 'parity=odd',
                  'setupString=27,15'],
        'steps': [{'clock': 'false'}, {'baudRate': '2400'}, {'pageLength': '72'}, {'driveChoice': 'C', 'dbSet': 'B'},
                  {'interface': 'parallel'}, {'printerChoice': '1'}, {'driveChoice': '2'}]},
    'margins_at_limits': {
        'start': [], 'answers': {'printerChoice': '3', 'interface': 'parallel', 'pageLength': '99',
                                 'topMargin': '47', 'bottomMargin': '1', 'pauseEachPage': 'true',
                                 'setupString': '27,15'},
        'asks': DISK_AND_CLOCK + CUSTOMIZED, 'keyboard': True},
    'bad_values': {
        'start': [], 'answers': {'driveChoice': 'C', 'dbSet': '1', 'printerChoice': '3', 'interface': 'parallel',
                                 'pageLength': '100'},
        'asks': DISK_AND_CLOCK + ['chpSet', 'dbSet'] + CUSTOMIZED, 'errors': True, 'axe': True},
    'port_none_of_the_choices': {
        # A port word of 2 (a 3rd port), which no choice of the form is: nothing is on, and it is not given, as the
        # native --set keeps a value not named.
        'start': ['printerChoice=3', 'interface=serial'], 'patch': {'vel.exe': {10: 2}},
        'answers': {'clock': 'false'}, 'asks': DISK_AND_CLOCK + CUSTOMIZED + SERIAL_LINE},
    'without_kelp': {
        # Only vel.exe chosen: as setup --set, a directory without kelp.exe is left alone (no disk can be put in).
        'start': [], 'without': 'kelp.exe', 'answers': {'clock': 'false'},
        'asks': DISK_AND_CLOCK, 'refused': 'kelp.exe: not found; nothing was written'},
    'serial_word_length_unshowable': {
        # A serial setting of 5 data bits at 2400 baud, which the dialog cannot show: the rate left as it was filled
        # is not given, and the file's setting stays with the stop bits changed.
        'start': ['printerChoice=3', 'interface=serial', 'baudRate=2400', 'dataBits=7', 'parity=odd'],
        'patch': {'vel.exe': {8: 0xA8}}, 'answers': {'stopBits': '2', 'clock': 'false'},
        'asks': DISK_AND_CLOCK + CUSTOMIZED + SERIAL_LINE},
    'files_ending_at_their_search_areas': {
        # vel.exe and kelp.exe cut off at the last byte of their search areas, which the dialog configures.
        'start': [], 'cut_at_search_area': True, 'answers': {'clock': 'false', 'driveChoice': '2'},
        'asks': DISK_AND_CLOCK},
    'margin_over_limit': {
        'start': [], 'answers': {'printerChoice': '3', 'interface': 'parallel', 'pageLength': '9',
                                 'topMargin': '3'},
        'asks': DISK_AND_CLOCK + CUSTOMIZED, 'errors': True},
}


def form_text(value):
    """A value of setup --show --json as the form holds it: lists joined by commas, true and false in words."""
    if isinstance(value, list):
        return ','.join(str(item) for item in value)
    if isinstance(value, bool):
        return 'true' if value else 'false'
    return '' if value is None else str(value)


def patch_block(path, changes):
    """Bytes of the file's settings block set to values that the dialog cannot give (offsets from the block's
    start, the byte after its signature, in the search area at 16 x (initial SS + 32))."""
    data = bytearray(path.read_bytes())
    area = 16 * (int.from_bytes(data[14:16], 'little') + 32)
    block = data.index(b'\xca\x53', area) + 2
    for offset, value in changes.items():
        data[block + offset] = value
    path.write_bytes(bytes(data))


def held_value(state, key, value):
    """What the form holds for a value of setup --show --json: its text, or nothing for a choice that has no
    button of that value."""
    text = form_text(value)
    return text if state[key]['options'] is None or text in state[key]['options'] else ''


def shown_settings(native, directory):
    # Exit 1 when kelp.exe is missing: vel.exe's object is there all the same.
    document = json.loads(subprocess.run([native, '--show', '--json', '-C', str(directory)],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout)
    return next(item for item in document if item['file'] == 'vel.exe')


def form_state(browser):
    """Each question's value as the form holds it, and which questions are shown."""
    return browser.evaluate(f'''(() => {{
        const form = document.getElementById('settings-form');
        const state = {{}};
        for (const key of {json.dumps(KEYS)}) {{
            const controls = [...form.querySelectorAll(`[name="${{key}}"]`)];
            const checked = controls.find((c) => c.type !== 'radio' || c.checked);
            state[key] = {{value: checked ? checked.value : '', shown: !controls[0].closest('.question').hidden,
                          options: controls[0].type === 'radio' ? controls.map((c) => c.value) : null}};
        }}
        return state; }})()''')


def give_answer(browser, key, value):
    """One answer given as a user gives it: a click or tap on the choice, text typed over the field's, a rate
    picked in the list."""
    kind = browser.evaluate(f'''(() => {{ const c = document.querySelector('#settings-form [name="{key}"]');
        return c.tagName === 'SELECT' ? 'select' : c.type; }})()''')
    if kind == 'radio':
        browser.press(f'#settings-form input[name="{key}"][value="{value}"]')
    elif kind == 'select':
        browser.press(f'#{key}')
        browser.evaluate(f'''(() => {{ const s = document.getElementById('{key}'); s.value = {json.dumps(value)};
            s.dispatchEvent(new Event('change', {{bubbles: true}})); }})()''')
    else:
        browser.press(f'#{key}')
        if browser.active_id() != key:
            fail(f'a {"tap" if browser.touch else "click"} on the field of {key} does not focus it')
        browser.evaluate(f"document.getElementById('{key}').select()")
        browser.page('Input.insertText', {'text': value})


def press_key(browser, key, code, virtual):
    for kind in ('rawKeyDown', 'keyUp'):
        browser.page('Input.dispatchKeyEvent', {'type': kind, 'key': key, 'code': code,
                                                'windowsVirtualKeyCode': virtual})


def tab_to(browser, wanted, what):
    """Tab until the focus is on the element that the expression names (at most 80 presses)."""
    for _ in range(80):
        if browser.evaluate(wanted):
            return True
        browser.press_tab()
    fail(f'Tab never reaches {what}')
    return False


def give_answer_by_keyboard(browser, key, value):
    """One answer given with the keyboard alone: Tab to the question, then the arrow keys through a choice's
    buttons or the rate's list, or the text typed over the field's (Tab selects it)."""
    if not tab_to(browser, f"document.activeElement.name === '{key}'", f'the question {key}'):
        return
    current = f"document.activeElement.type === 'radio' ? document.querySelector('#settings-form " \
              f"[name=\"{key}\"]:checked')?.value : document.activeElement.value"
    kind = browser.evaluate("document.activeElement.tagName === 'SELECT' ? 'select' : document.activeElement.type")
    if kind in ('radio', 'select'):
        for _ in range(10):
            if browser.evaluate(current) == value:
                break
            press_key(browser, 'ArrowDown', 'ArrowDown', 40)
        else:
            fail(f'the arrow keys never reach {value} at {key}')
        return
    if browser.evaluate('document.activeElement.selectionStart !== 0 || '
                        'document.activeElement.selectionEnd !== document.activeElement.value.length'):
        fail(f'Tab into the field of {key} does not select its text')
    for byte in value.encode():
        browser.type_key(byte)


def titles(browser):
    """Each question's title as the form shows it: its legend or label up to the words after a colon."""
    return browser.evaluate(f'''(() => {{
        const titles = {{}};
        for (const key of {json.dumps(KEYS)}) {{
            const box = document.getElementById(`q-${{key}}`);
            titles[key] = box.querySelector('legend, label').textContent.trim().split(':')[0];
        }}
        return titles; }})()''')


def in_titles(line, named):
    """A line of the native --set ("key: text") in the form's words: the text, each key named by its title."""
    text = line.split(': ', 1)[1]
    text = re.sub(r'\bdrop (\w+)', lambda m: f'set {named.get(m.group(1), m.group(1))} back', text)
    return re.sub(r'\b(' + '|'.join(KEYS) + r')\b', lambda m: named[m.group(1)], text)


def check_errors(browser, expected):
    """The native --set's lines beside their questions' controls, in the words of the form's titles, tied to
    them, the focus on the first."""
    named = titles(browser)
    shown = browser.evaluate('''(() => {
        const errors = {};
        for (const e of document.querySelectorAll('#settings-form .field-error'))
            if (e.textContent && e.id.startsWith('error-')) {
                const key = e.id.slice('error-'.length);
                const controls = [...document.querySelectorAll(`#settings-form [name="${key}"]`)];
                errors[key] = {text: e.textContent,
                               tied: controls.every((c) => (c.getAttribute('aria-describedby') || '').split(' ')
                                                          .includes(e.id)),
                               invalid: controls.every((c) => c.getAttribute('aria-invalid') === 'true')};
            }
        return {errors, active: document.activeElement.name || document.activeElement.id,
                summary: document.getElementById('form-errors').textContent}; })()''')
    for line in expected:
        key = line.split(':')[0]
        error = shown['errors'].get(key)
        words = in_titles(line, named)
        if not error or words not in error['text']:
            fail(f'the page does not show "{words}" beside {key}: {shown["errors"]}')
        elif not error['tied'] or not error['invalid']:
            fail(f'the error of {key} is not tied to its controls (aria-describedby, aria-invalid): {error}')
        else:
            print(f'beside {key}: {error["text"]}')
    if len(shown['errors']) != len({line.split(':')[0] for line in expected}):
        fail(f'the page shows errors at {sorted(shown["errors"])}, the native --set refused {expected}')
    first = expected[0].split(':')[0] if expected else None
    if shown['active'] != first:
        fail(f'the focus is on {shown["active"]}, not on the first value refused ({first})')
    if 'nothing was written' not in shown['summary']:
        fail(f'the form does not say that nothing was written: "{shown["summary"]}"')


def check_held(browser, expected, skip, what):
    """Each question shown, but for those in skip, holds the value of setup --show --json that it stands for."""
    state = form_state(browser)
    for key in KEYS:
        if key in skip or not state[key]['shown'] or expected[key] is None:
            continue
        if state[key]['value'] != held_value(state, key, expected[key]):
            fail(f'{what} the form holds {key} = "{state[key]["value"]}", the native setup --set leaves '
                 f'{form_text(expected[key])}')


def check_margin_hint(browser, native, scratch):
    """The margins' hint: the range that the native --set takes for the page length that the form holds (on the
    samples, whose other settings it keeps), or no range at all when the native --set refuses that page length."""
    state = form_state(browser)
    if not state['topMargin']['shown']:
        return
    hint = browser.evaluate("document.getElementById('hint-topMargin').textContent")
    length = state['pageLength']['value']
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(Path(native).parent / 'samples', scratch)

    def takes(*values):
        return subprocess.run([native, '-C', str(scratch), '--dry-run', '--set', 'printerChoice=3'] + list(values),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    found = re.search(r'1 to (\d+) for a page length of (\d+)', hint)
    if found:
        highest, of = found.group(1), found.group(2)
        if of != length:
            fail(f'the margins\' hint "{hint}" is for a page length of {of}, the form holds {length}')
        elif not takes(f'pageLength={of}', f'topMargin={highest}', f'bottomMargin={highest}') or \
                takes(f'pageLength={of}', f'topMargin={int(highest) + 1}'):
            fail(f'the margins\' hint "{hint}": the native --set takes another highest margin for {of} lines')
        else:
            print(f'the margins\' hint: {hint}')
    elif takes(f'pageLength={length}'):
        fail(f'the margins\' hint "{hint}" gives no range for a page length of {length}, which the native takes')


def main(argv):
    options = {'web': None, 'native': None, 'work': None, 'case': None, 'screenshot': None}
    for i in range(0, len(argv), 2):
        if argv[i][2:] not in options or i + 1 >= len(argv):
            raise SystemExit(f'form_test.py: unknown argument {argv[i]}')
        options[argv[i][2:]] = argv[i + 1]
    if None in (options['web'], options['native'], options['work'], options['case']):
        raise SystemExit('form_test.py: --web, --native, --work and --case are required')
    case = CASES[options['case']]
    web, native = Path(options['web']), options['native']
    if not Path(page_test.CHROMIUM).exists():
        print('SKIP: chromium is not installed (scripts/install-deps --tests installs it)')
        return page_test.SKIPPED
    if not (web / 'velmora.js').exists():
        print(f'SKIP: no page in {web}')
        return page_test.SKIPPED

    work = Path(options['work']) / f'form_{options["case"]}'
    shutil.rmtree(work, ignore_errors=True)
    start, native_disk, downloads, profile = work / 'start', work / 'native', work / 'downloads', work / 'profile'
    for directory in (start, native_disk, downloads, profile):
        directory.mkdir(parents=True)
    for name in ('vel.exe', 'kelp.exe'):
        shutil.copy(Path(native).parent / 'samples' / name, start)
    if case['start']:
        subprocess.run([native, '-C', str(start), '--set'] + case['start'], check=True, stdout=subprocess.DEVNULL)
    for name, changes in case.get('patch', {}).items():
        patch_block(start / name, changes)
    if case.get('cut_at_search_area'):
        for name, search_bytes in (('vel.exe', 2560), ('kelp.exe', 768)):
            data = (start / name).read_bytes()
            (start / name).write_bytes(data[:16 * (int.from_bytes(data[14:16], 'little') + 32) + search_bytes])
    if case.get('without'):
        (start / case['without']).unlink()
    for file in start.iterdir():
        shutil.copy(file, native_disk)
    shown = shown_settings(native, start)
    steps = case.get('steps') or [case['answers']]

    server = page_test.serve(web)
    browser = Browser(profile, downloads.resolve())
    try:
        browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': '''window.velmoraTestViolations = [];
            document.addEventListener('securitypolicyviolation',
                (e) => window.velmoraTestViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));'''})
        if case.get('device'):
            browser.emulate(case['device'])
        url = f'http://127.0.0.1:{server.server_address[1]}/index.html'
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        browser.choose_files(sorted(p.resolve() for p in start.iterdir()))
        count = len(list(start.iterdir()))
        browser.wait_for(f"document.querySelectorAll('#file-list li:not(.none)').length === {count}", 'the files')
        browser.wait_for("!document.getElementById('form-write').disabled", 'the form to be filled')
        if case.get('keyboard'):
            # From the top of the page: Tab to the form's summary, Enter opens it.
            tab_to(browser, "document.activeElement.id === 'form-summary'", "the form's summary")
            browser.type_key(0x0D)
        else:
            browser.press('#form-box summary')
        if not browser.evaluate("document.getElementById('form-box').open"):
            fail('the form does not open')

        # Filled from vel.exe: every question that --show gives a value for holds that value.
        check_held(browser, shown, [], 'filled from vel.exe,')
        state = form_state(browser)
        print('the form holds vel.exe\'s settings: ' + ', '.join(f'{key}: {state[key]["value"]}' for key in KEYS))
        if case.get('axe'):
            page_test.run_axe(browser, 'the form open')
        if case.get('device'):
            # The questions of the starting path (all of them, from a serial printer) fit the width, and the
            # setup string's field brings up a keyboard that has a comma.
            page_test.check_layout(browser, case['device'])
            if browser.evaluate("document.getElementById('setupString').inputMode") in ('numeric', 'decimal'):
                fail("the setup string's field brings up a numeric keypad, which may have no comma")

        for number, answers in enumerate(steps, 1):
            if len(steps) > 1:
                print(f'step {number}: {answers}')
            # The answers in the order of the questions, as a user goes down the form.
            for key in sorted(answers, key=KEYS.index):
                (give_answer_by_keyboard if case.get('keyboard') else give_answer)(browser, key, answers[key])
            state = form_state(browser)
            asked = [key for key in KEYS if state[key]['shown']]
            if 'asks' in case and asked != [key for key in KEYS if key in case['asks']]:
                fail(f'the form asks {asked}, the dialog would ask {case["asks"]}')
            for key, value in answers.items():
                if state[key]['value'] != value:
                    fail(f'{key} holds "{state[key]["value"]}" after "{value}" was given')
            if case.get('device'):
                page_test.check_layout(browser, case['device'])
            if options['screenshot'] and number == 1:
                box = browser.evaluate('''(() => {
                    const r = document.getElementById('form-box').getBoundingClientRect();
                    return {x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height, scale: 1}; })()''')
                shot = browser.page('Page.captureScreenshot',
                                    {'format': 'png', 'clip': box, 'captureBeyondViewport': True})
                Path(options['screenshot']).write_bytes(base64.b64decode(shot['data']))

            # The native --set with the step's answers alone: what the form does not change stays as the file has it.
            before_native = {name: (native_disk / name).read_bytes() for name in os.listdir(native_disk)}
            values = [f'{key}={value}' for key, value in answers.items()]
            shown_before = page_test.shown_lines(native, native_disk)
            native_run = subprocess.run([native, '-C', str(native_disk), '--set'] + values, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
            print(f'native setup --set {" ".join(values)}: exit {native_run.returncode}')
            check_held(browser, shown_settings(native, native_disk), answers, 'with the answers given,')
            check_margin_hint(browser, native, work / 'hint')
            runs = browser.evaluate('document.body.dataset.runs')
            form_errors = browser.evaluate("document.body.dataset.formErrors || '0'")
            if case.get('keyboard'):
                tab_to(browser, "document.activeElement.id === 'form-write'", 'the button that writes the form')
                browser.type_key(0x0D)
            else:
                browser.press('#form-write')
            browser.wait_for(f"document.body.dataset.runs !== '{runs}' || "
                             f"(document.body.dataset.formErrors || '0') !== '{form_errors}'", 'the form to be written')

            if case.get('refused'):
                # The directory left alone: the line in the form's summary, the focus on the button it describes.
                if native_run.returncode != 1 or case['refused'] not in native_run.stderr:
                    fail(f'the native --set does not refuse the directory so: exit {native_run.returncode}, '
                         f'{native_run.stderr}')
                summary = browser.evaluate('''(() => { const b = document.activeElement;
                    return {active: b.id, describedBy: b.getAttribute('aria-describedby'),
                            summary: document.getElementById('form-errors').textContent}; })()''')
                if case['refused'] not in summary['summary'] or summary['active'] != 'form-write' or \
                        summary['describedBy'] != 'form-errors':
                    fail(f'the page does not say "{case["refused"]}" at its button: {summary}')
                else:
                    print(f'the form says: {summary["summary"]}')
                if browser.evaluate('document.body.dataset.runs') != runs or \
                        browser.evaluate("document.querySelectorAll('#downloads a').length"):
                    fail('the directory was left alone, yet the page counted a run or offers downloads')
            elif case.get('errors'):
                if native_run.returncode != 2:
                    fail(f'the native --set took the values of a bad case (exit {native_run.returncode})')
                expected = [line[len('setup: '):] for line in native_run.stderr.splitlines()
                            if line != 'setup: nothing was written']
                check_errors(browser, expected)
                if browser.evaluate('document.body.dataset.runs') != runs:
                    fail('values refused, yet the page counted a run')
                if browser.evaluate("document.querySelectorAll('#downloads a').length"):
                    fail('values refused, yet the page offers downloads')
                if browser.evaluate("[...document.querySelectorAll('#file-list li')].some((li) => "
                                    "li.textContent.includes('left it'))"):
                    fail('values refused, yet the files are shown as changed')
                if case.get('axe'):
                    page_test.run_axe(browser, 'the form with its errors shown')
            else:
                if native_run.returncode != 0:
                    fail(f'the native --set refused the case: {native_run.stderr}')
                page_test.check_result_in_view(browser)
                # What the native --set says, each file's changes in --show's words.
                page_test.check_result_words(browser, page_test.words_with_changes(
                    native_run.stdout, shown_before, page_test.shown_lines(native, native_disk)))
                labels = browser.evaluate("[...document.querySelectorAll('#downloads p')].map((p) => p.textContent)")
                if not all(f'configured in run {number} (settings form)' in label for label in labels) or \
                        len(labels) != 2:
                    fail(f'the downloads are not labelled as configured by the form: {labels}')
                for old in downloads.iterdir():
                    old.unlink()
                page_test.check_downloads(browser, {'expect_unchanged': False},
                                          start if number == 1 else work / 'before', native_disk, downloads,
                                          {'vel.exe': number, 'kelp.exe': number})
                # The form now holds the settings written.
                after = shown_settings(native, native_disk)
                check_held(browser, after, [], 'after the write,')
                for key, value in case.get('expect_after', {}).items():
                    if number == len(steps) and after[key] != value:
                        fail(f'after the writes vel.exe has {key} = {after[key]}, not {value}')
            # The files as this step left them, which the next starts from.
            shutil.rmtree(work / 'before', ignore_errors=True)
            shutil.copytree(native_disk, work / 'before')
            if before_native and native_run.returncode != 0:
                for name, data in before_native.items():
                    if (native_disk / name).read_bytes() != data:
                        fail(f'the native --set refused the values, yet {name} changed')
        if case.get('device'):
            page_test.check_layout(browser, case['device'])
        page_test.check_content_security(browser, url)
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
        server.shutdown()
    return 1 if page_test.failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
