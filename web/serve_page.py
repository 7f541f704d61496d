#!/usr/bin/python3
"""The page's web server: the four files of the page and the reader of emulators' disks that it loads when one is
chosen, and nothing else, each in the best of the precompressed
copies that the build writes beside it (FILE.br, FILE.gz) that the browser's Accept-Encoding takes, or as it is.

Every answer says its Content-Type, Content-Encoding (when compressed), Vary: Accept-Encoding and an ETag from
the file's content hash, with Cache-Control: no-cache: a browser that comes back asks with If-None-Match and gets
304 Not Modified, a few hundred bytes for the whole page, until the page is built anew.

usage: serve_page.py ADDRESS PORT DIRECTORY   (scripts/web-page runs it; port 0 takes a free one)
"""

import errno
import hashlib
import http.server
import os
import socket
import sys
import threading

# The page's files, by the path a browser asks for, and their media types.
PAGE_FILES = {
    '/index.html': 'text/html; charset=utf-8',
    '/page.css': 'text/css; charset=utf-8',
    '/page.js': 'text/javascript; charset=utf-8',
    '/velmora.js': 'text/javascript; charset=utf-8',
    '/velmora-disks.js': 'text/javascript; charset=utf-8',
}
# The compressed copies, best first, by content coding and the suffix of their file.
CODINGS = (('br', '.br'), ('gzip', '.gz'))


def accepted_codings(header):
    """The content codings that an Accept-Encoding header takes, with their weights (RFC 9110, 12.5.3): a coding
    with q=0 is refused; '*' stands for every coding not named; identity is taken unless refused."""
    weights = {}
    for item in (header or '').split(','):
        parts = [part.strip() for part in item.split(';')]
        coding = parts[0].lower()
        if not coding:
            continue
        weight = 1.0
        for parameter in parts[1:]:
            name, _, value = parameter.partition('=')
            if name.strip().lower() == 'q':
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        weights[coding] = weight
    return weights


def choose_coding(header, available):
    """The coding to send: of the available ones (best first), the one that the header weighs highest, unless
    the file as it is (identity) weighs more; None for the file as it is."""
    weights = accepted_codings(header)
    others = weights.get('*', 0.0)
    best = max(available, key=lambda coding: weights.get(coding, others), default=None)
    if best is None or weights.get(best, others) <= 0:
        return None
    identity = weights.get('identity', weights.get('*', 1.0))
    return None if identity > weights.get(best, others) else best


class PageHandler(http.server.BaseHTTPRequestHandler):
    server_version = 'velmora-page'
    sys_version = ''
    # HTTP/1.1: connections kept open for the next file, and responses that a browser keeps and asks again about
    # with their ETag (it did not for HTTP/1.0 ones).
    protocol_version = 'HTTP/1.1'
    directory = '.'
    # (path, size, modification time) -> content hash, so that a file rebuilt under the server gets a new one.
    hashes = {}
    hashes_lock = threading.Lock()

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def log_message(self, *arguments):
        if not getattr(self.server, 'quiet', False):
            super().log_message(*arguments)

    def content_hash(self, path):
        status = os.stat(path)
        key = (path, status.st_size, status.st_mtime_ns)
        with self.hashes_lock:
            if key not in self.hashes:
                with open(path, 'rb') as file:
                    self.hashes[key] = hashlib.sha256(file.read()).hexdigest()[:20]
            return self.hashes[key]

    def answer(self, send_body):
        path = self.path.split('?', 1)[0].split('#', 1)[0]
        if path == '/':
            path = '/index.html'
        if path not in PAGE_FILES:
            self.send_error(404, 'Not a file of the page')
            return
        plain = os.path.join(self.directory, path.lstrip('/'))
        if not os.path.isfile(plain):
            self.send_error(404, 'The page has not been built')
            return
        available = [coding for coding, suffix in CODINGS if os.path.isfile(plain + suffix)]
        coding = choose_coding(self.headers.get('Accept-Encoding'), available)
        sent = plain + dict(CODINGS)[coding] if coding else plain
        # One entity tag for each representation: the plain file's hash, and the coding of the copy sent.
        tag = f'"{self.content_hash(plain)}{"-" + coding if coding else ""}"'
        wanted = [t.strip().removeprefix('W/') for t in self.headers.get('If-None-Match', '').split(',')]
        with open(sent, 'rb') as file:
            body = file.read()
        self.send_response(304 if tag in wanted or '*' in wanted else 200)
        self.send_header('Content-Type', PAGE_FILES[path])
        if coding:
            self.send_header('Content-Encoding', coding)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('ETag', tag)
        # Always asked again, answered with 304 while the page is unchanged.
        self.send_header('Cache-Control', 'no-cache')
        if tag in wanted or '*' in wanted:
            self.end_headers()
            return
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)


def make_server(bind, port, directory, quiet=False):
    """A threading server for the page in DIRECTORY on BIND:PORT; OSError when it cannot listen there."""
    handler = type('Handler', (PageHandler,), {'directory': directory})
    family = socket.AF_INET6 if ':' in bind else socket.AF_INET
    server_class = type('Server', (http.server.ThreadingHTTPServer,), {'address_family': family,
                                                                      'daemon_threads': True})
    server = server_class((bind, port), handler)
    server.quiet = quiet
    return server


def main(argv):
    bind, port, directory = argv[1], int(argv[2]), argv[3]
    try:
        server = make_server(bind, port, directory)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            print(f'web-page: port {port} on {bind} is in use; choose another with --port', file=sys.stderr)
        else:
            print(f'web-page: cannot listen on {bind} port {port}: {error.strerror}', file=sys.stderr)
        return 1
    port = server.server_address[1]
    host = f'[{bind}]' if ':' in bind else bind
    if bind in ('0.0.0.0', '::'):
        print(f'Serving on every network of this machine: open http://<this machine\'s address>:{port}/ in a '
              f'browser on any machine that can reach it; Ctrl-C stops the server.', flush=True)
    else:
        print(f'Open http://{host}:{port}/ in a browser; Ctrl-C stops the server.', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
