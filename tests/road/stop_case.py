#!/usr/bin/python3
"""How vastrel-trace ends when it is stopped from outside: by a signal, by its standard error
closing, by a CPU-time limit, by running out of memory. Each leaves neither the SWC nor the
temporary file beside it, and says why in one line.

  stop_case.py --host HOST --writer STACK_WRITER --work DIR CASE
CASE is "signals", "closed_stderr", "cpu_limit", "memory_reading", "memory_tracing" or
"memory_label_stack" (which needs --nsp-writer). Exits 1 when a check fails.

A signal is sent at a known point, whatever the machine's load: the host's standard error is a pipe
that the test fills before the host starts, so the host blocks on its first message (after it has
made its temporary file) until the test drains the pipe.
"""
import argparse
import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import road_case  # noqa: E402

# The signals whose default action ends the process (SIGKILL and SIGSTOP aside, and the faults a
# bug raises; SIGSYS, SIGTRAP and SIGABRT as sent from outside), each handled as an interrupt.
SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGABRT, signal.SIGUSR1, signal.SIGUSR2,
           signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGIO, signal.SIGPWR,
           signal.SIGSYS, signal.SIGTRAP, signal.SIGRTMIN, signal.SIGRTMAX]
WAIT = 300.0  # seconds: a bound on a stuck run, never a measure of speed


class Checks:
    def __init__(self):
        self.ok = True

    def expect(self, what, good, detail=""):
        print("%-48s %s%s" % (what, "ok" if good else "FAILED", "" if good else ": " + detail))
        self.ok &= bool(good)


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def small_stack(args):
    vol, z_scale, _ = road_case.make_stack("curved_r2", args.work)
    stack = os.path.join(args.work, "curved.tif")
    road_case.write_stack(vol, "lib", stack, args)
    return stack, z_scale


def full_pipe():
    """A pipe whose buffer the test has filled: a writer blocks until the reader drains it."""
    r, w = os.pipe()
    flags = fcntl.fcntl(w, fcntl.F_GETFL)
    fcntl.fcntl(w, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(w, b"\0" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(w, fcntl.F_SETFL, flags)
    return r, w, filled


def wait_for_tmp(outdir, p):
    """Waits until the host has made its temporary file; False when it ended first."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if any(n.startswith("out.swc.") for n in os.listdir(outdir)):
            return True
        if p.poll() is not None:
            return False
        time.sleep(0.01)
    return False


def drain(r, filled):
    """Everything the host wrote after the filling, read until the pipe closes."""
    chunks = []
    while True:
        b = os.read(r, 65536)
        if not b:
            break
        chunks.append(b)
    os.close(r)
    return b"".join(chunks)[filled:].decode(errors="replace")


def blocked_run(args, stack, z_scale, outdir):
    r, w, filled = full_pipe()
    p = subprocess.Popen([args.host, stack, "-o", os.path.join(outdir, "out.swc"), "--z-scale", "%g" % z_scale],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=w)
    os.close(w)
    return p, r, filled


def signals_case(args, c):
    stack, z_scale = small_stack(args)
    for sig in SIGNALS:
        outdir = fresh(os.path.join(args.work, "out"))
        p, r, filled = blocked_run(args, stack, z_scale, outdir)
        made = wait_for_tmp(outdir, p)
        p.send_signal(sig)
        said = drain(r, filled)
        p.wait(timeout=WAIT)
        left = sorted(os.listdir(outdir))
        name = signal.Signals(sig).name if sig in signal.Signals.__members__.values() else str(sig)
        c.expect("%s: the temporary file made, then nothing left" % name,
                 made and not left and p.returncode == 128 + sig and "interrupted" in said,
                 "exit %d, left %s, said %r" % (p.returncode, left, said.strip()))


def closed_stderr_case(args, c):
    """`vastrel-trace ... 2>&1 | head -n 1`: the reader of the messages goes away; the trace goes on
    and its SWC is written whole."""
    stack, z_scale = small_stack(args)
    outdir = fresh(os.path.join(args.work, "out"))
    p, r, _ = blocked_run(args, stack, z_scale, outdir)
    made = wait_for_tmp(outdir, p)
    os.close(r)
    p.wait(timeout=WAIT)
    left = sorted(os.listdir(outdir))
    whole = left == ["out.swc"] and open(os.path.join(outdir, "out.swc")).read().count("\n") > 50
    c.expect("standard error closed: the SWC written, nothing else", made and p.returncode == 0 and whole,
             "exit %d, left %s" % (p.returncode, left))


def cpu_limit_case(args, c):
    """A CPU-time limit (counted in the host's own CPU time, whatever the load) far under what the
    sample needs: SIGXCPU ends the run."""
    outdir = fresh(os.path.join(args.work, "out"))
    sample = os.path.join(road_case.ROOT, "data", "sample", "neuron.tif")
    r = subprocess.run([args.host, sample, "-o", os.path.join(outdir, "out.swc"), "--z-scale", "2", "--quiet"],
                       capture_output=True, text=True, timeout=WAIT,
                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CPU, (1, 60)))
    left = sorted(os.listdir(outdir))
    c.expect("CPU-time limit: nothing left, said in one line",
             r.returncode == 128 + signal.SIGXCPU and not left and len(r.stderr.strip().splitlines()) == 1,
             "exit %d, left %s, said %r" % (r.returncode, left, r.stderr.strip()))


def sanitized(host):
    with open(host, "rb") as f:
        return b"__asan_init" in f.read()


def limited_run(args, cmd, bound_mib):
    """cmd under a memory bound: the address space (RLIMIT_AS) without the sanitizer; under
    AddressSanitizer, whose shadow memory takes terabytes of address space, the same bound set per
    allocation. The lines of the sanitizer's own word on an allocation it refused are left out."""
    env = dict(os.environ)
    limit = None
    if sanitized(args.host):
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "allocator_may_return_null=1",
                                                     "max_allocation_size_mb=%d" % bound_mib]))
    else:
        limit = bound_mib << 20
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=WAIT,
                       preexec_fn=(lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))) if limit else None)
    lines = [l for l in r.stderr.splitlines() if not re.match(r"==\d+==WARNING: AddressSanitizer failed to allocate", l)]
    return r, lines


def memory_case(args, c, reading):
    """A stack of 64 MiB under a memory bound of half the stack, which the read cannot take, or three
    times it, which holds the stack but not the smoothing's float copy of it."""
    w, h, d = 512, 512, 256
    rng = np.random.default_rng(3)
    vol = rng.poisson(20.0, (d, h, w)).astype(np.uint8)
    stack = os.path.join(args.work, "big.raw")
    road_case.write_stack(vol, "raw", stack, args)
    del vol
    mib = w * h * d // (1 << 20)
    outdir = fresh(os.path.join(args.work, "out"))
    r, lines = limited_run(args, [args.host, stack, "-o", os.path.join(outdir, "out.swc"), "--quiet"],
                           mib // 2 if reading else 3 * mib)
    left = sorted(os.listdir(outdir))
    words = "cannot read '%s': out of memory" % stack if reading else "out of memory"
    c.expect("out of memory %s: one line" % ("reading" if reading else "tracing"),
             r.returncode == 1 and len(lines) == 1 and lines[0].startswith("vastrel-trace: error: ") and
             words in lines[0] and not left,
             "exit %d, left %s, said %r" % (r.returncode, left, r.stderr))


def label_stack_case(args, c):
    """A neuron-mask file whose label stack (1024 x 1024 x 256, 512 MiB as GREY16, the most such a
    file may declare) does not fit under a bound of 400 MiB: its reader gives up with a message of
    its own, which the host says as running out of memory."""
    mask = os.path.join(args.work, "labels.nsp")
    subprocess.run([args.nsp_writer, mask, "1024", "1024", "256"], check=True)
    outdir = fresh(os.path.join(args.work, "out"))
    r, lines = limited_run(args, [args.host, mask, "-o", os.path.join(outdir, "out.swc"), "--quiet"], 400)
    left = sorted(os.listdir(outdir))
    c.expect("out of memory for a label stack: one line",
             r.returncode == 1 and lines == ["vastrel-trace: error: cannot read '%s': out of memory" % mask] and
             not left, "exit %d, left %s, said %r" % (r.returncode, left, r.stderr))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--writer", required=True)
    ap.add_argument("--nsp-writer")
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    cases = {"signals": signals_case, "closed_stderr": closed_stderr_case, "cpu_limit": cpu_limit_case,
             "memory_reading": lambda a, c: memory_case(a, c, True),
             "memory_tracing": lambda a, c: memory_case(a, c, False), "memory_label_stack": label_stack_case}
    if args.case not in cases:
        print("unknown case " + args.case)
        return 2
    c = Checks()
    cases[args.case](args, c)
    return 0 if c.ok else 1


if __name__ == "__main__":
    sys.exit(main())
