#!/usr/bin/python3
"""Writes the seed corpus of the mat_file target into corpus/mat_file/: well-formed
uncompressed MAT-files of tests/data/mat: full and small elements, a converted and a complex one."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "mat")
OUT = os.path.join(HERE, "corpus", "mat_file")

os.makedirs(OUT, exist_ok=True)
for name in ["scipy-double-2x3-A.mat", "scipy-uint16-2x1-small-data.mat", "scipy-name-5.mat",
             "double-stored-as-uint8.mat", "complex-double-1x2.mat"]:
    shutil.copyfile(os.path.join(DATA, name), os.path.join(OUT, name))
