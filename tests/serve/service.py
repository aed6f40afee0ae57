"""Starts quillfen-serve on loopback for the tests and the benchmark, and talks to it.

Importing it also gives every program that the tests start (the service, the command
line, nginx, the browser) folders of their own for settings, caches and run-time
files, so that nothing is written into the home folder of whoever runs the tests.
"""
import atexit
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import weakref

_home = tempfile.mkdtemp(prefix="quillfen-test-home-")
atexit.register(shutil.rmtree, _home, ignore_errors=True)
for _variable, _folder in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                           ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "runtime")):
    os.environ[_variable] = os.path.join(_home, _folder)
    os.mkdir(os.environ[_variable], 0o700)


class Service:
    """One quillfen-serve process on 127.0.0.1 with a port of its choosing."""

    def __init__(self, binary, *options, port=0, environment=None, read_log=True):
        """With read_log False, nobody reads its standard error (a stalled log reader)."""
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", **(environment or {}))
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        if not read_log:
            port = port or free_port()
        self.process = subprocess.Popen(
            [binary, "--listen", f"127.0.0.1:{port}", *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        self.log = []
        self._listening = threading.Event()
        self._reader = threading.Thread(target=self._read_log if read_log else lambda: None,
                                        daemon=True)
        self._reader.start()
        if not read_log:
            self.port = port
            if not wait_for(self._answers, 60):
                self.process.kill()
                raise RuntimeError("quillfen-serve did not start")
            return
        if not self._listening.wait(60):
            self.process.kill()
            raise RuntimeError("quillfen-serve did not start:\n" + "".join(self.log))
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", "".join(self.log)).group(1))

    def _answers(self):
        try:
            return request(self.port, "/healthz", timeout=5).status == 200
        except OSError:
            return False

    def _read_log(self):
        for line in iter(self.process.stderr.readline, b""):
            self.log.append(line.decode("utf-8", "replace"))
            if "listening on" in self.log[-1]:
                self._listening.set()

    def access_lines(self):
        return [line for line in self.log if " status=" in line]

    def rss_kib(self, part="VmRSS"):
        """The resident size, or with part="RssAnon" only its anonymous memory (not
        the pages of the program's, the libraries' and the fonts' files)."""
        with open(f"/proc/{self.process.pid}/status") as status:
            return int(re.search(part + r":\s+(\d+)", status.read()).group(1))

    def cpu_seconds(self):
        """User and system time of the whole process so far."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def terminate(self, timeout=60):
        """SIGTERM, then the exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self._reader.join(10)
        self.process.stderr.close()
        return code

    def kill(self):
        self.process.kill()
        self.process.wait()
        self._reader.join(10)
        self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        code = self.terminate()
        if kind is None and code != 0:
            raise AssertionError(f"quillfen-serve exited with {code}:\n" + "".join(self.log[-20:]))


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # names in lower case
        self.body = body


# Bytes read past the end of one response, kept for the next read of the same socket:
# pipelined answers may arrive together.
_unread = weakref.WeakKeyDictionary()


def read_reply(sock, head_only=False):
    """One HTTP/1.1 response from the socket, by its Content-Length."""
    data = _unread.pop(sock, b"")
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before a whole response head: %r" % data[:200])
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = 0 if head_only or status == 304 else int(headers.get("content-length", 0))
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed in the middle of a body")
        body += chunk
    if len(body) > length:
        _unread[sock] = body[length:]
    return Reply(status, headers, body[:length])


def request(port, target, method="GET", headers=(), timeout=60, host="127.0.0.1"):
    """One request on a new connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        send_request(sock, target, method, headers, host)
        return read_reply(sock, head_only=method == "HEAD")


def send_request(sock, target, method="GET", headers=(), host="127.0.0.1"):
    head = f"{method} ".encode() + (target if isinstance(target, bytes) else target.encode())
    head += f" HTTP/1.1\r\nHost: {host}\r\n".encode()
    for name, value in headers:
        head += f"{name}: {value}\r\n".encode()
    sock.sendall(head + b"\r\n")


def unread_request(port, target):
    """A request whose answer is never read, from a client with a small window (as a
    phone on a bad line has): the open socket, for the caller to close."""
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.connect(("127.0.0.1", port))
    send_request(sock, target)
    return sock


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def metric(port, name):
    """One unlabelled value of /metrics."""
    for line in request(port, "/metrics").body.decode().splitlines():
        if line.startswith(name + " "):
            return float(line.split()[1])
    raise KeyError(name)


def wait_for(condition, timeout, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()
