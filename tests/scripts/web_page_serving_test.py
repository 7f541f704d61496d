#!/usr/bin/python3
"""scripts/web-page serving the built page: each file in its brotli copy to a browser that takes brotli, in its
gzip copy to one that takes only gzip, as it is to one that asks for neither (or refuses both), never in a coding
that the request refused with q=0 (by its name or by "*"), the same bytes after decoding each time; the right
Content-Type and Content-Encoding, Vary, Cache-Control and an ETag for each representation, 304 Not Modified
for a tag that still holds; nothing but the page's four files.

usage: web_page_serving_test.py SOURCE_DIR BUILD/web
Exit status 0 when all holds, 1 when not, 77 (skipped) without the page or without brotli to decode it.
"""

import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

SKIPPED = 77
PAGE = {'index.html': 'text/html; charset=utf-8', 'page.css': 'text/css; charset=utf-8',
        'page.js': 'text/javascript; charset=utf-8', 'velmora.js': 'text/javascript; charset=utf-8',
        'velmora-disks.js': 'text/javascript; charset=utf-8'}
failures = []


def fail(message):
    print('FAIL: ' + message)
    failures.append(message)


def decode(coding, body):
    if coding == 'br':
        return subprocess.run(['brotli', '--decompress', '--stdout'], input=body, stdout=subprocess.PIPE,
                              check=True).stdout
    if coding == 'gzip':
        return zlib.decompress(body, 16 + zlib.MAX_WBITS)
    return body


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def request(port, path, headers, method='GET'):
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    # No Accept-Encoding of http.client's own: only the one the case gives.
    connection.putrequest(method, path, skip_accept_encoding=True)
    for name, value in headers.items():
        connection.putheader(name, value)
    connection.endheaders()
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, {name.lower(): value for name, value in response.getheaders()}, body


def main(argv):
    source, web = Path(argv[1]), Path(argv[2])
    if not (web / 'velmora.js').exists():
        print(f'SKIP: no page in {web}')
        return SKIPPED
    if not shutil.which('brotli'):
        print('SKIP: brotli is not installed (scripts/install-deps --tests installs it)')
        return SKIPPED
    work = Path(tempfile.mkdtemp())
    server = None
    try:
        # Stand-ins: the packages are there and the build does nothing; the page is the one built.
        bin_dir = work / 'bin'
        bin_dir.mkdir()
        (bin_dir / 'cmake').write_text('#!/bin/sh\nexit 0\n')
        (bin_dir / 'dpkg-query').write_text('#!/bin/sh\necho "install ok installed"\n')
        for tool in bin_dir.iterdir():
            tool.chmod(0o755)
        shutil.copytree(web, work / 'build' / 'web')
        # A file beside the page that is not one of its own.
        (work / 'build' / 'web' / 'notes.txt').write_text('not the page\n')
        port = free_port()
        environment = dict(os.environ, PATH=f'{bin_dir}:{os.environ["PATH"]}', VELMORA_BUILD=str(work / 'build'))
        server = subprocess.Popen([str(source / 'scripts' / 'web-page'), '--port', str(port)], env=environment,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in server.stdout:
            if line.startswith('Open http://'):
                break
        else:
            fail('web-page did not start its server')
            return 1
        time.sleep(0.1)

        # (Accept-Encoding sent, the coding that must come back)
        # A coding weighed q=0, by its name or by '*', is refused: never sent, whatever else the header says.
        cases = [('gzip, deflate, br, zstd', 'br'), ('br', 'br'), ('gzip', 'gzip'), ('gzip;q=1, br;q=0.5', 'gzip'),
                 (None, None), ('identity', None), ('br;q=0, gzip;q=0', None), ('deflate', None),
                 ('*;q=0', None), ('br;q=0', None), ('*, br;q=0', 'gzip'), ('gzip, br;q=0', 'gzip'),
                 ('br;q=0, *', 'gzip'), ('*;q=0, gzip', 'gzip'), ('BR;Q=0, gzip', 'gzip'),
                 ('br;q=0.000, gzip;q=0.0', None), ('*;q=0, identity', None), ('*', 'br')]
        for name, media_type in PAGE.items():
            plain = (web / name).read_bytes()
            tags = {}
            for accepted, expected in cases:
                status, headers, body = request(port, '/' + name,
                                                {'Accept-Encoding': accepted} if accepted is not None else {})
                what = f'{name} for Accept-Encoding {accepted!r}'
                coding = headers.get('content-encoding')
                if status != 200 or coding != expected:
                    fail(f'{what}: {status} with Content-Encoding {coding}, expected 200 with {expected}')
                    continue
                if decode(coding, body) != plain:
                    fail(f'{what}: the bytes after decoding are not the file\'s')
                if int(headers.get('content-length', -1)) != len(body):
                    fail(f'{what}: Content-Length {headers.get("content-length")} for {len(body)} bytes')
                if headers.get('content-type') != media_type:
                    fail(f'{what}: Content-Type {headers.get("content-type")}, expected {media_type}')
                if 'accept-encoding' not in headers.get('vary', '').lower():
                    fail(f'{what}: no Vary: Accept-Encoding')
                if headers.get('cache-control') != 'no-cache' or not headers.get('etag', '').startswith('"'):
                    fail(f'{what}: Cache-Control {headers.get("cache-control")}, ETag {headers.get("etag")}')
                tags.setdefault(coding, headers.get('etag'))
                if tags[coding] != headers.get('etag'):
                    fail(f'{what}: the ETag changed between two requests for one representation')
            if len(set(tags.values())) != len(tags):
                fail(f'{name}: one ETag for different representations: {tags}')
            if 'br' not in tags:
                continue
            # A second visit: the tag it kept gives 304 and no body; a tag of another representation does not.
            status, headers, body = request(port, '/' + name, {'Accept-Encoding': 'br', 'If-None-Match': tags['br']})
            if status != 304 or body or headers.get('etag') != tags['br']:
                fail(f'{name} asked again with its ETag: {status} with {len(body)} bytes')
            status, _, body = request(port, '/' + name, {'Accept-Encoding': 'gzip', 'If-None-Match': tags['br']})
            if status != 200 or decode('gzip', body) != plain:
                fail(f'{name} asked in gzip with the brotli copy\'s ETag: {status}')
            status, headers, body = request(port, '/' + name, {'Accept-Encoding': 'br'}, method='HEAD')
            if status != 200 or body or headers.get('content-encoding') != 'br':
                fail(f'HEAD {name}: {status}, {len(body)} bytes, {headers.get("content-encoding")}')
            print(f'{name}: {len(plain)} bytes; brotli, gzip and as it is, each decoding to them; 304 on its ETag')

        status, headers, body = request(port, '/', {'Accept-Encoding': 'br'})
        if status != 200 or decode(headers.get('content-encoding'), body) != (web / 'index.html').read_bytes():
            fail(f'/ is not index.html: {status}')
        for path in ('/notes.txt', '/velmora.js.br', '/index.html.gz', '/../index.html', '/web/index.html'):
            status, _, _ = request(port, path, {})
            if status != 404:
                fail(f'{path}: {status}, expected 404 (not a file of the page)')
    finally:
        if server:
            server.terminate()
            server.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    if not failures:
        print('all serving cases held')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
