"""The web page in a real browser, against the real service on loopback.

Usage: test_page.py QUILLFEN_SERVE_BINARY ARTEFACT_DIR [unittest options]
"""
import contextlib
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import (Service, api_picture, png_size, set_viewport,  # noqa: E402
                     shown_picture, start_chromium, wait_until)
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

BINARY = None
ARTEFACTS = None


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = tempfile.mkdtemp(prefix="quillfen-browser-")
        cls.downloads = os.path.join(cls.workspace, "downloads")
        os.mkdir(cls.downloads)
        cls.service = Service(BINARY, "--workers", "2")
        cls.base = f"http://127.0.0.1:{cls.service.port}"
        cls.driver = start_chromium(os.path.join(cls.workspace, "profile"), cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        code = cls.service.terminate()
        shutil.rmtree(cls.workspace, ignore_errors=True)
        if code != 0:
            raise AssertionError(f"quillfen-serve exited with {code}")

    def setUp(self):
        set_viewport(self.driver, 1280, 900)
        self.open("/")

    def tearDown(self):
        # Nothing the page itself does may log an error, nor any of its requests fail.
        errors = [entry["message"] for entry in self.driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    # -- helpers ----------------------------------------------------------------------------

    def open(self, target):
        self.driver.get(self.base + target)
        self.wait_for_picture(self.state())

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def radio(self, value):
        return self.driver.find_element(By.CSS_SELECTOR, f"input[type=radio][value='{value}']")

    def state(self):
        return self.driver.execute_script("""
            const form = document.getElementById('controls');
            return [form.elements.engine.value, form.elements.style.value,
                    document.getElementById('q').value, document.getElementById('s').value];""")

    def wait_for_picture(self, state, scale=1):
        """Waits until the <img> holds the API's picture of the state; returns its bytes."""
        expected = api_picture(self.service.port, *state, scale)
        shown = wait_until(lambda: shown_picture(self.driver) == expected)
        self.assertTrue(shown, f"the page never showed the picture of {state}")
        return expected

    @contextlib.contextmanager
    def page_script(self, source):
        """Runs source before the page's own script on every load inside the block."""
        script = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": source})
        try:
            yield
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)

    def type_into(self, element_id, text, clear=True):
        box = self.element(element_id)
        if clear:
            box.send_keys(Keys.CONTROL, "a")
            box.send_keys(Keys.BACKSPACE)
        box.send_keys(text)

    # -- tests ------------------------------------------------------------------------------

    def test_page_and_headers(self):
        with urllib.request.urlopen(self.base + "/", timeout=10) as reply:
            policy = reply.headers["Content-Security-Policy"]
            self.assertIn("default-src 'self'", policy)
            self.assertNotIn("http", policy)
            self.assertEqual(reply.headers["Referrer-Policy"], "no-referrer")
        self.assertEqual(self.driver.title, "Quillfen 1.1")
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "html").get_attribute("lang"), "zh-CN")
        self.assertEqual(self.state(), ["baidu", "did-you-mean", "tamvek", "Tamvek"])
        # A first visit: nothing but the page's own origin is asked for, and all of it,
        # the first picture included, comes in under 50 KB.
        self.driver.execute_cdp_cmd("Network.clearBrowserCache", {})
        self.open("/")
        loaded = self.driver.execute_script("""
            return [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
                .map(e => [new URL(e.name).host, e.transferSize]);""")
        self.assertEqual({host for host, _ in loaded}, {f"127.0.0.1:{self.service.port}"})
        self.assertLess(sum(size for _, size in loaded), 50_000, loaded)
        links = self.driver.find_elements(By.CSS_SELECTOR, "footer a")
        self.assertEqual([link.get_attribute("href") for link in links],
                         [os.environ["QUILLFEN_MICROBLOG_ADDRESS"], os.environ["QUILLFEN_SITE_ADDRESS"]])
        for link in links:
            self.assertEqual(link.get_attribute("target"), "_blank")
            self.assertEqual(link.get_attribute("rel"), "noopener noreferrer")
            self.assertTrue(link.get_attribute("href").split("//", 1)[1].startswith(link.text))

    def test_every_change_shows_the_api_picture(self):
        before = self.wait_for_picture(self.state())
        cases = [
            (lambda: self.type_into("q", "hello"), ["baidu", "did-you-mean", "hello", "Tamvek"]),
            (lambda: self.type_into("s", "world 你好"), ["baidu", "did-you-mean", "hello", "world 你好"]),
            (lambda: self.radio("google").click(), ["google", "did-you-mean", "hello", "world 你好"]),
            (lambda: self.type_into("q", "", clear=True), ["google", "did-you-mean", "", "world 你好"]),
        ]
        for act, state in cases:
            with self.subTest(state=state):
                act()
                self.assertEqual(self.state(), state)
                after = self.wait_for_picture(state)
                self.assertNotEqual(after, before)
                before = after

    def test_no_results_hides_the_suggestion_box_and_keeps_its_text(self):
        self.type_into("s", "保留")
        self.radio("no-results").click()
        self.wait_for_picture(["baidu", "no-results", "tamvek", "保留"])
        self.assertFalse(self.element("s").is_displayed())
        self.assertFalse(self.driver.find_element(By.CSS_SELECTOR, "label[for=s]").is_displayed())
        self.radio("did-you-mean").click()
        self.wait_for_picture(["baidu", "did-you-mean", "tamvek", "保留"])
        self.assertTrue(self.element("s").is_displayed())
        self.assertEqual(self.element("s").get_attribute("value"), "保留")

    def test_fast_typing_ends_on_the_last_text(self):
        # Answers come back in the reverse order of the requests, so every older
        # answer arrives after a newer one was asked for.
        with self.page_script("""
            const plainFetch = window.fetch.bind(window);
            let count = 0;
            window.fetch = (address) => {
                const delay = Math.max(0, 600 - 50 * count++);
                return plainFetch(address).then(r => new Promise(done => setTimeout(() => done(r), delay)));
            };"""):
            self.open("/")
            self.driver.execute_script("""
                window.shownTexts = [];
                new MutationObserver(() => shownTexts.push(new URL(
                    document.getElementById('picture').dataset.address).searchParams.get('q'))
                ).observe(document.getElementById('frame'), {childList: true});""")
            self.type_into("q", "abcdefghij", clear=False)
            self.wait_for_picture(["baidu", "did-you-mean", "tamvekabcdefghij", "Tamvek"])
            # Long enough for every older answer to have come back.
            wait_until(lambda: False, timeout=1.2)
            shown = self.driver.execute_script("return shownTexts")
            self.assertEqual(shown[-1], "tamvekabcdefghij")
            self.assertEqual(shown, sorted(shown, key=len), "an older picture replaced a newer one")
            self.assertEqual(shown_picture(self.driver),
                             api_picture(self.service.port, "baidu", "did-you-mean", "tamvekabcdefghij", "Tamvek"))

    def test_busy_service_shows_a_note_and_tries_again(self):
        with self.page_script("""
            const plainFetch = window.fetch.bind(window);
            let busy = true;
            window.fetch = (address, options) => {
                if (!busy) return plainFetch(address, options);
                busy = false;
                return Promise.resolve(new Response('{"error": "busy"}', {status: 503}));
            };"""):
            self.driver.get(self.base + "/?q=busy")
            self.assertTrue(wait_until(lambda: self.element("note").text), "no note for a busy service")
            self.wait_for_picture(["baidu", "did-you-mean", "busy", "Tamvek"])
            self.assertTrue(wait_until(lambda: not self.element("note").is_displayed()))

    def test_reload_and_shared_link_keep_the_state(self):
        self.radio("google").click()
        self.radio("no-results").click()
        self.type_into("q", "重载 a&b=c")
        state = ["google", "no-results", "重载 a&b=c", "Tamvek"]
        self.wait_for_picture(state)
        def address_state():
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.driver.current_url).query)
            return [query.get(name, [None])[0] for name in ("engine", "style", "q", "s")]
        self.assertTrue(wait_until(lambda: address_state() == state), self.driver.current_url)
        address = self.driver.current_url
        for reopen in (self.driver.refresh, lambda: self.driver.get("about:blank") or self.driver.get(address)):
            reopen()
            self.assertEqual(self.state(), state)
            self.assertFalse(self.element("s").is_displayed())
            self.wait_for_picture(state)

    def test_save_downloads_the_api_png(self):
        self.type_into("q", "保存 图片")
        state = ["baidu", "did-you-mean", "保存 图片", "Tamvek"]
        self.wait_for_picture(state)
        self.element("save").click()
        path = os.path.join(self.downloads, "保存 图片.png")
        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=15), os.listdir(self.downloads))
        with open(path, "rb") as saved:
            png = saved.read()
        self.assertEqual(png, api_picture(self.service.port, *state, 2))
        self.assertEqual(png_size(png), (1318, 254))

    def test_copy_buttons(self):
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.base, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        read_clipboard = """
            const done = arguments[arguments.length - 1];
            navigator.clipboard.read().then(async items => {
                const found = {};
                for (const item of items) for (const type of item.types) {
                    const blob = await item.getType(type);
                    found[type] = type.startsWith('text/') ? await blob.text()
                        : Array.from(new Uint8Array(await blob.arrayBuffer()));
                }
                done(found);
            }, error => done(String(error)));"""
        self.type_into("q", "复制")
        state = ["baidu", "did-you-mean", "复制", "Tamvek"]
        self.wait_for_picture(state)

        self.element("copy-link").click()
        self.assertTrue(wait_until(lambda: self.element("note").text))
        link = self.driver.execute_async_script(read_clipboard)["text/plain"]
        with urllib.request.urlopen(link, timeout=10) as reply:
            self.assertEqual(reply.read(), api_picture(self.service.port, *state))

        self.element("copy-picture").click()
        self.assertTrue(wait_until(lambda: self.element("note").text == "图片已复制。"), self.element("note").text)
        copied = self.driver.execute_async_script(read_clipboard)
        # The clipboard holds a PNG of the picture; the browser may re-encode it.
        self.assertEqual(bytes(copied["image/png"][:8]), b"\x89PNG\r\n\x1a\n")

        # Where the browser refuses, a short note says so.
        self.driver.execute_script("delete window.ClipboardItem")
        self.element("copy-picture").click()
        self.assertTrue(wait_until(lambda: "不允许" in self.element("note").text))

    def test_keyboard_alone(self):
        def tab_order(count):
            # From a fresh load, where the focus starts at the top of the page.
            self.driver.refresh()
            order = []
            for _ in range(count):
                self.driver.switch_to.active_element.send_keys(Keys.TAB)
                order.append(self.driver.execute_script(
                    "const e = document.activeElement; return e.id || e.value || e.textContent"))
            return order

        self.assertEqual(tab_order(7), ["baidu", "q", "s", "save", "copy-picture", "copy-link", "did-you-mean"])
        # Every input is named by its label, and the focus can be seen.
        for element_id in ("q", "s"):
            self.assertTrue(self.driver.execute_script(
                f"return document.getElementById('{element_id}').labels.length === 1"))
        outline = self.driver.execute_script(
            "return getComputedStyle(document.activeElement).outlineStyle")
        self.assertNotEqual(outline, "none")

        # Arrow keys choose within a group, as in the window.
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
        self.wait_for_picture(["baidu", "no-results", "tamvek", "Tamvek"])
        self.assertEqual(tab_order(3), ["baidu", "q", "save"], "the hidden suggestion box takes no focus")
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB, Keys.TAB).key_up(Keys.SHIFT).perform()
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("value"), "baidu")
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        self.wait_for_picture(["google", "no-results", "tamvek", "Tamvek"])

    def test_phone_and_desktop_in_light_and_dark(self):
        backgrounds = {}
        for width, height, pixel_ratio in ((360, 740, 3), (800, 600, 2), (1280, 900, 1)):
            for dark in (False, True):
                with self.subTest(width=width, dark=dark):
                    set_viewport(self.driver, width, height, pixel_ratio, dark)
                    self.driver.get(self.base + "/?q=" + urllib.parse.quote("手机 phone"))
                    page_width, view_width, picture = self.driver.execute_script("""
                        const r = document.getElementById('picture').getBoundingClientRect();
                        return [document.documentElement.scrollWidth, document.documentElement.clientWidth,
                                [r.left, r.right, r.width, r.height]];""")
                    self.assertLessEqual(page_width, view_width, "the page scrolls sideways")
                    left, right, shown_width, shown_height = picture
                    self.assertGreaterEqual(left, 0)
                    self.assertLessEqual(right, view_width)
                    self.assertAlmostEqual(shown_width / shown_height, 659 / 127, delta=0.05)
                    if width >= 700:
                        self.assertEqual((shown_width, shown_height), (659, 127))
                    # The picture has a pixel for every screen pixel it spans, sharp and not
                    # enlarged, and no scale more than that needs (a phone's narrow page).
                    screen_pixels = shown_width * pixel_ratio
                    scale = next(n for n in range(1, 5) if 659 * n >= screen_pixels - 0.01)
                    self.wait_for_picture(["baidu", "did-you-mean", "手机 phone", "Tamvek"], scale)
                    self.assertEqual(self.driver.execute_script(
                        "const p = document.getElementById('picture'); return [p.naturalWidth, p.naturalHeight];"),
                        [659 * scale, 127 * scale])
                    if width < 600:
                        self.assertLess(scale, pixel_ratio)
                    backgrounds[(width, dark)] = self.driver.execute_script(
                        "return getComputedStyle(document.documentElement).backgroundColor")
                    self.driver.save_screenshot(os.path.join(
                        ARTEFACTS, f"page-{width}-{'dark' if dark else 'light'}.png"))
        self.assertNotEqual(backgrounds[(360, False)], backgrounds[(360, True)])


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    ARTEFACTS = sys.argv.pop(1)
    os.makedirs(ARTEFACTS, exist_ok=True)
    unittest.main()
