"""quillfen-serve as a client sees it: the real program on loopback, over sockets.

Usage: test_service.py QUILLFEN_SERVE_BINARY QUILLFEN_BINARY [unittest options]
"""
import base64
import concurrent.futures
import html
import json
import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import (Service, metric, read_reply, request, send_request,  # noqa: E402
                     unread_request, wait_for)

BINARY = None
COMMAND_LINE = None  # quillfen itself, whose --output draws the same pictures
# Everything takes several times longer under the sanitizers; "promptly" scales with it.
SLOW = 4 if os.environ.get("QUILLFEN_SANITIZED") else 1


def chinese(count):
    return "%E6%B5%8B" * count


class OneService(unittest.TestCase):
    """One quillfen-serve with two workers for the whole class."""

    OPTIONS = ()  # more of the service's options, for a class that needs them

    @classmethod
    def setUpClass(cls):
        cls.service = Service(BINARY, "--workers", "2", *cls.OPTIONS)
        cls.port = cls.service.port

    @classmethod
    def tearDownClass(cls):
        code = cls.service.terminate()
        if code != 0:
            raise AssertionError(f"quillfen-serve exited with {code}")

    def get(self, target, **options):
        return request(self.service.port, target, **options)


class Routes(OneService):
    """The statuses and headers of every route, as they come over the wire."""

    def test_statuses(self):
        ok = "/baidu/did-you-mean.png"
        cases = [
            ("/", 200), ("/healthz", 200), ("/metrics", 200),
            (ok, 200), ("/google/no-results.jpg?q=a&s=b", 200), ("/google/did-you-mean.bmp", 200),
            (ok + "?q=" + "a" * 32767, 200),
            (ok + "?q=" + "a" * 32768, 400),
            (ok + "?s=" + chinese(32768), 400),
            (ok + "?q=%ff", 400), (ok + "?q=%c0%af", 400), (b"/baidu/did-you-mean.png?q=\xff\xfe", 400),
            (ok + "?q=%", 400), (ok + "?q=%zz", 400), (ok + "?s=a%2", 400),
            (ok + "?scale=7", 400), (ok + "?scale=0", 400), (ok + "?scale=2", 200), (ok + "?scale=4", 200),
            ("/nothing", 404), ("/baidu/maybe.png", 404), ("/baidu/did-you-mean.tif", 404),
            # Traversal, raw and encoded: never a file, always the API's 404.
            ("/../../../../etc/passwd", 404), ("/baidu/../../etc/passwd", 404),
            ("/%2e%2e/%2e%2e/etc/passwd", 404), ("/baidu/%2E%2E/%2E%2E/etc/passwd", 404),
            ("/baidu%2fdid-you-mean.png", 404), ("/..%2f..%2fetc%2fpasswd", 404),
            ("/%2fetc%2fpasswd", 404), ("//etc/passwd", 404), ("/web/index.html", 404),
            ("/proc/self/environ", 404), ("/..\\..\\etc\\passwd", 404),
        ]
        for target, status in cases:
            with self.subTest(target=target[:60]):
                reply = self.get(target)
                self.assertEqual(reply.status, status, reply.body[:200])
                self.assertEqual(reply.headers["x-content-type-options"], "nosniff")
                self.assertRegex(reply.headers["date"],
                                 r"^\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT$")
                self.assertEqual(int(reply.headers["content-length"]), len(reply.body))
                if status >= 400:
                    self.assertEqual(reply.headers["content-type"], "application/json")
                    self.assertIn("error", json.loads(reply.body))
                    self.assertNotIn(b"root:", reply.body)

    def test_same_bytes_as_the_command_line(self):
        # The service and `quillfen --output` are two routes to one picture, at every scale.
        for scale in (1, 2, 4):
            with self.subTest(scale=scale):
                reply = self.get(f"/google/did-you-mean.bmp?q=%E6%B5%8B%E8%AF%95&s=a+b&scale={scale}")
                self.assertEqual(reply.status, 200)
                drawn = subprocess.run(
                    [COMMAND_LINE, "--output", "-", "--format", "bmp", "--engine", "google",
                     "--query", "测试", "--suggestions", "a b", "--scale", str(scale)],
                    capture_output=True, check=True, timeout=60 * SLOW,
                    env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
                # BMP width and height, little-endian at bytes 18 and 22.
                self.assertEqual((int.from_bytes(reply.body[18:22], "little"),
                                  int.from_bytes(reply.body[22:26], "little", signed=True)),
                                 (659 * scale, 127 * scale))
                self.assertEqual(reply.body, drawn)

    def test_methods(self):
        for method in ("POST", "PUT", "DELETE", "PATCH"):
            with self.subTest(method=method):
                reply = self.get("/baidu/no-results.png", method=method)
                self.assertEqual(reply.status, 405)
                self.assertEqual(reply.headers["allow"], "GET, HEAD, OPTIONS")
        head = self.get("/google/did-you-mean.png?q=head", method="HEAD")
        full = self.get("/google/did-you-mean.png?q=head")
        self.assertEqual(head.status, 200)
        self.assertEqual(head.headers["content-length"], str(len(full.body)))
        self.assertEqual(head.headers["etag"], full.headers["etag"])

    def test_picture_headers_and_revalidation(self):
        reply = self.get("/baidu/no-results.png?q=%E6%B5%8B%E8%AF%95")
        self.assertEqual(reply.status, 200)
        self.assertTrue(reply.body.startswith(b"\x89PNG\r\n"))
        self.assertEqual(reply.headers["content-type"], "image/png")
        self.assertEqual(reply.headers["cache-control"], "public, max-age=31536000, immutable")
        self.assertIn("filename*=UTF-8''%E6%B5%8B%E8%AF%95.png", reply.headers["content-disposition"])
        tag = reply.headers["etag"]
        again = self.get("/baidu/no-results.png?q=%E6%B5%8B%E8%AF%95",
                         headers=[("If-None-Match", tag)])
        self.assertEqual(again.status, 304)
        self.assertEqual(again.headers["etag"], tag)
        self.assertEqual(again.body, b"")

    def test_cache_and_metrics(self):
        target = "/google/no-results.bmp?q=cached%20once"
        first = self.get(target)
        second = self.get(target)
        self.assertEqual(first.body, second.body)
        def lines_():
            return [line for line in self.service.access_lines() if "cached%20once" in line]
        self.assertTrue(wait_for(lambda: len(lines_()) == 2, 10))
        lines = lines_()
        self.assertEqual([line.split("cache=")[1].strip() for line in lines], ["miss", "hit"])
        # An answer of a picture route that holds no picture touched no cache.
        ping = {"jsonrpc": "2.0", "id": 1, "method": "ping"}
        self.assertEqual(_rpc(self.service.port, ping).status, 200)
        def pings():
            return [line for line in self.service.access_lines() if "/mcp" in line]
        self.assertTrue(wait_for(lambda: pings(), 10))
        self.assertEqual([line.split("cache=")[1].strip() for line in pings()], ["-"])
        self.assertRegex(lines[0], r'^time=\S+Z remote=127\.0\.0\.1 method=GET '
                                   r'target="/google/no-results\.bmp\?q=cached%20once" '
                                   r'status=200 bytes=251514 ms=[0-9.]+ cache=miss$')
        metrics = self.get("/metrics").body.decode()
        for family in ("quillfen_http_requests_total", "quillfen_render_seconds",
                       "quillfen_cache_hits_total", "quillfen_renders_in_flight"):
            self.assertIn(f"# TYPE {family} ", metrics)
        self.assertRegex(metrics, r'quillfen_http_requests_total\{route="picture",status="200"\} \d+')
        self.assertRegex(metrics, r"quillfen_cache_hits_total [1-9]")
        self.assertRegex(metrics, r"quillfen_render_seconds_count [1-9]")

    def test_keep_alive(self):
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as sock:
            for i in range(5):
                send_request(sock, f"/baidu/did-you-mean.jpg?q=keep{i}")
                reply = read_reply(sock)
                self.assertEqual(reply.status, 200)
                self.assertTrue(reply.body.startswith(b"\xff\xd8"))

    def test_oversized_requests(self):
        port = self.service.port
        # A 1 MB header field: 431, and the answer arrives although the rest of the
        # header is still on its way.
        with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
            sender = threading.Thread(target=lambda: _send_quietly(
                sock, b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 1_000_000 + b"\r\n\r\n"))
            sender.start()
            self.assertEqual(read_reply(sock).status, 431)
            sender.join(30)
        # One field just past what the HTTP library can hold (64 KiB): 431 too, and
        # the service goes on (it once ended on such a field).
        big = [("X-Big", "a" * 65_600)]
        self.assertEqual(request(port, "/healthz", headers=big).status, 431)
        self.assertEqual(request(port, "/healthz").status, 200)
        many = [("X-Field-%d" % i, "v" * 100) for i in range(1000)]
        self.assertEqual(request(port, "/healthz", headers=many).status, 431)
        self.assertEqual(request(port, "/baidu/did-you-mean.png?q=" + "a" * 800_000).status, 414)
        self.assertEqual(request(port, "/healthz?" + "a" * 720_000).status, 414)
        with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
            sock.sendall(b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n")
            self.assertEqual(read_reply(sock).status, 413)
        for garbage in (b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n",
                        b"GET\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n", b"GET / HTTP/1.1\r\nBad Header\r\n\r\n"):
            with self.subTest(garbage=garbage), \
                    socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
                sock.sendall(garbage)
                self.assertEqual(read_reply(sock).status, 400)
        self.assertEqual(request(port, "/healthz").status, 200)


    def test_http_by_the_book(self):
        """Raw requests: what RFC 9110 and 9112 ask of a public server."""
        png = "/baidu/did-you-mean.png?q=book"
        cases = [
            # (request, status, closed after, a header that must be there)
            (b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 200, False, None),
            (b"GET /healthz HTTP/1.1\r\n\r\n", 400, True, None),
            (b"GET /healthz HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, True, None),
            (b"GET /healthz HTTP/1.0\r\n\r\n", 200, True, None),
            (b"POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"
             b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 400, True, None),
            (b"POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"
             b"0\r\n\r\n", 400, True, None),
            (b"POST /healthz HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, True,
             None),
            (b"POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
             b"3\r\nabc\r\n0\r\n\r\n", 405, False, "allow"),
            (b"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 400, True,
             None),
            (b"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 200, False, None),
            (b"HEAD /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
             400, True, None),
            (b"GET http://quillfen.example/healthz HTTP/1.1\r\nHost: other\r\n\r\n", 200, False,
             None),
            (b"GET HTTP://quillfen.example" + png.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n", 200,
             False, "etag"),
            (b"GET http://quillfen.example HTTP/1.1\r\nHost: x\r\n\r\n", 200, False,
             "content-security-policy"),
            (b"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 204, False, "allow"),
            (b"OPTIONS " + png.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n", 204, False, "allow"),
            (b"GET * HTTP/1.1\r\nHost: x\r\n\r\n", 400, False, None),
            (b"CONNECT quillfen.example:443 HTTP/1.1\r\nHost: quillfen.example:443\r\n\r\n", 405,
             False, "allow"),
            # Not UTF-8 in what the error names: the JSON says U+FFFD instead.
            (b"GET /baidu/did-you-mean.png?\xff%zz=1 HTTP/1.1\r\nHost: x\r\n\r\n", 400, False,
             None),
        ]
        for raw, status, closed, needed in cases:
            with self.subTest(request=raw[:70]), \
                    socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as sock:
                sock.sendall(raw)
                reply = read_reply(sock, head_only=raw.startswith(b"HEAD"))
                self.assertEqual(reply.status, status, reply.body[:200])
                self.assertIn("date", reply.headers)
                if needed:
                    self.assertIn(needed, reply.headers)
                if status >= 400 and reply.body:
                    json.loads(reply.body.decode("utf-8"))  # strict UTF-8, then JSON
                if needed == "allow":
                    self.assertEqual(reply.headers["allow"], "GET, HEAD, OPTIONS")
                # Closed: nothing more comes, not even an answer to a smuggled request.
                sock.settimeout(5 * SLOW if closed else 0.3)
                try:
                    rest = sock.recv(65536)
                except socket.timeout:
                    rest = None
                self.assertEqual(rest == b"", closed, rest)

        # Expect: 100-continue gets the interim answer, or at once the refusal.
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as sock:
            sock.sendall(b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                         b"Expect: 100-continue\r\n\r\n")
            self.assertEqual(read_reply(sock).status, 100)
            sock.sendall(b"hello")
            self.assertEqual(read_reply(sock).status, 405)
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as sock:
            sock.sendall(b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n"
                         b"Expect: 100-continue\r\n\r\n")
            self.assertEqual(read_reply(sock).status, 413)

        # Accept-Encoding read as a list of codings with weights.
        for accept, gzipped in (("gzip", True), ("gzip;q=0", False), ("GZIP; Q=0.000", False),
                                ("br, gzip;q=0.5", True), ("*", True), ("*;q=0", False),
                                ("gzip;q=0, *", False), ("identity", False), ("x-gzip", False)):
            with self.subTest(accept=accept):
                reply = self.get("/app.js", headers=[("Accept-Encoding", accept)])
                self.assertEqual(reply.headers.get("content-encoding") == "gzip", gzipped)

    def test_same_values_as_the_command_line(self):
        # One reading of the picture's values: what one route takes, the other takes.
        scales = ["1", "4", "01", "02", " 2", "2 ", "+2", "-1", "0", "5", "", "1.5", "0x2",
                  "\uff12", "\u0662", "2\u0000"]
        for scale in scales:
            with self.subTest(scale=repr(scale)):
                served = self.get("/google/did-you-mean.png?scale=" +
                                  urllib.parse.quote(scale, safe="")).status
                drawn = self.draw("--scale", scale)
                self.assertIn(served, (200, 400))
                self.assertEqual(drawn == 0, served == 200, (scale, drawn, served))
        for length in (32767, 32768):
            for option, name in (("--query", "q"), ("--suggestions", "s")):
                with self.subTest(length=length, option=option):
                    served = self.get(f"/google/did-you-mean.png?{name}=" + "a" * length).status
                    self.assertEqual(served, 200 if length < 32768 else 400)
                    self.assertEqual(self.draw(option, "a" * length) == 0, served == 200)

    def draw(self, *options):
        """The command line's exit status for the picture with these options."""
        with tempfile.TemporaryDirectory() as folder:
            try:
                return subprocess.run(
                    [COMMAND_LINE, "--output", os.path.join(folder, "p.png"), *options],
                    capture_output=True, timeout=60 * SLOW,
                    env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).returncode
            except ValueError:  # an argument with a NUL byte cannot even be passed
                return 2


def short_code(fields, query, suggestions, version=1):
    """A short link's code packed here with zlib, apart from the service's own packing:
    the version byte, then raw deflate of the fields, the search word's UTF-8 length
    as a varint, the search word and the suggestions."""
    query, suggestions = (text if isinstance(text, bytes) else text.encode()
                          for text in (query, suggestions))
    length, varint = len(query), b""
    while True:
        varint += bytes([(length & 0x7F) | (0x80 if length > 0x7F else 0)])
        length >>= 7
        if not length:
            break
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = packer.compress(bytes(fields) + varint + query + suggestions) + packer.flush()
    return base64.urlsafe_b64encode(bytes([version]) + deflated).rstrip(b"=").decode()


class PictureOptions(OneService):
    """Animations, quality, downloads and short links, as the bytes come over the wire."""

    def drawn(self, *arguments):
        return subprocess.run(
            [COMMAND_LINE, "--output", "-", "--query", "测试", "--suggestions", "a b", *arguments],
            capture_output=True, check=True, timeout=60 * SLOW,
            env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout

    def test_same_files_as_the_command_line(self):
        texts = "q=%E6%B5%8B%E8%AF%95&s=a+b"
        cases = [
            (f"/baidu/did-you-mean.webp?{texts}&animate=1", "image/webp",
             ["--format", "webp", "--animate"]),
            (f"/google/no-results.gif?{texts}&animate=1&scale=2", "image/gif",
             ["--format", "gif", "--animate", "--engine", "google", "--style", "no-results",
              "--scale", "2"]),
            (f"/baidu/did-you-mean.gif?{texts}", "image/gif", ["--format", "gif"]),
            (f"/baidu/did-you-mean.jpg?{texts}&quality=30&download=1", "image/jpeg",
             ["--format", "jpg", "--quality", "30"]),
        ]
        for target, media_type, arguments in cases:
            with self.subTest(target=target):
                reply = self.get(target)
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.headers["content-type"], media_type)
                self.assertEqual(reply.body, self.drawn(*arguments))
                kind = "attachment" if "download=1" in target else "inline"
                self.assertTrue(reply.headers["content-disposition"].startswith(kind + "; "))
        animated = self.get(f"/baidu/did-you-mean.gif?{texts}&animate=1").body
        self.assertTrue(animated.startswith(b"GIF89a") and b"NETSCAPE2.0" in animated)
        metrics = self.get("/metrics").body.decode()
        self.assertRegex(metrics, r'quillfen_pictures_total\{format="webp",animated="1"\} 1\n')
        self.assertRegex(metrics, r'quillfen_pictures_total\{format="gif",animated="1"\} 2\n')
        self.assertRegex(metrics, r'quillfen_pictures_total\{format="gif",animated="0"\} 1\n')

    def test_refusals_name_the_parameter(self):
        for target, named in [("/baidu/did-you-mean.png?animate=1", "animate"),
                              ("/baidu/did-you-mean.webp?quality=80", "quality"),
                              ("/baidu/did-you-mean.png?width=300&scale=2", "width"),
                              ("/baidu/did-you-mean.png?width=2637", "width")]:
            with self.subTest(target=target):
                reply = self.get(target)
                self.assertEqual(reply.status, 400)
                self.assertTrue(json.loads(reply.body)["error"].startswith(named + ": "))

    def test_short_links(self):
        # Google, no results, WebP, scale 2, animated.
        code = short_code([2, 2, 3, 2, 1, 0, 0, 0, 0], "测试", "a b")
        canonical = "/google/no-results.webp?q=%E6%B5%8B%E8%AF%95&s=a%20b&scale=2&animate=1"
        for method in ("GET", "HEAD"):
            with self.subTest(method=method):
                moved = self.get(f"/s/{code}", method=method)
                self.assertEqual(moved.status, 301)
                self.assertEqual(moved.headers["location"], ".." + canonical)
                self.assertEqual(moved.body, b"")
        self.assertEqual(urllib.parse.urljoin(f"/s/{code}", moved.headers["location"]), canonical)
        picture = self.get(canonical)
        direct = self.get(f"/s/{code}.webp")
        self.assertEqual(direct.status, 200)
        self.assertEqual((direct.body, direct.headers["etag"]),
                         (picture.body, picture.headers["etag"]))
        self.assertEqual(self.get(f"/s/{code}.gif").headers["content-type"], "image/gif")
        self.assertEqual(self.get(f"/s/{code}", method="POST").status, 405)
        for target, status in [(f"/s/{code}.png", 400), (f"/s/{code}.tif", 404),
                               (f"/s/{code}=", 400), (f"/s/{code[:-4]}", 400),
                               ("/s/" + short_code([2, 2, 3, 2, 1, 0, 0, 0, 0], "a", "b", 2), 404),
                               ("/s/" + short_code([1, 1, 0, 1, 0, 0, 0, 0, 0], b"\xff", "b"), 400)]:
            with self.subTest(target=target):
                reply = self.get(target)
                self.assertEqual(reply.status, status)
                self.assertTrue(json.loads(reply.body)["error"])


def _send_quietly(sock, data):
    try:
        sock.sendall(data)
    except OSError:
        pass  # the service may close once it has answered


class Connections(unittest.TestCase):
    """Idle and slow clients never hold up the others; the queue and shutdown answer all."""

    def test_idle_and_slow_clients_do_not_block(self):
        with Service(BINARY, "--workers", "2", "--request-timeout", "4") as service:
            idle = [socket.create_connection(("127.0.0.1", service.port)) for _ in range(300)]
            slow = socket.create_connection(("127.0.0.1", service.port))
            stop = threading.Event()

            def loris():
                for byte in b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100:
                    if stop.wait(1):
                        return
                    try:
                        slow.send(bytes([byte]))
                    except OSError:
                        return

            threading.Thread(target=loris, daemon=True).start()
            self.assertTrue(wait_for(lambda: _open_connections(service.port) >= 301, 10 * SLOW))

            def timed(i):
                start = time.monotonic()
                reply = request(service.port, f"/google/did-you-mean.png?q=prompt{i}", timeout=30)
                return reply.status, time.monotonic() - start

            started = time.monotonic()
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                results = list(pool.map(timed, range(100)))
            self.assertEqual([status for status, _ in results], [200] * 100)
            self.assertLess(max(took for _, took in results), 2.0 * SLOW)
            self.assertLess(time.monotonic() - started, 15 * SLOW)

            # The slow client and the idle ones are cut off by the request timeout.
            slow.settimeout(10 * SLOW)
            self.assertEqual(slow.recv(100), b"")
            stop.set()
            self.assertTrue(wait_for(lambda: _open_connections(service.port) <= 1, 10 * SLOW))
            for sock in idle + [slow]:
                sock.close()

    def test_burst_past_the_queue(self):
        with Service(BINARY, "--workers", "1", "--queue", "3", "--cache-mb", "0") as service:
            def burst(round_):
                def one(i):
                    # Long texts on the largest pictures make each one slow enough for
                    # the queue to fill.
                    reply = request(service.port, f"/baidu/no-results.png?scale=4&q={round_}-{i}-"
                                    + chinese(300) + "&s=x")
                    return reply
                with concurrent.futures.ThreadPoolExecutor(40) as pool:
                    return list(pool.map(one, range(40)))

            burst("warm")
            before = service.rss_kib()
            for round_ in range(3):
                replies = burst(round_)
                statuses = [reply.status for reply in replies]
                self.assertEqual(len(statuses), 40)  # every request answered, none dropped
                self.assertEqual(set(statuses) - {200, 503}, set())
                self.assertIn(503, statuses)
                self.assertIn(200, statuses)
                for reply in replies:
                    if reply.status == 503:
                        self.assertEqual(reply.headers["retry-after"], "1")
                        self.assertIn("busy", json.loads(reply.body)["error"])
            self.assertTrue(wait_for(lambda: "quillfen_renders_queued 0\n" in
                                     request(service.port, "/metrics").body.decode(), 30))
            grown = service.rss_kib() - before
            # AddressSanitizer keeps freed memory in quarantine on purpose.
            if not os.environ.get("QUILLFEN_SANITIZED"):
                self.assertLess(grown, 16 * 1024, f"resident memory grew by {grown} KiB")

    def test_sigterm_answers_every_accepted_request(self):
        # Room for all forty scale-4 answers at once, so that none is refused as busy.
        service = Service(BINARY, "--workers", "1", "--queue", "100", "--cache-mb", "0",
                          "--max-pending-mb", "512")
        sockets = []
        for i in range(40):
            sock = socket.create_connection(("127.0.0.1", service.port), timeout=60)
            # The largest pictures, so that the one worker is still busy with them
            # when the signal comes.
            send_request(sock, f"/google/no-results.png?scale=4&q=term{i}-" + chinese(100))
            sockets.append(sock)
        # Every request is in before the signal; most still wait for the one worker.
        self.assertTrue(wait_for(lambda: sum("term" in line for line in service.log) >= 1, 30))
        idle = socket.create_connection(("127.0.0.1", service.port))
        code_holder = []
        waiter = threading.Thread(target=lambda: code_holder.append(service.terminate(120)))
        waiter.start()
        statuses = []
        for sock in sockets:
            reply = read_reply(sock)
            statuses.append(reply.status)
            self.assertTrue(reply.body.startswith(b"\x89PNG"))
            sock.close()
        waiter.join(120)
        self.assertEqual(statuses, [200] * 40)
        self.assertEqual(reply.headers.get("connection"), "close")
        self.assertEqual(code_holder, [0])
        idle.settimeout(5)
        self.assertEqual(idle.recv(10), b"")  # closed, not left hanging
        idle.close()
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", service.port), timeout=5).close()


    def test_sigterm_takes_what_the_kernel_accepted(self):
        # New connections keep coming while SIGTERM arrives: each one is either refused
        # or answered, never reset or closed unanswered. Twenty runs.
        unanswered = []
        for run in range(20):
            service = Service(BINARY, "--workers", "1")
            stop = threading.Event()
            outcomes = []

            def client():
                while not stop.is_set():
                    try:
                        sock = socket.create_connection(("127.0.0.1", service.port), timeout=10)
                    except OSError:
                        outcomes.append("refused")
                        return  # the listening socket is closed
                    with sock:
                        try:
                            send_request(sock, "/healthz")
                            outcomes.append(read_reply(sock).status)
                        except OSError as error:
                            outcomes.append(f"unanswered: {error!r}")

            clients = [threading.Thread(target=client) for _ in range(4)]
            for thread in clients:
                thread.start()
            wait_for(lambda: len(outcomes) >= 20, 10 * SLOW)
            code = service.terminate(60)
            stop.set()
            for thread in clients:
                thread.join(30)
            self.assertEqual(code, 0)
            self.assertIn(200, outcomes)
            unanswered += [(run, outcome) for outcome in outcomes
                           if outcome not in (200, "refused")]
        self.assertEqual(unanswered, [])


class Aborts(unittest.TestCase):
    """A client that leaves before its picture is sent has none drawn, cached or sent."""

    def test_closed_connections_drop_their_pictures(self):
        # Pictures held in the queue ahead of the ones whose clients leave, so that the
        # worker is still busy when they leave, however fast it draws.
        held_count = 8
        with Service(BINARY, "--workers", "1", "--queue", str(held_count + 4),
                     "--max-pending-mb", "4096") as service:
            port = service.port

            def slow(name):
                # Animations at scale 4 of long texts take the worker a tenth of a second
                # or so each, so that it stays busy while clients come and go.
                long = "%E6%B5%8B%E8%AF%95%E4%B8%80%E4%B8%8B" * 60
                return f"/google/did-you-mean.gif?q={name}-{long}&s={long}&scale=4&animate=1"

            def connect(target):
                sock = socket.create_connection(("127.0.0.1", port), timeout=60)
                send_request(sock, target)
                return sock

            def metrics():
                return {line.split(" ")[0]: float(line.split(" ")[1])
                        for line in request(port, "/metrics").body.decode().splitlines()
                        if not line.startswith("#")}

            def abandoned(stage):
                return metric(port, f'quillfen_renders_abandoned_total{{stage="{stage}"}}')

            def taken():
                # Pictures the pool was given so far, from one reading.
                now = metrics()
                return (now["quillfen_renders_queued"] + now["quillfen_renders_in_flight"] +
                        now["quillfen_render_seconds_count"] +
                        now['quillfen_renders_abandoned_total{stage="queued"}'] +
                        now['quillfen_renders_abandoned_total{stage="drawn"}'])

            # Closed while the worker composes it: never encoded.
            drawn = connect(slow("drawn"))
            self.assertTrue(wait_for(lambda: metric(port, "quillfen_renders_in_flight") == 1,
                                     30 * SLOW, step=0.002))
            drawn.close()
            self.assertTrue(wait_for(lambda: abandoned("drawn") == 1, 30 * SLOW), metrics())

            held = [connect(slow(f"held{i}")) for i in range(held_count)]
            # Four more wait behind them; their clients leave, two with a FIN, two with a reset.
            gone = [connect(slow(f"gone{i}")) for i in range(4)]
            self.assertTrue(wait_for(lambda: taken() == held_count + 5, 30 * SLOW), metrics())
            for i, sock in enumerate(gone):
                if i % 2:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
            self.assertTrue(wait_for(lambda: abandoned("queued") == 4, 30 * SLOW), metrics())

            # A request pipelined while the first waits is not a client leaving; the
            # queue has room again.
            piped = connect(slow("piped"))
            self.assertTrue(wait_for(lambda: taken() == held_count + 6, 30 * SLOW))
            send_request(piped, "/google/did-you-mean.png?q=second")
            later = [connect(slow(f"later{i}")) for i in range(3)]
            replies = [read_reply(sock) for sock in held + [piped, piped] + later]
            self.assertEqual([reply.status for reply in replies], [200] * (held_count + 5))
            self.assertTrue(all(reply.body.startswith((b"GIF89a", b"\x89PNG")) for reply in replies))
            for sock in held + [piped] + later:
                sock.close()

            now = metrics()
            self.assertEqual(now['quillfen_renders_abandoned_total{stage="queued"}'], 4)
            self.assertEqual(now['quillfen_renders_abandoned_total{stage="drawn"}'], 1)
            self.assertEqual(now["quillfen_render_seconds_count"], held_count + 5)
            # Only the pictures sent.
            self.assertEqual(now["quillfen_cache_entries"], held_count + 5)
            self.assertEqual(now['quillfen_http_requests_total{route="picture",status="499"}'], 5)
            self.assertTrue(wait_for(lambda: metric(port, "quillfen_pending_bytes") == 0,
                                     10 * SLOW))
            statuses = {}
            for line in service.access_lines():
                if "q=" in line:
                    name = line.split("q=")[1].split("-")[0]
                    statuses.setdefault(name, []).append(line.split("status=")[1].split()[0])
            self.assertEqual(statuses["drawn"], ["499"])
            for i in range(4):
                self.assertEqual(statuses[f"gone{i}"], ["499"])
            self.assertEqual(statuses["piped"], ["200"])


class Memory(unittest.TestCase):
    """Clients that never read cannot make the service hold more than its limits."""

    def test_unread_clients_stay_within_the_bound(self):
        cache_mb, pending_mb = 16, 32
        with Service(BINARY, "--workers", "2", "--cache-mb", str(cache_mb),
                     "--max-pending-mb", str(pending_mb), "--queue", "400") as service:
            # Every scale-4 surface made and the libraries loaded: the level to return to.
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                list(pool.map(lambda i: request(service.port,
                                                f"/baidu/did-you-mean.bmp?q=warm{i}&scale=4"),
                              range(8)))
            time.sleep(1.5)
            before = service.rss_kib()
            # What the operator counts on: the cache, the answers pending, and what
            # two workers hold while they encode (a scale-4 picture and its file each).
            bound = before + (cache_mb + pending_mb + 2 * 8) * 1024
            for wave in range(2):
                peak = before
                sockets = []
                for i in range(300):
                    sockets.append(unread_request(
                        service.port, f"/baidu/did-you-mean.bmp?q=unread{wave}-{i}&scale=4"))
                    if i % 10 == 0:
                        peak = max(peak, service.rss_kib())

                def answered():
                    nonlocal peak
                    peak = max(peak, service.rss_kib())
                    return sum(f"q=unread{wave}-" in line for line in service.log) >= 300

                self.assertTrue(wait_for(answered, 60 * SLOW, step=0.05))
                statuses = {line.split("status=")[1].split()[0] for line in service.log
                            if f"q=unread{wave}-" in line}
                self.assertEqual(statuses, {"200", "503"})
                self.assertLessEqual(metric(service.port, "quillfen_pending_bytes"),
                                     (pending_mb + 4) << 20)
                for sock in sockets:
                    sock.close()
                closed = time.monotonic()
                rested = wait_for(lambda: service.rss_kib() < before + 48 * 1024, 10, step=0.2)
                self.assertLess(time.monotonic() - closed, 10.5)
                if os.environ.get("QUILLFEN_SANITIZED"):
                    # AddressSanitizer keeps freed memory in quarantine on purpose and
                    # pads every block: the resident size says nothing about ours there.
                    continue
                self.assertLess(peak, bound, f"peak {peak} KiB, bound {bound} KiB")
                self.assertTrue(rested, f"wave {wave}: {service.rss_kib()} KiB 10 s after the "
                                        f"last close, {before} KiB before")
            self.assertTrue(wait_for(lambda: metric(service.port, "quillfen_pending_bytes") == 0,
                                     10 * SLOW))


    def test_idle_connections_keep_no_long_address(self):
        # 200 connections send a 600 KB address each, then wait for their next request.
        with Service(BINARY, "--workers", "1") as service:
            request(service.port, "/healthz")
            before = service.rss_kib()
            sockets = []
            for i in range(200):
                sock = socket.create_connection(("127.0.0.1", service.port), timeout=30)
                send_request(sock, f"/healthz?{i}&" + "a" * 600_000)
                self.assertEqual(read_reply(sock).status, 200)
                sockets.append(sock)
            grown = service.rss_kib() - before
            for sock in sockets:
                sock.close()
            if not os.environ.get("QUILLFEN_SANITIZED"):  # quarantine, as above
                self.assertLess(grown, 16 * 1024, f"{grown} KiB kept by idle connections")


    def test_long_heads_being_read_share_the_limit(self):
        # 100 clients each send 600 KB of an address and stop before its end: what
        # their heads hold counts as pending, so past the limit they get 503.
        with Service(BINARY, "--workers", "1", "--max-pending-mb", "8") as service:
            request(service.port, "/healthz")
            before = service.rss_kib()
            sockets = []
            for i in range(100):
                sock = socket.create_connection(("127.0.0.1", service.port), timeout=30)
                _send_quietly(sock, f"GET /healthz?{i}&".encode() + b"a" * 600_000)
                sockets.append(sock)
            grown = service.rss_kib() - before
            statuses = []
            for sock in sockets:
                _send_quietly(sock, b" HTTP/1.1\r\nHost: x\r\n\r\n")
                try:
                    statuses.append(read_reply(sock).status)
                except OSError:
                    statuses.append("closed")
                sock.close()
            self.assertIn(200, statuses)
            self.assertIn(503, statuses)
            self.assertEqual(set(statuses) - {200, 503}, set(), statuses)
            self.assertEqual(request(service.port, "/healthz").status, 200)
            if not os.environ.get("QUILLFEN_SANITIZED"):  # quarantine, as above
                # The limit, and every connection's first 64 KiB read.
                self.assertLess(grown, (8 + 100 * 64 // 1024 + 8) * 1024, f"{grown} KiB")


class AccessLogs(unittest.TestCase):
    def test_a_log_nobody_reads_never_stops_the_service(self):
        with Service(BINARY, "--workers", "1", read_log=False) as service:
            def many(connection):
                with socket.create_connection(("127.0.0.1", service.port), timeout=30) as sock:
                    for i in range(1250):
                        send_request(sock, f"/healthz?c={connection}&i={i}")
                        self.assertEqual(read_reply(sock).status, 200)

            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                list(pool.map(many, range(4)))
            started = time.monotonic()
            self.assertEqual(request(service.port, "/healthz", timeout=5).status, 200)
            self.assertLess(time.monotonic() - started, 1.0)
            dropped = metric(service.port, "quillfen_log_lines_dropped_total")
            self.assertGreater(dropped, 1000)
            # What the log kept is whole lines, once someone reads it.
            service.process.send_signal(signal.SIGTERM)
            kept = service.process.stderr.read().decode().splitlines()
            self.assertEqual(service.process.wait(30), 0)
            access = [line for line in kept if " status=" in line]
            self.assertGreater(len(access), 100)
            self.assertLessEqual(len(access) + dropped, 5000 + 3)
            for line in access:
                self.assertRegex(line, r"^time=\S+ remote=127\.0\.0\.1 method=GET .* cache=-$")

    def test_to_a_file_reopened_on_sighup_or_off(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "access.log")
            with Service(BINARY, "--workers", "1", "--access-log", path) as service:
                request(service.port, "/healthz?before")
                self.assertTrue(wait_for(lambda: "before" in _text_of(path), 10))
                os.rename(path, path + ".1")  # as logrotate does
                service.process.send_signal(signal.SIGHUP)
                time.sleep(0.5)
                request(service.port, "/healthz?after")
                self.assertTrue(wait_for(lambda: "after" in _text_of(path), 10))
                self.assertEqual(oct(os.stat(path).st_mode & 0o777), "0o640")
            self.assertNotIn("after", _text_of(path + ".1"))
            self.assertFalse([line for line in service.log if " status=" in line])
            self.assertTrue([line for line in service.log if "listening on" in line])
        with Service(BINARY, "--workers", "1", "--access-log", "off") as service:
            request(service.port, "/healthz")
        self.assertFalse([line for line in service.log if " status=" in line])


def _text_of(path):
    try:
        with open(path) as file:
            return file.read()
    except FileNotFoundError:
        return ""


def _open_connections(port):
    for line in request(port, "/metrics").body.decode().splitlines():
        if line.startswith("quillfen_open_connections "):
            return int(line.split()[1]) - 1  # not counting this one
    return -1


class StartUp(unittest.TestCase):
    def run_serve(self, *arguments):
        return subprocess.run([BINARY, *arguments], capture_output=True, timeout=60,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))

    def test_errors_exit_1(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            cases = [["--listen", f"127.0.0.1:{port}"], ["--listen", "nonsense"],
                     ["--listen", "999.1.1.1:80"], ["--listen", "127.0.0.1:99999"],
                     ["--listen", "192.0.2.1:8080"], ["--workers", "0"], ["--bogus"]]
            for arguments in cases:
                with self.subTest(arguments=arguments):
                    result = self.run_serve(*arguments)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertTrue(result.stderr.startswith(b"quillfen-serve: "), result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
            self.assertIn(b"Address already in use",
                          self.run_serve("--listen", f"127.0.0.1:{port}").stderr)

    def test_same_faces_as_the_command_line_without_a_font_configuration(self):
        # A font configuration that lists no folder: the faces come from their files,
        # in the service as in the command line, and both say so once.
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "fonts.conf")
            with open(config, "w") as file:
                file.write(f'<?xml version="1.0"?>\n<fontconfig><cachedir>{folder}/cache'
                           '</cachedir></fontconfig>\n')
            environment = {"FONTCONFIG_FILE": config}
            target = "/google/no-results.bmp?q=%E6%B5%8B%E8%AF%95"
            with Service(BINARY, "--workers", "1", environment=environment) as service:
                served = request(service.port, target)
                warnings = [line for line in service.log if "warning:" in line]
            drawn = subprocess.run(
                [COMMAND_LINE, "--output", "-", "--format", "bmp", "--engine", "google",
                 "--style", "no-results", "--query", "测试"],
                capture_output=True, check=True, timeout=60 * SLOW,
                env=dict(os.environ, QT_QPA_PLATFORM="offscreen", **environment))
        self.assertEqual(served.status, 200)
        self.assertEqual(served.body, drawn.stdout)
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn("loaded from their files", warnings[0])
        self.assertIn(b"loaded from their files", drawn.stderr)

    def test_entity_tag_follows_the_faces(self):
        # The same address with fewer fonts installed: a picture that may differ, so
        # another tag. The same fonts again: the same tag.
        target = "/google/did-you-mean.png?q=%E0%B8%97%E0%B8%94%E0%B8%AA%E0%B8%AD%E0%B8%9A"
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "fonts.conf")
            with open(config, "w") as file:
                file.write(f'<?xml version="1.0"?>\n<fontconfig><cachedir>{folder}/cache'
                           '</cachedir></fontconfig>\n')
            replies = []
            for environment in ({}, {"FONTCONFIG_FILE": config}, {}):
                with Service(BINARY, "--workers", "1", environment=environment) as service:
                    replies.append(request(service.port, target))
        full, reduced, again = replies
        self.assertEqual({reply.status for reply in replies}, {200})
        self.assertEqual(full.headers["etag"], again.headers["etag"])
        self.assertEqual(full.body, again.body)
        self.assertNotEqual(full.headers["etag"], reduced.headers["etag"])

    def test_help_and_version(self):
        for option in ("--help", "--help-all"):
            with self.subTest(option=option):
                result = self.run_serve(option)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(b"Usage: quillfen-serve [options]\n"),
                                result.stdout)
                self.assertIn(b"--listen", result.stdout)
                self.assertNotIn(b"Qt", result.stdout)
        self.assertEqual(self.run_serve("--version").stdout, b"quillfen-serve 1.1.0.0\n")


def _post(port, target, body, content_type="application/json", headers=(), method="POST"):
    """One request with a body, on a new connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        fields = list(headers) + [("Content-Length", str(len(body)))]
        if content_type:
            fields.append(("Content-Type", content_type))
        send_request(sock, target, method, fields)
        sock.sendall(body)
        return read_reply(sock)


def _rpc(port, message, headers=()):
    body = message if isinstance(message, bytes) else json.dumps(message).encode()
    return _post(port, "/mcp", body,
                 headers=[("Accept", "application/json, text/event-stream"), *headers])


NPM_PACKAGES = {
    # OpenAPI 3.1 validation against the official schema; runs on Node.js 18.
    "validator": ["@apidevtools/swagger-parser@10.1.1"],
    # The protocol's official TypeScript SDK (Node.js 18 or later).
    "mcp": ["@modelcontextprotocol/sdk@1.32.2"],
}


def npm_modules(name):
    """node_modules with the packages of NPM_PACKAGES[name], installed once into the
    build folder; raises SkipTest with the reason when npm or the registry is out of reach."""
    folder = os.path.join(os.environ.get("QUILLFEN_NPM_DIR") or
                          os.path.join(os.path.dirname(os.path.abspath(BINARY)), "npm"), name)
    modules = os.path.join(folder, "node_modules")
    if os.path.isdir(modules):
        return modules
    if not shutil.which("npm") or not shutil.which("node"):
        raise unittest.SkipTest("npm or node is not installed")
    try:
        subprocess.run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--no-save",
                        "--prefix", folder + ".partial", *NPM_PACKAGES[name]],
                       check=True, capture_output=True, timeout=300)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
        shutil.rmtree(folder + ".partial", ignore_errors=True)
        output = getattr(error, "stderr", b"") or b""
        raise unittest.SkipTest("npm could not install %s (offline?): %s" % (
            " ".join(NPM_PACKAGES[name]), output.decode(errors="replace").strip()[-300:]))
    os.replace(folder + ".partial", folder)
    return modules


class Api(OneService):
    """What programs other than the page use: cross-origin access, the description and
    its docs page, /templates, POST /pictures and the assistants' tool at /mcp."""

    PUBLIC = "https://jokes.example"
    OPTIONS = ("--public-url", PUBLIC)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.document = json.loads(request(cls.port, "/openapi.json").body)

    def local(self, url):
        """An absolute address of the public origin as a path of this service."""
        self.assertTrue(url.startswith(self.PUBLIC + "/"), url)
        return url[len(self.PUBLIC):]

    def test_cross_origin_on_the_public_routes_only(self):
        preflight = [("Origin", "https://bot.example"), ("Access-Control-Request-Method", "GET"),
                     ("Access-Control-Request-Headers", "if-none-match")]
        picture = "/baidu/did-you-mean.png?q=cors"
        cases = [
            # (method, target, request fields, status, Access-Control-Allow-Origin)
            ("GET", picture, [("Origin", "https://bot.example")], 200, "*"),
            ("GET", picture + "&scale=9", [("Origin", "https://bot.example")], 400, "*"),
            ("GET", "/templates", [], 200, "*"),
            ("GET", "/openapi.json", [], 200, "*"),
            ("OPTIONS", picture, preflight, 204, "*"),
            ("OPTIONS", "/pictures", preflight, 204, "*"),
            ("OPTIONS", "/templates", preflight, 204, "*"),
            ("GET", "/", [("Origin", "https://bot.example")], 200, None),
            ("GET", "/docs", [], 200, None),
            ("GET", "/app.js", [], 200, None),
            ("GET", "/healthz", [], 200, None),
            ("GET", "/metrics", [("Origin", "https://bot.example")], 200, None),
            ("GET", "/nothing", [], 404, None),
            ("OPTIONS", "/metrics", preflight, 204, None),
            ("OPTIONS", "/", preflight, 204, None),
            ("OPTIONS", "/mcp", preflight, 403, None),
            ("OPTIONS", "/mcp", [("Origin", "http://localhost:6274"),
                                 ("Access-Control-Request-Method", "POST")], 204,
             "http://localhost:6274"),
        ]
        for method, target, fields, status, allowed in cases:
            with self.subTest(method=method, target=target):
                reply = self.get(target, method=method, headers=fields)
                self.assertEqual(reply.status, status, reply.body[:200])
                self.assertEqual(reply.headers.get("access-control-allow-origin"), allowed)
                if method == "OPTIONS" and allowed:
                    self.assertEqual(reply.headers["access-control-allow-methods"],
                                     reply.headers["allow"].replace(", OPTIONS", "")
                                     if target == "/mcp" else reply.headers["allow"])
                    self.assertIn("Content-Type", reply.headers["access-control-allow-headers"])
                    self.assertEqual(reply.headers["access-control-max-age"], "86400")
                if target == "/mcp":
                    self.assertEqual(reply.headers["vary"], "Origin")
        # A script may read what it needs of a picture's answer.
        exposed = self.get(picture).headers["access-control-expose-headers"]
        self.assertIn("ETag", exposed)

    def test_description_agrees_with_the_server(self):
        document = self.document
        self.assertEqual(document["openapi"], "3.1.0")

        def resolved(item):
            while "$ref" in item:
                node = document
                for part in item["$ref"].lstrip("#/").split("/"):
                    node = node[part]
                item = node
            return item

        def template_pattern(path):
            return re.compile("^" + re.sub(r"\\\{(\w+)\\\}", r"(?P<\1>[^/]+?)",
                                           re.escape(path)) + "$")

        # Every documented example request gets the documented status and media type.
        checked = 0
        for path, item in document["paths"].items():
            for method, operation in item.items():
                if method == "parameters":
                    continue
                parameters = [resolved(p) for p in item.get("parameters", []) +
                              operation.get("parameters", [])]
                body = operation.get("requestBody", {}).get("content", {})
                names = {name for p in parameters for name in p.get("examples", {})}
                for media in body.values():
                    names.update(media.get("examples", {}))
                answers = [resolved(r) for r in operation["responses"].values()]
                if not any(r.get("x-request-examples") or
                           any(m.get("examples") for m in r.get("content", {}).values())
                           for r in answers):
                    continue  # an operation without examples (HEAD, OPTIONS)
                for name in sorted(names):
                    expected = None
                    for status, response in operation["responses"].items():
                        response = resolved(response)
                        for media_type, media in response.get("content", {}).items():
                            if name in media.get("examples", {}):
                                expected = (int(status), media_type)
                        if name in response.get("x-request-examples", []):
                            expected = (int(status), None)
                    with self.subTest(path=path, method=method, example=name):
                        self.assertIsNotNone(expected, "no response documents this example")
                        target, query = path, []
                        for p in parameters:
                            example = p.get("examples", {}).get(name) or (
                                p.get("examples", {}).get("ok") if p.get("required") else None)
                            if example is None:
                                continue
                            if p["in"] == "path":
                                target = target.replace("{%s}" % p["name"], str(example["value"]))
                            elif p["in"] == "query":
                                query.append((p["name"], str(example["value"])))
                        if query:
                            target += "?" + urllib.parse.urlencode(query)
                        fields = [("Accept", expected[1] or "application/json")]
                        if body:
                            media_type, media = next(iter(body.items()))
                            value = media["examples"].get(name, media["examples"].get("ok"))
                            reply = _post(self.port, target, json.dumps(value["value"]).encode(),
                                          media_type, fields, method.upper())
                        else:
                            reply = self.get(target, method=method.upper(), headers=fields)
                        self.assertEqual(reply.status, expected[0], reply.body[:300])
                        self.assertEqual(reply.headers.get("content-type"), expected[1])
                        checked += 1
        self.assertGreater(checked, 15)

        # Every route the server answers is in the document, with every method it allows:
        # the page's files from their fixed list, the pictures in every format the
        # service lists, and every path the routes compare with.
        patterns = [(template_pattern(path), path) for path in document["paths"]]

        def documented(path):
            for pattern, template in patterns:
                match = pattern.match(path)
                if match and all(value in resolved(p)["schema"].get("enum", [value])
                                 for name, value in match.groupdict().items()
                                 for p in document["paths"][template].get("parameters", [])
                                 if resolved(p)["name"] == name):
                    return template
            return None

        sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                               "serve")
        routes = set()
        for name in os.listdir(sources):
            if name.endswith(".cpp"):
                with open(os.path.join(sources, name), encoding="utf-8") as source:
                    text = source.read()
                routes.update(re.findall(r'PageFile\{"(/[^"]*)"', text))
                routes.update(re.findall(r'path == "(/[^"]*)"', text))
                routes.update(prefix + "x" for prefix in
                              re.findall(r'path\.starts_with\("(/[^"]*)"\)', text))
        menu = json.loads(self.get("/templates").body)
        routes.update(f"/{e['name']}/{s['name']}.{f['name']}" for e in menu["engines"]
                      for s in menu["styles"] for f in menu["formats"])
        self.assertIn("/templates", routes)
        for path in sorted(routes):
            with self.subTest(route=path):
                options = self.get(path, method="OPTIONS")
                if options.status == 404:
                    continue
                template = documented(path)
                self.assertIsNotNone(template, f"{path} answers {options.status} but is not "
                                               "in /openapi.json")
                if options.status == 204:
                    allowed = {m.strip().lower() for m in options.headers["allow"].split(",")}
                    self.assertEqual(allowed - set(document["paths"][template]), set())

    def test_description_is_valid_openapi_3_1(self):
        modules = npm_modules("validator")
        with tempfile.NamedTemporaryFile("wb", suffix=".json") as saved:
            saved.write(self.get("/openapi.json").body)
            saved.flush()
            ran = subprocess.run(
                ["node", "-e", "require('@apidevtools/swagger-parser').validate(process.argv[1])"
                 ".then(a => console.log('valid ' + a.openapi), e => { console.error(String(e));"
                 " process.exit(1); })", saved.name],
                capture_output=True, timeout=120 * SLOW, env=dict(os.environ, NODE_PATH=modules))
        self.assertEqual(ran.returncode, 0, ran.stderr.decode(errors="replace")[-3000:])
        self.assertEqual(ran.stdout, b"valid 3.1.0\n")

    def test_docs_examples_work(self):
        page = self.get("/docs")
        self.assertEqual(page.headers["content-type"], "text/html; charset=utf-8")
        text = html.unescape(page.body.decode())
        # A command runs on to the next one, over backslashed line ends and quoted ones.
        commands = [command for block in re.findall(r"<pre>(.*?)</pre>", text, re.S)
                    for command in re.findall(r"^curl .*?(?=\ncurl |\Z)",
                                              block.replace("\\\n", " "), re.S | re.M)]
        self.assertGreaterEqual(len(commands), 9)
        for command in commands:
            with self.subTest(command=command[:80]):
                words = shlex.split(command)[1:]
                fields, body, target = [], None, None
                while words:
                    word = words.pop(0)
                    if word == "-o":
                        words.pop(0)
                    elif word == "-H":
                        name, _, value = words.pop(0).partition(": ")
                        fields.append((name, value))
                    elif word == "-d":
                        body = words.pop(0).encode()
                    else:
                        self.assertTrue(word.startswith("http://127.0.0.1:8080/"), word)
                        target = word[len("http://127.0.0.1:8080"):]
                if body is None:
                    reply = self.get(target, headers=fields)
                else:
                    content_type = dict(fields).pop("Content-Type")
                    reply = _post(self.port, target, body, content_type,
                                  [f for f in fields if f[0] != "Content-Type"])
                self.assertEqual(reply.status, 200, reply.body[:300])
                if b'"error"' in reply.body[:200] or b'"isError"' in reply.body[:200]:
                    self.fail(reply.body[:300])

    def test_templates(self):
        reply = self.get("/templates")
        self.assertEqual(reply.headers["content-type"], "application/json")
        menu = json.loads(reply.body)
        self.assertEqual([e["chinese"] for e in menu["engines"]], ["百度", "谷歌"])
        self.assertEqual([s["name"] for s in menu["styles"]], ["did-you-mean", "no-results"])
        self.assertEqual([s["value"] for s in menu["scales"]], [1, 2, 3, 4])
        self.assertIn("png", [f["name"] for f in menu["formats"]])
        for group in ("engines", "styles", "formats", "scales"):
            for item in menu[group]:
                with self.subTest(group=group, item=item.get("name", item.get("value"))):
                    self.assertTrue(item["chinese"])
                    example = self.get(self.local(item["example"]))
                    self.assertEqual(example.status, 200)
                    if "mediaType" in item:
                        self.assertEqual(example.headers["content-type"], item["mediaType"])
                    if "width" in item and example.body.startswith(b"\x89PNG"):
                        self.assertEqual(int.from_bytes(example.body[16:20], "big"), item["width"])

    def test_post_pictures(self):
        long_chinese = "测" * 32767
        escaped = json.dumps({"query": long_chinese, "suggestions": long_chinese}).encode()
        self.assertGreater(len(escaped), 390_000)  # every unit as a six-byte \u escape
        goods = [
            ({"engine": "google", "style": "no-results", "query": "测试", "scale": 2},
             "/google/no-results.png?q=%E6%B5%8B%E8%AF%95&scale=2"),
            ({"query": "😀 ok", "format": "jpg", "scale": 1.0},
             "/baidu/did-you-mean.jpg?q=%F0%9F%98%80+ok"),
            ({}, "/baidu/did-you-mean.png"),
            (escaped, "/baidu/did-you-mean.png?q=" + chinese(32767) + "&s=" + chinese(32767)),
        ]
        for body, target in goods:
            with self.subTest(target=target[:60]):
                raw = body if isinstance(body, bytes) else json.dumps(body).encode()
                posted = _post(self.port, "/pictures", raw)
                fetched = self.get(target)
                self.assertEqual(posted.status, 200, posted.body[:200])
                self.assertEqual(posted.body, fetched.body)
                self.assertEqual(posted.headers["etag"], fetched.headers["etag"])
                self.assertEqual(posted.headers["content-type"], fetched.headers["content-type"])
                if len(target) < 2000:  # a longer one is left out
                    self.assertEqual(self.get(posted.headers["content-location"]).body,
                                     fetched.body)
                else:
                    self.assertNotIn("content-location", posted.headers)
                links = _post(self.port, "/pictures", raw, headers=[("Accept", "application/json")])
                self.assertEqual(links.headers["content-type"], "application/json")
                named = json.loads(links.body)
                self.assertEqual(self.get(self.local(named["url"])).body, fetched.body)
                self.assertTrue(self.local(named["short"]).startswith("/s/"))

        bads = [
            # (body, Content-Type, status, the message's start)
            (b'{"query": 1}', "application/json", 400, "query: "),
            (b'{"colour": "red"}', "application/json", 400, "colour: unknown field"),
            (b'{"query": "a", "query": "b"}', "application/json", 400, "query: given more"),
            (b'{"query": "\\u0061", "\\u0071uery": "b"}', "application/json", 400, "query: given"),
            (b'{"query": "\xff"}', "application/json", 400, "query: not valid UTF-8"),
            (b'{"suggestions": "ok", "query": "\xed\xa0\x80"}', "application/json", 400,
             "query: not valid UTF-8"),
            (b'{"suggestions": "\\ud800"}', "application/json", 400, "suggestions: "),
            (b'{"scale": "2"}', "application/json", 400, "scale: "),
            (b'{"scale": 2.5}', "application/json", 400, "scale: "),
            (b'{"scale": 7}', "application/json", 400, "scale: "),
            (b'{"scale": 1e400}', "application/json", 400, "body: "),
            (b'{"animate": 1}', "application/json", 400, "animate: "),
            (b'{"engine": "bing"}', "application/json", 400, "engine: "),
            (b'{"style": null}', "application/json", 400, "style: "),
            (b'{"format": "tif"}', "application/json", 400, "format: "),
            (json.dumps({"query": "a" * 32768}).encode(), "application/json", 400, "query: "),
            (b'["query"]', "application/json", 400, "body: "),
            (b'{"query": "a"', "application/json", 400, "body: "),
            (b'', "application/json", 400, "body: "),
            (b'{"query": "a"}', "text/plain", 415, "Content-Type: "),
            (b'{"query": "a"}', None, 415, "Content-Type: "),
        ]
        for body, content_type, status, message in bads:
            with self.subTest(body=body[:40], content_type=content_type):
                reply = _post(self.port, "/pictures", body, content_type)
                self.assertEqual(reply.status, status)
                self.assertTrue(json.loads(reply.body)["error"].startswith(message),
                                reply.body[:200])
        self.assertEqual(self.get("/pictures").status, 405)
        self.assertEqual(self.get("/pictures").headers["allow"], "POST, OPTIONS")

        # Past the limit: refused from the head alone, or as the chunks come.
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as sock:
            send_request(sock, "/pictures", "POST", [("Content-Length", "409601"),
                                                      ("Content-Type", "application/json")])
            self.assertEqual(read_reply(sock).status, 413)
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as sock:
            send_request(sock, "/pictures", "POST", [("Transfer-Encoding", "chunked"),
                                                      ("Content-Type", "application/json")])
            chunk = b"a" * 100_000
            for _ in range(5):
                _send_quietly(sock, b"%x\r\n" % len(chunk) + chunk + b"\r\n")
            self.assertEqual(read_reply(sock).status, 413)
        # Other routes keep their small limit.
        self.assertEqual(_post(self.port, "/templates", b"x" * 20_000).status, 413)

    def test_mcp(self):
        port = self.port
        for asked, answered in (("2025-11-25", "2025-11-25"), ("2025-06-18", "2025-06-18"),
                                ("2025-03-26", "2025-03-26"), ("2024-11-05", "2025-11-25"),
                                ("2099-01-01", "2025-11-25")):
            with self.subTest(asked=asked):
                reply = _rpc(port, {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                                    "params": {"protocolVersion": asked, "capabilities": {},
                                               "clientInfo": {"name": "test", "version": "1"}}})
                self.assertEqual(reply.status, 200)
                result = json.loads(reply.body)["result"]
                self.assertEqual(result["protocolVersion"], answered)
                self.assertIn("tools", result["capabilities"])
        listed = json.loads(_rpc(port, {"jsonrpc": "2.0", "id": "a", "method": "tools/list"}).body)
        self.assertEqual(listed["id"], "a")
        [tool] = listed["result"]["tools"]
        self.assertEqual(tool["name"], "make_search_joke")
        self.assertEqual(tool["inputSchema"],
                         self.document["components"]["schemas"]["PictureRequest"])

        arguments = {"engine": "google", "query": "测试", "suggestions": "工具"}
        called = _rpc(port, {"jsonrpc": "2.0", "id": 7, "method": "tools/call",
                             "params": {"name": "make_search_joke", "arguments": arguments}},
                      headers=[("MCP-Protocol-Version", "2025-11-25")])
        result = json.loads(called.body)["result"]
        self.assertNotIn("isError", result)
        image, text, link = result["content"]
        gotten = self.get("/google/did-you-mean.png?q=%E6%B5%8B%E8%AF%95&s=%E5%B7%A5%E5%85%B7")
        self.assertEqual((image["type"], image["mimeType"]), ("image", "image/png"))
        self.assertEqual(base64.b64decode(image["data"]), gotten.body)
        self.assertEqual(self.get(self.local(text["text"])).body, gotten.body)
        self.assertEqual((link["type"], link["uri"]), ("resource_link", text["text"]))
        # No link for a client of 2025-03-26, which knows none.
        older = _rpc(port, {"jsonrpc": "2.0", "id": 8, "method": "tools/call",
                            "params": {"name": "make_search_joke", "arguments": arguments}})
        self.assertEqual([c["type"] for c in json.loads(older.body)["result"]["content"]],
                         ["image", "text"])

        cases = [
            # (message, extra fields, HTTP status, JSON-RPC error code or a tool error's start)
            ({"jsonrpc": "2.0", "method": "notifications/initialized"}, [], 202, None),
            ({"jsonrpc": "2.0", "id": 3, "result": {}}, [], 202, None),
            ({"jsonrpc": "2.0", "id": 3}, [], 400, -32600),
            ({"jsonrpc": "2.0", "id": 3, "method": "ping"}, [], 200, None),
            (b'{"jsonrpc": "2.0", "id": 3, "method": "ping"', [], 400, -32700),
            (b'{"jsonrpc": "2.0", "id": 3, "id": 4, "method": "ping"}', [], 400, -32700),
            ([{"jsonrpc": "2.0", "id": 3, "method": "ping"}], [], 400, -32600),
            ({"jsonrpc": "1.0", "id": 3, "method": "ping"}, [], 400, -32600),
            ({"jsonrpc": "2.0", "id": 3, "method": "resources/list"}, [], 200, -32601),
            ({"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "x"}}, [],
             200, -32602),
            ({"jsonrpc": "2.0", "id": 3, "method": "tools/call",
              "params": {"name": "make_search_joke", "arguments": {"scale": 9}}}, [], 200,
             "scale: "),
            ({"jsonrpc": "2.0", "id": 3, "method": "tools/call",
              "params": {"name": "make_search_joke", "arguments": {"font": "x"}}}, [], 200,
             "font: unknown field"),
            ({"jsonrpc": "2.0", "id": 3, "method": "ping"}, [("MCP-Protocol-Version", "1999")],
             400, -32600),
            ({"jsonrpc": "2.0", "id": 3, "method": "ping"}, [("Origin", "https://evil.example")],
             403, None),
            ({"jsonrpc": "2.0", "id": 3, "method": "ping"}, [("Origin", self.PUBLIC)], 200, None),
            ({"jsonrpc": "2.0", "id": 3, "method": "ping"}, [("Origin", "http://[::1]:3000")],
             200, None),
        ]
        for message, fields, status, expected in cases:
            with self.subTest(message=str(message)[:70], fields=fields):
                reply = _rpc(port, message, fields)
                self.assertEqual(reply.status, status, reply.body[:300])
                if status == 202:
                    self.assertEqual(reply.body, b"")
                    continue
                answer = json.loads(reply.body)
                if isinstance(expected, int):
                    self.assertEqual(answer["error"]["code"], expected)
                elif isinstance(expected, str):
                    self.assertTrue(answer["result"]["isError"])
                    self.assertTrue(answer["result"]["content"][0]["text"].startswith(expected))
                elif status == 200:
                    self.assertEqual(answer["result"], {})
        self.assertEqual(request(port, "/mcp").status, 405)
        self.assertEqual(_post(port, "/mcp", b"{}", "text/plain").status, 415)
        self.assertEqual(_post(port, "/mcp", b"{}", headers=[("Accept", "text/html")]).status, 406)

        with Service(BINARY, "--workers", "1", "--no-mcp") as off:
            self.assertEqual(_rpc(off.port, {"jsonrpc": "2.0", "id": 1, "method": "ping"}).status,
                             404)

    def test_mcp_sdk_client(self):
        modules = npm_modules("mcp")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mcp_client.cjs")
        ran = subprocess.run(["node", script, f"http://127.0.0.1:{self.port}/mcp",
                              json.dumps({"style": "no-results", "query": "SDK 客户端"})],
                             capture_output=True, timeout=120 * SLOW,
                             env=dict(os.environ, NODE_PATH=modules))
        self.assertEqual(ran.returncode, 0, ran.stderr.decode(errors="replace")[-2000:])
        got = json.loads(ran.stdout)
        self.assertEqual(got["server"]["name"], "quillfen-serve")
        self.assertEqual([tool["name"] for tool in got["tools"]], ["make_search_joke"])
        self.assertFalse(got["isError"])
        image = next(c for c in got["content"] if c["type"] == "image")
        gotten = self.get("/baidu/no-results.png?q=SDK+%E5%AE%A2%E6%88%B7%E7%AB%AF")
        self.assertEqual(base64.b64decode(image["data"]), gotten.body)

    def test_long_bodies_share_the_pending_limit(self):
        # Bodies of up to 400 KiB wait in memory until answered: they take their share of
        # --max-pending-mb as they start, and past it the next one gets 503.
        with Service(BINARY, "--workers", "1", "--max-pending-mb", "1") as service:
            sockets, statuses = [], []
            for _ in range(3):
                sock = socket.create_connection(("127.0.0.1", service.port), timeout=30)
                send_request(sock, "/pictures", "POST", [("Content-Length", "409600"),
                                                          ("Content-Type", "application/json")])
                sockets.append(sock)
            busy = read_reply(sockets[2])
            self.assertEqual(busy.status, 503)
            self.assertEqual(busy.headers["retry-after"], "1")
            body = json.dumps({"query": "pending"}).encode()
            for sock in sockets[:2]:
                sock.sendall(body + b" " * (409600 - len(body)))
                statuses.append(read_reply(sock).status)
            self.assertEqual(statuses, [200, 200])
            for sock in sockets:
                sock.close()
            self.assertTrue(wait_for(lambda: metric(service.port, "quillfen_pending_bytes") == 0,
                                     10 * SLOW))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    COMMAND_LINE = sys.argv.pop(1)
    unittest.main(verbosity=2)
