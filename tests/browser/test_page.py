"""The web page in a real browser, against the real service on loopback.

Usage: test_page.py QUILLFEN_SERVE_BINARY ARTEFACT_DIR [unittest options]
"""
import contextlib
import html.parser
import json
import os
import shutil
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import (Service, api_picture, png_size, set_viewport,  # noqa: E402
                     shown_picture, start_chromium, wait_until)
from service import free_port  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

BINARY = None
ARTEFACTS = None

# What the clipboard holds: texts as text, pictures as their bytes.
READ_CLIPBOARD = """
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


# The picture worker's messages wait until release(), as if the page's own thread
# were busy; held lists them.
HOLD_WORKER_MESSAGES = """{
    const PlainWorker = window.Worker;
    window.held = [];
    window.holding = true;
    window.Worker = function (address, options) {
        const worker = new PlainWorker(address, options);
        let handler = null;
        Object.defineProperty(worker, 'onmessage', {set(f) { handler = f; }, get: () => handler});
        worker.addEventListener('message', (event) => (holding ? held.push(event) : handler(event)));
        window.release = () => { holding = false; held.splice(0).forEach((event) => handler(event)); };
        return worker;
    };
}"""


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = tempfile.mkdtemp(prefix="quillfen-browser-")
        cls.downloads = os.path.join(cls.workspace, "downloads")
        os.mkdir(cls.downloads)
        # With the address people use, as a deployment gives it: the page's preview
        # links are absolute.
        port = free_port()
        cls.base = f"http://127.0.0.1:{port}"
        cls.service_options = ("--workers", "2", "--public-url", cls.base)
        cls.service = Service(BINARY, *cls.service_options, port=port)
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
        self.assertEqual(self.browser_errors(), [])

    def browser_errors(self):
        """The errors the browser logged since the last call."""
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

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
            return [form.elements.e.value, form.elements.k.value,
                    document.getElementById('q').value, document.getElementById('s').value];""")

    def wait_for_picture(self, state, scale=1, timeout=10):
        """Waits until the <img> holds the API's picture of the state; returns its bytes."""
        expected = api_picture(self.service.port, *state, scale)
        shown = wait_until(lambda: shown_picture(self.driver) == expected, timeout=timeout)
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

    @contextlib.contextmanager
    def fetch_script(self, source):
        """Runs source, which replaces fetch, before the page's own script and before the
        picture worker's (which fetches the stills), on every load inside the block.
        `shared` keeps the state it names equal in both: shared.init(name, value) on
        its own side, shared.set(name, value), shared.push(name, value), shared.get(name)."""
        prelude = """(() => {
            const channel = new BroadcastChannel('quillfen-test-fetch');
            const values = {};
            const apply = ({name, value, push}) => { if (push) values[name].push(value); else values[name] = value; };
            channel.onmessage = (event) => apply(event.data);
            const tell = (change) => { apply(change); channel.postMessage(change); };
            self.shared = {init: (name, value) => { values[name] = value; }, get: (name) => values[name],
                           set: (name, value) => tell({name, value}), push: (name, value) => tell({name, value, push: true})};
        })();"""
        # The worker runs from a script of its own; the policy would refuse one made here.
        self.driver.execute_cdp_cmd("Page.setBypassCSP", {"enabled": True})
        with self.page_script(prelude + source + """{
            const PlainWorker = self.Worker;
            self.Worker = function (address, options) {
                const source = """ + json.dumps(prelude + source) + """
                    + `;importScripts(${JSON.stringify(String(new URL(address, location.href)))});`;
                return new PlainWorker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})), options);
            };
        }"""):
            try:
                yield
                # The stills came from the worker to the end: where it fails, the page
                # fetches them itself and takes its canvas away.
                self.assertTrue(self.driver.find_elements(By.ID, "painted"), "the page gave up its worker")
            finally:
                self.driver.execute_cdp_cmd("Page.setBypassCSP", {"enabled": False})

    @staticmethod
    def fetch(address):
        with urllib.request.urlopen(address, timeout=30) as reply:
            return reply.read()

    def page_head(self, address):
        """The page's <head> as a client without script reads it: meta tags and links by name."""
        found = {}

        class Head(html.parser.HTMLParser):
            def handle_starttag(self, tag, attributes):
                attributes = dict(attributes)
                if tag == "meta" and "content" in attributes:
                    found.setdefault(attributes.get("property") or attributes.get("name"), attributes["content"])
                elif tag == "link":
                    found.setdefault(attributes["rel"], attributes["href"])
                elif tag in ("img", "title"):
                    found.setdefault(tag, attributes)

        Head().feed(self.fetch(address).decode())
        return found

    @contextlib.contextmanager
    def service_stopped(self):
        """The service down inside the block, then up again on the same port."""
        port = self.service.port
        self.service.terminate()
        try:
            yield
        finally:
            type(self).service = Service(BINARY, *self.service_options, port=port)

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
            self.assertTrue(reply.headers["Date"].endswith(" GMT"))
        self.assertEqual(self.driver.title, "Quillfen — 搜索引擎截图生成器")
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "html").get_attribute("lang"), "zh-CN")
        self.assertEqual(self.state(), ["baidu", "did-you-mean", "tamvek", "Tamvek"])
        # A first visit: nothing but the page's own origin is asked for, and all of it,
        # the first picture (40 KB) and the icon the browser takes for installing the
        # page included, comes in under 60 KB.
        self.driver.execute_cdp_cmd("Network.clearBrowserCache", {})
        self.open("/")
        loaded = self.driver.execute_script("""
            return [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
                .map(e => [new URL(e.name).host, e.transferSize, new URL(e.name).pathname]);""")
        self.assertEqual({host for host, _, _ in loaded}, {f"127.0.0.1:{self.service.port}"})
        self.assertLess(sum(size for _, size, _ in loaded), 60_000, loaded)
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
        with self.fetch_script("""
            const plainFetch = self.fetch.bind(self);
            let count = 0;
            self.fetch = (address) => {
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

    def test_a_late_page_thread_does_not_hold_back_the_picture(self):
        # The worker's messages wait, as if the page's own thread were busy: the new
        # picture shows all the same, drawn by the worker over the <img>, which then
        # catches up and shows it alone.
        with self.page_script(HOLD_WORKER_MESSAGES):
            self.driver.get(self.base + "/?q=" + urllib.parse.quote("画布"))
            self.type_into("q", "x", clear=False)
            state = ["baidu", "did-you-mean", "画布x", "Tamvek"]
            self.assertTrue(wait_until(lambda: self.driver.execute_script(
                "return held.some(e => e.data.state && e.data.state.q === '画布x')")))
            frame = self.element("frame")

            def shot(hidden):
                self.driver.execute_script("""
                    for (const id of ['picture', 'painted'])
                        document.getElementById(id).style.visibility = arguments[0].includes(id) ? 'hidden' : '';""",
                    hidden)
                return frame.screenshot_as_png

            drawn, before = shot(["picture"]), shot(["painted"])
            self.assertEqual(shown_picture(self.driver), None, "the <img> changed while its messages waited")
            self.driver.execute_script("release()")
            self.wait_for_picture(state)
            time.sleep(0.2)
            self.assertNotEqual(drawn, before)
            self.assertEqual(drawn, shot(["painted"]), "the worker drew another picture than the <img> shows")
            self.assertEqual(shot(["picture"]), shot(["picture", "painted"]), "the canvas did not step aside")

    def test_an_older_picture_after_the_newest_failed_is_called_old(self):
        # "a" is refused; "ab" is drawn, but reaches the page's thread only with the
        # refusal of "a" typed again after it: the picture shown is then another text's.
        with self.fetch_script("""
            const plainFetch = self.fetch.bind(self);
            self.fetch = (address, options) => new URL(address).searchParams.get('q') === 'a'
                ? Promise.resolve(new Response('{"error": "busy"}', {status: 503, headers: {'Retry-After': '60'}}))
                : plainFetch(address, options);"""), self.page_script(HOLD_WORKER_MESSAGES):
            self.driver.get(self.base + "/?q=a")
            self.type_into("q", "b", clear=False)
            self.assertTrue(wait_until(lambda: self.driver.execute_script(
                "return held.some(e => e.data.state.q === 'ab' && !e.data.error)")))
            self.element("q").send_keys(Keys.BACKSPACE)
            self.assertTrue(wait_until(lambda: self.driver.execute_script(
                "return held.filter(e => e.data.error).length") == 2))
            self.driver.execute_script("release()")
            self.assertTrue(wait_until(lambda: shown_picture(self.driver)))
            self.assertTrue(wait_until(lambda: "与文字不符" in self.element("problem").text), self.element("problem").text)
            self.assertTrue(self.is_stale())
            self.browser_errors()

    def test_without_a_worker_the_page_fetches_the_stills_itself(self):
        cases = (("no canvas a worker may draw in", "delete HTMLCanvasElement.prototype.transferControlToOffscreen;"),
                 ("no worker", "window.Worker = class { constructor() { throw new Error('no worker'); } };"),
                 ("the worker fails", """
                    const PlainWorker = window.Worker;
                    window.Worker = function () {
                        return new PlainWorker(URL.createObjectURL(new Blob(['throw new Error("broken");'])));
                    };"""))
        # The policy would refuse the failing worker's script made here.
        self.driver.execute_cdp_cmd("Page.setBypassCSP", {"enabled": True})
        self.addCleanup(self.driver.execute_cdp_cmd, "Page.setBypassCSP", {"enabled": False})
        for name, source in cases:
            with self.subTest(name), self.page_script(source):
                self.driver.get(self.base + "/")
                self.type_into("q", name)
                self.wait_for_picture(["baidu", "did-you-mean", name, "Tamvek"])
                self.assertEqual(self.driver.find_elements(By.ID, "painted"), [])
                # The broken worker is the test's doing, not the page's error.
                self.browser_errors()

    def test_busy_service_is_tried_again_as_it_asks_then_the_page_offers_to_retry(self):
        # Every picture answers 503 with Retry-After: 2 until the page lets it through.
        with self.fetch_script("""
            const plainFetch = self.fetch.bind(self);
            shared.init('busy', true);
            shared.init('busyTimes', []);
            self.fetch = (address, options) => {
                if (!shared.get('busy') || !String(address).includes('.png')) return plainFetch(address, options);
                shared.push('busyTimes', performance.timeOrigin + performance.now());
                return Promise.resolve(new Response('{"error": "busy"}',
                    {status: 503, headers: {'Retry-After': '2'}}));
            };"""):
            self.driver.get(self.base + "/?q=busy")
            self.assertTrue(wait_until(lambda: self.element("problem").text), "no note for a busy service")
            # The picture the server put in stays, but it matches the boxes, so it is not dimmed.
            self.assertFalse(self.is_stale())
            self.type_into("q", "busy2", clear=True)
            self.assertTrue(wait_until(self.is_stale, timeout=3), "the old picture is not marked")
            self.assertTrue(wait_until(lambda: self.element("retry").is_displayed(), timeout=15),
                            "the page never gave up")
            times = self.driver.execute_script("return shared.get('busyTimes')")
            # The typed text's tries: the first at once, then one every 2 s, five in all.
            tries = [t for t in times if t >= times[-1] - 4 * 2000 - 1000][-5:]
            gaps = [(b - a) / 1000 for a, b in zip(tries, tries[1:])]
            self.assertEqual(len(tries), 5, times)
            for gap in gaps:
                self.assertGreater(gap, 1.9, gaps)
                self.assertLess(gap, 2.8, gaps)
            wait_until(lambda: False, timeout=2.5)
            self.assertEqual(len(self.driver.execute_script("return shared.get('busyTimes')")), len(times),
                             "tried again after giving up")
            self.assertIn("重试", self.element("retry").text)
            self.assertTrue(self.element("problem").text)

            self.driver.execute_script("shared.set('busy', false)")
            self.element("retry").click()
            self.wait_for_picture(["baidu", "did-you-mean", "busy2", "Tamvek"])
            self.assertTrue(wait_until(lambda: not self.element("problem").text))
            self.assertFalse(self.element("retry").is_displayed())
            self.assertFalse(self.is_stale())
            # The 503s were the page's own doing here, not errors of the page.
            self.browser_errors()

    def is_stale(self):
        return self.driver.execute_script("return document.getElementById('frame').classList.contains('stale')")

    def test_a_slow_answer_is_marked_until_it_comes(self):
        with self.fetch_script("""
            const plainFetch = self.fetch.bind(self);
            self.fetch = (address, options) => plainFetch(address, options).then(
                r => new Promise(done => setTimeout(() => done(r), String(address).includes('slow') ? 2500 : 0)));"""):
            self.open("/")
            self.type_into("q", "slow")
            self.assertTrue(wait_until(lambda: self.is_stale() and self.element("problem").text, timeout=2.4))
            self.wait_for_picture(["baidu", "did-you-mean", "slow", "Tamvek"])
            self.assertFalse(self.is_stale())
            self.assertEqual(self.element("problem").text, "")

    def test_reload_and_shared_link_keep_the_state(self):
        self.radio("google").click()
        self.radio("no-results").click()
        self.type_into("q", "重载 a&b=c")
        state = ["google", "no-results", "重载 a&b=c", "Tamvek"]
        self.wait_for_picture(state)
        def address_state():
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.driver.current_url).query)
            return [query.get(name, [None])[0] for name in ("e", "k", "q", "s")]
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

        # JPG on request; and a long name is cut between graphemes, never inside the family.
        family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"
        self.type_into("q", "a" * 62 + family)
        self.wait_for_picture(["baidu", "did-you-mean", "a" * 62 + family, "Tamvek"])
        Select(self.element("save-format")).select_by_value("jpg")
        self.element("save").click()
        path = os.path.join(self.downloads, "a" * 62 + ".jpg")
        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=15), os.listdir(self.downloads))
        with open(path, "rb") as saved:
            self.assertEqual(saved.read()[:3], b"\xff\xd8\xff")

    def allow_clipboard(self):
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.base, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})

    def test_copy_buttons(self):
        self.allow_clipboard()
        read_clipboard = READ_CLIPBOARD
        self.type_into("q", "复制")
        state = ["baidu", "did-you-mean", "复制", "Tamvek"]
        self.wait_for_picture(state)

        # The page link: it opens the same state, and its preview is the picture.
        self.element("copy-link").click()
        self.assertTrue(wait_until(lambda: self.element("feedback").text))
        link = self.driver.execute_async_script(read_clipboard)["text/plain"]
        self.assertTrue(link.startswith(self.base + "/?"), link)
        head = self.page_head(link)
        self.assertEqual(self.fetch(head["og:image"]), api_picture(self.service.port, *state, 2))
        self.driver.get(link)
        self.assertEqual(self.state(), state)

        # The quieter one: the picture's own address.
        self.element("copy-address").click()
        self.assertTrue(wait_until(lambda: self.element("feedback").text == "图片地址已复制。"))
        address = self.driver.execute_async_script(read_clipboard)["text/plain"]
        self.assertEqual(self.fetch(address), api_picture(self.service.port, *state, 2))

        self.element("copy-picture").click()
        self.assertTrue(wait_until(lambda: self.element("feedback").text == "图片已复制。"), self.element("note").text)
        copied = self.driver.execute_async_script(read_clipboard)
        # The clipboard holds a PNG of the picture; the browser may re-encode it.
        self.assertEqual(bytes(copied["image/png"][:8]), b"\x89PNG\r\n\x1a\n")

        # Where the browser refuses, a short note says so.
        self.driver.execute_script("delete window.ClipboardItem")
        self.element("copy-picture").click()
        self.assertTrue(wait_until(lambda: "不允许" in self.element("feedback").text))

    def shown_frames(self, seconds, name=None, enough=None):
        """The <img> as the screen shows it, every 0.1 s for a while (or until enough
        differ): the distinct looks. With a name, the first few are kept among the artefacts."""
        picture = self.element("picture")
        frames = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and len(frames) != enough:
            frame = picture.screenshot_as_png
            if frame not in frames:
                frames.append(frame)
            time.sleep(0.1)
        for number, frame in enumerate(frames[:4] if name else []):
            with open(os.path.join(ARTEFACTS, f"{name}-{number}.png"), "wb") as out:
                out.write(frame)
        return frames

    def test_animation_switch(self):
        self.allow_clipboard()
        switch = self.element("animate")
        self.assertFalse(switch.is_selected())
        self.assertEqual(switch.get_attribute("role"), "switch")
        switch.click()
        # Typing: the still at once, then the animation (a lossless WebP at the page's scale,
        # 1 here) once the keys pause.
        self.type_into("q", "动画 anim")
        state = ["baidu", "did-you-mean", "动画 anim", "Tamvek"]
        self.wait_for_picture(state)
        animation = api_picture(self.service.port, *state, format="webp", animate=True)
        self.assertTrue(wait_until(lambda: shown_picture(self.driver) == animation, timeout=5),
                        "the animation never replaced the still")
        # It plays: the search box fills in, letter by letter.
        self.assertEqual(len(self.shown_frames(3, "animation-frame", enough=4)), 4)

        # Saved: the animation, as GIF unless WebP is chosen.
        options = self.driver.execute_script(
            "return [...document.getElementById('save-format').options].map(o => o.value)")
        self.assertEqual(options, ["gif", "webp"])
        self.element("save").click()
        path = os.path.join(self.downloads, "动画 anim.gif")
        self.assertTrue(wait_until(lambda: os.path.exists(path), timeout=15), os.listdir(self.downloads))
        with open(path, "rb") as saved:
            self.assertEqual(saved.read(), api_picture(self.service.port, *state, 2, "gif", animate=True))

        # The link keeps the switch; its preview stays the still PNG.
        self.element("copy-link").click()
        self.assertTrue(wait_until(lambda: self.element("feedback").text))
        link = self.driver.execute_async_script(READ_CLIPBOARD)["text/plain"]
        self.assertEqual(urllib.parse.parse_qs(urllib.parse.urlsplit(link).query)["a"], ["1"])
        self.assertEqual(self.fetch(self.page_head(link)["og:image"]), api_picture(self.service.port, *state, 2))
        self.driver.get(link)
        self.assertTrue(self.element("animate").is_selected())
        self.assertTrue(wait_until(lambda: shown_picture(self.driver) == animation, timeout=5))

        # Off: the still again, the still's formats, and the address forgets the switch.
        self.element("animate").click()
        self.wait_for_picture(state)
        self.assertEqual(Select(self.element("save-format")).first_selected_option.text, "PNG")
        self.assertTrue(wait_until(lambda: "a=1" not in self.driver.current_url), self.driver.current_url)

        # Where the system asks for less motion, the link's switch stays off and says why,
        # until the user turns it on.
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
            {"name": "prefers-reduced-motion", "value": "reduce"}]})
        self.driver.get(link)
        self.wait_for_picture(state)
        self.assertFalse(self.element("animate").is_selected())
        self.assertTrue(self.element("animate-hint").is_displayed())
        self.assertEqual(self.element("animate").get_attribute("aria-describedby"), "animate-hint")
        self.assertEqual(len(self.shown_frames(0.8)), 1)
        self.assertEqual(shown_picture(self.driver), api_picture(self.service.port, *state))
        self.element("animate").click()
        self.assertTrue(wait_until(lambda: shown_picture(self.driver) == animation, timeout=5))
        self.assertFalse(self.element("animate-hint").is_displayed())
        self.assertIsNone(self.element("animate").get_attribute("aria-describedby"))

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

        self.assertEqual(tab_order(10), ["animate", "baidu", "q", "s", "save", "save-format", "copy-picture",
                                         "copy-link", "copy-address", "did-you-mean"])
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
        self.assertEqual(tab_order(4), ["animate", "baidu", "q", "save"], "the hidden suggestion box takes no focus")
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB, Keys.TAB).key_up(Keys.SHIFT).perform()
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("value"), "baidu")
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        self.wait_for_picture(["google", "no-results", "tamvek", "Tamvek"])

    def test_a_page_link_previews_the_joke_without_script(self):
        state = ["google", "no-results", "预览 a&b=c", "一 二"]
        link = self.base + "/?" + urllib.parse.urlencode(dict(zip("ekqs", state)))
        head = self.page_head(link)
        self.assertEqual(head["twitter:card"], "summary_large_image")
        self.assertIn(state[2], head["og:title"])
        self.assertTrue(head["description"])
        self.assertEqual(head["canonical"], head["og:url"])
        self.assertTrue(head["canonical"].startswith(self.base + "/?"), head["canonical"])
        # og:image: absolute, the API's address of that state at scale 2, the API's bytes.
        image = urllib.parse.urlsplit(head["og:image"])
        self.assertEqual(f"{image.scheme}://{image.netloc}", self.base)
        self.assertEqual(image.path, "/google/no-results.png")
        self.assertEqual(urllib.parse.parse_qs(image.query), {"q": [state[2]], "s": [state[3]], "scale": ["2"]})
        self.assertEqual(self.fetch(head["og:image"]), api_picture(self.service.port, *state, 2))
        self.assertEqual((head["og:image:width"], head["og:image:height"]), ("1318", "254"))
        self.assertEqual(self.fetch(self.base + head["img"]["src"]), api_picture(self.service.port, *state))

        # Without the page's script the picture is there all the same, at the scale the
        # width needs, and the form holds the state.
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/app.js"]})
        try:
            set_viewport(self.driver, 360, 740, 3)
            self.driver.get(head["canonical"])
            self.assertEqual(self.state(), state)
            loaded = wait_until(lambda: self.driver.execute_script("""
                const p = document.getElementById('picture');
                return p.complete && p.naturalWidth ? [p.naturalWidth, p.currentSrc] : null;"""))
            self.assertTrue(loaded, "no picture without script")
            self.assertIn("&scale=2", loaded[1])
            self.assertEqual(self.fetch(loaded[1]), api_picture(self.service.port, *state, 2))
        finally:
            self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
            self.browser_errors()  # the blocked script

        # What a chat makes of the link: a card from the page's own meta tags.
        card = os.path.join(ARTEFACTS, "preview-card.html")
        escape = html.escape
        with open(card, "w", encoding="utf-8") as out:
            out.write(f"""<!DOCTYPE html><meta charset="utf-8"><title>preview</title>
<body style="margin:0;padding:24px;background:#e9edf1;font:15px/1.45 'Noto Sans CJK SC',sans-serif">
<div style="max-width:420px;margin-left:auto;background:#95ec69;border-radius:8px;padding:10px 12px;
  overflow-wrap:anywhere">{escape(link)}</div>
<div style="max-width:420px;margin:8px 0 0 auto;background:#fff;border-radius:8px;overflow:hidden;
  box-shadow:0 1px 2px #0003">
<div style="padding:10px 12px 6px;color:#777;font-size:13px">{escape(head["og:site_name"])}</div>
<div style="padding:0 12px;font-weight:600">{escape(head["og:title"])}</div>
<div style="padding:2px 12px 8px;color:#555;font-size:13px">{escape(head["og:description"])}</div>
<img id="card" src="{escape(head["og:image"])}" alt="{escape(head["og:image:alt"])}" style="display:block;width:100%">
</div></body>""")
        set_viewport(self.driver, 480, 420)
        self.driver.get("file://" + card)
        self.assertTrue(wait_until(lambda: self.driver.execute_script(
            "return document.getElementById('card').naturalWidth") == 1318))
        self.driver.save_screenshot(os.path.join(ARTEFACTS, "preview-card.png"))

    def test_installs_and_opens_offline(self):
        head = self.page_head(self.base + "/")
        for rel, media_type in (("icon", "image/png"), ("apple-touch-icon", "image/png"),
                                ("manifest", "application/manifest+json")):
            with urllib.request.urlopen(self.base + head[rel], timeout=10) as reply:
                self.assertEqual((reply.status, reply.headers["Content-Type"]), (200, media_type), rel)
        manifest = json.loads(self.fetch(self.base + head["manifest"]))
        self.assertEqual((manifest["display"], manifest["start_url"], manifest["lang"]), ("standalone", "/", "zh-CN"))
        for icon in manifest["icons"]:
            side = int(icon["sizes"].split("x")[0])
            self.assertEqual(png_size(self.fetch(self.base + icon["src"])), (side, side), icon)

        # The service worker takes the page, which then opens with the service down.
        scope = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.ready.then(r => done(r.active && r.scope), () => done(null));""")
        self.assertEqual(scope, self.base + "/")
        self.assertTrue(wait_until(lambda: self.driver.execute_script(
            "return Boolean(navigator.serviceWorker.controller)")))
        with self.service_stopped():
            self.driver.get(self.base + "/?q=" + urllib.parse.quote("离线"))
            self.assertEqual(self.state(), ["baidu", "did-you-mean", "离线", "Tamvek"])
            self.assertTrue(wait_until(lambda: "联网" in self.element("problem").text), self.element("note").text)
            # The kept page's picture is another text's, dimmed, or none (never the
            # browser's broken picture).
            self.assertTrue(wait_until(lambda: self.is_stale() or self.driver.execute_script(
                "return getComputedStyle(document.getElementById('picture')).visibility") == "hidden"))
            self.assertIn("与文字不符", self.element("problem").text)
            self.driver.save_screenshot(os.path.join(ARTEFACTS, "page-offline-1280-light.png"))
            self.browser_errors()
        self.open("/?q=" + urllib.parse.quote("在线"))

    def test_recovers_from_a_restart_without_a_keystroke(self):
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.base, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        state = ["baidu", "did-you-mean", "重启", "Tamvek"]
        with self.service_stopped():
            self.type_into("q", "重启")
            self.assertTrue(wait_until(lambda: self.element("problem").text, timeout=5))
            self.assertTrue(wait_until(self.is_stale, timeout=3), "the old picture is not marked")
            # Feedback shows beside a standing problem, never in its place.
            self.element("copy-link").click()
            self.assertTrue(wait_until(lambda: self.element("feedback").text))
            self.assertTrue(self.element("problem").text)
        restarted = time.monotonic()
        self.wait_for_picture(state, timeout=5)
        self.assertLess(time.monotonic() - restarted, 5)
        self.assertTrue(wait_until(lambda: not self.element("problem").text and not self.is_stale(), timeout=1))
        self.browser_errors()

    def test_back_online_or_shown_again_asks_at_once(self):
        with self.fetch_script("""
            const plainFetch = self.fetch.bind(self);
            shared.init('pictureTries', []);
            shared.init('failing', false);
            self.fetch = (address, options) => {
                if (!String(address).includes('.png')) return plainFetch(address, options);
                shared.push('pictureTries', address);
                return shared.get('failing') ? Promise.reject(new TypeError('Failed to fetch')) : plainFetch(address, options);
            };"""):
            self.open("/")
            offline = {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}
            self.driver.execute_cdp_cmd("Network.enable", {})
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", offline)
            # The emulation takes the page, not the worker that fetches the stills.
            self.driver.execute_script("shared.set('failing', true)")
            try:
                self.type_into("q", "在线")
                self.assertTrue(wait_until(lambda: "没有网络" in self.element("problem").text))
                # The first try again failed as well: the next would come 2 s later.
                tries = self.driver.execute_script("return shared.get('pictureTries').length")
                self.assertTrue(wait_until(lambda: self.driver.execute_script("return shared.get('pictureTries').length") > tries))
                wait_until(lambda: False, timeout=0.1)
            finally:
                self.driver.execute_script("shared.set('failing', false)")
                self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", dict(offline, offline=False))
            back = time.monotonic()
            self.wait_for_picture(["baidu", "did-you-mean", "在线", "Tamvek"], timeout=3)
            self.assertLess(time.monotonic() - back, 1.2)

            # The same when the tab shows again.
            self.driver.execute_script("shared.set('failing', true)")
            self.type_into("q", "回来")
            self.assertTrue(wait_until(lambda: self.element("problem").text))
            tries = self.driver.execute_script("return shared.get('pictureTries').length")
            self.assertTrue(wait_until(lambda: self.driver.execute_script("return shared.get('pictureTries').length") > tries))
            wait_until(lambda: False, timeout=0.1)
            self.driver.execute_script("shared.set('failing', false); document.dispatchEvent(new Event('visibilitychange'))")
            back = time.monotonic()
            self.wait_for_picture(["baidu", "did-you-mean", "回来", "Tamvek"], timeout=3)
            self.assertLess(time.monotonic() - back, 1.2)
            self.browser_errors()

    def test_share_sends_the_picture_with_the_page_link(self):
        # A phone's share sheet, as the page sees it.
        with self.page_script("""
            window.shared = null;
            navigator.canShare = (data) => Array.isArray(data.files);
            navigator.share = async (data) => {
                const file = data.files[0];
                window.shared = {url: data.url, name: file.name, type: file.type,
                                 bytes: Array.from(new Uint8Array(await file.arrayBuffer()))};
            };"""):
            self.open("/")
            self.assertTrue(self.element("share").is_displayed())
            self.type_into("q", "分享")
            state = ["baidu", "did-you-mean", "分享", "Tamvek"]
            self.wait_for_picture(state)
            self.element("share").click()
            shared = wait_until(lambda: self.driver.execute_script("return window.shared"))
            self.assertEqual(bytes(shared["bytes"]), api_picture(self.service.port, *state, 2))
            self.assertEqual((shared["name"], shared["type"]), ("分享.png", "image/png"))
            self.assertEqual(self.page_head(shared["url"])["canonical"], shared["url"])
            # With the 动画 switch on, the animation as a GIF, which every chat plays.
            self.element("animate").click()
            self.driver.execute_script("window.shared = null")
            self.element("share").click()
            shared = wait_until(lambda: self.driver.execute_script("return window.shared"))
            self.assertEqual(bytes(shared["bytes"]), api_picture(self.service.port, *state, 2, "gif", animate=True))
            self.assertEqual((shared["name"], shared["type"]), ("分享.gif", "image/gif"))
            self.assertIn("&a=1", shared["url"])
        # Where files cannot be shared, there is no button.
        with self.page_script("navigator.canShare = () => false;"):
            self.open("/")
            self.assertFalse(self.element("share").is_displayed())

    def test_note_stays_in_the_column_and_text_stays_readable(self):
        long_note = "链接已复制：打开它的人能看到这张图，还能改字。" * 6
        for width in (320, 640, 768, 1280, 1920):
            with self.subTest(width=width):
                set_viewport(self.driver, width, 900)
                self.open("/")
                self.driver.execute_script("""
                    document.getElementById('problem').textContent = arguments[0];
                    document.getElementById('retry').hidden = false;""", long_note)
                main, note, retry, page_width, view_width = self.driver.execute_script("""
                    const box = (id) => { const r = (id === 'main' ? document.querySelector('main')
                        : document.getElementById(id)).getBoundingClientRect(); return [r.left, r.right]; };
                    return [box('main'), box('note'), box('retry'), document.documentElement.scrollWidth,
                            document.documentElement.clientWidth];""")
                self.assertLessEqual(page_width, view_width, "the page scrolls sideways")
                for left, right in (note, retry):
                    self.assertGreaterEqual(left, main[0])
                    self.assertLessEqual(right, min(main[1], view_width))
                if width >= 1280:
                    # At least 20 Chinese characters fit in each text box.
                    fits = self.driver.execute_script("""
                        const box = document.getElementById(arguments[0]), style = getComputedStyle(box);
                        const context = document.createElement('canvas').getContext('2d');
                        context.font = style.font;
                        const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
                        return room / context.measureText('测').width;""", "q")
                    self.assertGreaterEqual(fits, 20)
        # The status region is there while empty, for screen readers to find.
        self.open("/")
        self.assertEqual(self.element("note").get_attribute("role"), "status")
        self.assertNotEqual(self.driver.execute_script(
            "return getComputedStyle(document.getElementById('note')).display"), "none")

        for dark in (False, True):
            with self.subTest(dark=dark):
                set_viewport(self.driver, 1280, 900, dark=dark)
                self.open("/")
                ratios = self.driver.execute_script("""
                    const rgb = (c) => c.match(/[\\d.]+/g).map(Number);
                    const ground = (e) => {
                        for (; e; e = e.parentElement) {
                            const c = rgb(getComputedStyle(e).backgroundColor);
                            if (c.length < 4 || c[3] > 0) return c;
                        }
                        return [255, 255, 255];
                    };
                    const luminance = (c) => c.slice(0, 3).map(v => v / 255)
                        .map(v => v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
                        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
                    return [...document.querySelectorAll('footer a, button.quiet, .hint')].map(e => {
                        const [a, b] = [luminance(rgb(getComputedStyle(e).color)), luminance(ground(e))];
                        return [e.textContent, (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)];
                    });""")
                self.assertEqual(len(ratios), 5)  # the two links, the quiet button, the two hints
                for text, ratio in ratios:
                    self.assertGreaterEqual(ratio, 4.5, text)

    def test_phone_and_desktop_in_light_and_dark(self):
        backgrounds = {}
        # Each size asks for its own pictures: the browser may show an <img> from a
        # sharper one it still holds from the size before.
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        self.addCleanup(self.driver.execute_cdp_cmd, "Network.setCacheDisabled", {"cacheDisabled": False})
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
                    # The server's first picture at that scale at most (the worker's are the
                    # bytes compared above).
                    asked = self.driver.execute_script("""
                        return performance.getEntriesByType('resource').map(e => new URL(e.name))
                            .filter(u => u.pathname.endsWith('.png') && !u.pathname.startsWith('/icons/'))
                            .map(u => Number(u.searchParams.get('scale') || 1));""")
                    self.assertTrue(asked)
                    self.assertLessEqual(max(asked), scale, asked)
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
