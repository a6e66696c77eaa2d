#!/usr/bin/python3
"""The background zoo: synthetic stacks of each kind of background real stacks have, each once with
nothing in it and once with a known neuron (two random seeds), and two neurons whose arbors cross;
traced by vastrel-trace and judged against the known centre lines.

  zoo_case.py --host HOST --work DIR [--threshold-factor F]... CASE
                                                  a road test: CASE is KIND_empty, KIND_neuron
                                                  (both seeds), KIND_neuronN (the neuron drawn
                                                  with seed N), KIND_neuronN-M (seeds N to M),
                                                  crossing (both pairs), crossing1,
                                                  crossing2 or noise_haze; each F traces every
                                                  run again at F times its automatic threshold
  zoo_case.py --write DIR                         every zoo stack as DIR/NAME.tif, its true centre
                                                  lines as DIR/NAME_true.swc, what a trace of it
                                                  must meet as DIR/NAME.json
  zoo_case.py --score HOST [--threshold-factor F]... [--only REGEX] [--work DIR]
                                                  one line per run of each zoo stack: nodes, trees,
                                                  precision, recall, threshold, seconds, met or not

The neurons are drawn as tree_case.py draws them, on an isotropic grid BOX (x, y, z), blurred by a
point spread three times longer along z than across and sampled every STEP-th plane (the stacks
are 160 x 160 x 32, planes 3 px apart, traced with --voxel-size 1,1,3). What a trace must meet:
- nothing in it: at most EMPTY_NODES nodes;
- neurons: precision >= PRECISION and recall >= RECALL at tree_case.TOL against the centre lines,
  one tree per neuron and no tree within reach of two;
- rooted at one of two crossing neurons: at least KEEP of its centre lines traced, at most OTHER
  of the other's (the stretch within CROSSING of the first neuron left out);
- noise_haze (../shared/eval/noise-haze.tif, or $VASTREL_EVAL/noise-haze.tif; the case is skipped,
  exit 77, where it is absent): at most EMPTY_NODES nodes with default options, at most
  HAZE_FORCED_NODES with --threshold 3.
Every stack is traced with default options, the crossing pairs also with --root; each
--threshold-factor F traces every such run again with --threshold at F times the automatic
threshold it took (at least 2). --work keeps the stacks and traces there. Exits 1 when a road
test's trace misses its mark; --write and --score exit 0 whatever the traces score.
"""
import argparse
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage, special, stats

import tree_case as tc

BOX = (160, 160, 96)
STEP = 3
SIGMA = (0.7, 0.7, 2.1)
SHAPE = (len(range(0, BOX[2], STEP)), BOX[1], BOX[0])  # (planes, y, x) of every stack
SEEDS = (1, 2)

EMPTY_NODES = 30
HAZE_FORCED_NODES = 100
PRECISION = 0.95
RECALL = 0.9
KEEP = 0.9
OTHER = 0.05
CROSSING = 2.0 * tc.TOL


# ---- The neurons ----

def neuron(rng, origin=(10, 80, 48), heading=(1.0, 0.0, 0.0)):
    """A branching arbor (tree_case.arbor) whose dimmest stretch is at least half its brightest:
    a neuron a tracer is asked to find whole."""
    nrn = tc.arbor(rng, BOX, origin, heading, 6)
    top = max(b.max() for _, _, b in nrn.tubes)
    nrn.tubes = [(p, r, 0.5 + 0.5 * b / top) for p, r, b in nrn.tubes]
    return nrn


def profile(neurons, sigma=SIGMA):
    """The neurons blurred by the point spread `sigma` (x, y, z), 1 at the brightest, the stack's
    planes only."""
    vol = ndimage.gaussian_filter(tc.draw_tubes(neurons, BOX[::-1]), sigma[::-1], mode="constant")
    return (vol / max(vol.max(), 1e-12))[::STEP]


def crossing_pair(rng):
    """Two arbors, one from the left face and one from the top, whose centre lines meet (within a
    pixel) somewhere in the field: the first is rooted at its trunk's start."""
    while True:
        a = neuron(rng)
        b = neuron(rng, (80, 10, 48), (0.0, 1.0, 0.0))
        if np.min(np.linalg.norm(tc.truth_points(a)[:, None] - tc.truth_points(b)[None], axis=2)) <= 1.0:
            return [a, b]


# ---- The backgrounds: each maps a neuron's profile (zeros for none) and a generator to a stack ----

def poisson(level, peak=100.0):
    """A confocal stack: photon counts over a background of `level` counts (the dark level of a
    photomultiplier is near 0, a bright autofluorescent tissue far above it)."""
    return lambda rng, p: np.clip(rng.poisson(level + peak * p), 0, 255).astype(np.uint8)


def gauss(sd, level=30.0, peak=100.0):
    """A camera's read noise: Gaussian of spread `sd` over an even level."""
    return lambda rng, p: np.clip(np.rint(level + peak * p + rng.normal(0.0, sd, p.shape)), 0, 255).astype(np.uint8)


def black(rng, p):
    """Masked or background-subtracted: every voxel 0 but the neurites' blur down to a fifth of its
    crest (10 to 100 counts), and 30 single saturated voxels (hot pixels) anywhere."""
    vol = np.where(p >= 0.2, rng.poisson(10.0 + 90.0 * np.maximum(p - 0.2, 0.0) / 0.8), 0)
    flat = vol.reshape(-1)
    flat[rng.choice(flat.size, 30, replace=False)] = 255
    return np.clip(vol, 0, 255).astype(np.uint8)


# Speckle haze: counts of a negative binomial of mean HAZE_MEAN and shape HAZE_SHAPE (Poisson counts
# of a gamma-distributed rate) give 0 to 4 as 63 / 23 / 8 / 3 / 1 % and a tail to about 10, as hazy
# confocal stacks show. The rate varies over a few voxels, by a third over some 40 px across the
# field, and dims with depth, as the glow a haze lies on does. Over it, SPECKS of the voxels are
# single specks of 10 to 180 (log-uniform).
HAZE_MEAN = 0.6
HAZE_SHAPE = 1.0
SPECKS = 4e-4


def haze_rate(rng, shape):
    fine = ndimage.gaussian_filter(rng.normal(0.0, 1.0, shape), 2.5)
    u = special.ndtr(fine / fine.std())
    rate = stats.gamma.ppf(np.clip(u, 1e-9, 1 - 1e-9), HAZE_SHAPE, scale=HAZE_MEAN / HAZE_SHAPE)
    broad = ndimage.gaussian_filter(rng.normal(0.0, 1.0, shape), (3.0, 20.0, 20.0))
    return rate * (1.0 + 0.35 * broad / np.abs(broad).max()) * np.linspace(1.5, 0.5, shape[0])[:, None, None]


def speckle(part):
    """Speckle haze over the whole field, or with `part` over the columns x < 100 only (a smooth
    edge 8 px wide), the rest 0; the neuron at 30 to 255 grey levels in it."""
    def make(rng, p):
        rate = haze_rate(rng, p.shape)
        if part:
            rate *= special.ndtr((100.0 - np.arange(p.shape[2])) / 4.0)[None, None, :]
        vol = rng.poisson(rate).astype(float)
        at = rng.choice(vol.size, int(SPECKS * vol.size), replace=False)
        if part:
            at = at[at % p.shape[2] < 100]
        vol.reshape(-1)[at] = np.exp(rng.uniform(math.log(10.0), math.log(180.0), len(at)))
        lit = np.where(p >= 0.15, rng.poisson(255.0 * p), 0)
        return np.clip(np.maximum(vol, lit), 0, 255).astype(np.uint8)
    return make


def halo(rng, p):
    """The glow deconvolution leaves around bright structures: their profile `p` blurred 6 px wide
    across and 18 px along z, 4.5 counts at its strongest, as counts (mostly 1 to 4 over 0)."""
    wide = ndimage.gaussian_filter(p, (6.0, 6.0, 6.0), mode="constant")
    return rng.poisson(4.5 * wide / max(wide.max(), 1e-12))


def glow(rng, p):
    """Deconvolved: 0 but the neurites (30 to 255) and their glow; with no neuron, the glow of
    three cell bodies lying just beyond the stack's faces reaching into it."""
    if p.max() == 0:
        bodies = []
        for centre in ((-8.0, 60.0, 40.0), (120.0, 168.0, 60.0), (90.0, 90.0, -10.0)):
            body = tc.Neuron()
            body.add(tc.line(centre, centre), 7.0)
            bodies.append(body)
        return np.clip(halo(rng, profile(bodies)), 0, 255).astype(np.uint8)
    lit = np.where(p >= 0.12, rng.poisson(255.0 * p), 0)
    return np.clip(np.maximum(halo(rng, p), lit), 0, 255).astype(np.uint8)


def camera(offset):
    """A 16-bit camera stack: an offset of `offset` with read noise of spread 3, the neuron's photon
    counts (up to 300) over it."""
    return lambda rng, p: np.rint(offset + rng.normal(0.0, 3.0, p.shape) + rng.poisson(300.0 * p)).astype(np.uint16)


def blob(rng, p):
    """A bright out-of-focus cell: a Gaussian glow 18 px wide across and 40 px along z, 150 counts
    over a background of 10, centred anywhere in the field's middle, below the neurons' plane."""
    cx, cy = rng.uniform(40.0, 120.0, 2)
    z, y, x = np.mgrid[0:BOX[2]:STEP, 0:BOX[1], 0:BOX[0]].astype(float)
    light = 150.0 * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * 18.0 ** 2) - (z - 70.0) ** 2 / (2 * 40.0 ** 2))
    return np.clip(rng.poisson(10.0 + light + 100.0 * p), 0, 255).astype(np.uint8)


def ramp(rng, p):
    """A background brighter on one side: 5 counts at the left face rising evenly to 70 at the
    right, Poisson noise."""
    level = np.linspace(5.0, 70.0, p.shape[2])[None, None, :]
    return np.clip(rng.poisson(level + 100.0 * p), 0, 255).astype(np.uint8)


# kind: the background. The neurons' brightness is each background's own (see its maker).
KINDS = {
    "black": black,
    "speckle_part": speckle(True),
    "speckle_full": speckle(False),
    "gauss_3": gauss(3.0),
    "gauss_10": gauss(10.0),
    "poisson_2": poisson(2.0),
    "poisson_40": poisson(40.0),
    "glow": glow,
    "grey16": camera(100.0),
    "blob": blob,
    "ramp": ramp,
    "grey16_offset": camera(2000.0),
    "poisson_100": poisson(100.0),
}
CROSSING_KIND = "poisson_2"
# Kinds drawn with another kind's seeds: the same neurons and noise over another background (the
# grey16 stacks with the camera's offset at 2000, each 1900 grey levels over its grey16 stack; the
# poisson_40 neurons over a bright tissue's 100 counts, as high as the neurons themselves).
SAME_DRAWS = {"grey16_offset": "grey16", "poisson_100": "poisson_40"}


# ---- The zoo's stacks ----

class Stack:
    """One zoo stack: its voxels, the neurons in it, the --root point (x, y, plane) of a rooted
    run or None, and what its traces must meet."""

    def __init__(self, name, vol, neurons, root=None):
        self.name, self.vol, self.neurons, self.root = name, vol, neurons, root

    def expectation(self):
        e = {"voxel_size": "1,1,%d" % STEP, "neurons": len(self.neurons), "tolerance": tc.TOL}
        if not self.neurons:
            e["max_nodes"] = EMPTY_NODES
        else:
            e.update(precision=PRECISION, recall=RECALL, trees=len(self.neurons))
        if self.root is not None:
            e.update(root="%g,%g,%g" % tuple(self.root), rooted_keep=KEEP, rooted_other=OTHER,
                     rooted_other_skips=CROSSING)
        return e

    def true_swc(self):
        lines, k = [], 1
        for n in self.neurons:
            more, k = n.swc_lines(k)
            lines += more
        return "# centre lines in pixels; z in units of x (planes %d apart)\n" % STEP + "".join(l + "\n" for l in lines)


def kind_seed(kind, seed):
    return 1000 * (list(KINDS).index(SAME_DRAWS.get(kind, kind)) + 1) + seed


def names():
    """Every zoo stack's name, in the order the zoo is printed."""
    out = []
    for kind in KINDS:
        out.append(kind + "_empty")
        out += ["%s_neuron%d" % (kind, s) for s in SEEDS]
    return out + ["crossing%d" % s for s in SEEDS]


def build(name):
    """The zoo stack of that name."""
    m = re.fullmatch(r"crossing(\d+)", name)
    if m:
        rng = np.random.default_rng(100 + int(m.group(1)))
        pair = crossing_pair(rng)
        root = pair[0].tubes[0][0][0]
        return Stack(name, KINDS[CROSSING_KIND](rng, profile(pair)), pair, (root[0], root[1], root[2] / STEP))
    kind, what = name.rsplit("_", 1)
    if what == "empty":
        rng = np.random.default_rng(kind_seed(kind, 0))
        return Stack(name, KINDS[kind](rng, np.zeros(SHAPE)), [])
    rng = np.random.default_rng(kind_seed(kind, int(what[len("neuron"):])))
    nrn = neuron(rng)
    return Stack(name, KINDS[kind](rng, profile([nrn])), [nrn])


# ---- Tracing and judging ----

# The host's stage lines and the names they are printed under; each ends in its seconds.
STAGES = (("stack read", "read"), ("threshold", "threshold"), ("seeds found", "seeds"), ("seeds kept", "fit"),
          ("chains traced", "trace"), ("connections kept", "connect"))


def host_report(stderr):
    """From the host's messages: the threshold taken, the seconds in all and {stage: seconds}."""
    level = re.search(r"^threshold: (\d+)", stderr, re.M)
    took = re.search(r"^nodes written: .*\(([\d.]+) s in all\)", stderr, re.M)
    stages = {}
    for line, name in STAGES:
        m = re.search(r"^%s: .*\(([\d.]+) s\)$" % line, stderr, re.M)
        if m:
            stages[name] = float(m.group(1))
    return int(level.group(1)) if level else None, float(took.group(1)) if took else None, stages


def stage_cell(stages):
    """The stage seconds in one cell: read/threshold/seeds/fit/trace/connect."""
    return "/".join("%.2f" % stages[n] if n in stages else "-" for _, n in STAGES)


def scaled_threshold(auto, factor):
    """The --threshold of a run at `factor` times an automatic threshold: at least 2."""
    return max(2, int(auto * factor))


def figures(swc, neurons, root=None):
    """{nodes, trees, precision, recall, held, shared, keep, other} of a trace of these neurons:
    precision and recall at tc.TOL (None with no neurons or no nodes); `held`, per neuron, the
    trees longer than tc.SPECK holding a fifth of their points near it; `shared`, whether a tree
    has more than a twentieth of its points near each of two neurons (and not near both); with a
    root, `keep` and `other`: the rooted neuron's share traced and the other's, away from the
    first."""
    nodes = tc.read_swc(swc) if os.path.exists(swc) else {}
    trees = tc.traced_trees(nodes)
    pts = np.vstack([t[0] for t in trees.values()]) if trees else np.zeros((0, 3))
    f = {"nodes": len(nodes), "trees": len(trees), "precision": None, "recall": None}
    if not neurons:
        return f
    truths = [tc.truth_points(n) for n in neurons]
    every = np.vstack(truths)
    if len(pts):
        f["precision"] = float(tc.near(pts, every).mean())
    f["recall"] = float(tc.near(every, pts).mean()) if len(pts) else 0.0
    f["held"] = [sum(1 for p, length in trees.values() if length >= tc.SPECK and tc.near(p, t).mean() > 0.2)
                 for t in truths]
    # Where two neurons cross, a tree of one passes near the other: only points near one neuron
    # alone tell whose a tree is.
    f["shared"] = False
    for p, _ in trees.values():
        by = np.array([tc.near(p, t) for t in truths])
        alone = by & (by.sum(axis=0) == 1)
        f["shared"] |= int(np.sum(alone.mean(axis=1) > 0.05)) > 1
    if root is not None:
        from scipy.spatial import cKDTree
        f["keep"] = float(tc.near(truths[0], pts).mean()) if len(pts) else 0.0
        away = truths[1][cKDTree(truths[0]).query(truths[1])[0] > CROSSING]
        f["other"] = float(tc.near(away, pts).mean()) if len(pts) else 0.0
    return f


def misses(f, stack, rooted):
    """What a trace's figures miss of the stack's expectation: a list of short reasons."""
    if not stack.neurons:
        return [] if f["nodes"] <= EMPTY_NODES else ["%d nodes > %d" % (f["nodes"], EMPTY_NODES)]
    if rooted:
        out = [] if f["keep"] >= KEEP else ["kept %.3f < %.2f" % (f["keep"], KEEP)]
        return out + ([] if f["other"] <= OTHER else ["other %.3f > %.2f" % (f["other"], OTHER)])
    out = []
    if f["precision"] is None or f["precision"] < PRECISION:
        out.append("precision < %.2f" % PRECISION)
    if f["recall"] < RECALL:
        out.append("recall < %.2f" % RECALL)
    if f["trees"] != len(stack.neurons) or any(h != 1 for h in f["held"]) or f["shared"]:
        shared = ", one shared" if f["shared"] else ""
        out.append("trees %d (per neuron %s%s), want %d" % (f["trees"], f["held"], shared, len(stack.neurons)))
    return out


def write_stack(stack, directory):
    """NAME.tif, NAME_true.swc and NAME.json in `directory`; the stack's path."""
    import tifffile
    tif = os.path.join(directory, stack.name + ".tif")
    tifffile.imwrite(tif, stack.vol)
    with open(os.path.join(directory, stack.name + "_true.swc"), "w") as f:
        f.write(stack.true_swc())
    with open(os.path.join(directory, stack.name + ".json"), "w") as f:
        json.dump(stack.expectation(), f, indent=1)
        f.write("\n")
    return tif


def case_main(pattern, build, judge):
    """The main of a script that draws one stack per case and judges its trace: parses --host,
    --work and CASE, draws build(*groups of CASE matched by `pattern`), traces it and asks
    judge(stack, swc), which prints its figures, whether the case is met: 0 when it is, 1 when not
    or when the host failed, 2 for an unknown case."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    a = ap.parse_args()
    m = re.fullmatch(pattern, a.case)
    if not m:
        print("unknown case " + a.case)
        return 2
    os.makedirs(a.work, exist_ok=True)
    st = build(*m.groups())
    tif = write_stack(st, a.work)
    out = os.path.join(a.work, st.name + ".swc")
    r = tc.run_host(a.host, tif, out, STEP)
    print(r.stderr, end="")
    if r.returncode != 0:
        print("host failed")
        return 1
    ok = judge(st, out)
    print("met" if ok else "FAILED")
    return 0 if ok else 1


def runs(stack):
    """The runs a stack is traced with: (label, extra options, rooted)."""
    out = [("", [], False)]
    if stack.root is not None:
        out.append(("--root", ["--root", stack.expectation()["root"]], True))
    return out


class Run:
    """One traced run of a zoo stack: its label, figures (None when the host failed), threshold,
    seconds in all, stage seconds and what it misses of its goal (or the host's error)."""

    def __init__(self, label, f, level, took, stages, miss):
        self.label, self.f, self.level, self.took, self.stages, self.miss = label, f, level, took, stages, miss


def score_stack(host, stack, work, factors=()):
    """Traces a zoo stack by every run it has, with the automatic threshold and then at each of
    `factors` times it: [Run]."""
    tif = write_stack(stack, work)
    out = []
    for label, extra, rooted in runs(stack):
        level = None
        for factor in (None,) + tuple(factors):
            more, name = list(extra), label
            if factor is not None:
                if level is None:
                    continue
                t = scaled_threshold(level, factor)
                more += ["--threshold", str(t)]
                name = (label + " " if label else "") + "--threshold %d (x%g)" % (t, factor)
            swc = os.path.join(work, stack.name + (label.replace("-", "") or "_trace") + ".swc")
            r = tc.run_host(host, tif, swc, STEP, *more)
            got, took, stages = host_report(r.stderr)
            if factor is None:
                level = got if r.returncode == 0 else None
            if r.returncode != 0:
                out.append(Run(name, None, got, took, stages,
                               ["exit %d: %s" % (r.returncode, " ".join(r.stderr.strip().splitlines()[-1:]))]))
                continue
            f = figures(swc, stack.neurons, stack.root if rooted else None)
            out.append(Run(name, f, got, took, stages, misses(f, stack, rooted)))
    return out


def number(v, fmt):
    return "-" if v is None else fmt % v


def cells(run):
    """The cells of a run's line: nodes, trees, precision, recall (kept and other of a rooted
    run), threshold, seconds, the goal met or missed."""
    f = run.f
    if f is None:
        return ["-"] * 4 + [number(run.level, "%d"), number(run.took, "%.2f"), "; ".join(run.miss)]
    if "keep" in f and run.label.startswith("--root"):
        p, r = "kept %.3f" % f["keep"], "other %.3f" % f["other"]
    else:
        p, r = number(f["precision"], "%.3f"), number(f["recall"], "%.3f")
    return ["%d" % f["nodes"], "%d" % f["trees"], p, r, number(run.level, "%d"), number(run.took, "%.2f"),
            "met" if not run.miss else "MISSED: " + "; ".join(run.miss)]


COLUMNS = ["nodes", "trees", "precision", "recall", "thr", "seconds", "goal"]
WIDTHS = [22, 28, 6, 5, 11, 11, 5, 7]


def line(cols):
    return " ".join("%-*s" % (w, c) if k < 2 else "%*s" % (w, c) for k, (w, c) in enumerate(zip(WIDTHS, cols))) + \
        "  " + " ".join(cols[len(WIDTHS):])


HEADER = line(["stack", "run"] + COLUMNS)


# ---- The command lines ----

def eval_dir():
    given = os.environ.get("VASTREL_EVAL")
    if given:
        return given
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "..", "shared", "eval"))


def noise_haze(a):
    """The shared background-only stack: few nodes with default options and with --threshold 3."""
    stack = os.path.join(eval_dir(), "noise-haze.tif")
    if not os.path.isfile(stack):
        print("noise_haze: %s absent: skipped" % stack)
        return 77
    ok = True
    for extra, mark in (([], EMPTY_NODES), (["--threshold", "3"], HAZE_FORCED_NODES)):
        out = os.path.join(a.work, "noise_haze%s.swc" % "".join(extra).replace("-", "_"))
        r = subprocess.run([a.host, stack, "-o", out, *extra], capture_output=True, text=True)
        print(r.stderr, end="")
        n = len(tc.read_swc(out)) if r.returncode == 0 else None
        good = n is not None and n <= mark
        print("noise_haze %-14s %s nodes (mark %d)%s" % (" ".join(extra) or "default", n, mark,
                                                           "" if good else "  <-- FAILED"))
        ok &= good
    return 0 if ok else 1


def road(a):
    """A road test: every stack of one kind's empty or neuron set, or the crossing pairs (both or
    one)."""
    os.makedirs(a.work, exist_ok=True)
    if a.case == "noise_haze":
        return noise_haze(a)
    kind, what = a.case.rsplit("_", 1) if "_" in a.case else (a.case, "")
    if a.case == "crossing":
        chosen = ["crossing%d" % s for s in SEEDS]
    elif a.case in ["crossing%d" % s for s in SEEDS]:
        chosen = [a.case]
    elif kind in KINDS and what in ("empty", "neuron"):
        chosen = [n for n in names() if n.startswith(a.case)]
    elif kind in KINDS and re.fullmatch(r"neuron\d+", what):
        chosen = [a.case]
    elif kind in KINDS and re.fullmatch(r"neuron\d+-\d+", what):
        first, last = (int(v) for v in what[len("neuron"):].split("-"))
        chosen = ["%s_neuron%d" % (kind, s) for s in range(first, last + 1)]
    else:
        print("unknown case " + a.case)
        return 2
    ok = True
    print(HEADER)
    for name in chosen:
        for run in score_stack(a.host, build(name), a.work, a.threshold_factor):
            print(line([name, run.label] + cells(run)) + ("" if not run.miss else "  <-- FAILED"))
            ok &= not run.miss
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--host")
    ap.add_argument("--work")
    ap.add_argument("--write", metavar="DIR")
    ap.add_argument("--score", metavar="HOST")
    ap.add_argument("--threshold-factor", type=float, action="append", default=[],
                    help="also trace at this factor of the automatic threshold (may be repeated)")
    ap.add_argument("--only", metavar="REGEX", help="the zoo stacks whose names match")
    ap.add_argument("case", nargs="?")
    a = ap.parse_args()
    if a.write:
        os.makedirs(a.write, exist_ok=True)
        for name in names():
            write_stack(build(name), a.write)
            print(name)
        return 0
    if a.score:
        print("host %s" % a.score)
        print(HEADER)
        with tempfile.TemporaryDirectory() as tmp:
            work = a.work or tmp
            os.makedirs(work, exist_ok=True)
            for name in names():
                if a.only and not re.search(a.only, name):
                    continue
                for run in score_stack(a.score, build(name), work, a.threshold_factor):
                    print(line([name, run.label] + cells(run)), flush=True)
        return 0
    if not (a.host and a.work and a.case):
        ap.print_usage()
        return 2
    return road(a)


if __name__ == "__main__":
    sys.exit(main())
