"""The shipped nginx front (packaging/nginx/quillfen.conf) over two quillfen-serve
instances: cached answers, and every request answered while one instance is killed.

Usage: test_nginx.py QUILLFEN_SERVE_BINARY [unittest options]
"""
import concurrent.futures
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import Service, read_reply, request, send_request, wait_for  # noqa: E402

BINARY = None
SHIPPED = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "..", "..", "packaging", "nginx", "quillfen.conf")


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class NginxFront(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillfen-nginx-")
        self.instances = [Service(BINARY, "--workers", "1") for _ in range(2)]
        self.killed = set()
        self.port = free_port()
        with open(SHIPPED) as shipped:
            conf = shipped.read()
        # Only what ties the file to a real machine changes: ports and folders.
        replacements = {
            "127.0.0.1:8081": f"127.0.0.1:{self.instances[0].port}",
            "127.0.0.1:8082": f"127.0.0.1:{self.instances[1].port}",
            "listen 80;": f"listen 127.0.0.1:{self.port};",
            "/var/cache/nginx/quillfen": os.path.join(self.dir, "cache"),
        }
        for old, new in replacements.items():
            self.assertIn(old, conf)
            conf = conf.replace(old, new)
        with open(os.path.join(self.dir, "quillfen.conf"), "w") as out:
            out.write(conf)
        user = "user root;" if os.geteuid() == 0 else ""
        with open(os.path.join(self.dir, "nginx.conf"), "w") as out:
            out.write(f"""{user}
worker_processes 1;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 256; }}
http {{
    access_log {self.dir}/access.log;
    client_body_temp_path {self.dir}/body;
    proxy_temp_path {self.dir}/proxy;
    fastcgi_temp_path {self.dir}/fastcgi;
    uwsgi_temp_path {self.dir}/uwsgi;
    scgi_temp_path {self.dir}/scgi;
    include {self.dir}/quillfen.conf;
}}
""")
        self.nginx = subprocess.Popen(
            ["nginx", "-p", self.dir, "-e", f"{self.dir}/error.log", "-c",
             f"{self.dir}/nginx.conf", "-g", "daemon off;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.assertTrue(wait_for(self.nginx_up, 20), self.nginx_errors())

    def nginx_up(self):
        try:
            return request(self.port, "/healthz", timeout=5).status == 200
        except OSError:
            return False

    def nginx_errors(self):
        try:
            with open(os.path.join(self.dir, "error.log")) as log:
                return log.read()[-2000:]
        except OSError:
            return ""

    def tearDown(self):
        self.nginx.terminate()
        self.nginx.wait(30)
        self.nginx.stderr.close()
        codes = [instance.terminate() for instance in self.instances]
        shutil.rmtree(self.dir, ignore_errors=True)
        # The killed one ended by SIGKILL; every other one ends cleanly on SIGTERM.
        self.assertEqual(codes, [-9 if i in self.killed else 0 for i in range(len(codes))])

    def test_pictures_are_cached_in_front(self):
        target = "/google/did-you-mean.png?q=front&s=a+b"
        first = request(self.port, target)
        second = request(self.port, target)
        self.assertEqual((first.status, second.status), (200, 200))
        self.assertEqual(first.headers["x-cache-status"], "MISS")
        self.assertEqual(second.headers["x-cache-status"], "HIT")
        self.assertEqual(first.body, second.body)
        self.assertEqual(second.headers["etag"], first.headers["etag"])
        revalidated = request(self.port, target, headers=[("If-None-Match", first.headers["etag"])])
        self.assertEqual(revalidated.status, 304)
        # Errors are not kept: the same bad request reaches an instance each time.
        for _ in range(2):
            self.assertEqual(request(self.port, "/google/did-you-mean.png?q=%ff").headers
                             ["x-cache-status"], "MISS")
        self.assertEqual(request(self.port, "/metrics").status, 404)

    def test_longest_texts_pass_the_front(self):
        # 32767 Chinese characters, percent-encoded: about 295 KB of address.
        longest = "%E6%B5%8B" * 32767
        self.assertEqual(request(self.port, "/baidu/no-results.png?q=" + longest).status, 200)

    def test_one_instance_killed_mid_run(self):
        def one(i):
            reply = request(self.port, f"/baidu/no-results.png?q=run{i}", timeout=60)
            return reply.status, reply.body[:4]

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            before = list(pool.map(one, range(60)))
            for instance in self.instances:
                self.assertTrue(wait_for(lambda: any("q=run" in line
                                                     for line in instance.access_lines()), 10),
                                "both instances take requests")
            running = pool.map(one, range(60, 300))
            time.sleep(0.2)
            self.instances[0].kill()
            self.killed.add(0)
            after = list(running)
        results = before + after
        # Killed mid-run: it had taken part of the second half when it went.
        served = [int(line.split("q=run")[1].split('"')[0]) for line in
                  self.instances[0].access_lines() if "q=run" in line]
        self.assertGreater(max(served), 60)
        self.assertLess(max(served), 290)
        self.assertEqual([status for status, _ in results], [200] * 300)
        self.assertEqual({magic for _, magic in results}, {b"\x89PNG"})


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
