#!/usr/bin/python3
"""Where vastrel-trace may write its SWC: an output that is not a regular file (a character device,
a FIFO) or that is the input itself is refused with one line and exit status 1, and left as it was;
a symbolic link is followed, its target gets the SWC and the link stays. A new SWC gets the mode
that open(2) gives, 0666 less the umask; one that replaces a file keeps that file's mode.

  output_case.py --host HOST --writer STACK_WRITER --work DIR CASE
CASE is "device", "fifo", "symlink", "input" or "mode". Exits 1 when a check fails, 77 when the case cannot
run here (a device node needs root).
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys

import numpy as np

SKIP = 77


def write_stack(args, path):
    # A small stack of an even grey: it traces in a moment to an SWC of one comment line.
    raw = path + ".bin"
    np.full((4, 16, 16), 20, dtype=np.uint8).tofile(raw)
    subprocess.run([args.writer, raw, "1", "16", "16", "4", path], check=True)
    os.remove(raw)


# Who runs the host in the mode case when the tests run as root, whom no mode stops.
UNPRIVILEGED = 65534


def as_user(umask):
    def setup():
        if os.geteuid() == 0:
            os.setgroups([])
            os.setgid(UNPRIVILEGED)
            os.setuid(UNPRIVILEGED)
        os.umask(umask)
    return setup


def trace(args, stack, out, umask=None):
    return subprocess.run([args.host, stack, "-o", out, "--quiet"], capture_output=True, text=True, timeout=120,
                          preexec_fn=None if umask is None else as_user(umask))


class Checks:
    def __init__(self):
        self.ok = True

    def expect(self, what, good, detail=""):
        print("%-60s %s%s" % (what, "ok" if good else "FAILED", "" if good else ": " + detail))
        self.ok &= bool(good)


def refused(checks, what, r, words):
    errors = [line for line in r.stderr.splitlines() if "error" in line]
    checks.expect(what + ": exit 1 with one line", r.returncode == 1 and len(errors) == 1,
                  "exit %d, %r" % (r.returncode, r.stderr))
    checks.expect(what + ": the line says '%s'" % words, errors and words in errors[0], r.stderr.strip())


def leftovers(directory, keep):
    return sorted(set(os.listdir(directory)) - set(keep))


def device_case(args, work, stack, checks):
    if os.geteuid() != 0:
        print("skipped: making a device node needs root")
        return SKIP
    # A node of the null device's numbers inside the work directory: the system's own is never
    # at risk.
    node = os.path.join(work, "null.swc")
    os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    r = trace(args, stack, node)
    refused(checks, "a character device", r, "not a regular file")
    st = os.lstat(node)
    checks.expect("the device node is still that device", stat.S_ISCHR(st.st_mode) and st.st_rdev == os.makedev(1, 3))
    checks.expect("nothing else left beside it", not leftovers(work, ["in.tif", "null.swc"]), leftovers(work, []))
    return 0


def fifo_case(args, work, stack, checks):
    fifo = os.path.join(work, "pipe.swc")
    os.mkfifo(fifo)
    r = trace(args, stack, fifo)
    refused(checks, "a FIFO", r, "not a regular file")
    checks.expect("the FIFO is still a FIFO", stat.S_ISFIFO(os.lstat(fifo).st_mode))
    checks.expect("nothing else left beside it", not leftovers(work, ["in.tif", "pipe.swc"]), leftovers(work, []))
    return 0


def symlink_case(args, work, stack, checks):
    expected_dir = os.path.join(work, "plain")
    os.makedirs(expected_dir)
    plain = os.path.join(expected_dir, "plain.swc")
    checks.expect("a plain output is written", trace(args, stack, plain).returncode == 0)
    expected = open(plain, "rb").read()

    # The link and its target in different directories: the target is replaced, the link stays.
    links, targets = os.path.join(work, "links"), os.path.join(work, "targets")
    os.makedirs(links)
    os.makedirs(targets)
    target = os.path.join(targets, "real.swc")
    with open(target, "wb") as f:
        f.write(b"old contents\n")
    link = os.path.join(links, "link.swc")
    os.symlink(os.path.join("..", "targets", "real.swc"), link)
    r = trace(args, stack, link)
    checks.expect("a link to a regular file: exit 0", r.returncode == 0, r.stderr)
    checks.expect("the link is still a link to the same name",
                  os.path.islink(link) and os.readlink(link) == os.path.join("..", "targets", "real.swc"))
    checks.expect("its target holds the SWC", open(target, "rb").read() == expected)
    checks.expect("no temporary file left", not leftovers(links, ["link.swc"]) and not leftovers(targets, ["real.swc"]),
                  "%s %s" % (leftovers(links, []), leftovers(targets, [])))

    # A chain of two links reaches the same file.
    chain = os.path.join(links, "chain.swc")
    os.symlink("link.swc", chain)
    with open(target, "wb") as f:
        f.write(b"old contents\n")
    r = trace(args, stack, chain)
    checks.expect("a link to a link: the final file holds the SWC",
                  r.returncode == 0 and open(target, "rb").read() == expected and os.path.islink(chain))

    # A link to nothing is refused and left as it is; so is a link to a directory.
    dangling = os.path.join(links, "dangling.swc")
    os.symlink("absent.swc", dangling)
    refused(checks, "a link to nothing", trace(args, stack, dangling), "symbolic link to nothing")
    checks.expect("the link to nothing stays", os.path.islink(dangling) and not os.path.exists(dangling))
    to_dir = os.path.join(links, "dir.swc")
    os.symlink(targets, to_dir)
    refused(checks, "a link to a directory", trace(args, stack, to_dir), "is a directory")
    loop = os.path.join(links, "loop.swc")
    os.symlink("loop-back.swc", loop)
    os.symlink("loop.swc", os.path.join(links, "loop-back.swc"))
    refused(checks, "a loop of links", trace(args, stack, loop), "symbolic links")
    checks.expect("the loop stays", os.readlink(loop) == "loop-back.swc")
    kept = ["link.swc", "chain.swc", "dangling.swc", "dir.swc", "loop.swc", "loop-back.swc"]
    checks.expect("no temporary file left", not leftovers(links, kept) and not leftovers(targets, ["real.swc"]),
                  "%s %s" % (leftovers(links, []), leftovers(targets, [])))
    return 0


def input_case(args, work, stack, checks):
    before = open(stack, "rb").read()
    hard = os.path.join(work, "hard.tif")
    os.link(stack, hard)
    soft = os.path.join(work, "soft.swc")
    os.symlink("in.tif", soft)
    for what, out in (("the input itself", stack), ("a hard link to the input", hard),
                      ("a symbolic link to the input", soft)):
        refused(checks, what, trace(args, stack, out), "is the input file")
    checks.expect("the input is unchanged", open(stack, "rb").read() == before)
    checks.expect("the link is still a link", os.path.islink(soft))
    checks.expect("nothing else left", not leftovers(work, ["in.tif", "hard.tif", "soft.swc"]), leftovers(work, []))
    return 0


def mode_case(args, work, stack, checks):
    # The host runs as a user whom the modes bind (as root, the unprivileged one, owning the work
    # directory and the files replaced), under umasks and over files that leave the owner no write
    # or read bit: the SWC must still be written, read back and given its mode.
    owner = UNPRIVILEGED if os.geteuid() == 0 else os.geteuid()
    os.chown(work, owner, -1)
    os.chmod(stack, 0o644)
    for umask in (0o077, 0o022, 0o002, 0o027, 0o277, 0o222):
        out = os.path.join(work, "new-%03o.swc" % umask)
        r = trace(args, stack, out, umask)
        mode = stat.S_IMODE(os.stat(out).st_mode) if os.path.exists(out) else None
        checks.expect("umask %03o: a new SWC made %03o" % (umask, 0o666 & ~umask),
                      r.returncode == 0 and mode == 0o666 & ~umask, "exit %d, mode %s" % (r.returncode,
                                                                           None if mode is None else "%03o" % mode))
        # Files the owner may not write or read, under a umask that keeps and one that takes the
        # owner's write bit.
        locked = (0o400, 0o200, 0o000) if umask in (0o022, 0o277) else ()
        for old in (0o600, 0o640, 0o664, 0o444) + locked:
            out = os.path.join(work, "old-%03o-%03o.swc" % (umask, old))
            link = os.path.join(work, "link-%03o-%03o.swc" % (umask, old))
            os.symlink(os.path.basename(out), link)
            for what, path in (("", out), (" through a link", link)):
                if os.path.exists(out):
                    os.remove(out)
                with open(out, "w") as f:
                    f.write("old contents\n")
                os.chown(out, owner, -1)
                os.chmod(out, old)
                r = trace(args, stack, path, umask)
                mode = stat.S_IMODE(os.stat(out).st_mode)
                os.chmod(out, 0o600)
                checks.expect("umask %03o: an existing %03o SWC kept%s" % (umask, old, what),
                              r.returncode == 0 and mode == old and open(out).read() != "old contents\n",
                              "exit %d, mode %03o, %s" % (r.returncode, mode, r.stderr.strip()))
    checks.expect("no temporary file left", all(".swc." not in n for n in os.listdir(work)), os.listdir(work))
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--writer", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=["device", "fifo", "symlink", "input", "mode"])
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    stack = os.path.join(work, "in.tif")
    write_stack(args, stack)
    checks = Checks()
    cases = {"device": device_case, "fifo": fifo_case, "symlink": symlink_case, "input": input_case, "mode": mode_case}
    status = cases[args.case](args, work, stack, checks)
    if status == SKIP:
        return SKIP
    return 0 if checks.ok else 1


if __name__ == "__main__":
    sys.exit(main())
