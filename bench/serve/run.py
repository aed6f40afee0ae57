#!/usr/bin/env python3
"""The service's speed against its floor, its cache and spawning the program.

    bench/serve/run.py [BUILD_DIR]

Starts quillfen-serve on loopback and drives it with wrk: 64 keep-alive
connections, every request a different picture (cache off), then the same few
pictures again and again (cache on). Between them, in the same rounds, the floor:
the same number of pictures drawn and encoded in-process on as many threads, no
HTTP; and uncached PNG against uncached BMP, at scales 1 and 2. Then requests
per second of spawning `quillfen --output -` per picture. Last, the cached service
is filled with a quarter more different pictures than its cache holds (ordinary
use: typing never repeats a text) and left idle for two seconds; its resident size
then, over what the operator budgets for (the cache's 64 MiB and the workers'
surfaces as /metrics reports them), is R6. The last line is

    serve/floor=R1 cached/uncached=R2 p99/p50=R3 png/bmp=R4 png/bmp-scale2=R5 rss-rest/budget=R6

with the medians over the rounds (ROUNDS, default 3; DURATION seconds per run,
default 5; WORKERS, default one per core).
"""
import os
import re
import resource
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "serve"))
from service import Service, metric, request  # noqa: E402

PATH = "/baidu/did-you-mean.png"
CONNECTIONS = 64
CACHE_MB = 64  # the service's default


def wrk(port, seconds, prefix, repeat=0, path=PATH, query=""):
    env = dict(os.environ, PREFIX=prefix, REPEAT=str(repeat), PICTURE_PATH=path, MORE_QUERY=query)
    out = subprocess.run(
        ["wrk", "-t2", f"-c{CONNECTIONS}", f"-d{seconds}s", "--timeout", "20s",
         "-s", os.path.join(HERE, "distinct.lua"), f"http://127.0.0.1:{port}"],
        capture_output=True, text=True, env=env, check=True).stdout
    fields = dict(re.findall(r"(\w+)=([0-9.]+)", out.splitlines()[-1]))
    result = {name: float(value) for name, value in fields.items()}
    result["rps"] = result["requests"] / result["seconds"]
    if result["errors"] or result["non2xx"]:
        print(f"  warning: {int(result['errors'])} socket errors, "
              f"{int(result['non2xx'])} non-2xx answers", flush=True)
    return result


def png_over_bmp(port, seconds, round_, scale):
    """Uncached PNG pictures a second over uncached BMP ones, the two runs back to
    back, each going first in every other round."""
    query = f"&scale={scale}" if scale > 1 else ""
    rates = {}
    for kind in ("png", "bmp") if round_ % 2 == 0 else ("bmp", "png"):
        rates[kind] = wrk(port, seconds, f"r{round_}{kind}{scale}x",
                          path=PATH.replace(".png", "." + kind), query=query)["rps"]
    print(f"  scale {scale}: uncached PNG {rates['png']:.0f}/s, uncached BMP {rates['bmp']:.0f}/s",
          flush=True)
    return rates["png"] / rates["bmp"]


def fill(port):
    """More different pictures than the cache holds (about 37 KB each)."""
    count = CACHE_MB * 2**20 // (37 * 1024) * 5 // 4

    def one(i):
        return request(port, f"{PATH}?q=fill{i}&s=a+b").status

    with ThreadPoolExecutor(8) as pool:
        statuses = list(pool.map(one, range(count)))
    if set(statuses) != {200}:
        print(f"  warning: {sum(s != 200 for s in statuses)} of {count} fill requests not 200")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def floor(binary, workers, count, prefix):
    """Pictures per second, and CPU seconds per picture."""
    cpu = children_cpu()
    out = subprocess.run([binary, str(workers), str(count), PATH, prefix],
                         capture_output=True, text=True, check=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    return (float(re.search(r"= ([0-9.]+) per second", out).group(1)),
            (children_cpu() - cpu) / count)


def spawned(binary, workers, count):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)

    def one(i):
        subprocess.run([binary, "--output", "-", "--query", f"spawn{i}", "--suggestions",
                        "一 two 三"], stdout=subprocess.DEVNULL, check=True, env=env)

    start = time.monotonic()
    with ThreadPoolExecutor(workers) as pool:
        list(pool.map(one, range(count)))
    return count / (time.monotonic() - start)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    serve = os.path.join(build, "src", "quillfen-serve", "quillfen-serve")
    floor_binary = os.path.join(build, "bench", "serve", "serve_floor")
    quillfen = os.path.join(build, "src", "quillfen")
    workers = int(os.environ.get("WORKERS", os.cpu_count()))
    seconds = int(os.environ.get("DURATION", "5"))
    rounds = int(os.environ.get("ROUNDS", "3"))
    print(f"{workers} render workers, {CONNECTIONS} connections, {seconds} s a run, "
          f"{rounds} rounds", flush=True)

    ratios, cache_gains, tails, rates, cpu_ratios = [], [], [], [], []
    png_bmp = {1: [], 2: []}
    uncached = Service(serve, "--workers", str(workers), "--queue", "256", "--cache-mb", "0")
    cached = Service(serve, "--workers", str(workers), "--queue", "256")
    # What the program, Qt and the fonts take before any picture.
    at_start = cached.rss_kib() * 1024
    try:
        # Fonts loaded, threads started, the cache filled (2 wrk threads x 16 pictures).
        wrk(uncached.port, 1, "warm")
        wrk(cached.port, 1, "warm", repeat=16)
        for round_ in range(rounds):
            cpu = uncached.cpu_seconds()
            cold = wrk(uncached.port, seconds, f"r{round_}x")
            serve_cpu = (uncached.cpu_seconds() - cpu) / cold["requests"]
            base, floor_cpu = floor(floor_binary, workers, int(cold["requests"]), f"r{round_}y")
            cpu_ratios.append(serve_cpu / floor_cpu)
            warm = wrk(cached.port, seconds, "warm", repeat=16)
            rates.append(cold["rps"])
            ratios.append(cold["rps"] / base)
            cache_gains.append(warm["rps"] / cold["rps"])
            tails.append(cold["p99_us"] / cold["p50_us"])
            print(f"round {round_ + 1}: uncached {cold['rps']:.0f}/s "
                  f"(p50 {cold['p50_us'] / 1000:.1f} ms, p99 {cold['p99_us'] / 1000:.1f} ms), "
                  f"floor {base:.0f}/s, cached {warm['rps']:.0f}/s "
                  f"(p50 {warm['p50_us'] / 1000:.2f} ms); CPU per picture: service "
                  f"{serve_cpu * 1000:.2f} ms, floor {floor_cpu * 1000:.2f} ms", flush=True)
            for scale, figures in png_bmp.items():
                figures.append(png_over_bmp(uncached.port, seconds, round_, scale))
        rss = max(uncached.rss_kib(), cached.rss_kib())
        fill(cached.port)
        time.sleep(2)
        rest = cached.rss_kib() * 1024
        rest_anonymous = cached.rss_kib("RssAnon") * 1024
        budget = CACHE_MB * 2**20 + metric(cached.port, "quillfen_surface_bytes")
        cache_bytes = metric(cached.port, "quillfen_cache_bytes")
    finally:
        uncached.terminate()
        cached.terminate()
    # On a machine shared with other work, the CPU time per picture says what the
    # HTTP layer costs more steadily than the rates do.
    print(f"CPU per picture, service/floor: {statistics.median(cpu_ratios):.2f}; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"resident memory of a service after the runs: {rss / 1024:.0f} MiB")
    print(f"filled with different pictures, at rest: {rest / 2**20:.0f} MiB resident, the cache "
          f"holding {cache_bytes / 2**20:.0f} of its {CACHE_MB} MiB, budget with the surfaces "
          f"{budget / 2**20:.0f} MiB; {at_start / 2**20:.0f} MiB at start, and over the budget "
          f"with that too: {rest / (budget + at_start):.2f}; anonymous memory alone (no pages "
          f"of files) over the budget: {rest_anonymous / budget:.2f}")

    spawn_rate = spawned(quillfen, workers, 40)
    print(f"spawning quillfen --output - per picture: {spawn_rate:.1f} pictures per second "
          f"on {workers} parallel processes; the service uncached: "
          f"{statistics.median(rates):.0f} per second ({statistics.median(rates) / spawn_rate:.1f}x)")
    print(f"serve/floor={statistics.median(ratios):.2f} "
          f"cached/uncached={statistics.median(cache_gains):.1f} "
          f"p99/p50={statistics.median(tails):.2f} "
          f"png/bmp={statistics.median(png_bmp[1]):.2f} "
          f"png/bmp-scale2={statistics.median(png_bmp[2]):.2f} "
          f"rss-rest/budget={rest / budget:.2f}")


if __name__ == "__main__":
    main()
