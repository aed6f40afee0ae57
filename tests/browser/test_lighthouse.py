"""Lighthouse's accessibility audit of the page, on a phone and on a desktop, in
Debian's Chromium. Lighthouse comes from the npm registry at test time, into the
build folder (once); without the registry the test is skipped and says why.

Usage: test_lighthouse.py QUILLFEN_SERVE_BINARY WORK_DIR
"""
import json
import os
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
from service import Service, free_port  # noqa: E402

# The last Lighthouse that runs on Debian 12's Node.js 18.
LIGHTHOUSE = "lighthouse@12.8.2"
SKIPPED = 77


def registry_problem():
    """Why the npm registry cannot be reached, or None."""
    try:
        registry = subprocess.run(["npm", "config", "get", "registry"], capture_output=True, text=True,
                                  timeout=60, check=True).stdout.strip()
    except FileNotFoundError:
        return "npm is not installed"
    try:
        with urllib.request.urlopen(registry.rstrip("/") + "/lighthouse/12.8.2", timeout=15):
            return None
    except OSError as error:  # URLError, HTTPError and timeouts alike
        return f"{registry} does not answer ({error})"


def install(work):
    program = os.path.join(work, "node_modules", ".bin", "lighthouse")
    if os.path.exists(program):
        return program
    problem = registry_problem()
    if problem:
        print(f"skipped: the npm registry is unreachable, so {LIGHTHOUSE} cannot be installed: {problem}")
        sys.exit(SKIPPED)
    subprocess.run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--no-save",
                    "--prefix", work, LIGHTHOUSE], check=True, timeout=600)
    return program


def audit(program, work, address, preset):
    report = os.path.join(work, f"lighthouse-{preset}.json")
    flags = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", f"--user-data-dir={os.path.join(work, 'profile-' + preset)}"]
    command = [program, address, "--only-categories=accessibility", "--output=json",
               f"--output-path={report}", "--quiet", f"--chrome-flags={' '.join(flags)}"]
    if preset == "desktop":
        command.append("--preset=desktop")
    subprocess.run(command, check=True, timeout=300,
                   env=dict(os.environ, CHROME_PATH=os.environ.get("QUILLFEN_CHROMIUM", "/usr/bin/chromium")))
    with open(report, encoding="utf-8") as file:
        result = json.load(file)
    category = result["categories"]["accessibility"]
    failed = [f"{ref['id']}: {result['audits'][ref['id']]['title']}" for ref in category["auditRefs"]
              if ref["weight"] and result["audits"][ref["id"]]["score"] not in (None, 1)]
    return round(category["score"] * 100), failed


def main():
    binary, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    program = install(work)
    port = free_port()
    address = f"http://127.0.0.1:{port}"
    failures = []
    with Service(binary, "--public-url", address, port=port):
        # A state with both boxes and a suggestion list, as a shared link opens it.
        page = address + "/?e=baidu&k=did-you-mean&q=%E6%B5%8B%E8%AF%95&s=a+b"
        for preset in ("mobile", "desktop"):
            score, failed = audit(program, work, page, preset)
            print(f"Lighthouse accessibility ({preset}): {score}")
            for line in failed:
                print(f"  failed: {line}")
            if score != 100:
                failures.append(preset)
    if failures:
        sys.exit(f"accessibility below 100 on: {', '.join(failures)}")


if __name__ == "__main__":
    main()
