"""Eigen-decomposition of per-voxel symmetric 3x3 matrices with numpy.linalg.eigh.

usage: ref_hessian.py <in> <out>
  in: float32 volumes Ixx, Iyy, Izz, Ixy, Iyz, Ixz one after the other, n voxels each (n = size / 24)
  out: float64 per voxel: three eigenvalues descending, then their three unit eigenvectors
"""
import sys

import numpy as np

v = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64).reshape(6, -1)
xx, yy, zz, xy, yz, xz = v
m = np.stack([np.stack([xx, xy, xz], -1), np.stack([xy, yy, yz], -1), np.stack([xz, yz, zz], -1)], -2)
w, q = np.linalg.eigh(m)
order = np.argsort(-w, axis=1)
w = np.take_along_axis(w, order, axis=1)
q = np.take_along_axis(q, order[:, None, :], axis=2)
out = np.concatenate([w, np.transpose(q, (0, 2, 1)).reshape(len(w), 9)], axis=1)
out.astype(np.float64).tofile(sys.argv[2])
