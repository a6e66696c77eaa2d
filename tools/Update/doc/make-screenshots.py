#!/usr/bin/python3
"""Remakes the screenshots of the Update window in this directory.

usage: make-screenshots.py UPDATE_PROGRAM

Needs Xvfb, ImageMagick's import and xwininfo (Debian: xvfb, imagemagick,
x11-utils). Update runs on a virtual display against an HTTP server on
127.0.0.1 that this script starts; each server answers one request and stops
by itself. Four pictures are taken:

  downloading.png  two fifths of the archive have arrived, in bytes above the bar
  stalled.png      the server has sent nothing for 7 s: the window says it waits
  unpacking.png    unzip is at work (a wrapper makes it start slowly)
  failure.png      the server answered 404: the reason and the countdown
"""

import http.server
import io
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DISPLAY = ":57"
SERVER_LIMIT_S = 60
PAUSE_S = 4.0
STALL_S = 10.0


def release_archive():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("app/VERSION", "1.2\n")
        archive.writestr("app/data.bin", os.urandom(2_000_000))
    return data.getvalue()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.requests += 1
        body = self.server.body
        if self.server.mode == "missing":
            page = b"<html><body>Not Found</body></html>"
            self.send_response(404)
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.server.mode in ("pause", "stall"):
            self.wfile.write(body[: len(body) * 2 // 5])
            self.wfile.flush()
            time.sleep(PAUSE_S if self.server.mode == "pause" else STALL_S)
            self.wfile.write(body[len(body) * 2 // 5:])
        else:
            self.wfile.write(body)


def serve(mode, body):
    httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    httpd.timeout = 0.1
    httpd.mode, httpd.body, httpd.requests = mode, body, 0
    deadline = time.monotonic() + SERVER_LIMIT_S

    def loop():
        while httpd.requests < 1 and time.monotonic() < deadline:
            httpd.handle_request()
        httpd.server_close()

    threading.Thread(target=loop, daemon=True).start()
    return "127.0.0.1:%d" % httpd.server_address[1]


def window_id(env):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    for line in tree.splitlines():
        if '("Update" "Update")' in line:
            return line.split()[0]
    return None


def shoot(update, mode, delay_s, name, slow_unzip=False):
    with tempfile.TemporaryDirectory(prefix="update-shot-") as root:
        app, bin_dir = os.path.join(root, "app"), os.path.join(root, "bin")
        os.mkdir(app)
        os.mkdir(bin_dir)
        with open(os.path.join(app, "quor-tracer"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(app, "quor-tracer"), 0o755)
        env = dict(os.environ, DISPLAY=DISPLAY, VQ_UPDATE_PRODUCT_NAME="Ubuntu 22.04.4 LTS",
                   VQ_UPDATE_SERVER=serve(mode, release_archive()))
        for proxy in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(proxy, None)
        env.pop("QT_QPA_PLATFORM", None)
        if slow_unzip:
            with open(os.path.join(bin_dir, "unzip"), "w") as f:
                f.write("#!/bin/sh\nsleep %g\nexec %s \"$@\"\n" % (PAUSE_S, shutil.which("unzip")))
            os.chmod(os.path.join(bin_dir, "unzip"), 0o755)
            env["PATH"] = bin_dir + os.pathsep + env["PATH"]
        update = subprocess.Popen([update, "1.2"], cwd=app, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay_s)
        window = window_id(env)
        if window:
            subprocess.run(["import", "-window", window, os.path.join(HERE, name)], env=env, check=True)
        try:
            update.wait(timeout=30)
        except subprocess.TimeoutExpired:
            update.kill()
            update.wait()
        print("%s: %s" % (name, "taken" if window else "no window found"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    update = os.path.abspath(sys.argv[1])
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        shoot(update, "pause", 1.0 + PAUSE_S / 2, "downloading.png")
        shoot(update, "stall", 1.5 + 7.0, "stalled.png")
        shoot(update, "whole", 1.5 + PAUSE_S / 2, "unpacking.png", slow_unzip=True)
        shoot(update, "missing", 2.5, "failure.png")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
