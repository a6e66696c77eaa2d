#!/usr/bin/python3
"""End-to-end cases of vastrel-trace: generated stacks written in several ways are traced and the
SWC compared with the true centre lines; bad input; determinism; the SWC in NEURON.

  road_case.py --host HOST --writer STACK_WRITER --work DIR CASE
CASE is a name of the TRACE_CASES table, "sample", "bad_input", "no_neurite", "faces", "voxel",
"determinism" or "neuron". Prints the figures of each traced case; exits 1 when a check fails.
"""
import argparse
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
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "data", "sample"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import make_sample  # noqa: E402
import swc_compare  # noqa: E402

# name: shape, radius range, z scale, noise, kind, writer, (w, h, model depth), mark, seed
LOW = (20.0, 150.0, 0.0)
HIGH = (40.0, 70.0, 8.0)
TRACE_CASES = {
    "straight_r1": ("straight", (1.0, 1.0), 1.0, LOW, 1, "lib", (96, 64, 24), 0.9, 1),
    "straight_r3_z2": ("straight", (3.0, 3.0), 2.0, LOW, 1, "lzw", (96, 64, 24), 0.9, 2),
    "straight_r5": ("straight", (5.0, 5.0), 1.0, LOW, 1, "tifffile", (96, 64, 28), 0.9, 3),
    "curved_r2": ("curved", (2.0, 2.0), 1.0, LOW, 1, "magick", (112, 96, 24), 0.9, 4),
    "curved_r2_z2_grey16": ("curved", (2.0, 2.0), 2.0, LOW, 2, "tifffile", (112, 96, 24), 0.9, 5),
    "curved_r2_noisy": ("curved", (2.0, 2.0), 1.0, HIGH, 1, "lib", (112, 96, 24), 0.8, 6),
    "crossing_r2": ("crossing", (2.0, 2.0), 1.0, LOW, 1, "lib", (112, 112, 28), 0.9, 7),
    "branching": ("branching", (1.0, 3.0), 1.0, LOW, 1, "lzw", (128, 128, 32), 0.9, 8),
    # Terminal branches under 6 units go (--min-branch): here two stubs near the soma, which the
    # true centre lines keep, cost it a little recall.
    "branching_z2": ("branching", (1.0, 3.0), 2.0, LOW, 1, "lib", (128, 128, 24), 0.88, 9),
    # The data of "branching" as LSM and raw stacks: the same SWC as from the TIFF.
    "branching_lsm": ("branching", (1.0, 3.0), 1.0, LOW, 1, "lsm", (128, 128, 32), 0.9, 8),
    "branching_raw": ("branching", (1.0, 3.0), 1.0, LOW, 1, "raw", (128, 128, 32), 0.9, 8),
    "branching_noisy_grey16": ("branching", (1.0, 3.0), 1.0, HIGH, 2, "magick", (128, 128, 32), 0.8, 11),
}
# Cases whose figures stay below their mark, printed as such: the case fails when it reaches its
# mark, so that it leaves this table.
KNOWN_BELOW = {
}
EXT = {"lib": ".tif", "lzw": ".tif", "tifffile": ".tif", "magick": ".tif", "lsm": ".lsm", "raw": ".raw"}


def run(cmd, env=None, check=True):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if check and r.returncode != 0:
        raise RuntimeError("%s: exit %d\n%s%s" % (" ".join(cmd), r.returncode, r.stdout, r.stderr))
    return r


def make_stack(name, work):
    shape, radius, z_scale, noise, kind, writer, size, _, seed = TRACE_CASES[name]
    rng = np.random.default_rng(seed)
    w, h, md = size
    d = int(round(md * z_scale))
    nrn = make_sample.make_neuron(rng, (w, h, md), shape=shape, n_branches=6, radius=radius, soma=5.0)
    background, peak, extra = noise
    scale = 100.0 if kind == 2 else 1.0
    vol = make_sample.render(nrn, (d, h, w), z_scale, background * scale, peak * scale, rng=rng,
                             max_value=65535 if kind == 2 else 255)
    if extra > 0:
        vol = np.clip(np.rint(vol + rng.normal(0.0, extra * scale, vol.shape)), 0, 65535 if kind == 2 else 255)
    vol = vol.astype(np.uint16 if kind == 2 else np.uint8)
    truth = os.path.join(work, name + "_true.swc")
    with open(truth, "w") as f:
        f.write(nrn.swc_text())
    return vol, z_scale, truth


def write_stack(vol, writer, path, args):
    d, h, w = vol.shape
    if writer == "tifffile":
        import tifffile
        tifffile.imwrite(path, vol)
    elif writer == "magick":
        import tifffile
        plain = path + ".plain.tif"
        tifffile.imwrite(plain, vol)
        run(["/usr/bin/convert", plain, "-compress", "lzw", path])
        os.remove(plain)
    else:
        raw = path + ".bin"
        vol.tofile(raw)
        cmd = [args.writer, raw, str(vol.dtype.itemsize), str(w), str(h), str(d), path]
        if writer == "lzw":
            cmd.append("lzw")
        run(cmd)
        os.remove(raw)


def trace(args, stack, out, z_scale, extra=(), env=None, quiet=True):
    return run([args.host, stack, "-o", out, "--z-scale", "%g" % z_scale, *(["--quiet"] if quiet else []), *extra],
               env=env)


def figures(name, traced, truth, mark):
    p, r, f = swc_compare.compare(swc_compare.read_swc(traced), swc_compare.read_swc(truth), 2.0)
    ok = p >= mark and r >= mark
    print("%-26s precision %.3f recall %.3f f1 %.3f (mark %.1f)%s" % (name, p, r, f, mark, "" if ok else " BELOW"))
    return ok


def trace_case(name, args):
    vol, z_scale, truth = make_stack(name, args.work)
    writer = TRACE_CASES[name][5]
    stack = os.path.join(args.work, name + EXT[writer])
    write_stack(vol, writer, stack, args)
    out = os.path.join(args.work, name + ".swc")
    trace(args, stack, out, z_scale)
    ok = figures(name, out, truth, TRACE_CASES[name][7])
    if writer in ("lsm", "raw"):
        tiff = os.path.join(args.work, name + "_as.tif")
        write_stack(vol, "lzw", tiff, args)
        tiff_out = os.path.join(args.work, name + "_as_tif.swc")
        trace(args, tiff, tiff_out, z_scale)
        same = swc_compare.node_lines(out) == swc_compare.node_lines(tiff_out)
        print("%s: the same SWC as from an LZW TIFF of the same data: %s" % (name, same))
        ok &= same
    if name in KNOWN_BELOW:
        print("known below its mark: " + KNOWN_BELOW[name])
        return not ok
    return ok


def sample_case(args):
    stack = os.path.join(ROOT, "data", "sample", "neuron.tif")
    out = os.path.join(args.work, "sample.swc")
    r = run([args.host, stack, "-o", out, "--z-scale", "2"])
    print(r.stderr, end="")
    return figures("sample", out, os.path.join(ROOT, "data", "sample", "neuron_true.swc"), 0.9)


def no_neurite_case(args):
    rng = np.random.default_rng(12)
    blank = rng.poisson(20.0, (16, 48, 48)).astype(np.uint8)
    # A bright tube in a stack too thin to trace: one plane, then two.
    yy, xx = np.mgrid[0:48, 0:48]
    tube = (150.0 * np.exp(-((yy - 24.0) ** 2) / 4.0) * ((xx > 4) & (xx < 43)))[None]
    table = [("blank", blank, ["--threshold", "250"])]
    for d in (1, 2):
        vol = np.clip(np.rint(rng.poisson(20.0, (d, 48, 48)) + np.repeat(tube, d, axis=0)), 0, 255)
        table.append(("tube in %d plane(s)" % d, vol.astype(np.uint8), []))
    ok = True
    for i, (what, vol, extra) in enumerate(table):
        stack = os.path.join(args.work, "blank%d.tif" % i)
        write_stack(vol, "lib", stack, args)
        out = os.path.join(args.work, "blank%d.swc" % i)
        r = run([args.host, stack, "-o", out, *extra])
        lines = open(out).read().splitlines()
        good = (r.returncode == 0 and all(l.startswith("#") for l in lines) and lines[-1] == "# no neurite found" and
                "no neurite found" in r.stderr)
        # A stack too thin to trace says so.
        if vol.shape[0] < 3:
            good = good and ("a stack of %d plane" % vol.shape[0]) in r.stderr
        print("no neurite, %s: exit %d, %d line(s), message %s" % (what, r.returncode, len(lines),
                                                                 r.stderr.strip().splitlines()[-2:]))
        ok &= good
    return ok


def voxel_case(args):
    """The voxel size from the command line and from the TIFF (the stack's planes are half a pixel
    apart): the SWC of a voxel size X, Y, Z is that of 1, Y/X, Z/X scaled by X; an ImageJ
    description with spacing and unit gives the same SWC as --voxel-size with those values, and
    says so; resolution tags in centimetres give micrometres, the planes as far apart as the
    pixels; a TIFF that records none traces in voxels; --z-scale Z alone is the voxel size
    1, 1, 1 / Z, as before."""
    import tifffile
    vol, _, _ = make_stack("straight_r3_z2", args.work)
    plain = os.path.join(args.work, "plain.tif")
    tifffile.imwrite(plain, vol)
    imagej = os.path.join(args.work, "imagej.tif")
    tifffile.imwrite(imagej, vol, imagej=True, resolution=(1 / 0.25, 1 / 0.25),
                     metadata={"spacing": 0.125, "unit": "um"})
    cm = os.path.join(args.work, "cm.tif")
    tifffile.imwrite(cm, vol, resolution=(10000 / 0.5, 10000 / 0.5), resolutionunit="CENTIMETER")
    # A file may record any voxel size: one whose planes lie a billionth of a pixel apart is ignored.
    flat = os.path.join(args.work, "flat.tif")
    tifffile.imwrite(flat, vol, imagej=True, metadata={"spacing": 1e-9, "unit": "um"})
    # Planes a millionth of a pixel apart stay out of proportion when --z-scale stretches the chains' z.
    thin = os.path.join(args.work, "thin.tif")
    tifffile.imwrite(thin, vol, imagej=True, metadata={"spacing": 1e-6, "unit": "um"})

    def traced(stack, *extra):
        out = os.path.join(args.work, "v.swc")
        r = run([args.host, stack, "-o", out, *extra])
        text = open(out).read()
        nodes = np.array([[float(v) for v in l.split()[2:6]] for l in text.splitlines()
                          if l.strip() and not l.startswith("#")])
        return r.stderr.splitlines()[0], nodes, swc_compare.node_lines(out)

    ok = True
    _, base, _ = traced(plain, "--voxel-size", "1,1,0.5")
    _, given, _ = traced(plain, "--voxel-size", "0.25,0.25,0.125")
    line2, from_imagej, _ = traced(imagej)
    line3, from_cm, _ = traced(cm)
    line4, default, _ = traced(plain)
    _, _, z_scaled = traced(plain, "--z-scale", "2")
    _, _, both = traced(plain, "--z-scale", "2", "--voxel-size", "1,1,0.5")
    _, from_flat, _ = traced(flat)
    flat_run = run([args.host, flat, "-o", os.path.join(args.work, "flat.swc")])
    thin_run = run([args.host, thin, "-o", os.path.join(args.work, "thin.swc"), "--z-scale", "1000"])
    checks = [
        ("scaled by the voxel's x size", len(base) > 10 and given.shape == base.shape and
         np.allclose(given, base * 0.25, atol=2e-3)),
        ("ImageJ spacing and unit as given", np.array_equal(from_imagej, given) and
         "voxel 0.25 x 0.25 x 0.125 micron (ImageJ description)" in line2),
        ("centimetre resolution in micrometres", len(from_cm) > 10 and
         "voxel 0.5 x 0.5 x 0.5 micron (TIFF resolution)" in line3),
        ("no voxel size recorded", "voxel" not in line4 and len(default) > 10 and
         default[:, 2].max() > vol.shape[0] / 2),
        ("--z-scale alone", z_scaled == both and len(z_scaled) > 100),
        ("a recorded voxel size out of proportion ignored", np.array_equal(from_flat, default) and
         "that '%s' records is out of proportion: ignored" % flat in flat_run.stderr),
        ("a recorded voxel size out of proportion under --z-scale ignored",
         "that '%s' records is out of proportion: ignored" % thin in thin_run.stderr and
         "voxel" not in thin_run.stderr.splitlines()[1]),
    ]
    for what, good in checks:
        print("voxel size, %s: %s" % (what, "ok" if good else "FAILED"))
        ok &= bool(good)
    print(line2)
    print(line3)
    return ok


def faces_case(args):
    """Tubes that leave the stack through its faces: one slanted along z out through the last
    plane, one along x through both x faces. Traced with planes 2 and 3 units apart (the tracer
    steps a unit of the chain's z, 2 or 3 planes, and keeps the slice that went out of range), every
    node lies within the stack's outer faces, half a voxel past the first and last voxel centres;
    and the trace still reaches the faces."""
    rng = np.random.default_rng(100)
    w, h, d = 64, 48, 23
    zz, yy, xx = np.mgrid[0:d, 0:h, 0:w].astype(float)
    x0, y0 = rng.uniform(20, 40), rng.uniform(15, 30)
    sx, sy = rng.uniform(-0.6, 0.6, 2)
    profile = np.exp(-((xx - x0 - sx * zz) ** 2 + (yy - y0 - sy * zz) ** 2) / rng.uniform(2, 5)) * (zz >= 3)
    y1, z1 = rng.uniform(36, 42), rng.uniform(8, 14)
    profile = np.maximum(profile, np.exp(-((yy - y1 - 0.05 * xx) ** 2 + (zz - z1) ** 2) / rng.uniform(2, 5)))
    vol = np.clip(np.rint(rng.poisson(20.0 + 150.0 * profile)), 0, 255).astype(np.uint8)
    stack = os.path.join(args.work, "faces.tif")
    write_stack(vol, "lib", stack, args)
    ok = True
    for z_scale in (2, 3):
        out = os.path.join(args.work, "faces.swc")
        trace(args, stack, out, z_scale)
        nodes = np.array([[float(v) for v in l.split()[2:5]] for l in open(out)
                          if l.strip() and not l.startswith("#")]).reshape(-1, 3)
        grid = nodes * np.array([1.0, 1.0, z_scale])  # z back to planes
        lo = grid.min(axis=0) if len(grid) else np.zeros(3)
        hi = grid.max(axis=0) if len(grid) else np.zeros(3)
        inside = len(grid) > 0 and (lo >= -0.5).all() and (hi <= np.array([w, h, d]) - 0.5).all()
        reach = len(grid) > 0 and lo[0] < 2 and hi[0] > w - 3 and hi[2] > d - 3
        print("faces, z scale %d: %d nodes, x %.2f..%.2f, y %.2f..%.2f, plane %.2f..%.2f (stack %d x %d x %d)%s" %
              (z_scale, len(grid), lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], w, h, d,
               "" if inside and reach else "  <-- FAILED"))
        ok &= bool(inside and reach)
    return ok


def bad_input_case(args):
    work = os.path.join(args.work, "bad")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    outdir = os.path.join(work, "out")
    os.makedirs(outdir)

    def put(name, data):
        p = os.path.join(work, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    good = os.path.join(work, "good.tif")
    write_stack(np.full((4, 16, 16), 20, dtype=np.uint8), "lib", good, args)
    tiff = open(good, "rb").read()
    raw = os.path.join(work, "zero.raw")
    # A raw stack header with a depth of 0: a file of an empty stack.
    with open(raw, "wb") as f:
        f.write(b"raw_image_stack_by_kwarm" + b"L" + (1).to_bytes(2, "little") +
                b"".join(v.to_bytes(4, "little") for v in (16, 16, 0, 1)))
    out = os.path.join(outdir, "x.swc")
    table = [
        # (what, arguments, words the one-line message must hold)
        ("missing file", [os.path.join(work, "absent.tif"), "-o", out], "cannot open"),
        ("a directory", [work, "-o", out], "not a regular file"),
        ("unknown format", [put("stack.png", b"\x89PNG\r\n\x1a\n" + b"\0" * 64), "-o", out], "unknown format"),
        ("no extension", [put("stack", tiff), "-o", out], "unknown format"),
        ("empty file", [put("empty.tif", b""), "-o", out], "is empty"),
        ("not a TIFF", [put("text.tif", b"hello, this is no image at all\n" * 4), "-o", out], "not a TIFF"),
        ("cut TIFF", [put("cut.tif", tiff[:200]), "-o", out], "corrupt or unsupported"),
        ("corrupt TIFF", [put("corrupt.tif", tiff[:8] + b"\xff" * (len(tiff) - 8)), "-o", out],
         "corrupt or unsupported"),
        ("not a raw stack", [put("bad.raw", b"x" * 64), "-o", out], "not a raw stack"),
        ("empty stack", [raw, "-o", out], "empty stack"),
        ("output in a missing directory", [good, "-o", os.path.join(work, "none", "x.swc")], "cannot write"),
        ("output is a directory", [good, "-o", outdir], "cannot write"),
        ("bad option", [good, "--frobnicate"], "unknown option"),
        ("bad z scale", [good, "--z-scale", "-1"], "--z-scale"),
        ("bad threshold", [good, "--threshold", "high"], "--threshold"),
        ("bad voxel size", [good, "--voxel-size", "1,0.5"], "--voxel-size"),
        ("zero voxel size", [good, "--voxel-size", "1,0,1"], "--voxel-size"),
        ("planes too close", [good, "--voxel-size", "1,1,1e-9"], "out of proportion"),
        ("pixels too narrow", [good, "--voxel-size", "1e-9,1,1"], "out of proportion"),
        ("scales out of proportion together", [good, "--z-scale", "100", "--voxel-size", "1,1,100"],
         "out of proportion"),
        ("planes too far apart by --z-scale", [good, "--z-scale", "1e-300"], "out of proportion"),
        ("planes too far apart, --z-scale making up", [good, "--z-scale", "1e-300", "--voxel-size", "1,1,1e297"],
         "out of proportion"),
        ("infinite voxel size", [good, "--voxel-size", "inf,1,1"], "--voxel-size"),
        ("voxel size past the numbers", [good, "--voxel-size", "1e309,1e309,1e309"], "--voxel-size"),
        ("voxel size NaN", [good, "--voxel-size", "nan,1,1"], "--voxel-size"),
        # Each side finite, the stack's 16 voxels across not.
        ("stack's extent not finite", [good, "--voxel-size", "1e308,1e308,1e308"], "extent is not finite"),
        ("stack's extent not finite, corrupt input", [put("corrupt2.tif", tiff[:8] + b"\xff" * (len(tiff) - 8)), "-o",
                                                      out, "--voxel-size", "1e308,1e308,1e308"], "corrupt or unsupported"),
        # An empty output name is refused with the other output checks, before the stack is read: a
        # corrupt input is not reached.
        ("empty output name", [put("corrupt3.tif", tiff[:8] + b"\xff" * (len(tiff) - 8)), "-o", ""], "cannot write ''"),
        ("bad root", [good, "--root", "1,x,2"], "--root"),
        ("bad min-branch", [good, "--min-branch", "-2"], "--min-branch"),
    ]
    ok = True
    for what, cmd, words in table:
        r = run([args.host, *cmd], check=False)
        errors = [l for l in r.stderr.splitlines() if "error" in l]
        left = sorted(os.listdir(outdir))
        good_case = r.returncode != 0 and len(errors) == 1 and words in errors[0] and not left
        good_case = good_case and "Sanitizer" not in r.stderr and r.returncode < 128
        ok &= good_case
        print("%-30s exit %d: %s%s" % (what, r.returncode, errors[0] if errors else r.stderr.strip(),
                                       "" if good_case else "  <-- FAILED (left: %s)" % left))

    # A write that fails midway (here the file size limit) leaves neither a cut SWC nor the
    # temporary file.
    vol, _, _ = make_stack("straight_r1", work)
    tube = os.path.join(work, "tube.tif")
    write_stack(vol, "lib", tube, args)
    full = run([args.host, tube, "-o", os.path.join(work, "tube.swc"), "--quiet"])
    limit = os.path.getsize(os.path.join(work, "tube.swc")) // 2
    r = subprocess.run([args.host, tube, "-o", out, "--quiet"], capture_output=True, text=True,
                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
    errors = [l for l in r.stderr.splitlines() if "error" in l]
    left = sorted(os.listdir(outdir))
    good_case = (limit > 0 and full.returncode == 0 and r.returncode == 1 and len(errors) == 1 and
                 "cannot write" in errors[0] and not left and "Sanitizer" not in r.stderr)
    ok &= good_case
    print("%-30s exit %d: %s%s" % ("write cut short", r.returncode, errors[0] if errors else r.stderr.strip(),
                                   "" if good_case else "  <-- FAILED (left: %s)" % left))

    # A voxel size whose every side is finite but whose stack's extent is not: refused after the
    # read, in one line, nothing written.
    r = subprocess.run([args.host, tube, "-o", out, "--quiet", "--voxel-size", "1e307,1e307,1e307"],
                       capture_output=True, text=True)
    errors = [l for l in r.stderr.splitlines() if "error" in l]
    left = sorted(os.listdir(outdir))
    good_case = (r.returncode == 1 and len(r.stderr.splitlines()) == 1 and len(errors) == 1 and
                 "extent is not finite" in errors[0] and not left)
    ok &= good_case
    print("%-30s exit %d: %s%s" % ("voxel size 1e307 on a tube", r.returncode, r.stderr.strip(),
                                   "" if good_case else "  <-- FAILED (left: %s)" % left))

    # An interrupt in the middle of a long run (the sample takes seconds) leaves nothing behind.
    for sig in (signal.SIGINT, signal.SIGTERM):
        p = subprocess.Popen([args.host, os.path.join(ROOT, "data", "sample", "neuron.tif"), "-o", out,
                              "--z-scale", "2"], stderr=subprocess.PIPE, text=True)
        # Once the stack is read the handlers are in place and the work has begun, however loaded
        # the machine is.
        first = p.stderr.readline()
        time.sleep(0.2)
        p.send_signal(sig)
        _, err = p.communicate()
        err = first + err
        left = sorted(os.listdir(outdir))
        good_case = p.returncode == 128 + sig and "interrupted" in err and not left
        ok &= good_case
        print("%-30s exit %d: %s%s" % ("interrupted (%s)" % signal.Signals(sig).name, p.returncode,
                                       err.strip().splitlines()[-1] if err.strip() else "",
                                       "" if good_case else "  <-- FAILED (left: %s)" % left))
    return ok


def determinism_case(args):
    name = "branching"
    vol, z_scale, _ = make_stack(name, args.work)
    stack = os.path.join(args.work, "det.tif")
    write_stack(vol, "lzw", stack, args)
    outs = []
    for i, loc in enumerate(["C", "C", "de_DE.UTF-8"]):
        env = dict(os.environ, LC_ALL=loc)
        out = os.path.join(args.work, "det%d.swc" % i)
        r = trace(args, stack, out, z_scale, env=env, quiet=False)
        outs.append(open(out, "rb").read())
    # The host's own messages follow the locale: their times show that the decimal comma was in
    # force while the SWC was written.
    comma = re.search(r"\(\d+,\d\d s", r.stderr) is not None
    same = outs[0] == outs[1] == outs[2]
    print("determinism: %d bytes, identical twice and under de_DE: %s; decimal comma in the messages: %s" %
          (len(outs[0]), same, comma))
    return same and comma and len(outs[0]) > 100 and b"," not in outs[2]


def header_case(args):
    """The SWC's '#' header: the program, the input path as given (control characters escaped), the
    unit and voxel size, the threshold used, measured or given; the same whatever the locale; and
    skipped by the readers of SWC: the comparer here and the scorer of ../shared/eval."""
    vol, z_scale, _ = make_stack("branching_z2", args.work)
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        version = re.search(r"project\(vastrel VERSION ([\d.]+)", f.read()).group(1)
    odd_dir = os.path.join(args.work, "a\nb\\c")
    os.makedirs(odd_dir, exist_ok=True)
    stack = os.path.join(odd_dir, "hdr.tif")
    write_stack(vol, "lib", stack, args)
    escaped = args.work + "/a\\012b\\134c/hdr.tif"
    scorer = os.path.join(ROOT, "..", "shared", "eval", "score_swc.py")
    ok = True
    for extra, locale in (((), "C"), (("--threshold", "30"), "de_DE.UTF-8")):
        out = os.path.join(args.work, "hdr%d.swc" % len(extra))
        r = trace(args, stack, out, z_scale, extra, env=dict(os.environ, LC_ALL=locale), quiet=False)
        used = re.search(r"^threshold: (\d+)", r.stderr, re.M).group(1)
        lines = open(out).read().splitlines()
        expected = ["# vastrel-trace " + version, "# source: " + escaped, "# unit: pixel (no calibration)",
                    "# voxel size: 1 x 1 x %.15g" % (1.0 / z_scale),
                    "# threshold: %s (%s)" % (used, "--threshold" if extra else "automatic")]
        good = (lines[:5] == expected and not lines[5].startswith("#") and (not extra or used == "30") and
                1.0 / z_scale != 1.0)
        print("header, %s: %s" % ("--threshold 30" if extra else "automatic threshold",
                                  "as expected" if good else "FAILED:\n  %r\n  expected %r" % (lines[:5], expected)))
        nodes = len(swc_compare.node_lines(out).splitlines())
        read = len(swc_compare.read_swc(out)[0])
        print("header, the comparer reads %d nodes of %d" % (read, nodes))
        good &= nodes > 50 and read == nodes
        if os.path.exists(scorer):
            roots = sum(1 for l in lines if not l.startswith("#") and l.split()[6] == "-1")
            sc = run([sys.executable, scorer, out, out, "--z-step", "1"], check=False)
            fields = sc.stdout.split()
            scored = (sc.returncode == 0 and fields[fields.index("f1") + 1] == "1.000" and
                      int(fields[fields.index("trees") + 1]) == roots)
            print("header, the scorer of ../shared/eval: %s" % (sc.stdout.strip() if scored else "FAILED " + sc.stderr))
            good &= scored
        else:
            print("header: ../shared/eval/score_swc.py absent here, not run")
        ok &= good
    # A threshold given under most of a lit field (its background's level is 20) is set aside for
    # the automatic one, and the header and a message say so; on a black field (the same neurites
    # with every voxel under 60 set to 0) a threshold of 0 is taken as given.
    black = os.path.join(args.work, "hdr_black.tif")
    write_stack(np.where(vol >= 60, vol, 0).astype(vol.dtype), "lib", black, args)
    for path, given, aside in ((stack, "10", True), (black, "0", False)):
        out = os.path.join(args.work, "hdr_given%s.swc" % given)
        r = trace(args, path, out, z_scale, ("--threshold", given), quiet=False)
        used = re.search(r"^threshold: (\d+)", r.stderr, re.M).group(1)
        said = "threshold %s lies within the background" % given in r.stderr
        line = open(out).read().splitlines()[4]
        expected = ("# threshold: %s (automatic; --threshold %s lies within the background)" % (used, given) if aside
                    else "# threshold: %s (--threshold)" % given)
        nodes = len(swc_compare.node_lines(out).splitlines())
        good = line == expected and said == aside and (used != given) == aside and nodes > 50
        print("header, --threshold %s on a %s field: %s" % (
            given, "lit" if aside else "black",
            "as expected (%d nodes)" % nodes if good else "FAILED: %r (expected %r), message %s, %d nodes" % (
                line, expected, said, nodes)))
        ok &= good
    return ok


def neuron_case(args):
    # One tree, and two trees where two tubes cross (NEURON warns of more than one tree, no error).
    loader = ("import sys\nfrom neuron import h\nh.load_file('stdlib.hoc')\nh.load_file('import3d.hoc')\n"
              "r = h.Import3d_SWC_read()\nr.input(sys.argv[1])\ng = h.Import3d_GUI(r, 0)\ng.instantiate(None)\n"
              "print('sections', sum(1 for _ in h.allsec()))\n")
    ok = True
    for name in ("branching", "crossing_r2"):
        vol, z_scale, _ = make_stack(name, args.work)
        stack = os.path.join(args.work, "nrn_%s.tif" % name)
        write_stack(vol, "lib", stack, args)
        out = os.path.join(args.work, "nrn_%s.swc" % name)
        trace(args, stack, out, z_scale)
        roots = sum(1 for l in open(out) if l.strip() and not l.startswith("#") and l.split()[6] == "-1")
        r = run([sys.executable, "-c", loader, out], check=False)
        text = r.stdout + r.stderr
        sections = [l for l in r.stdout.splitlines() if l.startswith("sections")]
        nsec = int(sections[0].split()[1]) if sections else 0
        good = r.returncode == 0 and nsec > 0 and "rror" not in text and "not less than" not in text
        print("NEURON, %s (%d tree(s)): exit %d, %d sections%s" % (name, roots, r.returncode, nsec,
                                                                 "" if good else "\n" + text))
        ok &= good
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--writer", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    special = {"sample": sample_case, "bad_input": bad_input_case, "no_neurite": no_neurite_case, "faces": faces_case,
               "voxel": voxel_case,
               "determinism": determinism_case, "neuron": neuron_case, "swc_header": header_case}
    if args.case in special:
        ok = special[args.case](args)
    elif args.case in TRACE_CASES:
        ok = trace_case(args.case, args)
    else:
        print("unknown case " + args.case)
        return 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
