"""Keystroke to picture in the web page: Chromium types into the search box one key at
a time and times each key from its keydown to the first frame that shows that text's
picture (drawn by the page's worker, which marks that frame). Interleaved with each keystroke, the same page times its floor:
fetching and decoding a picture of a new text of the same length, with no page logic.

Usage: /usr/bin/python3 bench/web/keystroke_bench.py [QUILLFEN_SERVE_BINARY] [--keys N] [--phone]
                                                    [--burst N]
With --burst N it then types the same number of keys again in bursts of N, each key
without waiting, and times the last key of each burst: the page aborts the requests
of the others, and the service drops their pictures. The last lines give the median
of each step for both, the bursts' figures if asked for, then

    keystroke/fetch p50=R1 p95=R2

the page's 50th and 95th percentiles over the floor's.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "browser"))
from browser import Service, set_viewport, start_chromium  # noqa: E402
from service import request  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

RECORDER = """
    performance.setResourceTimingBufferSize(100000);
    window.bench = {down: 0, shown: new Map(), waiting: new Map()};
    document.getElementById('q').addEventListener('keydown', (event) => {
        bench.down = event.timeStamp;
    }, true);
    // The picture is on screen at the page's own mark, from the worker that drew it
    // (the frame after the <img> swap where the page has no such worker); the <img>
    // follows, with the same picture, when the page's thread gets to it.
    new MutationObserver(() => {
        const address = document.getElementById('picture').dataset.address;
        const text = new URL(address).searchParams.get('q');
        const down = bench.down;
        const mark = performance.getEntriesByName('picture-shown', 'mark').filter(m => m.detail === address).pop();
        requestAnimationFrame(() => {
            const swapped = performance.now() - down;
            bench.shown.set(text, [mark ? mark.startTime - down : swapped, swapped]);
            if (bench.waiting.has(text)) bench.waiting.get(text)(bench.shown.get(text));
        });
    }).observe(document.getElementById('frame'), {childList: true});
    // From the start to the next frame, and where the time went by the request's
    // resource timing: before the request, waiting for a connection, the service's
    // answer, the body, and after the body (blob, image, page, frame).
    window.phases = (address, start) => {
        const now = performance.now();
        const entry = performance.getEntriesByName(address).pop();
        return [now - start, entry.fetchStart - start, entry.requestStart - entry.fetchStart,
                entry.responseStart - entry.requestStart, entry.responseEnd - entry.responseStart,
                now - entry.responseEnd];
    };
    // The latency of the picture of a text, once it is on screen. It waits on a
    // promise, not by polling: a timer every millisecond would take the very main
    // thread and processor the page's own steps need.
    bench.wait = (text) => new Promise((done) => {
        if (bench.shown.has(text)) done(bench.shown.get(text)); else bench.waiting.set(text, done);
    });
    // The floor: one picture of the text fetched and decoded at the scale the page
    // shows, then the next frame.
    bench.floor = (text) => new Promise((done) => {
        const scale = Math.round(document.getElementById('picture').naturalWidth / 659);
        const query = new URLSearchParams({q: text, s: 'Tamvek'});
        if (scale > 1) query.set('scale', String(scale));
        const address = new URL('/baidu/did-you-mean.png?' + query, location.href).href;
        const start = performance.now();
        fetch(address).then(r => r.blob()).then(blob => {
            const image = new Image();
            image.src = URL.createObjectURL(blob);
            return image.decode().then(() => URL.revokeObjectURL(image.src));
        }).then(() => requestAnimationFrame(() => done(phases(address, start))));
    });"""


def evaluate(driver, call, text):
    """bench.wait or bench.floor of the text, through the DevTools runtime: WebDriver's
    script calls run a wrapper of their own on the page's main thread, while the
    picture is on its way; this is one short expression."""
    reply = driver.execute_cdp_cmd("Runtime.evaluate", {
        "expression": f"bench.{call}({json.dumps(text)})", "awaitPromise": True,
        "returnByValue": True})
    return reply["result"]["value"]


def press(driver, key):
    """One key down and up, as the browser gets it from a keyboard: through the
    DevTools input domain, without WebDriver's checks of the element around it."""
    code = "Space" if key == " " else "Key" + key.upper()
    for kind in ("keyDown", "keyUp"):
        event = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": ord(key.upper())}
        if kind == "keyDown":
            event["text"] = key
        driver.execute_cdp_cmd("Input.dispatchKeyEvent", event)


PHASES = ("before-request", "connection", "answer", "body", "after-body")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


def first_load_bytes(driver, base):
    """Everything the first visit transfers, picture included, in a fresh profile."""
    driver.get(base + "/")
    driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        (function poll() {
            if (document.getElementById('picture').src) done(); else setTimeout(poll, 10);
        })();""")
    entries = driver.execute_script("""
        return [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
            .map(e => [new URL(e.name).pathname, e.transferSize, e.encodedBodySize]);""")
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?",
                        default=os.path.join(ROOT, "build", "src", "quillfen-serve", "quillfen-serve"))
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--phone", action="store_true",
                        help="a 360 x 740 screen at 3 pixels a CSS pixel instead of 1280 x 900 at 1")
    parser.add_argument("--burst", type=int, default=0,
                        help="then type in bursts of this many keys and time each burst's last")
    args = parser.parse_args()
    bursts = []

    with tempfile.TemporaryDirectory(prefix="quillfen-bench-") as workspace, \
            Service(args.binary) as service:
        base = f"http://127.0.0.1:{service.port}"
        driver = start_chromium(os.path.join(workspace, "profile"))
        try:
            if args.phone:
                set_viewport(driver, 360, 740, 3)
            else:
                set_viewport(driver, 1280, 900)
            entries = first_load_bytes(driver, base)
            for path, transferred, body in entries:
                print(f"first load: {path:40.40} {transferred:6d} bytes transferred ({body} body)")
            total = sum(transferred for _, transferred, _ in entries)
            print(f"first load: {total} bytes transferred in {len(entries)} requests")

            driver.execute_script(RECORDER)
            driver.find_element(By.ID, "q").click()
            words = "the quick brown fox jumps over a lazy dog "
            page, floor = [], []
            text = driver.execute_script("return document.getElementById('q').value")
            for index in range(args.keys):
                key = words[index % len(words)]
                text += key
                press(driver, key)
                page.append(evaluate(driver, "wait", text))
                # The same text with a beginning that nobody asked for yet: the same
                # kind of picture, and no cache helps.
                mark = f"{index:x}"
                floor.append(evaluate(driver, "floor", mark + text[len(mark):]))
            for index in range(args.keys // args.burst if args.burst > 0 else 0):
                for key in range(args.burst):
                    text += words[(index * args.burst + key) % len(words)]
                    press(driver, text[-1])
                bursts.append(evaluate(driver, "wait", text)[0])
            metrics = request(service.port, "/metrics").body.decode().splitlines()
            counters = [line for line in metrics if line.startswith(
                ("quillfen_renders_abandoned_total", "quillfen_render_seconds_count"))]
        finally:
            driver.quit()

    parts = " ".join(f"{phase} {statistics.median(s[i + 1] for s in floor):.1f}"
                     for i, phase in enumerate(PHASES))
    print(f"floor (fetch + decode + frame): median ms by phase: {parts}")
    print(f"keystroke-to-picture: median ms to the picture's frame {statistics.median(s[0] for s in page):.1f}, "
          f"to the frame after the <img> swap {statistics.median(s[1] for s in page):.1f}")
    floor_total, page_total = [s[0] for s in floor], [s[0] for s in page]
    print(f"floor (fetch + decode + frame) p50={statistics.median(floor_total):.1f} ms "
          f"p95={percentile(floor_total, 0.95):.1f} ms")
    print(f"keystroke-to-picture p50={statistics.median(page_total):.1f} ms "
          f"p95={percentile(page_total, 0.95):.1f} ms")
    if bursts:
        print(f"bursts of {args.burst}: last key p50={statistics.median(bursts):.1f} ms "
              f"p95={percentile(bursts, 0.95):.1f} ms; service: " +
              ", ".join(line.replace("quillfen_", "") for line in counters))
    print(f"keystroke/fetch p50={statistics.median(page_total) / statistics.median(floor_total):.2f} "
          f"p95={percentile(page_total, 0.95) / percentile(floor_total, 0.95):.2f}")


if __name__ == "__main__":
    main()
