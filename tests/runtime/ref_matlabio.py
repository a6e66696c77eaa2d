"""For each MAT-file named after the output directory, writes its first variable as
scipy.io.loadmat(mat_dtype=True) reads it to <out>/<file name>.bin: the elements column by column
in their dtype (the real part of a complex variable)."""
import os
import sys

import numpy as np
import scipy.io

out = sys.argv[1]
for path in sys.argv[2:]:
    name = scipy.io.whosmat(path)[0][0]
    value = np.asarray(scipy.io.loadmat(path, mat_dtype=True)[name])
    if np.iscomplexobj(value):
        value = value.real
    with open(os.path.join(out, os.path.basename(path) + '.bin'), 'wb') as f:
        f.write(np.ascontiguousarray(value.ravel(order='F')).tobytes())
