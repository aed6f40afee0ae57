"""Keystroke to picture in the web page: Chromium types into the search box one key at
a time and times each key from its keydown to the first frame after the page shows
that text's picture. Interleaved with each keystroke, the same page times its floor:
fetching and decoding a picture of a new text of the same length, with no page logic.

Usage: /usr/bin/python3 bench/web/keystroke_bench.py [QUILLFEN_SERVE_BINARY] [--keys N]
Last line: keystroke-to-picture p50=… ms p95=… ms
"""
import argparse
import os
import statistics
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "browser"))
from browser import Service, set_viewport, start_chromium  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

RECORDER = """
    window.bench = {down: 0, shown: new Map()};
    document.getElementById('q').addEventListener('keydown', (event) => {
        bench.down = event.timeStamp;
    }, true);
    new MutationObserver(() => {
        const address = document.getElementById('picture').dataset.address;
        const text = new URL(address).searchParams.get('q');
        const down = bench.down;
        requestAnimationFrame(() => bench.shown.set(text, performance.now() - down));
    }).observe(document.getElementById('frame'), {childList: true});"""

# Resolves with the latency of the picture of arguments[0] once it is on screen.
WAIT_FOR = """
    const [text, done] = [arguments[0], arguments[arguments.length - 1]];
    (function poll() {
        if (bench.shown.has(text)) done(bench.shown.get(text)); else setTimeout(poll, 1);
    })();"""

# The floor: one picture fetched and decoded, then the next frame.
FLOOR = """
    const [text, done] = [arguments[0], arguments[arguments.length - 1]];
    const start = performance.now();
    fetch('/baidu/did-you-mean.png?' + new URLSearchParams({q: text, s: 'Tamvek'}))
        .then(r => r.blob()).then(blob => {
            const image = new Image();
            image.src = URL.createObjectURL(blob);
            return image.decode().then(() => URL.revokeObjectURL(image.src));
        }).then(() => requestAnimationFrame(() => done(performance.now() - start)));"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


def first_load_bytes(driver, base):
    """Everything the first visit transfers, picture included, in a fresh profile."""
    driver.get(base + "/")
    driver.execute_async_script(WAIT_FOR.replace("bench.shown.has(text)", "document.getElementById('picture').src")
                                .replace("done(bench.shown.get(text))", "done(0)"), "")
    entries = driver.execute_script("""
        return [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
            .map(e => [new URL(e.name).pathname, e.transferSize, e.encodedBodySize]);""")
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?",
                        default=os.path.join(ROOT, "build", "src", "quillfen-serve", "quillfen-serve"))
    parser.add_argument("--keys", type=int, default=200)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quillfen-bench-") as workspace, \
            Service(args.binary) as service:
        base = f"http://127.0.0.1:{service.port}"
        driver = start_chromium(os.path.join(workspace, "profile"))
        try:
            set_viewport(driver, 1280, 900)
            entries = first_load_bytes(driver, base)
            for path, transferred, body in entries:
                print(f"first load: {path:40.40} {transferred:6d} bytes transferred ({body} body)")
            total = sum(transferred for _, transferred, _ in entries)
            print(f"first load: {total} bytes transferred in {len(entries)} requests")

            driver.execute_script(RECORDER)
            box = driver.find_element(By.ID, "q")
            words = "the quick brown fox jumps over a lazy dog "
            page, floor = [], []
            text = driver.execute_script("return document.getElementById('q').value")
            for index in range(args.keys):
                key = words[index % len(words)]
                text += key
                box.send_keys(key)
                page.append(driver.execute_async_script(WAIT_FOR, text))
                # A text of the same length that nobody asked for yet: no cache helps.
                floor.append(driver.execute_async_script(FLOOR, f"{index:x}".rjust(len(text), "x")))
        finally:
            driver.quit()

    print(f"floor (fetch + decode + frame) p50={statistics.median(floor):.1f} ms "
          f"p95={percentile(floor, 0.95):.1f} ms")
    print(f"keystroke-to-picture p50={statistics.median(page):.1f} ms p95={percentile(page, 0.95):.1f} ms")


if __name__ == "__main__":
    main()
