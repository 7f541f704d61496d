#!/usr/bin/python3
"""Emulators' containers in the page, in headless Chromium, as the native setup takes them. A container of each
kind that qemu-img makes from a floppy image (a fixed and a dynamic VHD, a VDI, a qcow2, a monolithic sparse VMDK,
and a monolithic flat VMDK chosen with its extent) is the disk in the drive, and the settings form writes it where the native setup --set writes a copy of it: the
downloaded container is the native one but for the entries' time stamps, and qemu-img check finds it clean. The
containers with block maps are read by the page's reader of them (velmora-disks.js), which the page fetches only
when the first of them is chosen (or a file that is no disk, which the reader names), not for a raw image: over the test server (where the page's first load does not fetch it) and from
file://, each within the page's Content-Security-Policy. The refusals are the native ones, in the same words: a
qcow2 with a backing file and files that are no FAT12 or FAT16 disk (compressed, an ISO, NTFS, ext2, exFAT,
FAT32) refused when chosen, and a qcow2 with a snapshot not written by a run of setup, which says why.

usage: container_test.py --web BUILD/web --native BUILD/setup --work DIR
Exit status 0 when all holds, 1 when not, 77 (skipped) without chromium, the page, the image tools or qemu-img.
"""

import gzip
import json
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import image_test  # noqa: E402
import page_test  # noqa: E402
from page_test import fail  # noqa: E402

# Each container: its file's name and how qemu-img convert makes it from the raw image (the raw image itself first).
CONTAINERS = [('raw.img', ['-O', 'raw']), ('fixed.vhd', ['-O', 'vpc', '-o', 'subformat=fixed']), ('dynamic.vhd', ['-O', 'vpc']),
              ('disk.vdi', ['-O', 'vdi']), ('disk.qcow2', ['-O', 'qcow2']), ('disk.vmdk', ['-O', 'vmdk'])]
# Those that only the reader of emulators' disks reads.
MAPPED = {'dynamic.vhd', 'disk.vdi', 'disk.qcow2', 'disk.vmdk'}
READER = 'velmora-disks.js'
# Those that qemu-img check can check.
CHECKED = {'disk.vdi', 'disk.qcow2', 'disk.vmdk'}


def sector_file(path, size, patches):
    """A file of the size, zeros but for the bytes given at their offsets."""
    data = bytearray(size)
    for offset, data_bytes in patches.items():
        data[offset:offset + len(data_bytes)] = data_bytes
    path.write_bytes(bytes(data))


def make_refused(work):
    """The files that setup refuses when it opens them."""
    raw = work / 'disk.img'
    (work / 'disk.img.gz').write_bytes(gzip.compress(raw.read_bytes()))
    sector_file(work / 'cd.iso', 40960, {32769: b'CD001'})
    sector_file(work / 'ntfs.img', 65536, {0: b'\xEB\x52\x90NTFS    ', 510: b'\x55\xAA'})
    sector_file(work / 'exfat.img', 65536, {0: b'\xEB\x76\x90EXFAT   ', 510: b'\x55\xAA'})
    # An ext2 superblock at byte 1024: its magic 0xEF53 at 56, no feature flags.
    sector_file(work / 'ext.img', 65536, {1024 + 56: b'\x53\xEF'})
    image_test.run_tool('mkfs.fat', '-F', '32', '-C', str(work / 'fat32.img'), '40000')
    subprocess.run(['qemu-img', 'create', '-q', '-f', 'qcow2', '-b', str(raw.resolve()), '-F', 'raw',
                    str(work / 'backed.qcow2')], check=True)
    return ['disk.img.gz', 'cd.iso', 'ntfs.img', 'exfat.img', 'ext.img', 'fat32.img', 'backed.qcow2']


def native_cause(native, path):
    """Why the native setup --show refuses the disk: its line without the disk's name (given as the page names it,
    without its folder)."""
    shown = subprocess.run([str(native.resolve()), '--show', '-C', path.name], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, cwd=path.parent)
    line = shown.stderr.strip().splitlines()[0] if shown.stderr.strip() else ''
    if shown.returncode == 0 or not line.startswith(f'setup: {path.name}: '):
        raise SystemExit(f'the native setup --show does not refuse {path.name}: {shown.stderr}')
    return line.removeprefix(f'setup: {path.name}: ').removeprefix('the disk image cannot be opened: ')


def open_page(browser, url):
    browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': '''window.velmoraTestViolations = [];
        document.addEventListener('securitypolicyviolation',
            (e) => window.velmoraTestViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));'''})
    browser.page('Page.navigate', {'url': url})
    browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')


def check_taken(browser, name):
    """The container chosen is the FAT12 disk in the drive, listed with its files."""
    browser.wait_for(f"document.querySelectorAll('#image-list li.image').length === 1 || "
                     f"document.getElementById('file-note').textContent.includes('{name} (')",
                     f'the page to take {name}')
    shown = image_test.listed(browser)
    if not shown or 'in the drive' not in shown[0]['text'] or 'FAT12' not in shown[0]['text'] or \
            shown[0]['files'] != ['VEL.EXE, 24,000 bytes', 'KELP.EXE, 12,000 bytes']:
        note = browser.evaluate("document.getElementById('file-note').textContent")
        fail(f'{name} is not the FAT12 disk in the drive with its files: {shown}, {note}')
        return False
    return True


def check_written(browser, work, name, vel_settings, downloads):
    """The form writes the container as the native setup --set clock=false wrote a copy of it."""
    report = image_test.write_form(browser, vel_settings)
    print(f'{name}: the form reports {report["words"]}')
    browser.click(f'#downloads a[download={json.dumps(name)}]')
    if not page_test.wait_for_download(downloads / name):
        fail(f'{name} was not downloaded after the form wrote it')
        return
    image_test.compare_images(name, downloads / name, work / 'native' / name, work / name)
    check = subprocess.run(['qemu-img', 'check', str(downloads / name)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    if name in CHECKED and check.returncode != 0:
        fail(f'qemu-img check finds the written {name} unsound: {check.stdout}')


def check_flat_vmdk(browser, native, work, vel_settings, downloads):
    """A monolithic flat VMDK, its descriptor chosen with the raw extent that it names: the descriptor is the disk
    in the drive, and the form writes the extent as the native setup --set does."""
    subprocess.run(['qemu-img', 'convert', '-f', 'raw', '-O', 'vmdk', '-o', 'subformat=monolithicFlat',
                    str(work / 'disk.img'), str(work / 'flat.vmdk')], check=True)
    extent = 'flat-flat.vmdk'
    for name in ('flat.vmdk', extent):
        shutil.copy(work / name, work / 'native' / name)
    subprocess.run([str(native), '--set', 'clock=false', '-C', str(work / 'native' / 'flat.vmdk')], check=True,
                   stdout=subprocess.DEVNULL)
    # As a file chooser gives them, in the order of their names.
    browser.choose_files([(work / extent).resolve(), (work / 'flat.vmdk').resolve()])
    browser.wait_for("document.querySelectorAll('#image-list li.image').length === 2", 'both files taken')
    in_drive = [image for image in image_test.listed(browser) if 'in the drive' in image['text']]
    if len(in_drive) != 1 or not in_drive[0]['text'].startswith('flat.vmdk') or 'FAT12' not in in_drive[0]['text'] \
            or in_drive[0]['files'] != ['VEL.EXE, 24,000 bytes', 'KELP.EXE, 12,000 bytes']:
        fail(f'the flat VMDK is not the FAT12 disk in the drive with its files: {image_test.listed(browser)}')
        return
    image_test.write_form(browser, vel_settings)
    browser.click(f'#downloads a[download={json.dumps(extent)}]')
    if page_test.wait_for_download(downloads / extent):
        image_test.compare_images(extent, downloads / extent, work / 'native' / extent, work / extent)
    else:
        fail(f'{extent} was not downloaded after the form wrote it')


def check_refusals(browser, native, work, refused):
    for name in refused:
        cause = native_cause(native, work / name)
        image_test.choose(browser, work / name)
        browser.wait_for(f"document.getElementById('file-note').textContent.includes({json.dumps(name + ' (')})",
                         f'the page to answer {name}')
        note = browser.evaluate("document.getElementById('file-note').textContent")
        print(f'{name}: {note}')
        if f'{name} ({cause})' not in note:
            fail(f'the page refuses {name} otherwise than natively ({cause}): {note}')
        if image_test.listed(browser):
            fail(f'{name} was put in the drive')


def check_snapshot_refused(browser, native, work):
    """A qcow2 whose clusters a snapshot shares: a run of setup writes nothing, and says why as the native setup
    does after the same run."""
    shutil.copy(work / 'disk.qcow2', work / 'snap.qcow2')
    subprocess.run(['qemu-img', 'snapshot', '-c', 'kept', str(work / 'snap.qcow2')], check=True)
    shutil.copy(work / 'snap.qcow2', work / 'native' / 'snap.qcow2')
    native_run = subprocess.run([str(native), '-C', str(work / 'native' / 'snap.qcow2'), '--delay-unit', '0'],
                                input=page_test.decode_keys(image_test.KEYS), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    said = [line.split(':/', 1)[1] for line in native_run.stderr.decode().splitlines() if ': not written: ' in line]
    if len(said) != 2:
        raise SystemExit(f'the native setup writes the qcow2 with a snapshot: {native_run.stderr}')
    image_test.choose(browser, work / 'snap.qcow2')
    if not check_taken(browser, 'snap.qcow2'):
        return
    report = image_test.run_setup(browser, image_test.KEYS)
    print(f'snap.qcow2: the page reports {report["words"]}')
    if not all(line in report['words'] for line in said) or 'Error writing vel.exe' not in report['words']:
        fail(f'the page does not refuse the qcow2 with a snapshot in the native words {said}: {report["words"]}')
    links = browser.evaluate("[...document.querySelectorAll('#downloads a')].map((a) => a.download)")
    if 'snap.qcow2' in links:
        fail(f'the qcow2 with a snapshot is offered as changed: {links}')


def main(argv):
    options = dict(zip(argv[0::2], argv[1::2]))
    web, native, work = Path(options['--web']), Path(options['--native']), Path(options['--work']) / 'containers'
    if not Path(page_test.CHROMIUM).exists() or not (web / 'velmora.js').exists():
        print('SKIP: chromium or the page is missing')
        return page_test.SKIPPED
    if not all(image_test.tool(name) for name in image_test.TOOLS) or not shutil.which('qemu-img'):
        print('SKIP: the image tools or qemu-img are missing (apt-get install dosfstools mtools qemu-utils)')
        return page_test.SKIPPED
    shutil.rmtree(work, ignore_errors=True)
    profile, downloads = work / 'profile', work / 'downloads'
    for directory in (profile, downloads, work / 'native'):
        directory.mkdir(parents=True)
    samples = native.parent / 'samples'
    image_test.make_image(work / 'disk.img', {'VEL.EXE': samples / 'vel.exe', 'KELP.EXE': samples / 'kelp.exe'})
    vel_settings = json.loads(subprocess.run([str(native), '--show', '--json', '-C', str(work / 'disk.img')],
                                             stdout=subprocess.PIPE, check=True).stdout)[0]
    for name, arguments in CONTAINERS:
        subprocess.run(['qemu-img', 'convert', '-f', 'raw', *arguments, str(work / 'disk.img'), str(work / name)],
                       check=True)
        shutil.copy(work / name, work / 'native' / name)
        subprocess.run([str(native), '--set', 'clock=false', '-C', str(work / 'native' / name)], check=True,
                       stdout=subprocess.DEVNULL)
    refused = make_refused(work)

    server = page_test.serve(web)
    browser = page_test.Browser(profile, downloads.resolve())
    try:
        served = f'http://127.0.0.1:{server.server_address[1]}/index.html'
        for name, _ in CONTAINERS:
            open_page(browser, served)
            if any(url.endswith(READER) for url in browser.requested_urls()):
                fail(f'the page fetched {READER} before a container was chosen')
            image_test.choose(browser, work / name)
            if check_taken(browser, name):
                check_written(browser, work, name, vel_settings, downloads)
            fetched = any(url.endswith(READER) for url in browser.requested_urls())
            if fetched != (name in MAPPED):
                fail(f'{name}: {READER} was {"" if fetched else "not "}fetched')
            page_test.check_content_security(browser, served)
            browser.events.clear()
        open_page(browser, served)
        check_flat_vmdk(browser, native, work, vel_settings, downloads)
        open_page(browser, served)
        check_refusals(browser, native, work, refused)
        open_page(browser, served)
        check_snapshot_refused(browser, native, work)
        # From the disk, where the page's policy must let the reader beside it in too.
        open_page(browser, (web / 'index.html').resolve().as_uri())
        image_test.choose(browser, work / 'disk.qcow2')
        check_taken(browser, 'disk.qcow2 from file://')
        violations = browser.evaluate('window.velmoraTestViolations')
        if violations:
            fail(f'the page from file:// broke its own Content-Security-Policy: {violations}')
    except RuntimeError:
        image_test.show_page_state(browser)
        raise
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
        server.shutdown()
    return 1 if page_test.failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
