#!/usr/bin/python3
"""Disk images in the page, in headless Chromium: an image chosen in the page's file chooser is the drive, its files
listed from its root or from the folder chosen in it; a run of setup patches the image in the page's memory, and
the downloads are the whole image and, beside it, the two executables copied out of it. The native build/setup
with the same keys on a copy of the same image is the reference: the downloaded image is byte for byte the
native one but for the files' directory entries' time stamps, and the executables are the native image's. With
two images, the second is put in at kelp.exe's disk prompt, as --next-image puts it in natively.

The settings form on an image (case form) is filled from vel.exe in the folder chosen and writes the image as the
native setup --set writes a copy of it.

A hard-disk image with the files only in \\GAMES\\VEL (case hard-disk) is listed from that folder and is drive C,
as its DOS called it: setup runs there without a disk prompt, as the native setup -C hd.img:/GAMES/VEL --drive C.
In every case the page starts from the folder that holds the files, says no "No files yet." while an image is
listed, and a tap at the middle of each control hits it (on a phone, 390 px wide, for the hard disk).

usage: image_test.py --web BUILD/web --native BUILD/setup --work DIR --case one-image|two-images|form|hard-disk
                     [--axe]
Exit status 0 when all holds, 1 when not, 77 (skipped) without chromium, the page or the image tools.
"""

import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import page_test  # noqa: E402
from page_test import fail  # noqa: E402

KEYS = '2\\rN\\r4\\r'
TOOLS = {'mkfs.fat': ['/usr/sbin/mkfs.fat', '/sbin/mkfs.fat'], 'mcopy': [], 'mmd': []}


def tool(name):
    found = shutil.which(name) or next((path for path in TOOLS[name] if os.access(path, os.X_OK)), None)
    return found


def run_tool(name, *arguments):
    subprocess.run([tool(name), *arguments], check=True, stdout=subprocess.DEVNULL,
                   env={**os.environ, 'MTOOLS_SKIP_CHECK': '1'})


def make_image(path, files, hard_disk=False):
    """A 1.44 MB floppy image with the files (path inside the image: host file), each stamped 1999-12-31; or a
    24 MB hard disk whose partition table has one FAT16 partition (type 06h) from sector 2048."""
    if hard_disk:
        sectors, first = 49152, 2048
        table = bytearray(512)
        table[446 + 4] = 0x06
        table[446 + 8:446 + 16] = first.to_bytes(4, 'little') + (sectors - first).to_bytes(4, 'little')
        table[510:512] = b'\x55\xAA'
        with open(path, 'wb') as disk:
            disk.write(table)
            disk.truncate(sectors * 512)
        run_tool('mkfs.fat', '-F', '16', '-s', '4', '--offset', str(first), str(path), str((sectors - first) // 2))
        volume = f'{path}@@{first * 512}'
    else:
        run_tool('mkfs.fat', '-C', str(path), '1440')
        volume = str(path)
    made = set()
    for inside, source in files.items():
        parts = inside.split('/')[:-1]
        for depth in range(1, len(parts) + 1):
            folder = '/'.join(parts[:depth])
            if folder not in made:
                run_tool('mmd', '-i', volume, '::/' + folder)
                made.add(folder)
        stamped = path.parent / ('stamped-' + Path(inside).name)
        shutil.copy(source, stamped)
        os.utime(stamped, (946684680, 946684680))
        run_tool('mcopy', '-m', '-i', volume, str(stamped), '::/' + inside)
        stamped.unlink()


def copied_out(image, inside, to, offset=0):
    volume = f'{image}@@{offset}' if offset else str(image)
    subprocess.run([tool('mcopy'), '-o', '-n', '-i', volume, '::/' + inside, str(to)], check=True,
                   env={**os.environ, 'MTOOLS_SKIP_CHECK': '1'})
    return to.read_bytes()


def stamp_offsets(image):
    """The time stamp bytes (22 to 25) of every 32-byte directory entry named VEL.EXE or KELP.EXE."""
    data = image.read_bytes()
    offsets = set()
    for at in range(0, len(data) - 31, 32):
        if data[at:at + 11].upper() in (b'VEL     EXE', b'KELP    EXE'):
            offsets.update(range(at + 22, at + 26))
    return offsets


def compare_images(name, downloaded, native, start):
    """The page's image against the native run's: the same bytes but for the entries' time stamps."""
    a, b = downloaded.read_bytes(), native.read_bytes()
    if len(a) != len(b):
        fail(f'{name}: the download has {len(a)} bytes, the native image {len(b)}')
        return
    stamps = stamp_offsets(start)
    strays = [i for i in range(len(a)) if a[i] != b[i] and i not in stamps]
    if strays:
        fail(f'{name}: the downloaded image differs from the native one outside the time stamps, at {strays[:8]}')
    elif a == start.read_bytes():
        fail(f'{name}: the downloaded image is the image as it was loaded')
    else:
        print(f'{name}: downloaded, the native image but for {sum(a[i] != b[i] for i in range(len(a)))} bytes of '
              f'the entries\' time stamps')


def choose(browser, path):
    browser.choose_files([path.resolve()])


def listed(browser):
    return browser.evaluate('''[...document.querySelectorAll('#image-list li.image')].map((item) => ({
        text: item.firstChild.textContent, folder: item.querySelector('select').value,
        files: [...item.querySelectorAll('.image-files li')].map((li) => li.textContent)}))''')


def show_page_state(browser):
    """What the page said and threw, when a case stopped on a wait that timed out."""
    print('file note: ' + str(browser.evaluate("document.getElementById('file-note').textContent")))
    for event in browser.events:
        if event.get('method') in ('Runtime.exceptionThrown', 'Runtime.consoleAPICalled'):
            print(json.dumps(event['params'])[:600])


def run_setup(browser, keys, at_prompt=None):
    """setup in the page with the keys typed as it waits for them; at a disk prompt, the image put in and a key."""
    waits = int(browser.evaluate('document.body.dataset.keyWaits'))
    runs = int(browser.evaluate('document.body.dataset.runs'))
    ended = f'Number(document.body.dataset.runs) > {runs}'
    browser.click('#run-setup')
    typed = list(page_test.decode_keys(keys))
    while True:
        state = browser.wait_for(
            f'''({ended} && 'ended') || (document.body.dataset.state === 'waiting-key' &&
                 Number(document.body.dataset.keyWaits) > {waits} && 'waiting')''', 'a key wait or the end')
        if state == 'ended':
            break
        waits = int(browser.evaluate('document.body.dataset.keyWaits'))
        prompt = browser.evaluate("document.getElementById('drop-zone').classList.contains('wanted') && "
                                  "document.getElementById('run-state').textContent")
        if prompt and not at_prompt:
            fail(f'setup asks for a disk: {prompt}')
        if prompt and at_prompt:
            button = browser.evaluate("document.getElementById('put-in').textContent")
            if button != 'Put in a disk image…':
                fail(f'the disk prompt\'s button says "{button}"')
            print(f'disk prompt: {prompt}')
            choose(browser, at_prompt)
            browser.wait_for(f"document.getElementById('run-state').textContent.startsWith("
                             f"{json.dumps(at_prompt.name + ' is in the drive')})", 'the image to be put in')
            at_prompt = None
            browser.evaluate("document.getElementById('key-input').focus()")
            browser.type_key(0x20)
            browser.wait_for("document.getElementById('run-state').textContent.startsWith('Drive A now holds ')",
                             'the page to say which image is in the drive')
            print('the page says: ' + browser.evaluate("document.getElementById('run-state').textContent"))
            continue
        browser.type_key(typed.pop(0) if typed else 0x00)
    return browser.evaluate('window.velmoraLastReport')


def write_form(browser, shown):
    """The settings form, filled from vel.exe of the image's folder, written with the clock off."""
    browser.wait_for("!document.getElementById('form-write').disabled", 'the form to be filled')
    browser.click('#form-box summary')
    source = browser.evaluate("document.getElementById('form-source').textContent")
    drives = browser.evaluate("(document.querySelector('[name=driveChoice]:checked') || {}).value")
    if not source.startswith('Filled from vel.exe') or drives != shown['driveChoice']:
        fail(f'the form is not filled from the image\'s vel.exe: "{source}", drives {drives}, vel.exe has '
             f'{shown["driveChoice"]}')
    runs = browser.evaluate('document.body.dataset.runs')
    browser.click('input[name=clock][value=false]')
    browser.click('#form-write')
    browser.wait_for(f"document.body.dataset.runs !== '{runs}'", 'the form to write')
    return browser.evaluate('window.velmoraLastReport')


def main(argv):
    options = {'axe': False}
    i = 0
    while i < len(argv):
        if argv[i] in ('--web', '--native', '--work', '--case'):
            options[argv[i][2:]] = argv[i + 1]
            i += 1
        elif argv[i] == '--axe':
            options['axe'] = True
        else:
            raise SystemExit(f'image_test.py: unknown argument {argv[i]}')
        i += 1
    web, native, case = Path(options['web']), Path(options['native']), options['case']
    if not Path(page_test.CHROMIUM).exists() or not (web / 'velmora.js').exists():
        print('SKIP: chromium or the page is missing')
        return page_test.SKIPPED
    if not all(tool(name) for name in TOOLS):
        print('SKIP: the image tools are missing (apt-get install dosfstools mtools)')
        return page_test.SKIPPED
    work = Path(options['work']) / ('image_' + case)
    shutil.rmtree(work, ignore_errors=True)
    start, native_dir, downloads, profile = work / 'start', work / 'native', work / 'downloads', work / 'profile'
    for directory in (start, native_dir, downloads, profile):
        directory.mkdir(parents=True)
    samples = native.parent / 'samples'

    # The images as the user gives them, and the native run on copies of them.
    if case in ('one-image', 'form'):
        make_image(start / 'disk.img', {'README.TXT': samples / 'veltitle.pic', 'VEL/VEL.EXE': samples / 'vel.exe',
                                        'VEL/KELP.EXE': samples / 'kelp.exe'})
        images = ['disk.img']
        command = ['-C', str(native_dir / 'disk.img') + ':/VEL']
        keys, inside = KEYS, 'VEL/'
    elif case == 'hard-disk':
        make_image(start / 'hd.img', {'README.TXT': samples / 'veltitle.pic', 'GAMES/VEL/VEL.EXE': samples / 'vel.exe',
                                      'GAMES/VEL/KELP.EXE': samples / 'kelp.exe'}, hard_disk=True)
        images = ['hd.img']
        command = ['-C', str(native_dir / 'hd.img') + ':/GAMES/VEL']
        keys, inside = KEYS, 'GAMES/VEL/'
    else:
        make_image(start / 'disk1.img', {'VEL.EXE': samples / 'vel.exe'})
        make_image(start / 'disk2.img', {'KELP.EXE': samples / 'kelp.exe'})
        images = ['disk1.img', 'disk2.img']
        command = ['-C', str(native_dir / 'disk1.img'), '--next-image', str(native_dir / 'disk2.img')]
        keys, inside = KEYS, ''
    for name in images:
        shutil.copy(start / name, native_dir / name)
    native_keys = page_test.decode_keys(keys) + (b' ' if len(images) > 1 else b'')
    if case == 'form':
        # The form's answers: vel.exe's own, with the clock off.
        vel_settings = json.loads(subprocess.run([str(native), '--show', '--json', *command],
                                                 stdout=subprocess.PIPE, check=True).stdout)[0]
        command = ['--set', 'clock=false', *command]
    letter = 'C' if case == 'hard-disk' else 'A'
    native_run = subprocess.run([str(native), *command, '--drive', letter, '--delay-unit', '0'], input=native_keys,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=page_test.TIMEOUT_SECONDS)
    if native_run.returncode != 0:
        raise SystemExit(f'the native run failed: {native_run.stderr.decode()}')

    server = page_test.serve(web)
    browser = page_test.Browser(profile, downloads.resolve())
    if case == 'hard-disk':
        # On a phone: the image's list and its folder's files, and every control, at 390 px.
        browser.emulate('phone')
    try:
        url = f'http://127.0.0.1:{server.server_address[1]}/index.html'
        # Every breach of the page's policy is kept for the end of the case.
        browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': '''window.velmoraTestViolations = [];
            document.addEventListener('securitypolicyviolation',
                (e) => window.velmoraTestViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));'''})
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        choose(browser, start / images[0])
        browser.wait_for("document.querySelectorAll('#image-list li.image').length === 1", 'the image to be taken')
        shown = listed(browser)[0]
        print(f'the page lists: {shown}')
        format_shown = 'FAT16, partition 1' if case == 'hard-disk' else 'FAT12'
        if 'in the drive' not in shown['text'] or format_shown not in shown['text']:
            fail(f'the image is not shown as the {format_shown} disk in the drive: {shown["text"]}')
        if browser.evaluate("!!document.querySelector('#file-list .none')"):
            fail('the page says "No files yet." with a disk image in the drive')
        drive = browser.evaluate("document.getElementById('drive').value")
        if drive != letter:
            fail(f'the default drive is {drive} for the image, not {letter}')

        def choose_folder(folder):
            browser.evaluate(f'''(() => {{ const s = document.querySelector('#image-list select');
                s.value = {json.dumps(folder)}; s.dispatchEvent(new Event('change')); }})()''')
            return listed(browser)[0]
        # The folder that holds the files is the one used, and the others are there to choose.
        holding = inside.rstrip('/')
        files_there = ['VEL.EXE, 24,000 bytes', 'KELP.EXE, 12,000 bytes']
        if shown['folder'] != holding or (case != 'two-images' and shown['files'] != files_there):
            fail(f'the image is listed from {shown["folder"]!r}, not from the folder that holds the files: {shown}')
        if case != 'two-images':
            root = choose_folder('')
            if root['files'] != ['README.TXT, 10,000 bytes', f'{holding.split("/")[0]} (folder)']:
                fail(f'the image\'s root is listed as {root["files"]}')
            shown = choose_folder(holding)
            if shown['folder'] != holding or shown['files'] != files_there:
                fail(f'the folder {holding} is listed as {shown}')
        if options['axe']:
            page_test.run_axe(browser, 'a disk image in the drive')
        if case == 'form':
            report = write_form(browser, vel_settings)
        else:
            report = run_setup(browser, keys, start / images[1] if len(images) > 1 else None)
        print(f'the page reports {report["words"]}')
        if case in ('one-image', 'hard-disk') and report['transcript'] != native_run.stdout.decode():
            fail(f'the transcripts differ:\n--- page\n{report["transcript"]}--- native\n{native_run.stdout.decode()}')
        if 'Setup complete.' not in report['words'] and case != 'form':
            fail(f'the run did not complete: {report["words"]}')

        links = browser.evaluate('''[...document.querySelectorAll('#downloads a')].map((a) =>
            ({name: a.download, words: a.parentElement.textContent}))''')
        offered = sorted(link['name'] for link in links)
        if offered != sorted(images + ['kelp.exe', 'vel.exe']):
            fail(f'the downloads offered are {offered}')
        for link in links:
            print(f'download: {link["words"]}')
            browser.click(f'#downloads a[download={json.dumps(link["name"])}]')
        for name in images:
            if page_test.wait_for_download(downloads / name):
                compare_images(name, downloads / name, native_dir / name, start / name)
            else:
                fail(f'{name} was not downloaded')
        for name, image in (('vel.exe', images[0]), ('kelp.exe', images[-1])):
            expected = copied_out(native_dir / image, inside + name.upper(), work / ('native-' + name),
                                  2048 * 512 if case == 'hard-disk' else 0)
            if not page_test.wait_for_download(downloads / name):
                fail(f'{name} was not downloaded')
            elif (downloads / name).read_bytes() != expected:
                fail(f'the downloaded {name} differs from the one in the native image')
            else:
                print(f'{name}: downloaded, as in the native image')
        if options['axe']:
            page_test.run_axe(browser, 'the result of a run on a disk image')
        page_test.check_content_security(browser, url)
    except RuntimeError:
        show_page_state(browser)
        raise
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
        server.shutdown()
    return 1 if page_test.failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
