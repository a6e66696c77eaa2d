#!/usr/bin/python3
"""Writes the seed corpus of the neuron_structure_swc target into corpus/neuron_structure_swc/: SWC
texts read back as structures of balls, well formed and malformed, each malformed one named after
its defect."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "neuron_structure_swc")

seeds = {
    "tree.swc": b"# a small tree\n1 1 0 0 0 2 -1\n2 3 1.5 0 0 1 1\n3 3 3 0 0 1 2\n4 2 3 2 0 0.5 2\n",
    "forest-two-roots.swc": b"1 1 0 0 0 1 -1\n2 1 1 0 0 1 1\n10 2 5 5 5 2 -1\n11 2 6 5 5 2 10\n",
    "child-before-parent.swc": b"5 1 0 0 0 1 7\n7 1 1 0 0 1 -1\n9 1 2 0 0 1 5\n",
    "parent-names-no-node.swc": b"1 1 0 0 0 1 -1\n2 1 1 0 0 1 44\n",
    "repeated-id.swc": b"3 1 0 0 0 1 -1\n3 1 1 0 0 1 -1\n4 1 2 0 0 1 3\n",
    "self-parent.swc": b"1 1 0 0 0 1 1\n",
    "no-nodes.swc": b"# only a comment\n\n",
    "negative-ids.swc": b"-5 1 0 0 0 1 -1\n-2 1 1 0 0 1 -5\n",
    "huge-ids.swc": b"2147483647 1 0 0 0 1 -1\n1 1 1 0 0 1 2147483647\n",
    "nan-radius.swc": b"1 1 0 0 0 nan -1\n2 1 inf 0 0 1 1\n",
    "short-line.swc": b"1 1 0 0 0 1\n2 1 1 0 0 1 1\n",
}

os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
