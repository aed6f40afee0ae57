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
from service import Service, free_port, request, wait_for  # noqa: E402

BINARY = None
SHIPPED = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "..", "..", "packaging", "nginx", "quillfen.conf")


NAME = "quillfen.example.org"


def install_debian_nginx(folder, ports, listen_port):
    """A copy of this machine's /etc/nginx (Debian's own nginx.conf, mime.types and
    default site) with our file put into conf.d as the README says. Only what ties
    the files to this machine changes: ports, folders, and the IPv6 listens."""
    etc = os.path.join(folder, "etc")
    shutil.copytree("/etc/nginx", etc, symlinks=False)
    for name in os.listdir(os.path.join(etc, "conf.d")):
        os.remove(os.path.join(etc, "conf.d", name))
    with open(SHIPPED) as shipped:
        conf = shipped.read()
    with open(os.path.join(etc, "conf.d", "quillfen.conf"), "w") as out:
        out.write(conf)
    replacements = {
        "/etc/nginx/": etc + "/",
        "/run/nginx.pid": os.path.join(folder, "nginx.pid"),
        "/var/log/nginx/": folder + "/",
        "/var/lib/nginx/quillfen": os.path.join(folder, "cache"),
        "127.0.0.1:8081": f"127.0.0.1:{ports[0]}",
        "127.0.0.1:8082": f"127.0.0.1:{ports[1]}",
        "listen 80 default_server;": f"listen 127.0.0.1:{listen_port} default_server;",
        "listen [::]:80 default_server;": "",
        "listen 80;": f"listen 127.0.0.1:{listen_port};",
        "listen [::]:80;": "",
    }
    for path in (os.path.join(etc, "nginx.conf"), os.path.join(etc, "sites-enabled", "default"),
                 os.path.join(etc, "conf.d", "quillfen.conf")):
        with open(path) as file:
            text = file.read()
        for old, new in replacements.items():
            text = text.replace(old, new)
        with open(path, "w") as file:
            file.write(text)
    if os.geteuid() != 0:
        # Debian's compiled-in temporary folders belong to root.
        with open(os.path.join(etc, "conf.d", "test-folders.conf"), "w") as out:
            out.write("".join(f"{kind}_temp_path {folder}/{kind};\n" for kind in
                              ("client_body", "proxy", "fastcgi", "uwsgi", "scgi")))
    # Debian runs the workers as www-data, which must reach the cache folder.
    os.chmod(folder, 0o755)
    return os.path.join(etc, "nginx.conf")


class NginxFront(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillfen-nginx-")
        self.instances = [Service(BINARY, "--workers", "1") for _ in range(2)]
        self.killed = set()
        self.port = free_port()
        conf = install_debian_nginx(self.dir, [i.port for i in self.instances], self.port)
        command = ["nginx", "-e", f"{self.dir}/error.log", "-c", conf]
        checked = subprocess.run(command + ["-t"], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertNotIn("[warn]", checked.stderr)  # a conflicting server_name, for one
        self.nginx = subprocess.Popen(command + ["-g", "daemon off;"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.assertTrue(wait_for(self.nginx_up, 20), self.nginx_errors())

    def get(self, target, **options):
        return request(self.port, target, host=NAME, **options)

    def nginx_up(self):
        try:
            return self.get("/healthz", timeout=5).status == 200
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
        first = self.get(target)
        second = self.get(target)
        self.assertEqual((first.status, second.status), (200, 200))
        self.assertEqual(first.headers["x-cache-status"], "MISS")
        self.assertEqual(second.headers["x-cache-status"], "HIT")
        self.assertEqual(first.body, second.body)
        self.assertEqual(second.headers["etag"], first.headers["etag"])
        revalidated = self.get(target, headers=[("If-None-Match", first.headers["etag"])])
        self.assertEqual(revalidated.status, 304)
        # Errors are not kept: the same bad request reaches an instance each time.
        for _ in range(2):
            self.assertEqual(self.get("/google/did-you-mean.png?q=%ff").headers
                             ["x-cache-status"], "MISS")
        self.assertEqual(self.get("/metrics").status, 404)

    def test_longest_texts_pass_the_front(self):
        # 32767 Chinese characters, percent-encoded: about 295 KB of address.
        longest = "%E6%B5%8B" * 32767
        self.assertEqual(self.get("/baidu/no-results.png?q=" + longest).status, 200)

    def test_default_site_keeps_other_names(self):
        # Debian's default site stays the default; ours answers its own name only.
        self.assertEqual(request(self.port, "/healthz", host="somewhere.else").status, 404)
        self.assertEqual(self.get("/healthz").status, 200)

    def test_a_burst_leaves_every_instance_in(self):
        # 1,500 new pictures at once: the instances answer "busy" to what they cannot
        # queue, and nginx tries another instance once, without taking any out.
        def one(i):
            return self.get(f"/google/no-results.png?q=burst{i}", timeout=120)

        with concurrent.futures.ThreadPoolExecutor(150) as pool:
            replies = list(pool.map(one, range(1500)))
        statuses = [reply.status for reply in replies]
        self.assertEqual(set(statuses) - {200, 503}, set(), self.nginx_errors())
        for reply in replies:
            if reply.status == 503:
                self.assertEqual(reply.headers["retry-after"], "1")
                self.assertEqual(reply.headers["content-type"], "application/json")
        busy = sum("cache=busy" in line for instance in self.instances
                   for line in instance.access_lines())
        self.assertGreater(busy, 0, "the burst must make the instances busy")
        started = time.monotonic()
        after = [self.get(f"/baidu/did-you-mean.png?q=after{i}", timeout=3).status
                 for i in range(10)]
        self.assertEqual(after, [200] * 10, self.nginx_errors())
        self.assertLess(time.monotonic() - started, 3)
        self.assertNotIn("no live upstreams", self.nginx_errors())

    def test_one_instance_killed_mid_run(self):
        def one(i):
            reply = self.get(f"/baidu/no-results.png?q=run{i}", timeout=60)
            return reply.status, reply.body[:4]

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            before = list(pool.map(one, range(60)))
            for instance in self.instances:
                self.assertTrue(wait_for(lambda: any("q=run" in line
                                                     for line in instance.access_lines()), 10),
                                "both instances take requests")
            running = pool.map(one, range(60, 300))
            # Once it has taken part of the second half: pictures are quick to make,
            # so a fixed pause could see the whole run through first.
            self.assertTrue(wait_for(lambda: any(
                int(line.split("q=run")[1].split('"')[0]) >= 60
                for line in self.instances[0].access_lines() if "q=run" in line), 10))
            self.instances[0].kill()
            self.killed.add(0)
            after = list(running)
        results = before + after
        # Killed mid-run: it had taken part of the second half when it went.
        served = [int(line.split("q=run")[1].split('"')[0]) for line in
                  self.instances[0].access_lines() if "q=run" in line]
        self.assertGreaterEqual(max(served), 60)
        self.assertLess(max(served), 290)
        self.assertEqual([status for status, _ in results], [200] * 300)
        self.assertEqual({magic for _, magic in results}, {b"\x89PNG"})


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
