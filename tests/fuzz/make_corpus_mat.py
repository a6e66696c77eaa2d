#!/usr/bin/python3
"""Writes the seed corpus of the mat_file target into corpus/mat_file/: well-formed
uncompressed MAT-files of tests/data/mat (full and small elements, a converted and a complex one)
and its malformed files, each named after its defect."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "mat")
OUT = os.path.join(HERE, "corpus", "mat_file")

os.makedirs(OUT, exist_ok=True)
for name in ["scipy-double-2x3-A.mat", "scipy-uint16-2x1-small-data.mat", "scipy-name-5.mat",
             "double-stored-as-uint8.mat", "complex-double-1x2.mat",
             "empty-file.mat", "header-truncated.mat", "first-tag-missing.mat", "first-tag-type-zero.mat",
             "first-tag-type-19.mat", "first-tag-count-past-eof.mat", "first-tag-count-one-past-eof.mat",
             "arrayflags-not-uint32.mat", "arrayflags-twelve-bytes.mat", "arrayflags-zero-class.mat",
             "arrayflags-past-variable.mat", "dims-not-int32.mat", "dims-six.mat", "dims-count-past-variable.mat",
             "name-not-int8.mat", "name-128-characters.mat", "name-small-count-5.mat", "data-element-missing.mat",
             "data-count-past-variable.mat", "data-count-not-dims-product.mat",
             "data-count-not-element-multiple.mat", "data-dims-product-overflows.mat",
             "data-numeric-as-utf8.mat"]:
    shutil.copyfile(os.path.join(DATA, name), os.path.join(OUT, name))
