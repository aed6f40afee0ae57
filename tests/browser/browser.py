"""Debian's Chromium, headless, driven by Selenium: shared by the page's tests and its benchmark."""
import base64
import os
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
from service import Service  # noqa: E402,F401  (re-exported for the callers)

CHROMIUM = os.environ.get("QUILLFEN_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("QUILLFEN_CHROMEDRIVER", "/usr/bin/chromedriver")


def start_chromium(profile_dir, download_dir=None):
    """A fresh headless Chromium with an empty profile and no traffic of its own."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,900", f"--user-data-dir={profile_dir}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=DriverService(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    keep_blobs(driver)
    if download_dir:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": download_dir})
    return driver


def set_viewport(driver, width, height, scale=1, dark=False):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": scale, "mobile": width < 600})
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
        {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})


def picture_address(port, engine, style, q, s, scale=1, format="png", animate=False):
    query = {"q": q, "s": s}
    if scale > 1:
        query["scale"] = str(scale)
    if animate:
        query["animate"] = "1"
    return (f"http://127.0.0.1:{port}/{engine}/{style}.{format}?"
            + urllib.parse.urlencode(query, quote_via=urllib.parse.quote))


def api_picture(port, engine, style, q, s, scale=1, format="png", animate=False):
    """The API's picture for a state: the PNG unless told."""
    address = picture_address(port, engine, style, q, s, scale, format, animate)
    with urllib.request.urlopen(address, timeout=30) as reply:
        return reply.read()


def png_size(png):
    """Width and height from a PNG's header."""
    return int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")


def keep_blobs(driver):
    """From the next page load on, remembers the blob behind every object URL: the
    page's policy rightly lets no script fetch blob: addresses, so shown_picture reads
    the very blob object that the <img> shows instead."""
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.blobsByAddress = new Map();
        const plainCreate = URL.createObjectURL;
        URL.createObjectURL = (blob) => {
            const address = plainCreate(blob);
            blobsByAddress.set(address, blob);
            return address;
        };"""})


def shown_picture(driver):
    """The bytes behind the page's <img>, as the browser holds them (None before the first)."""
    encoded = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const blob = blobsByAddress.get(document.getElementById('picture').src);
        if (!blob) { done(null); return; }
        blob.arrayBuffer().then(buffer => {
            let text = '';
            for (const byte of new Uint8Array(buffer)) text += String.fromCharCode(byte);
            done(btoa(text));
        }, () => done(null));
    """)
    return None if encoded is None else base64.b64decode(encoded)


def wait_until(condition, timeout=10, interval=0.02):
    """condition() until it is truthy; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)
