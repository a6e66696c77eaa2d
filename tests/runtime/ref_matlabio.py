"""Writes the first variable of a MAT-file as scipy.io.loadmat(mat_dtype=True) reads it: its
elements column by column in their dtype (the real part of a complex variable), to out."""
import sys

import numpy as np
import scipy.io

path, out = sys.argv[1], sys.argv[2]
name = scipy.io.whosmat(path)[0][0]
value = np.asarray(scipy.io.loadmat(path, mat_dtype=True)[name])
if np.iscomplexobj(value):
    value = value.real
with open(out, 'wb') as f:
    f.write(np.ascontiguousarray(value.ravel(order='F')).tobytes())
