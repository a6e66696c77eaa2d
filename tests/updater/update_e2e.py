#!/usr/bin/python3
"""Runs the Update program end to end against an HTTP server on 127.0.0.1.

usage: update_e2e.py UPDATE_PROGRAM CASE...

Each case runs in a fresh directory <tmp>/app holding a stub ./quor-tracer
that appends "installed" to tracer-ran; <tmp>/bin, first on PATH, holds an
unzip that records each call's arguments and then runs the real one. The
archive that the server hands out unpacks app/VERSION and an app/quor-tracer
that writes "new <version>" instead, so a run that unpacked before starting the
tracer is told apart from one that did not unpack. A failure is shown for
VQ_UPDATE_COUNTDOWN_S=1 second.
"""

import fcntl
import hashlib
import http.server
import io
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

RUN_LIMIT_S = 20  # one run of Update; the sequence itself takes about a second
SERVER_LIMIT_S = 25
SERVER_MAX_REQUESTS = 4
STALL_S = 8  # how long the "stall" server keeps a connection silent
COUNTDOWN_S = 1
MEMORY_ARCHIVE_MB = 300
MEMORY_SLACK_MB = 64
REDIRECTS_LIMIT = 200  # the loop server answers no more: far beyond Qt's 50
USER_SETTINGS = "[view]\nzoom=2\n"
NOBODY = 65534
UNPRIVILEGED = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
SKIPPED = 77  # the status CTest takes as a skip

# Versions that must be refused as the usage error, before any window opens.
BAD_VERSIONS = ["../../x", "a/b", "1#2", "1 2", "1.2?x=1", "%2e%2e", "1.2\u00e9", "a\\b", "v" * 65]
ODD_VERSION = "2.0+b_7-rc.1"

# An unzip that, asked to unpack, writes on and on into the staging directory
# (for 30 s at most), as it would with a very large archive; tests go to the
# real one.
ENDLESS_UNZIP = """#!/bin/sh
case " $* " in
*" -d "*)
  echo $$ > "$(dirname "$0")/unzip-pid"
  for a in "$@"; do
    [ "$prev" = "-d" ] && dest=$a
    prev=$a
  done
  mkdir -p "$dest/app"
  i=0
  while [ $i -lt 600 ]; do
    echo $i >> "$dest/app/partial"
    sleep 0.05
    i=$((i + 1))
  done
  exit 0;;
esac
exec %s "$@"
"""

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


def make_archive(entries):
    """A zip archive of (name, data, Unix mode with the file type) entries, in
    the order given; a link's data is its target."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (mode << 16) | (0x10 if stat.S_ISDIR(mode) else 0)
            archive.writestr(info, content)
    return data.getvalue()


def new_tracer(version):
    return "#!/bin/sh\necho 'new %s' > tracer-ran\n" % version


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        server.paths.append(self.path)
        name = self.path.rsplit("/", 1)[-1]
        body = server.archives.get(name)
        mode = server.mode
        if mode == "loop":
            # Every answer a redirect to one more hop.
            self.send_response(302)
            self.send_header("Location", "/QUOR/hop/%d/%s" % (len(server.paths), name))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif mode == "redirect" and self.path.startswith("/QUOR/"):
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
        elif mode in ("stall", "half"):
            # Headers and a little data (or half the archive), then silence
            # until the client gives up or the server stops.
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:1000] if mode == "stall" else body[:len(body) // 2])
            self.wfile.flush()
            deadline = time.monotonic() + STALL_S
            while time.monotonic() < deadline and not server.stopping:
                time.sleep(0.05)
            return
        elif mode == "file":
            # The archive is a file on disk, sent at full speed.
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(os.path.getsize(body)))
            self.end_headers()
            try:
                with open(body, "rb") as f:
                    shutil.copyfileobj(f, self.wfile, 1 << 20)
            except (BrokenPipeError, ConnectionResetError):
                pass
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
    """Answers at most `max_requests` requests, for SERVER_LIMIT_S at most."""

    def __init__(self, mode, archives, max_requests=SERVER_MAX_REQUESTS):
        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.timeout = 0.1
        self.httpd.mode = mode
        self.httpd.archives = archives
        self.httpd.paths = []
        self.httpd.stopping = False
        self.stopping = False
        self.max_requests = max_requests
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        deadline = time.monotonic() + SERVER_LIMIT_S
        while (not self.stopping and time.monotonic() < deadline
               and len(self.httpd.paths) < self.max_requests):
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
        self.httpd.stopping = True
        self.thread.join()


def closed_port_address():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return "127.0.0.1:%d" % probe.getsockname()[1]


class Sandbox:
    def __init__(self, root, tools=None):
        """`tools`, when given, holds bin/ and the suppressions instead of
        `root`, so that the installation's file system holds nothing else."""
        self.root = root
        self.app = os.path.join(root, "app")
        self.bin = os.path.join(tools or root, "bin")
        os.mkdir(self.app)
        os.mkdir(self.bin)
        self._script(os.path.join(self.app, "quor-tracer"), "#!/bin/sh\necho installed >> tracer-ran\n")
        with open(os.path.join(self.app, "settings.ini"), "w") as f:
            f.write(USER_SETTINGS)  # the user's own file, which no update touches
        self.use_recording_unzip()
        self.suppressions = os.path.join(tools or root, "lsan.supp")
        with open(self.suppressions, "w") as f:
            f.write(LSAN_SUPPRESSIONS)

    def use_recording_unzip(self):
        self._script(os.path.join(self.bin, "unzip"),
                     "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/unzip-args\"\nexec %s \"$@\"\n"
                     % shutil.which("unzip"))

    def use_endless_unzip(self):
        self._script(os.path.join(self.bin, "unzip"), ENDLESS_UNZIP % shutil.which("unzip"))

    @staticmethod
    def _script(path, text):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def start(self, args, server_address, product, asan_options=(), platform="offscreen", env_extra=None,
              unprivileged=False, launcher=()):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env["QT_QPA_PLATFORM"] = platform
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env["VQ_UPDATE_SERVER"] = server_address
        env["VQ_UPDATE_PRODUCT_NAME"] = product
        env["VQ_UPDATE_COUNTDOWN_S"] = str(COUNTDOWN_S)
        env["VQ_UPDATE_TIMEOUT_MS"] = "1500"
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0", *asan_options]))
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + self.suppressions]))
        env.update(env_extra or {})
        env = {k: v for k, v in env.items() if v is not None}  # None in env_extra: unset
        command = list(launcher) + [UPDATE] + args
        if unprivileged:
            env["HOME"] = self.root
            env["XDG_RUNTIME_DIR"] = self.runtime_dir()
            command = UNPRIVILEGED + ["--"] + command
        # A session of its own, so that a run that hangs is ended with whatever
        # it started (unzip waiting on a prompt, say).
        process = subprocess.Popen(command, cwd=self.app, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True)
        process.began = time.monotonic()
        return process

    @staticmethod
    def finish(process):
        """Waits for a started run; the result carries its duration since its
        start in .seconds."""
        with process:
            try:
                stdout, stderr = process.communicate(timeout=RUN_LIMIT_S)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                stdout, stderr = process.communicate()
                raise subprocess.TimeoutExpired(process.args, RUN_LIMIT_S, stdout, stderr)
        result = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
        result.seconds = time.monotonic() - process.began
        return result

    def run(self, args, server_address, product, platform="offscreen", env_extra=None, unprivileged=False,
            launcher=()):
        return self.finish(self.start(args, server_address, product, platform=platform, env_extra=env_extra,
                                      unprivileged=unprivileged, launcher=launcher))

    def runtime_dir(self):
        path = os.path.join(self.bin, "runtime")
        if not os.path.isdir(path):
            os.mkdir(path, 0o700)
            os.chown(path, NOBODY, NOBODY)
        return path

    def give_to_nobody(self):
        """The whole sandbox to the unprivileged user, as a user's own
        installation is theirs."""
        for directory, dirs, files in os.walk(self.root):
            os.lchown(directory, NOBODY, NOBODY)
            for name in dirs + files:
                os.lchown(os.path.join(directory, name), NOBODY, NOBODY)

    def tree(self):
        """Every path under the installation root ("..") with its mode and content
        (a link's target), leaving out the test's own bin/ and the tracers' mark."""
        entries = {}
        for directory, dirs, files in os.walk(self.root):
            rel_dir = os.path.relpath(directory, self.root)
            if rel_dir == "bin":
                dirs[:] = []
                continue
            for name in dirs + files:
                rel = os.path.normpath(os.path.join(rel_dir, name))
                path = os.path.join(directory, name)
                if rel in ("bin", "lsan.supp") or name == "tracer-ran":
                    continue
                mode = os.lstat(path).st_mode
                if os.path.islink(path):
                    entries[rel] = (mode, "link", os.readlink(path))
                elif os.path.isdir(path):
                    entries[rel] = (mode, "dir")
                else:
                    with open(path, "rb") as f:
                        entries[rel] = (mode, hashlib.sha256(f.read()).hexdigest())
        return entries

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
            mark = self.read(os.path.relpath(self.app, self.root), "tracer-ran")
            if mark:
                return mark.strip()
            time.sleep(0.05)
        return None

    def leftovers(self):
        """What an update may leave beside the installation: archives, staging
        directories, the lock."""
        return sorted(name for name in os.listdir(self.root)
                      if name.endswith(".zip") or name.startswith((".quor-update-", ".quor-download-"))
                      or ".lock" in name)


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


def installed_tree(before, archive_bytes, archive, app_dir="app"):
    """The oracle of a successful update: the tree `before` once the served
    archive's entries were unpacked into it (written with their stored modes; a
    directory that was there kept as it was), the archive kept beside it; names
    under app/ land under `app_dir`."""
    after = dict(before)
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as z:
        for info in z.infolist():
            # Without the UTF-8 flag a name is bytes (zipfile shows them as
            # CP437); on disk they stay bytes, as os.walk shows them.
            name = info.filename if info.flag_bits & 0x800 else os.fsdecode(info.filename.encode("cp437"))
            parts = name.rstrip("/").split("/")
            if parts[0] == "app":
                parts[0] = app_dir
            rel = os.path.join(*parts)
            if os.path.dirname(rel) not in after and os.path.dirname(rel):
                raise ValueError("the oracle does not know the mode of the directory of " + rel)
            mode = info.external_attr >> 16
            if info.is_dir():
                if after.get(rel, (0, None))[1] != "dir":
                    after[rel] = (stat.S_IFDIR | stat.S_IMODE(mode), "dir")
            else:
                after[rel] = (stat.S_IFMT(mode) or stat.S_IFREG) | stat.S_IMODE(mode), \
                    hashlib.sha256(z.read(info)).hexdigest()
    mask = os.umask(0)
    os.umask(mask)
    after[archive] = (stat.S_IFREG | (0o666 & ~mask), hashlib.sha256(archive_bytes).hexdigest())
    return after


def process_gone(pid, wait_s):
    """Whether the process `pid` has ended (or is only a zombie) within `wait_s`."""
    deadline = time.monotonic() + wait_s
    while True:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    return True
        except FileNotFoundError:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def asked(paths):
    """The requests in order, a request sent again on a connection that the
    server had dropped counted once: how often the environment makes Qt
    resend is no property of the updater."""
    return [p for i, p in enumerate(paths) if i == 0 or paths[i - 1] != p]


def expect_success(check, box, result, server, version, archive, paths, before, app_dir="app"):
    check.equal("exit status", result.returncode, 0)
    check.true("the installation is not what the archive makes of it",
               box.tree() == installed_tree(before, server.httpd.archives[archive], archive, app_dir))
    check.equal("requests", asked(server.paths), paths)
    check.true("archive ../%s differs from what was served" % archive,
               box.read(archive, binary=True) == server.httpd.archives[archive])
    calls = (box.read("bin", "unzip-args") or "").splitlines()
    check.equal("unzip calls", len(calls), 2)
    # The download is tested and unpacked under its own temporary name beside
    # the archive, which it takes only once everything is in place.
    download = r"%s/\.quor-download-\w{6}" % re.escape(box.root)
    tested = re.fullmatch(r"-tqq -UU -P  (%s)" % download, calls[0] if calls else "")
    check.true("unzip did not test the download: %r" % calls[:1], tested is not None)
    staging = r"-qq -UU -o -P  -d %s/\.quor-update-\w{6}/new %s" % (
        re.escape(box.root), re.escape(tested.group(1)) if tested else download)
    check.true("unzip did not unpack into a staging directory: %r" % calls[1:],
               len(calls) == 2 and re.fullmatch(staging, calls[1]) is not None)
    check.equal("unpacked VERSION", box.read("app", "VERSION"), version + "\n")
    check.equal("left beside the installation", box.leftovers(), [archive])
    check.equal("tracer", box.tracer_mark(), "new " + version)
    check.true("a failure on standard error: %r" % result.stderr, "Update failed" not in result.stderr)


def expect_failure(check, box, result, before, server_paths, paths, status=1):
    check.equal("exit status", result.returncode, status)
    check.equal("requests", asked(server_paths), asked(paths))
    check.true("no failure on standard error: %r" % result.stderr, "Update failed: " in result.stderr)
    check.true("the failure was not shown for %d s (the run took %.1f s)" % (COUNTDOWN_S, result.seconds),
               result.seconds >= COUNTDOWN_S)
    check.equal("left beside the installation", box.leftovers(), [])
    check.true("the installation changed", box.tree() == before)
    check.equal("tracer", box.tracer_mark(wait_s=5.0 if status == 1 else 0.5), "installed" if status == 1 else None)
    check.equal("the user's settings", box.read(os.path.relpath(box.app, box.root), "settings.ini"), USER_SETTINGS)


def expect_refusal(check, box, result, server, status, output):
    check.equal("exit status", result.returncode, status)
    check.true("expected %r, got stdout %r and stderr %r" % (output, result.stdout, result.stderr),
               output in (result.stdout if status == 0 else result.stderr))
    check.equal("requests", server.paths, [])
    check.equal("left beside the installation", box.leftovers(), [])
    check.equal("tracer", box.tracer_mark(wait_s=0.5), None)


def served(version_system_pairs):
    return {"quor-%s-%s.zip" % vs: release_archive(vs[0]) for vs in version_system_pairs}


def big_archive(path, megabytes):
    """A stored archive of `megabytes` MiB of data that does not compress."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
        archive.writestr("app/VERSION", "1.2\n")
        with archive.open(zipfile.ZipInfo("app/data.bin"), "w", force_zip64=True) as data:
            block = os.urandom(1 << 20)
            for i in range(megabytes):
                data.write(block[i:] + block[:i])


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run_case(case, box):
    check = Checker(case)
    before = box.tree()
    if case in ("ubuntu", "fedora", "redirect"):
        system, product = ("fedora", FEDORA) if case == "fedora" else ("ubuntu", UBUNTU)
        archive = "quor-1.2-%s.zip" % system
        paths = ["/QUOR/" + archive] + (["/mirror/" + archive] if case == "redirect" else [])
        server = LoopbackServer("redirect" if case == "redirect" else "serve", served([("1.2", system)]))
        result = box.run(["1.2"], server.address, product)
        server.stop()
        expect_success(check, box, result, server, "1.2", archive, paths, before)
    elif case == "sigchld-ignored":
        # Started by a program that ignores SIGCHLD, which exec() passes on:
        # unzip's status must still be Update's to read.
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU, launcher=[
            sys.executable, "-c", "import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); "
            "os.execv(sys.argv[1], sys.argv[1:])"])
        server.stop()
        expect_success(check, box, result, server, "1.2", "quor-1.2-ubuntu.zip", ["/QUOR/quor-1.2-ubuntu.zip"], before)
    elif case == "second-update":
        # The second archive's files exist already and are replaced.
        server = LoopbackServer("serve", served([("1.2", "ubuntu"), ("1.3", "ubuntu")]))
        first = box.run(["1.2"], server.address, UBUNTU)
        check.equal("first exit status", first.returncode, 0)
        check.equal("first tracer", box.tracer_mark(), "new 1.2")
        for name in ("tracer-ran",):
            os.remove(os.path.join(box.app, name))
        os.remove(os.path.join(box.bin, "unzip-args"))
        os.remove(os.path.join(box.root, "quor-1.2-ubuntu.zip"))
        before = box.tree()
        result = box.run(["1.3"], server.address, UBUNTU)
        server.stop()
        expect_success(check, box, result, server, "1.3", "quor-1.3-ubuntu.zip",
                       ["/QUOR/quor-1.2-ubuntu.zip", "/QUOR/quor-1.3-ubuntu.zip"], before)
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
        expect_failure(check, box, result, before, paths, ["/QUOR/quor-1.2-ubuntu.zip"])
    elif case == "no-server":
        result = box.run(["1.2"], closed_port_address(), UBUNTU)
        expect_failure(check, box, result, before, [], [])
        check.true("connection failure not named: %r" % result.stderr, "refused" in result.stderr)
    elif case == "unknown-system":
        server = LoopbackServer("serve", served([("1.2", "ubuntu"), ("1.2", "fedora")]))
        result = box.run(["1.2"], server.address, DEBIAN)
        server.stop()
        expect_failure(check, box, result, before, server.paths, [])
        check.true("system not named: %r" % result.stderr, DEBIAN in result.stderr)
    elif case == "tracer-missing":
        os.remove(os.path.join(box.app, "quor-tracer"))
        before = box.tree()
        server = LoopbackServer("not-found", {})
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        expect_failure(check, box, result, before, server.paths, ["/QUOR/quor-1.2-ubuntu.zip"], status=3)
        check.true("tracer failure not named: %r" % result.stderr,
                   "Cannot start ./quor-tracer: No such file or directory" in result.stderr)
    elif case in ("no-argument", "help", "option"):
        args, status, output = {"no-argument": ([], 2, "Usage: Update VERSION\n"),
                                "help": (["--help"], 0, "Usage: Update VERSION\n"),
                                "option": (["-x"], 2, "Usage: Update VERSION\n")}[case]
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(args, server.address, UBUNTU)
        server.stop()
        expect_refusal(check, box, result, server, status, output)
        check.true("usage went to both outputs", not (result.stdout and result.stderr))
    elif case == "second-instance":
        # The first run waits on a server that stalls; the second must not start.
        server = LoopbackServer("stall", served([("1.2", "ubuntu")]))
        first = box.start(["1.2"], server.address, UBUNTU)
        deadline = time.monotonic() + 10
        while not server.paths and time.monotonic() < deadline and first.poll() is None:
            time.sleep(0.05)
        second = box.run(["1.2"], server.address, UBUNTU)
        first_pid = first.pid
        first = box.finish(first)
        server.stop()
        check.equal("second exit status", second.returncode, 4)
        check.true("second run did not say why: %r" % second.stderr,
                   re.search(r"^Update: another update is running in this directory \(process %d holds "
                             r"\.\./quor-update\.lock\)$" % first_pid, second.stderr, re.M) is not None)
        check.true("the second run's window was not shown for %d s (it took %.1f s)" % (COUNTDOWN_S, second.seconds),
                   second.seconds >= COUNTDOWN_S)
        expect_failure(check, box, first, before, server.paths, ["/QUOR/quor-1.2-ubuntu.zip"])
        check.true("stall not named: %r" % first.stderr, "no data from the server for 1.5 s" in first.stderr)
        time.sleep(0.5)
        check.equal("tracers started", box.read("app", "tracer-ran"), "installed\n")
    elif case == "linked-app":
        # app -> app-1.1, and Update is started in app: the update goes into
        # app-1.1, the link stays, and the new tracer starts.
        os.rename(box.app, box.app + "-1.1")
        os.symlink("app-1.1", box.app)
        before = box.tree()
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        expect_success(check, box, result, server, "1.2", "quor-1.2-ubuntu.zip", ["/QUOR/quor-1.2-ubuntu.zip"],
                       before, "app-1.1")
        check.equal("link", os.readlink(box.app), "app-1.1")
    elif case == "killed-mid-unpack":
        archive = "quor-1.2-ubuntu.zip"
        archives = served([("1.2", "ubuntu")])
        box.use_endless_unzip()
        server = LoopbackServer("serve", archives)
        process = box.start(["1.2"], server.address, UBUNTU)
        pid_file = os.path.join(box.bin, "unzip-pid")
        unzip_pid, partial = None, None
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and process.poll() is None and partial is None:
            staging = [n for n in box.leftovers() if n.startswith(".quor-update-")]
            if staging and box.read("bin", "unzip-pid"):
                path = os.path.join(box.root, staging[0], "new", "app", "partial")
                if os.path.exists(path) and os.path.getsize(path) > 0:
                    unzip_pid, partial = int(box.read("bin", "unzip-pid")), path
            time.sleep(0.05)
        try:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
            check.true("unzip never wrote into a staging directory", partial is not None)
            if partial is not None:
                check.true("unzip outlived Update", process_gone(unzip_pid, 3.0))
                size = os.path.getsize(partial)
                time.sleep(0.3)
                check.equal("unzip kept writing: size", os.path.getsize(partial), size)
                if not process_gone(unzip_pid, 0):
                    os.kill(unzip_pid, signal.SIGKILL)  # it holds Update's output open
            killed = box.finish(process)
            server.stop()
            check.equal("killed run's status", killed.returncode, -signal.SIGKILL)
            left = [n for n in box.leftovers() if n.startswith(".quor-update-")]
            check.equal("staging directories left by the killed run", len(left), 1)

            box.use_recording_unzip()
            os.remove(pid_file)
            server = LoopbackServer("serve", archives)
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
            expect_success(check, box, result, server, "1.2", archive, ["/QUOR/" + archive], before)
            for name in left:
                check.true("removal of %s not told: %r" % (name, result.stderr),
                           "Update: removed ../%s, left by an update that was interrupted\n" % name in result.stderr)
        finally:
            if unzip_pid is not None and not process_gone(unzip_pid, 0):
                os.kill(unzip_pid, signal.SIGKILL)
    elif case == "bad-version":
        # Refused before anything else: on a platform that does not exist, a
        # window would end the run otherwise.
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        for version in BAD_VERSIONS:
            result = box.run([version], server.address, UBUNTU, platform="no-such-platform")
            check.equal("exit status for %r" % version, result.returncode, 2)
            check.true("no usage for %r: %r" % (version, result.stderr), result.stderr.startswith("Usage: Update VERSION\n"))
            check.equal("standard output for %r" % version, result.stdout, "")
        server.stop()
        check.equal("requests", server.paths, [])
        check.true("the installation changed", box.tree() == before)
        check.equal("left beside the installation", box.leftovers(), [])
        check.equal("tracer", box.tracer_mark(wait_s=0.5), None)
    elif case == "odd-version":
        archive = "quor-%s-ubuntu.zip" % ODD_VERSION
        server = LoopbackServer("serve", served([(ODD_VERSION, "ubuntu")]))
        result = box.run([ODD_VERSION], server.address, UBUNTU)
        server.stop()
        expect_success(check, box, result, server, ODD_VERSION, archive, ["/QUOR/" + archive], before)
    elif case == "redirect-loop":
        server = LoopbackServer("loop", {}, max_requests=REDIRECTS_LIMIT)
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        # Stopped by Update, not by the server running out of answers; every
        # request the release or a hop of the loop.
        check.true("requests: %r" % server.paths,
                   server.paths[:1] == ["/QUOR/quor-1.2-ubuntu.zip"] and len(server.paths) < REDIRECTS_LIMIT
                   and all(p == "/QUOR/quor-1.2-ubuntu.zip" or p.startswith("/QUOR/hop/") for p in server.paths))
        expect_failure(check, box, result, before, server.paths, server.paths)
        check.true("redirect loop not named: %r" % result.stderr,
                   "Update failed: download of http://%s/QUOR/quor-1.2-ubuntu.zip failed: Too many redirects\n"
                   % server.address in result.stderr)
    elif case == "stale-lock":
        # A lock left by a process that has gone does not stop the update.
        with open(os.path.join(box.root, "quor-update.lock"), "w") as f:
            f.write("%d\nUpdate\n%s\n" % (2 ** 22 + 12345, socket.gethostname()))
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        expect_success(check, box, result, server, "1.2", "quor-1.2-ubuntu.zip", ["/QUOR/quor-1.2-ubuntu.zip"], before)
    elif case == "memory":
        # The network must not outrun the disk into memory. ASan's quarantine
        # would hold every freed read buffer: it is kept small for this run.
        archive = os.path.join(box.root, "served.bin")
        big_archive(archive, MEMORY_ARCHIVE_MB)
        server = LoopbackServer("file", {"quor-1.2-ubuntu.zip": archive})
        process = box.start(["1.2"], server.address, UBUNTU, asan_options=("quarantine_size_mb=4",))
        idle = peak = 0
        while process.poll() is None:
            rss = rss_kib(process.pid)
            if rss is not None:
                if not server.paths:
                    idle = max(idle, rss)
                else:
                    peak = max(peak, rss)
            time.sleep(0.01)
        result = box.finish(process)
        server.stop()
        os.remove(archive)
        check.equal("exit status", result.returncode, 0)
        check.true("no idle size measured", idle > 0)
        print("    resident: %.1f MiB idle, %.1f MiB at most while updating" % (idle / 1024, peak / 1024))
        check.true("resident memory grew by %.1f MiB during the update" % ((peak - idle) / 1024),
                   peak - idle <= MEMORY_SLACK_MB * 1024)
        check.equal("unpacked data size", os.path.getsize(os.path.join(box.app, "data.bin")), MEMORY_ARCHIVE_MB << 20)
    elif case in ("app-replaced-by-link", "app-replaced-by-file"):
        # A release that moves to a versioned layout, with app a link to
        # app-2.0 (or a plain file): refused before anything is touched.
        app = ("app", "app-2.0", 0o120777) if case == "app-replaced-by-link" else ("app", "not a directory", 0o100644)
        archive = make_archive([("app-2.0/", "", 0o040755), ("app-2.0/quor-tracer", new_tracer("2.0"), 0o100755), app])
        server = LoopbackServer("serve", {"quor-1.2-ubuntu.zip": archive})
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        expect_failure(check, box, result, before, server.paths, ["/QUOR/quor-1.2-ubuntu.zip"])
        what = "a link" if case == "app-replaced-by-link" else "a file"
        check.true("refusal not named: %r" % result.stderr,
                   "Update failed: the archive would replace the application directory ../app by %s\n" % what
                   in result.stderr)
    elif case == "reserved-names":
        # Names beside the installation that Update keeps for itself: a
        # staging directory with a journal that the next run would act on,
        # a lock that would keep every later run out, a download of its own.
        journal = "quor-update journal 2\narchive - -\nstep -1 gone app 0:0:0:0 0:0:0:0\nstep -1 y y2 0:0:0:0 0:0:0:0\nend\n"
        reserved = [
            (".quor-update-Evil01", [(".quor-update-Evil01/", "", 0o040700), (".quor-update-Evil01/journal", journal, 0o100600),
                                     (".quor-update-Evil01/new/", "", 0o040700), (".quor-update-Evil01/new/y", "y", 0o100600),
                                     (".quor-update-Evil01/old/", "", 0o040700)]),
            ("quor-update.lock", [("quor-update.lock", "1\nUpdate\nsome-other-host\n", 0o100644)]),
            (".quor-download-Abc123", [(".quor-download-Abc123", "x", 0o100644)]),
        ]
        base = box.root
        for name, entries in reserved:
            box = Sandbox(tempfile.mkdtemp(prefix="reserved-", dir=base))
            before = box.tree()
            archive = make_archive([("app/", "", 0o040755), ("app/quor-tracer", new_tracer("1.2"), 0o100755)] + entries)
            server = LoopbackServer("serve", {"quor-1.2-ubuntu.zip": archive})
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
            check.equal("%s: exit status (stderr %r)" % (name, result.stderr), result.returncode, 1)
            check.true("%s: refusal not named: %r" % (name, result.stderr),
                       "Update failed: the archive holds %s, a name Update keeps for itself beside the installation\n"
                       % name in result.stderr)
            check.true("%s: the installation changed" % name, box.tree() == before)
            check.equal("%s: left beside the installation" % name, box.leftovers(), [])
            check.equal("%s: tracer" % name, box.tracer_mark(), "installed")
            # What a later run makes of it.
            server = LoopbackServer("not-found", {})
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
            check.equal("%s: status of the next run (stderr %r)" % (name, result.stderr), result.returncode, 1)
            check.true("%s: the installation changed in the next run" % name, box.tree() == before)
    elif case == "foreign-top-directory":
        # Installed as app-1.0, the archive holds app/: refused, never the
        # old tracer with status 0.
        os.rename(box.app, box.app + "-1.0")
        box.app += "-1.0"
        before = box.tree()
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        expect_failure(check, box, result, before, server.paths, ["/QUOR/quor-1.2-ubuntu.zip"])
        check.true("refusal not named: %r" % result.stderr,
                   "Update failed: the archive holds app, not app-1.0/, the directory Update runs in\n" in result.stderr)
    elif case in ("tracer-not-executable", "tracer-a-directory"):
        tracer = [("app/quor-tracer", new_tracer("1.2"), 0o100644)] if case == "tracer-not-executable" else \
            [("app/quor-tracer/", "", 0o040755), ("app/quor-tracer/x", "x", 0o100755)]
        archive = make_archive([("app/", "", 0o040755), ("app/VERSION", "1.2\n", 0o100644)] + tracer)
        server = LoopbackServer("serve", {"quor-1.2-ubuntu.zip": archive})
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        expect_failure(check, box, result, before, server.paths, ["/QUOR/quor-1.2-ubuntu.zip"])
        check.true("refusal not named: %r" % result.stderr,
                   "Update failed: the archive's app/quor-tracer is not an executable file\n" in result.stderr)
    elif case == "no-tracer-in-archive":
        # An archive that brings no tracer leaves the installed one, which is
        # started, unchanged: status 0.
        archive = make_archive([("app/", "", 0o040755), ("app/VERSION", "1.2\n", 0o100644)])
        archives = {"quor-1.2-ubuntu.zip": archive}
        server = LoopbackServer("serve", archives)
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        check.equal("exit status", result.returncode, 0)
        check.true("the installation is not what the archive makes of it",
                   box.tree() == installed_tree(before, archive, "quor-1.2-ubuntu.zip"))
        check.equal("tracer", box.tracer_mark(), "installed")
        check.equal("the user's settings", box.read("app", "settings.ini"), USER_SETTINGS)
    elif case == "archive-of-that-name-kept":
        # A failed download never touches an archive of the same name, the
        # user's own and read-only here.
        kept = os.path.join(box.root, "quor-1.2-ubuntu.zip")
        with open(kept, "wb") as f:
            f.write(release_archive("1.2"))
        os.chmod(kept, 0o444)
        before = box.tree()
        server = LoopbackServer("not-found", {})
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        check.equal("exit status", result.returncode, 1)
        check.true("the installation or the archive beside it changed", box.tree() == before)
        check.equal("left beside the installation", box.leftovers(), ["quor-1.2-ubuntu.zip"])
        check.equal("tracer", box.tracer_mark(), "installed")
    elif case == "killed-mid-download":
        # Killed with half the archive received: nothing under the archive's
        # name; the next run removes the partial download, says so, installs.
        archives = served([("1.2", "ubuntu")])
        server = LoopbackServer("half", archives)
        process = box.start(["1.2"], server.address, UBUNTU, env_extra={"VQ_UPDATE_TIMEOUT_MS": "20000"})
        partial = None
        deadline = time.monotonic() + RUN_LIMIT_S
        while time.monotonic() < deadline and process.poll() is None and partial is None:
            for name in os.listdir(box.root):
                path = os.path.join(box.root, name)
                if name.endswith(".zip") or name.startswith(".quor-download-"):
                    if os.path.getsize(path) >= len(archives["quor-1.2-ubuntu.zip"]) // 2:
                        partial = name
            time.sleep(0.05)
        os.kill(process.pid, signal.SIGKILL)
        killed = box.finish(process)
        server.stop()
        check.equal("killed run's status", killed.returncode, -signal.SIGKILL)
        check.true("no partial download seen", partial is not None)
        check.equal("left under the archive's name", os.path.exists(os.path.join(box.root, "quor-1.2-ubuntu.zip")), False)
        server = LoopbackServer("serve", archives)
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        expect_success(check, box, result, server, "1.2", "quor-1.2-ubuntu.zip", ["/QUOR/quor-1.2-ubuntu.zip"], before)
        check.true("removal of the partial download not told: %r" % result.stderr,
                   "Update: removed ../%s, the partial download of an update that was interrupted\n" % partial
                   in result.stderr)
    elif case == "killed-mid-move":
        run_killed_mid_move(check, box)
    elif case == "lock-takeover":
        run_lock_takeover(check, box)
    elif case == "killed-before-unzip-exec":
        run_killed_before_unzip_exec(check, box)
    elif case == "unzip-missing":
        # Not on PATH: the update fails, and an unzip in the working directory
        # (the installed application's, or one an archive brought) never runs.
        os.remove(os.path.join(box.bin, "unzip"))
        box._script(os.path.join(box.app, "unzip"), "#!/bin/sh\necho ran >> unzip-ran\n")
        before = box.tree()
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU, env_extra={"PATH": box.bin})
        server.stop()
        expect_failure(check, box, result, before, server.paths, ["/QUOR/quor-1.2-ubuntu.zip"])
        check.true("expected the missing unzip on standard error, got %r" % result.stderr,
                   "Update failed: cannot run unzip: No such file or directory\n" in result.stderr)
        check.equal("the working directory's unzip ran", box.read("app", "unzip-ran"), None)
    elif case == "orphan-holds-lock":
        run_orphan_holds_lock(check, box)
    elif case == "orphan-holds-lock-overlay":
        why = run_orphan_holds_lock_on_overlay(check, box)
        if why:
            return [why]
    elif case == "lock-unusable":
        run_lock_unusable(check, box)
    elif case == "lock-unremovable":
        why = unprivileged_unusable(box)
        if why:
            return ["skipped: " + why]
        run_lock_unremovable(check, box)
    elif case == "no-display":
        run_no_display(check, box)
    elif case == "deleted-after-kill":
        run_deleted_after_kill(check, box)
    elif case == "old-journal-kept":
        run_old_journal_kept(check, box)
    elif case == "latin1-names":
        run_latin1_names(check, box)
    elif case == "name-too-long":
        run_name_too_long(check, box)
    elif case == "disk-full-staging":
        return run_disk_full_staging(check, box) or check.failures
    elif case == "unprivileged":
        why = unprivileged_unusable(box)
        if why:
            return ["skipped: " + why]
        run_unprivileged(check, box)
    else:
        check.failures.append("no such case")
    return check.failures


def wait_stopped(process, wait_s):
    """Whether `process` stopped itself (SIGSTOP) within `wait_s`; False when
    it ended instead."""
    deadline = time.monotonic() + wait_s
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open("/proc/%d/stat" % process.pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "T":
                    return True
        except FileNotFoundError:
            return False
        time.sleep(0.02)
    return False


def run_killed_mid_move(check, box):
    """Killed by SIGKILL after each rename in turn of the move into place
    (Update stops itself there, a hook for tests), then run again against a
    server that has no archive: the second run must leave a whole version,
    the old or the new one, and say which."""
    archives = served([("1.2", "ubuntu")])
    archive = "quor-1.2-ubuntu.zip"
    directions = []
    base = box.root
    for renames in range(1, 40):
        box = Sandbox(tempfile.mkdtemp(prefix="move-%d-" % renames, dir=base))
        before = box.tree()
        new = installed_tree(before, archives[archive], archive)
        server = LoopbackServer("serve", archives)
        process = box.start(["1.2"], server.address, UBUNTU,
                            env_extra={"VQ_UPDATE_PAUSE_AFTER_RENAME": str(renames)})
        if not wait_stopped(process, RUN_LIMIT_S):
            # No rename left to stop after: the move ran to its end.
            result = box.finish(process)
            server.stop()
            check.equal("status of the run that was not stopped", result.returncode, 0)
            check.true("the run that was not stopped did not install", box.tree() == new)
            break
        os.kill(process.pid, signal.SIGKILL)
        killed = box.finish(process)
        server.stop()
        check.equal("status of the run killed after rename %d" % renames, killed.returncode, -signal.SIGKILL)
        check.true("no pause after rename %d: %r" % (renames, killed.stderr),
                   "Update: paused after rename %d\n" % renames in killed.stderr)

        server = LoopbackServer("not-found", {})
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
        told = re.search(r"^Update: rolled (back|forward) the update interrupted in \.\./\.quor-update-\w{6}: "
                         r"the (old|new) version is installed$", result.stderr, re.M)
        check.true("after rename %d the second run did not say how it recovered: %r" % (renames, result.stderr),
                   told is not None and (told.group(1) == "back") == (told.group(2) == "old"))
        check.equal("status of the run after rename %d" % renames, result.returncode, 1)
        if told:
            forward = told.group(1) == "forward"
            directions.append(told.group(1))
            check.true("after rename %d the installation is not the whole %s version" % (
                renames, "new" if forward else "old"), box.tree() == (new if forward else before))
            check.equal("tracer started after rename %d" % renames, box.tracer_mark(),
                        "new 1.2" if forward else "installed")
            check.equal("left after rename %d" % renames, box.leftovers(), [archive] if forward else [])
        check.equal("the user's settings after rename %d" % renames, box.read("app", "settings.ini"), USER_SETTINGS)
    else:
        check.failures.append("the move never ran to its end")
    # Killed early the move is undone, killed late it is finished.
    check.true("directions: %r" % directions,
               "back" in directions and "forward" in directions
               and directions == sorted(directions))


def run_lock_takeover(check, box):
    """Which locks a run takes over (and then updates) and which stop it
    (status 4, nothing started): a lock that is empty, unparsable or a month
    old is taken over whatever host it names, and one of this host whose
    process is gone; a fresh one of another host, or one whose process runs,
    is respected."""
    host = socket.gethostname()
    sleeper = subprocess.Popen(["sleep", "60"])
    month = time.time() - 30 * 24 * 3600
    cases = [
        ("empty", "", None, True),
        ("unparsable", "Update was here\n", None, True),
        ("month-old-other-host", "4242\nUpdate\nsome-other-host\n", month, True),
        ("gone-this-host", "%d\nUpdate\n%s\n" % (2 ** 22 + 12345, host), None, True),
        ("fresh-other-host", "4242\nUpdate\nsome-other-host\n", None, False),
        ("running-this-host", "%d\nUpdate\n%s\n" % (sleeper.pid, host), None, False),
    ]
    base = box.root
    try:
        for name, content, mtime, taken in cases:
            box = Sandbox(tempfile.mkdtemp(prefix="lock-%s-" % name, dir=base))
            lock = os.path.join(box.root, "quor-update.lock")
            with open(lock, "w") as f:
                f.write(content)
            if mtime:
                os.utime(lock, (mtime, mtime))
            before = box.tree()
            server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
            if taken:
                check.equal("%s: exit status" % name, result.returncode, 0)
                check.equal("%s: tracer" % name, box.tracer_mark(), "new 1.2")
                check.equal("%s: left beside the installation" % name, box.leftovers(), ["quor-1.2-ubuntu.zip"])
            else:
                pid = content.split("\n")[0]
                check.equal("%s: exit status" % name, result.returncode, 4)
                check.true("%s: holder not named: %r" % (name, result.stderr),
                           "Update: another update is running in this directory (process %s" % pid in result.stderr)
                check.equal("%s: requests" % name, server.paths, [])
                check.equal("%s: tracer" % name, box.tracer_mark(wait_s=0.5), None)
                check.true("%s: the installation changed" % name, box.tree() == before)
        # Unparsable but locked all along, as by an updater that wrote no host
        # name: never taken over, and no update runs beside it.
        box = Sandbox(tempfile.mkdtemp(prefix="lock-held-unparsable-", dir=base))
        lock = os.path.join(box.root, "quor-update.lock")
        with open(lock, "w") as held:
            held.write("%d\nUpdate\n\n" % os.getpid())
            held.flush()
            fcntl.flock(held, fcntl.LOCK_EX)
            before = box.tree()
            server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
        check.equal("held unparsable lock: exit status (stderr %r)" % result.stderr, result.returncode, 4)
        check.equal("held unparsable lock: requests", server.paths, [])
        check.equal("held unparsable lock: tracer", box.tracer_mark(wait_s=0.5), None)
        check.true("held unparsable lock: the installation changed", box.tree() == before)
    finally:
        sleeper.kill()
        sleeper.wait()


LOCK_UNUSABLE = "Update: cannot use ../quor-update.lock: "


def children_of(pid):
    """The processes whose parent is `pid`, with their state letters."""
    found = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found[int(name)] = fields[0]
    return found


def flock_is_free(path):
    """Whether nobody holds an flock on the file at `path`."""
    with open(path, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(f, fcntl.LOCK_UN)
        return True


def expect_lock_refusal(check, name, box, result, server, before, message, status=5):
    """A run that the lock stopped: its reason on standard error and on
    screen for the countdown, nothing fetched, moved or started."""
    check.equal("%s: exit status (stderr %r)" % (name, result.stderr), result.returncode, status)
    check.true("%s: expected %r on standard error, got %r" % (name, message, result.stderr),
               message in result.stderr)
    check.true("%s: taken for another update: %r" % (name, result.stderr), "another update" not in result.stderr)
    check.true("%s: the reason was not shown for %d s (the run took %.1f s)" % (name, COUNTDOWN_S, result.seconds),
               result.seconds >= COUNTDOWN_S)
    check.equal("%s: requests" % name, server.paths, [])
    check.true("%s: the installation changed" % name, box.tree() == before)
    check.equal("%s: tracer" % name, box.tracer_mark(wait_s=0.5), None)


def run_killed_before_unzip_exec(check, box):
    """Update killed while the child it forked for unzip has not reached its
    exec (the child stops itself there, a hook for tests): the child holds no
    descriptor of the lock, dies with Update without running unzip, a reader of
    Update's output gets its end, and the next run is not locked out."""
    archives = served([("1.2", "ubuntu")])
    archive = "quor-1.2-ubuntu.zip"
    lock = os.path.join(box.root, "quor-update.lock")
    before = box.tree()
    server = LoopbackServer("serve", archives)
    process = box.start(["1.2"], server.address, UBUNTU, env_extra={"VQ_UPDATE_PAUSE_BEFORE_UNZIP": "1"})
    child = None
    deadline = time.monotonic() + RUN_LIMIT_S
    while child is None and time.monotonic() < deadline and process.poll() is None:
        child = next((pid for pid, state in children_of(process.pid).items() if state == "T"), None)
        time.sleep(0.02)
    if child is None:
        result = box.finish(process)
        server.stop()
        check.failures.append("no child of Update stopped before unzip's exec (status %r, stderr %r)"
                              % (result.returncode, result.stderr))
        return
    held, pipes = [], []
    for fd in os.listdir("/proc/%d/fd" % child):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (child, fd))
        except FileNotFoundError:
            continue
        if int(fd) > 2:
            (pipes if target.startswith("pipe:") else held).append(target)
    check.equal("descriptors beyond the standard ones and a pipe held by unzip's child", held, [])
    check.true("pipes held by unzip's child beyond the one that reports a failed exec: %r" % pipes, len(pipes) <= 1)
    check.true("Update does not hold the lock while unzip starts", not flock_is_free(lock))
    os.kill(process.pid, signal.SIGKILL)
    # communicate() returns only once every holder of Update's output has let it go.
    killed = box.finish(process)
    server.stop()
    check.equal("status of the killed run", killed.returncode, -signal.SIGKILL)
    check.true("unzip's child outlived Update", process_gone(child, 5.0))
    check.true("the lock is still held after Update was killed", flock_is_free(lock))
    check.equal("unzip ran after Update was killed", box.read("bin", "unzip-args"), None)

    server = LoopbackServer("serve", archives)
    result = box.run(["1.2"], server.address, UBUNTU)
    server.stop()
    expect_success(check, box, result, server, "1.2", archive, ["/QUOR/" + archive], before)
    check.true("the next run was locked out: %r" % result.stderr, "another update" not in result.stderr)


def lock_of_dead_updater(lock, host, keep_held):
    """Makes `lock` as an updater does (written, flocked, linked into place)
    in a process that then ends; with `keep_held`, a child it forked first
    keeps a copy of the descriptor, and so the flock, as a child stopped
    before its exec would. Returns the dead updater's process id, the child's
    (or None) and the descriptor whose closing ends the child."""
    release_r, release_w = os.pipe()
    report_r, report_w = os.pipe()
    updater = os.fork()
    if updater == 0:
        try:
            os.close(release_w)
            os.close(report_r)
            made = lock + ".made"
            fd = os.open(made, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, b"%d\nUpdate\n%s\n" % (os.getpid(), host.encode()))
            fcntl.flock(fd, fcntl.LOCK_EX)
            os.link(made, lock)
            os.unlink(made)
            if keep_held and os.fork() == 0:
                os.write(report_w, b"%d" % os.getpid())
                os.close(report_w)
                os.read(release_r, 1)
                os._exit(0)
            os._exit(0)
        except BaseException:
            os._exit(1)
    os.close(release_r)
    os.close(report_w)
    _, status = os.waitpid(updater, 0)
    child = os.read(report_r, 32)
    os.close(report_r)
    if status != 0:
        raise RuntimeError("the stand-in updater failed")
    return updater, int(child) if child else None, release_w


def take_over_orphaned_lock(check, base):
    """In a fresh installation under `base`: a lock whose updater has ended
    while a child of it keeps the flock (a child that was stopped before its
    exec) is taken over, and the update installs."""
    host = socket.gethostname()
    archives = served([("1.2", "ubuntu")])
    archive = "quor-1.2-ubuntu.zip"
    lock_name = "quor-update.lock"
    # Process ids come back in turn; a named process that a new one took the
    # id of runs as far as anyone can tell, and the case is made again.
    for attempt in range(3):
        box = Sandbox(tempfile.mkdtemp(prefix="orphan-%d-" % attempt, dir=base))
        lock = os.path.join(box.root, lock_name)
        before = box.tree()
        updater, orphan, release = lock_of_dead_updater(lock, host, keep_held=True)
        try:
            check.true("the stand-in child does not hold the lock", not flock_is_free(lock))
            server = LoopbackServer("serve", archives)
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
            if result.returncode == 4 and os.path.exists("/proc/%d" % updater):
                continue
            expect_success(check, box, result, server, "1.2", archive, ["/QUOR/" + archive], before)
            check.true("the run was locked out: %r" % result.stderr, "another update" not in result.stderr)
            check.true("the child holding the old lock has ended", not process_gone(orphan, 0))
        finally:
            os.close(release)
        break
    else:
        check.failures.append("the dead updater's process id was taken by another process three times")


def run_orphan_holds_lock(check, box):
    """A lock kept by a dead updater's child is taken over; one held by
    another process that has locked it itself (an updater judging it, say) is
    respected, whatever process it names."""
    base = box.root
    take_over_orphaned_lock(check, base)
    host = socket.gethostname()
    archives = served([("1.2", "ubuntu")])
    lock_name = "quor-update.lock"
    box = Sandbox(tempfile.mkdtemp(prefix="judged-", dir=base))
    lock = os.path.join(box.root, lock_name)
    updater, _, release = lock_of_dead_updater(lock, host, keep_held=False)
    os.close(release)
    before = box.tree()
    with open(lock, "rb") as judged:
        fcntl.flock(judged, fcntl.LOCK_EX)
        server = LoopbackServer("serve", archives)
        result = box.run(["1.2"], server.address, UBUNTU)
        server.stop()
    check.equal("held by another process: exit status (stderr %r)" % result.stderr, result.returncode, 4)
    check.true("held by another process: not refused as a running update: %r" % result.stderr,
               "Update: another update is running in this directory" in result.stderr)
    check.equal("held by another process: requests", server.paths, [])
    check.true("held by another process: the installation changed", box.tree() == before)
    check.equal("held by another process: tracer", box.tracer_mark(wait_s=0.5), None)


def run_orphan_holds_lock_on_overlay(check, box):
    """The same takeover in an installation on an overlay mount whose layers
    are two tmpfs: there stat() gives a file the device of its layer, while
    the kernel's table of locks names the overlay's (btrfs differs alike).
    Mounting needs root: elsewhere the case is skipped, and says why."""
    layers = os.path.join(box.root, "layers")
    merged = os.path.join(box.root, "merged")
    mounted = []
    try:
        for name in ("lower", "upper"):
            path = os.path.join(layers, name)
            os.makedirs(path)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "layer", path],
                              stderr=subprocess.PIPE, text=True).returncode != 0:
                return "skipped: cannot mount a tmpfs here (the case needs root)"
            mounted.insert(0, path)
        os.mkdir(merged)
        for name in ("upper/data", "upper/work"):
            os.mkdir(os.path.join(layers, name))
        options = "lowerdir=%s,upperdir=%s,workdir=%s" % (os.path.join(layers, "lower"),
                                                          os.path.join(layers, "upper/data"),
                                                          os.path.join(layers, "upper/work"))
        mount = subprocess.run(["mount", "-t", "overlay", "-o", options, "overlay", merged],
                               stderr=subprocess.PIPE, text=True)
        if mount.returncode != 0:
            return "skipped: cannot mount an overlay here: " + mount.stderr.strip()
        mounted.insert(0, merged)
        probe = os.path.join(merged, "probe")
        open(probe, "w").close()
        if os.stat(probe).st_dev == os.stat(merged).st_dev:
            return "skipped: this kernel's overlay gives stat() the overlay's device"
        os.remove(probe)
        take_over_orphaned_lock(check, merged)
    finally:
        for path in mounted:
            subprocess.run(["umount", "-l", path])
    return None


def run_lock_unusable(check, box):
    """What stands under the lock's name but is no lock that Update made (a
    dangling link, a directory) fails every run with status 5 and why, and
    no update runs without the lock."""
    cases = [
        ("dangling-link", lambda path: os.symlink("../quor-update.lock", path),
         LOCK_UNUSABLE + "it is a symbolic link, not a lock that Update made (remove it)\n"),
        ("directory", os.mkdir, LOCK_UNUSABLE + "it is a directory, not a lock (remove it)\n"),
    ]
    base = box.root
    for name, make, message in cases:
        box = Sandbox(tempfile.mkdtemp(prefix="lock-%s-" % name, dir=base))
        make(os.path.join(box.root, "quor-update.lock"))
        before = box.tree()
        for run in ("first", "second"):
            server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
            expect_lock_refusal(check, "%s, %s run" % (name, run), box, result, server, before, message)
            check.equal("%s: left beside the installation" % name, box.leftovers(), ["quor-update.lock"])


def run_lock_unremovable(check, box):
    """As an ordinary user: a stale lock of another user in a sticky
    directory, one that cannot be read, and a parent directory where no lock
    can be made stop the update with status 5 and the reason, never as
    "another update is running", and never let it run unlocked."""
    base = box.root
    os.chmod(base, 0o755)
    gone = 2 ** 22 + 12345
    host = socket.gethostname()
    cases = [
        ("sticky-stale", 0o1777, "%d\nUpdate\n%s\n" % (gone, host), 0o644,
         LOCK_UNUSABLE + "it is stale (process %d, which made it, has ended) but cannot be removed: "
         "Operation not permitted (it belongs to another user, and .. is sticky: only its owner may remove it)\n"
         % gone),
        ("unreadable", 0o1777, "%d\nUpdate\n%s\n" % (gone, host), 0o600,
         LOCK_UNUSABLE + "cannot read it: Permission denied (it belongs to another user)\n"),
        ("parent-not-writable", 0o755, None, None, LOCK_UNUSABLE + "cannot create it: Permission denied\n"),
    ]
    for name, root_mode, content, lock_mode, message in cases:
        box = Sandbox(tempfile.mkdtemp(prefix="lock-%s-" % name, dir=base))
        box.give_to_nobody()
        os.chown(box.root, 0, 0)
        os.chmod(box.root, root_mode)
        if content is not None:
            lock = os.path.join(box.root, "quor-update.lock")
            with open(lock, "w") as f:
                f.write(content)
            os.chmod(lock, lock_mode)
        before = box.tree()
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU, unprivileged=True)
        server.stop()
        expect_lock_refusal(check, name, box, result, server, before, message)
        check.equal("%s: left beside the installation" % name, box.leftovers(),
                    ["quor-update.lock"] if content is not None else [])

    # A lock kept by a dead updater's child is removed only under an flock of
    # `..`, which the user cannot open here (write and search, no read): no
    # other update runs, and that is what the user must hear.
    box = Sandbox(tempfile.mkdtemp(prefix="lock-orphan-unreadable-parent-", dir=base))
    box.give_to_nobody()
    os.chown(box.root, 0, 0)
    os.chmod(box.root, 0o733)
    lock = os.path.join(box.root, "quor-update.lock")
    for attempt in range(3):
        updater, _, release = lock_of_dead_updater(lock, host, keep_held=True)
        try:
            before = box.tree()
            server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
            result = box.run(["1.2"], server.address, UBUNTU, unprivileged=True)
            server.stop()
            if result.returncode == 4 and os.path.exists("/proc/%d" % updater):
                os.remove(lock)
                continue  # its process id was taken by a new process
            expect_lock_refusal(check, "orphaned, .. unreadable", box, result, server, before,
                                LOCK_UNUSABLE + "it is stale (process %d has ended; a process it started still holds "
                                "it) but cannot be removed: .. cannot be locked: Permission denied\n" % updater)
            check.equal("orphaned, .. unreadable: left beside the installation", box.leftovers(),
                        ["quor-update.lock"])
        finally:
            os.close(release)
        break


def run_no_display(check, box):
    """Without a display Update says so in its own words and ends with status
    6, before the lock: nothing fetched, changed or started."""
    cases = [
        ("nothing set", {"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None},
         "Update: no display to open a window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
         "nothing was changed\n"),
        ("a display that is not there", {"DISPLAY": ":9753", "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": "xcb"},
         "Update: cannot open a window: "),
    ]
    before = box.tree()
    for name, env, message in cases:
        server = LoopbackServer("serve", served([("1.2", "ubuntu")]))
        result = box.run(["1.2"], server.address, UBUNTU, env_extra=env)
        server.stop()
        check.equal("%s: exit status (stderr %r)" % (name, result.stderr), result.returncode, 6)
        check.true("%s: expected %r on standard error, got %r" % (name, message, result.stderr),
                   message in result.stderr)
        check.equal("%s: requests" % name, server.paths, [])
        check.true("%s: the installation changed" % name, box.tree() == before)
        check.equal("%s: left beside the installation" % name, box.leftovers(), [])
        check.equal("%s: tracer" % name, box.tracer_mark(wait_s=0.5), None)
def layered_install(box):
    """An installed 1.0 with a VERSION and a library in a directory of its own."""
    with open(os.path.join(box.app, "VERSION"), "w") as f:
        f.write("1.0\n")
    os.mkdir(os.path.join(box.app, "lib"))
    with open(os.path.join(box.app, "lib", "libq.so"), "w") as f:
        f.write("lib 1.0\n")


def layered_archive(version):
    """The release `version` of layered_install()'s layout. Its move into place
    renames: 1 VERSION out, 2 VERSION in, 3 lib/libq.so out, 4 lib/libq.so in,
    5 the tracer out, 6 the tracer in, 7 the archive."""
    return make_archive([("app/", "", 0o040755), ("app/VERSION", version + "\n", 0o100644),
                         ("app/lib/", "", 0o040755), ("app/lib/libq.so", "lib %s\n" % version, 0o100644),
                         ("app/quor-tracer", new_tracer(version), 0o100755)])


def killed_after(check, box, archive, renames):
    """Runs an update of `archive` (as 1.5) killed after rename `renames` of its move."""
    server = LoopbackServer("serve", {"quor-1.5-ubuntu.zip": archive})
    process = box.start(["1.5"], server.address, UBUNTU, env_extra={"VQ_UPDATE_PAUSE_AFTER_RENAME": str(renames)})
    stopped = wait_stopped(process, RUN_LIMIT_S)
    if stopped:
        os.kill(process.pid, signal.SIGKILL)
    killed = box.finish(process)
    server.stop()
    check.true("no pause after rename %d: %r" % (renames, killed.stderr), stopped)
    check.equal("status of the run killed after rename %d" % renames, killed.returncode, -signal.SIGKILL)


def without_staging(tree):
    """`tree` without what Update keeps beside the installation: staging
    directories, downloads, the lock."""
    return {k: v for k, v in tree.items() if not k.startswith((".quor-update-", ".quor-download-", "quor-update.lock"))}


def run_with(box, mode, archives, version):
    server = LoopbackServer(mode, archives)
    result = box.run([version], server.address, UBUNTU)
    server.stop()
    return result


def run_deleted_after_kill(check, box):
    """Killed during the move, then the user deletes a file the move had
    brought in: the next run puts back the old file that it replaced, so the
    whole old version is installed."""
    base = box.root
    archive = layered_archive("1.5")
    # (killed after rename, the file the user deletes)
    for renames, deleted in [(2, "VERSION"), (4, "lib/libq.so"), (4, "VERSION"), (6, "quor-tracer")]:
        what = "killed after rename %d, %s deleted" % (renames, deleted)
        box = Sandbox(tempfile.mkdtemp(prefix="deleted-%d-" % renames, dir=base))
        layered_install(box)
        before = box.tree()
        killed_after(check, box, archive, renames)
        os.remove(os.path.join(box.app, deleted))
        result = run_with(box, "not-found", {}, "1.5")
        check.equal("%s: exit status (stderr %r)" % (what, result.stderr), result.returncode, 1)
        check.true("%s: roll-back not told: %r" % (what, result.stderr),
                   re.search(r"^Update: rolled back the update interrupted in \.\./\.quor-update-\w{6}: "
                             r"the old version is installed$", result.stderr, re.M) is not None)
        check.true("%s: the installation is not the whole old version" % what, box.tree() == before)
        check.equal("%s: left beside the installation" % what, box.leftovers(), [])
        check.equal("%s: tracer" % what, box.tracer_mark(), "installed")


def run_old_journal_kept(check, box):
    """A staging directory that recovery had to keep, its journal with it,
    never acts on the installation once a later update has moved in: the
    later update drops that journal, and every run after it leaves the later
    version whole. A file the user replaced by hand after the kill is not
    taken back by the roll-back; its old copy stays in the staging directory."""
    base = box.root
    archive, later = layered_archive("1.5"), layered_archive("2.0")
    staging_line = r"\.\./(\.quor-update-\w{6})"

    # lib/ made a link to a copy: the journal leads through a link, and is kept.
    box = Sandbox(tempfile.mkdtemp(prefix="kept-linked-", dir=base))
    layered_install(box)
    killed_after(check, box, archive, 4)
    os.rename(os.path.join(box.app, "lib"), os.path.join(box.app, "lib.real"))
    os.symlink("lib.real", os.path.join(box.app, "lib"))
    before = box.tree()
    result = run_with(box, "serve", {"quor-2.0-ubuntu.zip": later}, "2.0")
    check.equal("linked: exit status of the later update (stderr %r)" % result.stderr, result.returncode, 0)
    kept = re.search(r"^Update: kept %s: its journal leads through a link" % staging_line, result.stderr, re.M)
    check.true("linked: the kept journal not told: %r" % result.stderr, kept is not None)
    if kept:
        check.true("linked: the dropped journal not told: %r" % result.stderr,
                   "Update: dropped the journal of ../%s: the installation it describes is being replaced\n"
                   % kept.group(1) in result.stderr)
    got, expected = without_staging(box.tree()), installed_tree(without_staging(before), later, "quor-2.0-ubuntu.zip")
    check.true("linked: the later version is not whole: %r" % {
        k: (got.get(k), expected.get(k)) for k in set(got) | set(expected) if got.get(k) != expected.get(k)}, got == expected)
    check.equal("linked: tracer", box.tracer_mark(), "new 2.0")
    installed = box.tree()
    for attempt in (1, 2):
        os.remove(os.path.join(box.app, "tracer-ran"))
        result = run_with(box, "not-found", {}, "2.0")
        check.equal("linked: exit status of run %d after (stderr %r)" % (attempt, result.stderr), result.returncode, 1)
        check.true("linked: run %d after changed the installation" % attempt, box.tree() == installed)
        check.true("linked: run %d after did not keep the old copies: %r" % (attempt, result.stderr),
                   re.search(r"^Update: kept %s: it holds the files that an interrupted update had replaced$"
                             % staging_line, result.stderr, re.M) is not None)
        check.equal("linked: tracer of run %d after" % attempt, box.tracer_mark(), "new 2.0")

    # VERSION rewritten by hand (a new file in its place): the roll-back
    # leaves it, puts back the rest, and keeps the old VERSION.
    box = Sandbox(tempfile.mkdtemp(prefix="kept-edited-", dir=base))
    layered_install(box)
    old = box.tree()
    old_version = box.read("app", "VERSION")
    killed_after(check, box, archive, 4)
    edited = os.path.join(box.app, "VERSION")
    with open(edited + ".new", "w") as f:
        f.write("1.5, edited by hand\n")
    os.replace(edited + ".new", edited)
    result = run_with(box, "not-found", {}, "1.5")
    check.equal("edited: exit status (stderr %r)" % result.stderr, result.returncode, 1)
    told = re.search(r"^Update: rolled back the update interrupted in %s: the old version is installed but for "
                     r"app/VERSION, changed since; the old copies of those are kept in \.\./\1/old$" % staging_line,
                     result.stderr, re.M)
    check.true("edited: partial roll-back not told: %r" % result.stderr, told is not None)
    expected = dict(old)
    expected["app/VERSION"] = (old["app/VERSION"][0], hashlib.sha256(b"1.5, edited by hand\n").hexdigest())
    check.true("edited: the installation is not the old version with the user's VERSION",
               without_staging(box.tree()) == expected)
    check.equal("edited: tracer", box.tracer_mark(), "installed")
    staged = [n for n in box.leftovers() if n.startswith(".quor-update-")]
    check.equal("edited: staging directories kept", len(staged), 1)
    if staged:
        check.equal("edited: the old VERSION kept", box.read(staged[0], "old", "0"), old_version)
        check.equal("edited: the journal kept", os.path.exists(os.path.join(box.root, staged[0], "journal")), False)
    before = box.tree()
    os.remove(os.path.join(box.app, "tracer-ran"))
    result = run_with(box, "serve", {"quor-2.0-ubuntu.zip": later}, "2.0")
    check.equal("edited: exit status of the later update (stderr %r)" % result.stderr, result.returncode, 0)
    check.true("edited: the later version is not whole",
               without_staging(box.tree()) == installed_tree(without_staging(before), later, "quor-2.0-ubuntu.zip"))
    installed = box.tree()
    os.remove(os.path.join(box.app, "tracer-ran"))
    result = run_with(box, "not-found", {}, "2.0")
    check.equal("edited: exit status of the run after (stderr %r)" % result.stderr, result.returncode, 1)
    check.true("edited: the run after changed the installation", box.tree() == installed)
    check.equal("edited: tracer of the run after", box.tracer_mark(), "new 2.0")


def latin1_archive(version, tracer_mode=0o100755):
    """A release whose names include Latin-1 bytes without the UTF-8 flag, as
    old zip tools store them: a file caf\\xe9.txt and a directory d\\xe9j\\xe0/."""
    data = make_archive([("app/", "", 0o040755), ("app/VERSION", version + "\n", 0o100644),
                         ("app/quor-tracer", new_tracer(version), tracer_mode),
                         ("app/cafQ.txt", "caf\u00e9 " + version, 0o100644),
                         ("app/dQjQ/", "", 0o040755), ("app/dQjQ/x", "x " + version, 0o100644)])
    data = data.replace(b"app/cafQ.txt", b"app/caf\xe9.txt").replace(b"app/dQjQ/", b"app/d\xe9j\xe0/")
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        if z.testzip() is not None or any(i.flag_bits & 0x800 for i in z.infolist()):
            raise ValueError("the Latin-1 archive is not what it should be")
    return data


def run_latin1_names(check, box):
    """Names that are not UTF-8 are bytes: installed under those bytes, replaced
    by the next release, and removed with the staging directory when an archive
    that holds them is refused, or when an interrupted update left them."""
    before = box.tree()
    left = os.path.join(os.fsencode(box.root), b".quor-update-Lat1n0", b"new", b"app", b"d\xe9j\xe0")
    os.makedirs(left)
    with open(os.path.join(left, b"caf\xe9.txt"), "w") as f:
        f.write("unpacked before a kill")
    first = {"quor-1.2-ubuntu.zip": latin1_archive("1.2")}
    result = run_with(box, "serve", first, "1.2")
    check.equal("first: exit status (stderr %r)" % result.stderr, result.returncode, 0)
    check.true("first: the interrupted update's directory not removed: %r" % result.stderr,
               "Update: removed ../.quor-update-Lat1n0, left by an update that was interrupted\n" in result.stderr)
    check.true("first: the installation is not what the archive makes of it",
               box.tree() == installed_tree(before, first["quor-1.2-ubuntu.zip"], "quor-1.2-ubuntu.zip"))
    check.equal("first: the Latin-1 file", box.read("app", os.fsdecode(b"caf\xe9.txt")), "caf\u00e9 1.2")
    check.equal("first: tracer", box.tracer_mark(), "new 1.2")
    os.remove(os.path.join(box.app, "tracer-ran"))
    before = box.tree()
    second = {"quor-1.3-ubuntu.zip": latin1_archive("1.3")}
    result = run_with(box, "serve", second, "1.3")
    check.equal("second: exit status (stderr %r)" % result.stderr, result.returncode, 0)
    check.true("second: the installation is not what the archive makes of it",
               box.tree() == installed_tree(before, second["quor-1.3-ubuntu.zip"], "quor-1.3-ubuntu.zip"))
    check.equal("second: left beside the installation", box.leftovers(), ["quor-1.2-ubuntu.zip", "quor-1.3-ubuntu.zip"])
    check.equal("second: tracer", box.tracer_mark(), "new 1.3")
    os.remove(os.path.join(box.app, "tracer-ran"))
    before = box.tree()
    for attempt in (1, 2):
        result = run_with(box, "serve", {"quor-1.4-ubuntu.zip": latin1_archive("1.4", 0o100644)}, "1.4")
        check.equal("refused, attempt %d: exit status" % attempt, result.returncode, 1)
        check.true("refused, attempt %d: refusal not named: %r" % (attempt, result.stderr),
                   "Update failed: the archive's app/quor-tracer is not an executable file\n" in result.stderr)
        check.true("refused, attempt %d: something was removed or kept: %r" % (attempt, result.stderr),
                   "Update: " not in result.stderr)
        check.true("refused, attempt %d: the installation changed" % attempt, box.tree() == before)
        check.equal("refused, attempt %d: left beside the installation" % attempt, box.leftovers(),
                    ["quor-1.2-ubuntu.zip", "quor-1.3-ubuntu.zip"])
        check.equal("refused, attempt %d: tracer" % attempt, box.tracer_mark(), "new 1.3")
        os.remove(os.path.join(box.app, "tracer-ran"))


def run_name_too_long(check, box):
    """A name longer than the file system allows is told as such, whatever
    the room on the disk."""
    before = box.tree()
    name = "app/" + "n" * 256
    archive = make_archive([("app/", "", 0o040755), ("app/quor-tracer", new_tracer("1.2"), 0o100755),
                            (name, "data", 0o100644)])
    server = LoopbackServer("serve", {"quor-1.2-ubuntu.zip": archive})
    result = box.run(["1.2"], server.address, UBUNTU)
    server.stop()
    expect_failure(check, box, result, before, server.paths, ["/QUOR/quor-1.2-ubuntu.zip"])
    check.true("reason not named: %r" % result.stderr,
               "Update failed: the archive holds a name too long for this file system: %s\n" % name in result.stderr)


def mount_small(path, options):
    """Mounts a tmpfs with `options` at `path`; None, or why it cannot."""
    os.mkdir(path)
    probe = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], capture_output=True, text=True)
    if probe.returncode != 0:
        os.rmdir(path)
        return "cannot mount a tmpfs here: " + (probe.stderr.strip() or "status %d" % probe.returncode)
    return None


def run_disk_full_staging(check, box):
    """An installation on a small tmpfs that runs out of inodes while the
    archive is unpacked, while the backup directory is made or while the
    journal is written, or out of room for the journal: each is told in the
    README's words, never as unzip's status or with the staging directory's
    absolute path, and the installation is kept."""
    archive = release_archive("1.2")
    name = "quor-1.2-ubuntu.zip"
    pages = lambda size: (size + 4095) // 4096
    # The mount's root, app/, its tracer and settings, the lock, the download,
    # the staging directory, new/, new/app and the archive's three files.
    unpacked_inodes = 12
    # The installed tracer and settings, the lock, the download and the three files unpacked.
    unpacked_pages = 2 + 1 + pages(len(archive)) + pages(len("1.2\n")) + pages(len(new_tracer("1.2"))) \
        + pages(300_000)
    inodes = "no free inodes left to write the files of ../%s" % name
    cases = [
        # (name, mount options, reason, whether unzip unpacked the archive)
        ("inodes while unpacking", "size=16m,nr_inodes=%d" % (unpacked_inodes - 1), inodes, False),
        ("inodes for old/", "size=16m,nr_inodes=%d" % unpacked_inodes, inodes, True),
        ("inodes for the journal", "size=16m,nr_inodes=%d" % (unpacked_inodes + 1), inodes, True),
        ("room for the journal", "size=%d,nr_inodes=1000" % (unpacked_pages * 4096),
         "not enough space to write the files of ../%s" % name, True),
    ]
    base = box.root
    for index, (what, options, reason, unpacked) in enumerate(cases):
        tools = tempfile.mkdtemp(prefix="tools-", dir=base)
        mount = os.path.join(base, "small-%d" % index)
        why = mount_small(mount, options)
        if why:
            return ["skipped: " + why]
        try:
            box = Sandbox(mount, tools)
            Sandbox._script(os.path.join(box.bin, "unzip"),
                            "#!/bin/sh\n%s \"$@\"\nstatus=$?\necho $status >> \"$(dirname \"$0\")/unzip-status\"\n"
                            "exit $status\n" % shutil.which("unzip"))
            before = box.tree()
            server = LoopbackServer("serve", {name: archive})
            result = box.run(["1.2"], server.address, UBUNTU)
            server.stop()
            statuses = (box.read(os.path.relpath(box.bin, box.root), "unzip-status") or "").split()
            check.equal("%s: the status of unzip's test" % what, statuses[:1], ["0"])
            if unpacked:
                check.equal("%s: the status of unzip's unpacking" % what, statuses[1:], ["0"])
            else:
                check.true("%s: unzip did not fail: %r" % (what, statuses), len(statuses) == 2 and statuses[1] != "0")
            check.true("%s: expected %r, got %r" % (what, reason, result.stderr),
                       "Update failed: %s\n" % reason in result.stderr)
            told = [line for line in result.stderr.splitlines() if line.startswith("Update")]
            check.true("%s: the staging directory's path shown: %r" % (what, told), not any(base in line for line in told))
            failures = len(check.failures)
            expect_failure(check, box, result, before, server.paths, ["/QUOR/" + name])
            check.failures[failures:] = ["%s: %s" % (what, f) for f in check.failures[failures:]]
        finally:
            subprocess.run(["umount", "-l", mount])
            os.rmdir(mount)


def unprivileged_unusable(box):
    """Why Update cannot be run here as an unprivileged user, or None."""
    if os.geteuid() != 0:
        return "the test must start as root to run Update as another user"
    if not shutil.which("setpriv"):
        return "setpriv (util-linux) is missing"
    probe = subprocess.run(UNPRIVILEGED + ["--", "test", "-x", UPDATE], capture_output=True)
    if probe.returncode != 0:
        return "the unprivileged user cannot run %s" % UPDATE
    return None


def run_unprivileged(check, box):
    """As an ordinary user, for whom a directory's mode counts: directories
    stored unreadable or read-only are checked whole and installed with
    their modes; one that hides a link leading out is refused."""
    base = box.root
    os.chmod(base, 0o755)
    cases = [
        ("hidden-link", [("app/", "", 0o040000), ("app/quor-tracer", new_tracer("1.2"), 0o100755),
                         ("app/hidden/", "", 0o040300), ("app/hidden/evil", "/etc", 0o120777)],
         "Update failed: the archive would write outside the installation: app/hidden/evil\n"),
        ("closed-directories", [("app/", "", 0o040000), ("app/VERSION", "1.2\n", 0o100644),
                                ("app/quor-tracer", new_tracer("1.2"), 0o100755),
                                ("app/ro/", "", 0o040555), ("app/ro/data", "d", 0o100444),
                                ("app/locked/", "", 0o040000), ("app/locked/inner/", "", 0o040700),
                                ("app/locked/inner/data", "i", 0o100600)], None),
    ]
    for name, entries, refusal in cases:
        box = Sandbox(tempfile.mkdtemp(prefix="unprivileged-%s-" % name, dir=base))
        os.chmod(box.root, 0o755)
        box.give_to_nobody()
        before = box.tree()
        archive = make_archive(entries)
        server = LoopbackServer("serve", {"quor-1.2-ubuntu.zip": archive})
        result = box.run(["1.2"], server.address, UBUNTU, unprivileged=True)
        server.stop()
        if refusal:
            check.equal("%s: exit status" % name, result.returncode, 1)
            check.true("%s: refusal not named: %r" % (name, result.stderr), refusal in result.stderr)
            check.true("%s: the installation changed" % name, box.tree() == before)
            check.equal("%s: left beside the installation" % name, box.leftovers(), [])
            check.equal("%s: tracer" % name, box.tracer_mark(), "installed")
        else:
            check.equal("%s: exit status (stderr %r)" % (name, result.stderr), result.returncode, 0)
            after = installed_tree(before, archive, "quor-1.2-ubuntu.zip")
            got = box.tree()
            check.true("%s: the installation is not what the archive makes of it: %r" % (
                name, {k: (got.get(k), after.get(k)) for k in set(got) | set(after) if got.get(k) != after.get(k)}),
                got == after)
            check.equal("%s: tracer" % name, box.tracer_mark(), "new 1.2")
            check.equal("%s: left beside the installation" % name, box.leftovers(), ["quor-1.2-ubuntu.zip"])
            # The next release of the same layout goes into the directories
            # the first one left closed or read-only.
            os.remove(os.path.join(box.app, "tracer-ran"))
            before = box.tree()
            again = make_archive([(n, new_tracer("1.3") if n == "app/quor-tracer" else (c + "3" if c else c), m)
                                  for n, c, m in entries])
            server = LoopbackServer("serve", {"quor-1.3-ubuntu.zip": again})
            result = box.run(["1.3"], server.address, UBUNTU, unprivileged=True)
            server.stop()
            check.equal("%s, again: exit status (stderr %r)" % (name, result.stderr), result.returncode, 0)
            after = installed_tree(before, again, "quor-1.3-ubuntu.zip")
            got = box.tree()
            check.true("%s, again: the installation is not what the archive makes of it: %r" % (
                name, {k: (got.get(k), after.get(k)) for k in set(got) | set(after) if got.get(k) != after.get(k)}),
                got == after)
            check.equal("%s, again: tracer" % name, box.tracer_mark(), "new 1.3")
        check.equal("%s: the user's settings" % name, box.read("app", "settings.ini"), USER_SETTINGS)


def main():
    global UPDATE
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    UPDATE = os.path.abspath(sys.argv[1])
    failed = skipped = False
    for case in sys.argv[2:]:
        with tempfile.TemporaryDirectory(prefix="update-e2e-") as root:
            try:
                failures = run_case(case, Sandbox(root))
            except subprocess.TimeoutExpired as timeout:
                failures = ["Update did not finish within %d s; stderr: %r" % (RUN_LIMIT_S, timeout.stderr)]
        if failures and failures[0].startswith("skipped: "):
            print("%s: %s" % (case, failures[0]))
            skipped = True
            continue
        print("%s: %s" % (case, "ok" if not failures else "FAILED"))
        for failure in failures:
            print("    " + failure)
        failed = failed or bool(failures)
    sys.exit(1 if failed else SKIPPED if skipped else 0)


if __name__ == "__main__":
    main()
