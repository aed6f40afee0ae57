#!/usr/bin/env python3
"""Process wall time of `quillfen --output` against ImageMagick drawing the same picture.

    bench/cli_bench.py build/src/quillfen [pairs]

The reference is what a scripter would otherwise run: Debian's ImageMagick decoding
the same template, drawing the same texts in the same faces and sizes, and writing
the same format (JPEG at quality 95 without chroma subsampling, 24-bit BMP). The two
sides alternate in every pair, each going first in every other pair; the figures
are medians of the pairwise ratios, with their range. The last line reads
`cli/imagemagick png=R1 jpg=R2 bmp=R3`.
"""
import os
import pathlib
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
TEMPLATE = ROOT / "assets" / "templates" / "baidu-suggest.jpg"
CONVERT = "/usr/bin/convert"
LATIN = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
LATIN_BOLD = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"
CHINESE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
QUERY_LATIN, QUERY_CHINESE = "tamvek ", "图片"
SUGGESTION = "Tamvek"


def quillfen_command(program, out, fmt):
    return [program, "--output", out, "--format", fmt,
            "--query", QUERY_LATIN + QUERY_CHINESE, "--suggestions", SUGGESTION]


def imagemagick_command(out, fmt):
    # Baidu's "did you mean" picture: the query at (27, 58) in 12 pt, the suggestion
    # at (132, 102) in 10 pt bold red and underlined, at 96 dots per inch.
    command = [CONVERT, str(TEMPLATE), "-density", "96", "-gravity", "NorthWest",
               "-fill", "black", "-pointsize", "12",
               "-font", LATIN, "-annotate", "+27+58", QUERY_LATIN,
               "-font", CHINESE, "-annotate", "+76+58", QUERY_CHINESE,
               "-fill", "#cc0000", "-pointsize", "10",
               "-font", LATIN_BOLD, "-annotate", "+132+102", SUGGESTION,
               "-stroke", "#cc0000", "-draw", "line 132,116 178,116"]
    if fmt == "jpg":
        command += ["-quality", "95", "-sampling-factor", "1x1", "jpg:" + out]
    elif fmt == "bmp":
        command += ["-type", "TrueColor", "bmp3:" + out]
    else:
        command += ["png:" + out]
    return command


def run(command):
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, os.environ)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed ({status}): {' '.join(command)}")
    return elapsed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = str(pathlib.Path(sys.argv[1]).resolve())
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        for fmt in ("png", "jpg", "bmp"):
            ours = quillfen_command(program, os.path.join(folder, "q." + fmt), fmt)
            theirs = imagemagick_command(os.path.join(folder, "m." + fmt), fmt)
            run(ours), run(theirs)  # warm the file cache
            ratios, our_times, their_times = [], [], []
            for i in range(pairs):
                if i % 2 == 0:
                    a, b = run(ours), run(theirs)
                else:
                    b, a = run(theirs), run(ours)
                our_times.append(a)
                their_times.append(b)
                ratios.append(a / b)
            sizes = [os.path.getsize(os.path.join(folder, n + "." + fmt)) for n in "qm"]
            print(f"{fmt}: quillfen {statistics.median(our_times) * 1000:.1f} ms "
                  f"({sizes[0]} bytes), imagemagick {statistics.median(their_times) * 1000:.1f} ms "
                  f"({sizes[1]} bytes); ratio median {statistics.median(ratios):.2f} "
                  f"(min {min(ratios):.2f}, max {max(ratios):.2f}), {pairs} pairs")
            results[fmt] = statistics.median(ratios)
    print("cli/imagemagick " + " ".join(f"{fmt}={r:.2f}" for fmt, r in results.items()))


if __name__ == "__main__":
    main()
