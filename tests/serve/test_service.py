"""quillfen-serve as a client sees it: the real program on loopback, over sockets.

Usage: test_service.py QUILLFEN_SERVE_BINARY QUILLFEN_BINARY [unittest options]
"""
import concurrent.futures
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service, read_reply, request, send_request, wait_for  # noqa: E402

BINARY = None
COMMAND_LINE = None  # quillfen itself, whose --output draws the same pictures
# Everything takes several times longer under the sanitizers; "promptly" scales with it.
SLOW = 4 if os.environ.get("QUILLFEN_SANITIZED") else 1


def chinese(count):
    return "%E6%B5%8B" * count


class Routes(unittest.TestCase):
    """The statuses and headers of every route, as they come over the wire."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service(BINARY, "--workers", "2")

    @classmethod
    def tearDownClass(cls):
        code = cls.service.terminate()
        if code != 0:
            raise AssertionError(f"quillfen-serve exited with {code}")

    def get(self, target, **options):
        return request(self.service.port, target, **options)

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
            ("/nothing", 404), ("/baidu/maybe.png", 404), ("/baidu/did-you-mean.gif", 404),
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
        for method in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS"):
            with self.subTest(method=method):
                reply = self.get("/baidu/no-results.png", method=method)
                self.assertEqual(reply.status, 405)
                self.assertEqual(reply.headers["allow"], "GET, HEAD")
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
                    # Long texts make each picture slow enough for the queue to fill.
                    reply = request(service.port,
                                    f"/baidu/no-results.png?q={round_}-{i}-" + chinese(300) + "&s=x")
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
        service = Service(BINARY, "--workers", "1", "--queue", "100", "--cache-mb", "0")
        sockets = []
        for i in range(40):
            sock = socket.create_connection(("127.0.0.1", service.port), timeout=60)
            send_request(sock, f"/google/no-results.png?q=term{i}-" + chinese(100))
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


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    COMMAND_LINE = sys.argv.pop(1)
    unittest.main(verbosity=2)
