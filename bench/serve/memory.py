#!/usr/bin/env python3
"""The service's resident memory under the two loads that used to grow it.

    bench/serve/memory.py QUILLFEN_SERVE_BINARY [extra options for the service]

unread: 300 clients each ask for a new scale-4 BMP (about 4 MB) and never read
it; then they all close. ordinary: 3,000 different scale-1 PNGs, eight at a time,
through the default 64 MiB cache. For each: the resident size before, at its peak
(sampled every 50 ms) and at rest 10 s later, in MiB.
"""
import concurrent.futures
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "serve"))
from service import Service, request, unread_request  # noqa: E402


class Sampler:
    """The highest resident size seen since it started."""

    def __init__(self, service):
        self.service = service
        self.peak = service.rss_kib()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(0.05):
            self.peak = max(self.peak, self.service.rss_kib())

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


def mib(kib):
    return f"{kib / 1024:.0f}"


def unread(binary, options):
    with Service(binary, *options) as service:
        before = service.rss_kib()
        sampler = Sampler(service)
        sockets = [unread_request(service.port, f"/baidu/did-you-mean.bmp?q=unread{i}&scale=4")
                   for i in range(300)]
        # Until every picture has been drawn or refused.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            done = sum(1 for line in service.log if "q=unread" in line)
            if done >= 300:
                break
            time.sleep(0.2)
        time.sleep(1)
        for sock in sockets:
            sock.close()
        time.sleep(10)
        peak = sampler.stop()
        return before, peak, service.rss_kib()


def ordinary(binary, options):
    with Service(binary, *options) as service:
        before = service.rss_kib()
        sampler = Sampler(service)

        def one(i):
            return request(service.port, f"/google/did-you-mean.png?q=ordinary{i}&s=a+b").status

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            statuses = list(pool.map(one, range(3000)))
        time.sleep(10)
        peak = sampler.stop()
        refused = sum(status != 200 for status in statuses)
        return before, peak, service.rss_kib(), refused


def main():
    binary = sys.argv[1]
    options = sys.argv[2:] or ["--workers", "2"]
    before, peak, rest = unread(binary, options)
    print(f"unread: before {mib(before)} MiB, peak {mib(peak)} MiB, at rest {mib(rest)} MiB",
          flush=True)
    before, peak, rest, refused = ordinary(binary, options)
    print(f"ordinary: before {mib(before)} MiB, peak {mib(peak)} MiB, at rest {mib(rest)} MiB "
          f"({refused} of 3000 not 200)")


if __name__ == "__main__":
    main()
