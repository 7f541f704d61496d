#!/usr/bin/python3
"""Measures the page as scripts/web-page serves it (web/serve_page.py), in headless Chromium with the network
throttled through the DevTools protocol (Network.emulateNetworkConditions): the bytes on the wire for each file
and in all, the time from the request to ready (the module loaded: Run setup can start) and from ready to the
first screen (the bundled samples taken and Run setup pressed at once, until setup's first question waits for
its key), each the median of several loads with a cold cache (a new browser each time); then, on a fast link,
the time from a typed key to its echo on the screen, and title's reveal on the samples against the 13,600 delay
units of 0.4 ms (5.44 s) that it waits, with what each of its waits cost beyond its delay units; and the bytes of a
second visit, which asks again about each file with its ETag; and, at the slow link, the bytes of the reader of
emulators' disks that the page fetches when such a disk is chosen, and the time until it is ready. Measured, not
asserted.

usage: bench/web-load.py [--loads N] [--keys N] [--short] [BUILD/web]   (after scripts/build)
  --loads N   cold-cache loads at each link speed (default 5); --keys N  keys timed for the echo (default 20)
  --short     one load at each speed, 3 keys, one title run: a check that the bench works (the suite runs it)
Exit status 0, or 77 without the page or without Chromium.
"""

import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'web'))
sys.path.insert(0, str(ROOT / 'tests' / 'web'))
import serve_page  # noqa: E402 (the page's own server)
from page_test import CHROMIUM, Browser  # noqa: E402 (the browser tests' DevTools client)

# The links measured: name, bits per second down and up, and the latency added to each request.
LINKS = [('400 kbit/s', 400_000, 150), ('1.6 Mbit/s', 1_600_000, 150)]
PAGE_FILES = ['index.html', 'page.css', 'page.js', 'velmora.js']
DELAY_UNIT_MS = 0.4
# The exit status without the page or without Chromium (the suite counts the short run as skipped then).
CANNOT_RUN = 77
# title's waits on a shown picture, in delay units, in order: the grey screen, the band's pause, after the band,
# the window's four passes, and the end.
TITLE_WAITS = [1000, 1800, 2000, 500, 500, 500, 1300, 6000]

# Set on every document the bench opens: times of the page's own moments on the page's clock (milliseconds from
# the request), seen by observers as they happen, so that polling through the protocol adds nothing.
TIMING_SCRIPT = '''
window.velmoraBench = {ready: null, firstScreen: null, keys: [], draws: [], runStart: null, runEnd: null};
(() => {
  const bench = window.velmoraBench;
  let pendingKey = null;
  // The document from its start, before the page's own scripts run.
  new MutationObserver((mutations) => {
    const now = performance.now();
    const body = document.body;
    if (!body) return;
    if (body.dataset.state === 'ready' && bench.ready === null) {
      bench.ready = now;
      if (bench.startAtReady) {
        document.getElementById('use-samples').click();
        document.getElementById('run-setup').click();
      }
    }
    if (body.dataset.keyWaits === '1' && bench.firstScreen === null) bench.firstScreen = now;
    if (bench.runStart !== null && bench.runEnd === null && Number(body.dataset.runs) > bench.runsBefore)
      bench.runEnd = now;
    const screen = document.getElementById('text-screen');
    if (pendingKey !== null && mutations.some((m) => screen.contains(m.target))) {
      bench.keys.push(now - pendingKey);
      pendingKey = null;
    }
  }).observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  window.addEventListener('keydown', (event) => { pendingKey = event.timeStamp; }, true);
  const putImageData = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (this.canvas.id === 'graphics-screen') bench.draws.push(performance.now());
    return putImageData.apply(this, args);
  };
})();
'''


def median(values):
    return statistics.median(values) if values else float('nan')


def open_browser(work, name):
    profile = work / f'profile-{name}'
    profile.mkdir()
    browser = Browser(profile, work)
    browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': TIMING_SCRIPT})
    return browser


def throttled_browser(work, name, bits_per_second, latency_ms):
    """A browser with a cold cache on a link of that speed and latency."""
    browser = open_browser(work, name)
    browser.page('Network.setCacheDisabled', {'cacheDisabled': True})
    browser.page('Network.emulateNetworkConditions', {
        'offline': False, 'latency': latency_ms, 'downloadThroughput': bits_per_second / 8,
        'uploadThroughput': bits_per_second / 8})
    return browser


def load(work, url, name, bits_per_second, latency_ms):
    """One cold load on a throttled link: bytes on the wire by file, and the times to ready and first screen."""
    browser = throttled_browser(work, name, bits_per_second, latency_ms)
    try:
        browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': 'window.velmoraBench.startAtReady = true;'})
        browser.page('Page.navigate', {'url': url})
        browser.wait_for('window.velmoraBench && window.velmoraBench.firstScreen !== null', 'the first screen',
                         seconds=120)
        times = browser.evaluate('window.velmoraBench')
        urls = {}
        wire = {}
        for event in browser.events:
            method, params = event.get('method'), event.get('params', {})
            if method == 'Network.requestWillBeSent' and not params['request']['url'].startswith('data:'):
                # (A data: URL, as an older page fetched its module from, crosses no wire.)
                urls[params['requestId']] = params['request']['url'].rsplit('/', 1)[-1] or 'index.html'
            elif method == 'Network.loadingFinished' and params['requestId'] in urls:
                wire[urls[params['requestId']]] = params['encodedDataLength']
        return wire, times['ready'], times['firstScreen'] - times['ready']
    finally:
        browser.close()


# Loads the reader of emulators' disks as the page does when such a disk is chosen: the time until it is ready.
READER_LOAD = '''(async () => {
    const start = performance.now();
    await new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'velmora-disks.js';
        script.onload = resolve;
        script.onerror = reject;
        document.head.append(script);
    });
    await createVelmoraDisks();
    return performance.now() - start; })()'''


def reader_load(work, url, name, bits_per_second, latency_ms):
    """The reader of emulators' disks (velmora-disks.js), fetched after a cold load on a throttled link as the page
    fetches it: its bytes on the wire and the time until it is ready."""
    browser = throttled_browser(work, name, bits_per_second, latency_ms)
    try:
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load', seconds=120)
        milliseconds = browser.evaluate(READER_LOAD)
        ids = {event['params']['requestId'] for event in browser.events
               if event.get('method') == 'Network.requestWillBeSent'
               and event['params']['request']['url'].endswith('/velmora-disks.js')}
        wire = sum(event['params']['encodedDataLength'] for event in browser.events
                   if event.get('method') == 'Network.loadingFinished' and event['params']['requestId'] in ids)
        return wire, milliseconds
    finally:
        browser.close()


def second_visit(work, url):
    """Bytes on the wire when the page is opened again in the same browser: each file asked again with the ETag it
    came with (Cache-Control: no-cache), and 304 Not Modified back."""
    browser = open_browser(work, 'again')
    try:
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        # Time for the browser to keep what it loaded.
        time.sleep(1)
        browser.events.clear()
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load again')
        time.sleep(0.2)
        browser.evaluate('0')
        return sum(event['params']['encodedDataLength'] for event in browser.events
                   if event.get('method') == 'Network.loadingFinished')
    finally:
        browser.close()


def measure_keys(work, url, count):
    """Milliseconds from each key's keydown to its echo on the screen, at setup's first question."""
    browser = open_browser(work, 'keys')
    try:
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        browser.click('#use-samples')
        browser.click('#run-setup')
        for i in range(count):
            browser.wait_for(f"Number(document.body.dataset.keyWaits) > {i} && "
                             "document.body.dataset.state === 'waiting-key'", 'a key wait')
            # Choices that the first question takes, each echoed over the one before.
            browser.type_key(ord('12H'[i % 3]))
        browser.wait_for(f"window.velmoraBench.keys.length >= {count}", 'the echoes')
        return browser.evaluate('window.velmoraBench.keys')
    finally:
        browser.close()


def measure_title(work, url):
    """title on the samples: the run's time, and each wait's time beyond its delay units (between draws)."""
    browser = open_browser(work, 'title')
    try:
        browser.page('Page.navigate', {'url': url})
        browser.wait_for("document.body && document.body.dataset.state === 'ready'", 'the page to load')
        browser.click('#use-samples')
        browser.evaluate('''(() => { const bench = window.velmoraBench; bench.runsBefore =
            Number(document.body.dataset.runs); bench.runStart = performance.now();
            document.getElementById('run-title').click(); })()''')
        browser.wait_for('window.velmoraBench.runEnd !== null', 'title to end', seconds=60)
        times = browser.evaluate('window.velmoraBench')
        run_ms = times['runEnd'] - times['runStart']
        draws = times['draws']
        # Each wait draws the screen before it sleeps: a wait lasts from its draw to the next one.
        excess = [draws[i + 1] - draws[i] - units * DELAY_UNIT_MS for i, units in enumerate(TITLE_WAITS[:-1])
                  if i + 1 < len(draws)]
        return run_ms, excess, len(draws)
    finally:
        browser.close()


def main(argv):
    loads, keys, short, web = 5, 20, False, ROOT / 'build' / 'web'
    arguments = list(argv[1:])
    while arguments:
        argument = arguments.pop(0)
        if argument == '--loads':
            loads = int(arguments.pop(0))
        elif argument == '--keys':
            keys = int(arguments.pop(0))
        elif argument == '--short':
            short, loads, keys = True, 1, 3
        elif argument.startswith('-'):
            print(__doc__.strip().splitlines()[-4], file=sys.stderr)
            return 2
        else:
            web = Path(argument)
    if not (web / 'velmora.js').exists():
        print(f'web-load: no page in {web} (scripts/build makes it when emscripten is installed)', file=sys.stderr)
        return CANNOT_RUN
    if not Path(CHROMIUM).exists():
        print('web-load: chromium is not installed (scripts/install-deps --tests installs it)', file=sys.stderr)
        return CANNOT_RUN
    server = serve_page.make_server('127.0.0.1', 0, str(web), quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f'http://127.0.0.1:{server.server_address[1]}/'
    # Chromium's helper processes can still be writing into a profile for a moment after the browser has ended;
    # the scratch folder's removal does not wait for them.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as scratch:
        work = Path(scratch)
        wire = {}
        print(f'{loads} cold load(s) at each speed, {LINKS[0][2]} ms latency; medians')
        print('link          wire_bytes  ready_s  first_screen_after_ready_s')
        for name, bits, latency in LINKS:
            results = [load(work, url, f'{name.split()[0]}-{i}', bits, latency) for i in range(loads)]
            wire = results[0][0]
            print(f'{name:12}  {sum(wire.values()):10,}  {median([r[1] for r in results]) / 1000:7.2f}  '
                  f'{median([r[2] for r in results]) / 1000:7.2f}')
        print('bytes on the wire by file (headers included):')
        for name in PAGE_FILES + sorted(set(wire) - set(PAGE_FILES)):
            if name in wire:
                print(f'  {name:12} {wire[name]:9,}')
        name, bits, latency = LINKS[0]
        readers = [reader_load(work, url, f'reader-{i}', bits, latency) for i in range(loads)]
        print(f'the reader of emulators\' disks (velmora-disks.js), when one is chosen: {readers[0][0]:,} bytes on '
              f'the wire, ready {median([r[1] for r in readers]) / 1000:.2f} s after asked for at {name}')
        print(f'a second visit: {second_visit(work, url):,} bytes on the wire')
        echoes = measure_keys(work, url, keys)
        print(f'key to echo: median {median(echoes):.1f} ms, most {max(echoes):.1f} ms over {len(echoes)} keys '
              f'(a frame at 60 Hz: 16.7 ms)')
        run_ms, excess, draws = measure_title(work, url)
        target = sum(TITLE_WAITS) * DELAY_UNIT_MS
        print(f'title on the samples: {run_ms / 1000:.3f} s against {target / 1000:.2f} s '
              f'({run_ms / target:.4f}); {draws} draws')
        if excess:
            print('  each wait beyond its delay units (ms): ' +
                  ', '.join(f'{units}: {extra:+.1f}' for units, extra in zip(TITLE_WAITS, excess)))
    server.shutdown()
    if short:
        print('web-load: the short run worked (figures for the README come from a full run)')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
