#!/usr/bin/python3
"""Runs the Update program end to end against an HTTP server on 127.0.0.1.

usage: update_e2e.py UPDATE_PROGRAM CASE...

Each case runs in a fresh directory <tmp>/app holding a stub ./quor-tracer
that writes "installed" into tracer-ran; <tmp>/bin, first on PATH, holds an
unzip that records its arguments and then runs the real one. The archive that
the server hands out unpacks app/VERSION and an app/quor-tracer that writes
"new <version>" instead, so a run that unpacked before starting the tracer is
told apart from one that did not unpack.
"""

import http.server
import io
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

RUN_LIMIT_S = 20  # one run of Update; the sequence itself takes about a second
SERVER_LIMIT_S = 25
SERVER_MAX_REQUESTS = 4

UBUNTU = "Ubuntu 22.04.4 LTS"
FEDORA = "Fedora Linux 39 (Workstation Edition)"
DEBIAN = "Debian GNU/Linux 12 (bookworm)"

# Qt's offscreen platform plugin never frees its screen; only whole stacks
# (Qt keeps no frame pointers) reach the frame that tells it apart.
LSAN_SUPPRESSIONS = "leak:QGuiApplicationPrivate::createPlatformIntegration\n"


def release_archive(version):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("app/VERSION", version + "\n")
        tracer = zipfile.ZipInfo("app/quor-tracer")
        tracer.external_attr = 0o100755 << 16
        archive.writestr(tracer, "#!/bin/sh\necho 'new %s' > tracer-ran\n" % version)
        # Padding that does not compress, so the download takes several reads.
        archive.writestr("app/data.bin", os.urandom(300_000), zipfile.ZIP_STORED)
    return data.getvalue()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        server.paths.append(self.path)
        name = self.path.rsplit("/", 1)[-1]
        body = server.archives.get(name)
        mode = server.mode
        if mode == "redirect" and self.path.startswith("/QUOR/"):
            self.send_response(302)
            self.send_header("Location", "/mirror/" + name)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif mode == "not-found" or body is None:
            page = b"<html><body><h1>Not Found</h1></body></html>"
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
        elif mode == "empty":
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            # "truncated" promises the whole archive and hangs up half way.
            try:
                self.wfile.write(body if mode != "truncated" else body[: len(body) // 2])
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up on this connection
        self.wfile.flush()


class LoopbackServer:
    """Answers at most SERVER_MAX_REQUESTS requests, for SERVER_LIMIT_S at most."""

    def __init__(self, mode, archives):
        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.timeout = 0.1
        self.httpd.mode = mode
        self.httpd.archives = archives
        self.httpd.paths = []
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        deadline = time.monotonic() + SERVER_LIMIT_S
        while (not self.stopping and time.monotonic() < deadline
               and len(self.httpd.paths) < SERVER_MAX_REQUESTS):
            self.httpd.handle_request()
        self.httpd.server_close()

    @property
    def address(self):
        return "127.0.0.1:%d" % self.httpd.server_address[1]

    @property
    def paths(self):
        return list(self.httpd.paths)

    def stop(self):
        self.stopping = True
        self.thread.join()


def closed_port_address():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return "127.0.0.1:%d" % probe.getsockname()[1]


class Sandbox:
    def __init__(self, root):
        self.root = root
        self.app = os.path.join(root, "app")
        self.bin = os.path.join(root, "bin")
        os.mkdir(self.app)
        os.mkdir(self.bin)
        self._script(os.path.join(self.app, "quor-tracer"), "#!/bin/sh\necho installed > tracer-ran\n")
        self._script(os.path.join(self.bin, "unzip"),
                     "#!/bin/sh\nprintf '%%s\\n' \"$@\" > \"$(dirname \"$0\")/unzip-args\"\nexec %s \"$@\"\n"
                     % shutil.which("unzip"))
        self.suppressions = os.path.join(root, "lsan.supp")
        with open(self.suppressions, "w") as f:
            f.write(LSAN_SUPPRESSIONS)

    @staticmethod
    def _script(path, text):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def run(self, args, server_address, product):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env["VQ_UPDATE_SERVER"] = server_address
        env["VQ_UPDATE_PRODUCT_NAME"] = product
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0"]))
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + self.suppressions]))
        # A session of its own, so that a run that hangs is ended with whatever
        # it started (unzip waiting on a prompt, say).
        with subprocess.Popen([UPDATE] + args, cwd=self.app, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              start_new_session=True) as process:
            try:
                stdout, stderr = process.communicate(timeout=RUN_LIMIT_S)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                stdout, stderr = process.communicate()
                raise subprocess.TimeoutExpired(process.args, RUN_LIMIT_S, stdout, stderr)
        return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)

    def read(self, *parts, binary=False):
        path = os.path.join(self.root, *parts)
        if not os.path.exists(path):
            return None
        with open(path, "rb" if binary else "r") as f:
            return f.read()

    def tracer_mark(self, wait_s=5.0):
        """What the started tracer wrote; it runs detached, so give it a moment."""
        deadline = time.monotonic() + wait_s
        while time.monotonic() < deadline:
            mark = self.read("app", "tracer-ran")
            if mark:
                return mark.strip()
            time.sleep(0.05)
        return None

    def zips(self):
        return sorted(name for name in os.listdir(self.root) if name.endswith(".zip"))


class Checker:
    def __init__(self, case):
        self.case = case
        self.failures = []

    def equal(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def true(self, what, condition):
        if not condition:
            self.failures.append(what)


def expect_success(check, box, result, server, version, archive, paths):
    check.equal("exit status", result.returncode, 0)
    check.equal("requests", server.paths, paths)
    check.true("archive ../%s differs from what was served" % archive,
               box.read(archive, binary=True) == server.httpd.archives[archive])
    check.equal("unzip arguments", box.read("bin", "unzip-args"), "-o\n-d../\n../%s\n" % archive)
    check.equal("unpacked VERSION", box.read("app", "VERSION"), version + "\n")
    check.equal("tracer", box.tracer_mark(), "new " + version)


def expect_failure(check, box, result, server_paths, paths):
    check.equal("exit status", result.returncode, 1)
    check.equal("requests", server_paths, paths)
    check.true("no failure on standard error: %r" % result.stderr, "Update failed: " in result.stderr)
    check.equal("archives left", box.zips(), [])
    check.equal("unzip run with", box.read("bin", "unzip-args"), None)
    check.equal("unpacked VERSION", box.read("app", "VERSION"), None)
    check.equal("tracer", box.tracer_mark(), "installed")


def served(version_system_pairs):
    return {"quor-%s-%s.zip" % vs: release_archive(vs[0]) for vs in version_system_pairs}


def run_case(case, box):
    check = Checker(case)
    if case in ("ubuntu", "fedora", "redirect"):
        system, product = ("fedora", FEDORA) if case == "fedora" else ("ubuntu", UBUNTU)
        archive = "quor-1.2-%s.zip" % system
        paths = ["/QUOR/" + archive] + (["/mirror/" + archive] if case == "redirect" else [])
        server = LoopbackServer("redirect" if case == "redirect" else "serve", served([("1.2", system)]))
        result = box.run(["1.2"], server.address, product)
        server.stop()
        expect_success(check, box, result, server, "1.2", archive, paths)
    elif case == "second-update":
        # The second archive's files exist already: unzip must not stop to ask.
        server = LoopbackServer("serve", served([("1.2", "ubuntu"), ("1.3", "ubuntu")]))
        first = box.run(["1.2"], server.address, UBUNTU)
        check.equal("first exit status", first.returncode, 0)
        check.equal("first tracer", box.tracer_mark(), "new 1.2")
        os.remove(os.path.join(box.app, "tracer-ran"))
        result = box.run(["1.3"], server.address, UBUNTU)
        server.stop()
        expect_success(check, box, result, server, "1.3", "quor-1.3-ubuntu.zip",
                       ["/QUOR/quor-1.2-ubuntu.zip", "/QUOR/quor-1.3-ubuntu.zip"])
    elif case in ("not-found", "truncated", "empty"):
        server = LoopbackServer(case, served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        paths = server.paths
        if case == "truncated" and paths[:2] == ["/QUOR/quor-1.2-ubuntu.zip"] * 2:
            # Qt repeats a request, once, when the connection broke before it
            # read the response: seen under load, and then the second answer,
            # cut short too, is what Qt reports as complete.
            paths = paths[1:]
        expect_failure(check, box, result, paths, ["/QUOR/quor-1.2-ubuntu.zip"])
    elif case == "no-server":
        result = box.run(["1.2"], closed_port_address(), UBUNTU)
        expect_failure(check, box, result, [], [])
        check.true("connection failure not named: %r" % result.stderr, "refused" in result.stderr)
    elif case == "unknown-system":
        server = LoopbackServer("serve", served([("1.2", "ubuntu"), ("1.2", "fedora")]))
        result = box.run(["1.2"], server.address, DEBIAN)
        server.stop()
        expect_failure(check, box, result, server.paths, [])
        check.true("system not named: %r" % result.stderr, DEBIAN in result.stderr)
    elif case == "no-argument":
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run([], server.address, UBUNTU)
        server.stop()
        check.equal("exit status", result.returncode, 2)
        check.true("no usage on standard error: %r" % result.stderr,
                   result.stderr.startswith("Usage: Update VERSION\n"))
        check.equal("requests", server.paths, [])
        check.equal("archives left", box.zips(), [])
        check.equal("tracer", box.tracer_mark(wait_s=0.5), None)
    else:
        check.failures.append("no such case")
    return check.failures


def main():
    global UPDATE
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    UPDATE = os.path.abspath(sys.argv[1])
    failed = False
    for case in sys.argv[2:]:
        with tempfile.TemporaryDirectory(prefix="update-e2e-") as root:
            try:
                failures = run_case(case, Sandbox(root))
            except subprocess.TimeoutExpired as timeout:
                failures = ["Update did not finish within %d s; stderr: %r" % (RUN_LIMIT_S, timeout.stderr)]
        print("%s: %s" % (case, "ok" if not failures else "FAILED"))
        for failure in failures:
            print("    " + failure)
        failed = failed or bool(failures)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
