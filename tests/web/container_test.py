#!/usr/bin/python3
"""Emulators' containers in the page, in headless Chromium: a fixed VHD (a raw image with a footer) is taken as the
disk in the drive; a qcow2 and a dynamic VHD are named and refused with the line that says how to make a raw
image of them, and nothing is put in the drive. qemu-img makes the containers from a floppy image.

usage: container_test.py --web BUILD/web --native BUILD/setup --work DIR
Exit status 0 when all holds, 1 when not, 77 (skipped) without chromium, the page, the image tools or qemu-img.
"""

import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import image_test  # noqa: E402
import page_test  # noqa: E402
from page_test import fail  # noqa: E402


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
    for directory in (profile, downloads):
        directory.mkdir(parents=True)
    samples = native.parent / 'samples'
    image_test.make_image(work / 'disk.img', {'VEL.EXE': samples / 'vel.exe', 'KELP.EXE': samples / 'kelp.exe'})
    for name, arguments in (('disk.qcow2', ['-O', 'qcow2']), ('dynamic.vhd', ['-O', 'vpc']),
                            ('fixed.vhd', ['-O', 'vpc', '-o', 'subformat=fixed'])):
        subprocess.run(['qemu-img', 'convert', '-f', 'raw', *arguments, str(work / 'disk.img'), str(work / name)],
                       check=True)

    server = page_test.serve(web)
    browser = page_test.Browser(profile, downloads.resolve())
    try:
        browser.page('Page.navigate', {'url': f'http://127.0.0.1:{server.server_address[1]}/index.html'})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        for name, kind in (('disk.qcow2', 'a qcow2'), ('dynamic.vhd', 'a dynamic or differencing VHD')):
            image_test.choose(browser, work / name)
            browser.wait_for(f"document.getElementById('file-note').textContent.includes('{name} (')",
                             f'the page to answer {name}')
            note = browser.evaluate("document.getElementById('file-note').textContent")
            print(f'{name}: {note}')
            stem = name.rsplit('.', 1)[0]
            if f'{name} ({kind}, which the page does not read' not in note or \
                    f'qemu-img convert -O raw {name} {stem}.img' not in note:
                fail(f'{name} is not named as {kind} with how to make a raw image of it: {note}')
            if image_test.listed(browser):
                fail(f'{name} was put in the drive')
        image_test.choose(browser, work / 'fixed.vhd')
        browser.wait_for("document.querySelectorAll('#image-list li.image').length === 1", 'the fixed VHD taken')
        shown = image_test.listed(browser)[0]
        print(f'fixed.vhd: {shown}')
        if 'in the drive' not in shown['text'] or 'FAT12' not in shown['text'] or \
                shown['files'] != ['VEL.EXE, 24,000 bytes', 'KELP.EXE, 12,000 bytes']:
            fail(f'the fixed VHD is not the FAT12 disk in the drive with its files: {shown}')
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
        server.shutdown()
    return 1 if page_test.failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
