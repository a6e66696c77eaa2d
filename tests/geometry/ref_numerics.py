"""Independent references for the minimisation, root-finding and linear-solver tests: scipy.optimize
and numpy.linalg.

All files are flat float64 arrays.
usage: ref_numerics.py min1d  <in> <out>  in: records (fn, lft, mid, rgt); out: (x, f) per record,
                                          from minimize_scalar(method='brent') in that bracket
       ref_numerics.py mind   <in> <out>  in: records (fn, method, x0, x1, ... to 6 values);
                                          method 0 Powell, 1 CG with gradient;
                                          out: 6 coordinates and f per record
       ref_numerics.py roots  <in> <out>  in: records (fn, lft, rgt); out: (brentq, newton) per record
       ref_numerics.py dense  <in> <out>  in: n, then n*n matrix and n right side, repeated;
                                          out: n solution values and the determinant, repeated
"""
import sys

import numpy as np
from scipy import optimize

ONE_D = [
    (lambda x: (x - 2.0) ** 2 + 0.3),
    (lambda x: np.cos(x)),
    (lambda x: (x * x - 2.0) ** 2 + 0.1 * x),
    (lambda x: -x * np.exp(-x)),
    (lambda x: np.exp(x) - 3.0 * x),
    (lambda x: x ** 4 - 3.0 * x ** 3 + 2.0),
    (lambda x: 1.0 / x + x),
    (lambda x: np.sin(x) + np.sin(10.0 * x / 3.0)),
]


def quadratic_2d(x):
    a, b = x[0] - 1.0, x[1] + 2.0
    return 3.0 * a * a + 2.0 * a * b + 2.0 * b * b + 5.0


def quadratic_2d_grad(x):
    a, b = x[0] - 1.0, x[1] + 2.0
    return np.array([6.0 * a + 2.0 * b, 2.0 * a + 4.0 * b])


# A 6-D quadratic 1 + (x - c)' A (x - c) with A = M M' + I, M[i][k] = sin((i + 1)(k + 2)): coupled
# variables and a spread of curvatures.
_M = np.array([[np.sin((i + 1) * (k + 2)) for k in range(6)] for i in range(6)])
_A = _M @ _M.T + np.eye(6)
_C = np.array([0.5, -1.0, 1.5, -2.0, 2.5, -3.0])


def rosenbrock(x, a):
    return a * (x[1] - x[0] * x[0]) ** 2 + (1.0 - x[0]) ** 2


def rosenbrock_grad(x, a):
    return np.array([-4.0 * a * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]),
                     2.0 * a * (x[1] - x[0] * x[0])])


N_D = [
    (2, quadratic_2d, quadratic_2d_grad),
    (2, lambda x: rosenbrock(x, 100.0), lambda x: rosenbrock_grad(x, 100.0)),
    (2, lambda x: rosenbrock(x, 10.0), lambda x: rosenbrock_grad(x, 10.0)),
    (6, lambda x: 1.0 + (x - _C) @ _A @ (x - _C), lambda x: 2.0 * _A @ (x - _C)),
]

ROOTS = [
    (lambda x: x ** 3 - 2.0, lambda x: 3.0 * x * x),
    (lambda x: np.cos(x) - x, lambda x: -np.sin(x) - 1.0),
    (lambda x: np.exp(x) - 5.0, lambda x: np.exp(x)),
    (lambda x: np.tanh(x - 0.3), lambda x: 1.0 - np.tanh(x - 0.3) ** 2),
    (lambda x: x ** 5 - x - 1.0, lambda x: 5.0 * x ** 4 - 1.0),
]


def min1d(src, dst):
    out = []
    for fn, lft, mid, rgt in np.fromfile(src).reshape(-1, 4):
        r = optimize.minimize_scalar(ONE_D[int(fn)], bracket=(lft, mid, rgt), method='brent')
        out.extend((r.x, r.fun))
    np.asarray(out, dtype=np.float64).tofile(dst)


def mind(src, dst):
    out = []
    for rec in np.fromfile(src).reshape(-1, 8):
        n, f, g = N_D[int(rec[0])]
        x0 = rec[2:2 + n]
        if int(rec[1]) == 0:
            r = optimize.minimize(f, x0, method='Powell', options={'xtol': 1e-12, 'ftol': 1e-14, 'maxiter': 100000})
        else:
            r = optimize.minimize(f, x0, jac=g, method='CG', options={'gtol': 1e-12, 'maxiter': 100000})
        x = np.zeros(6)
        x[:n] = r.x
        out.extend(x)
        out.append(r.fun)
    np.asarray(out, dtype=np.float64).tofile(dst)


def roots(src, dst):
    out = []
    for fn, lft, rgt in np.fromfile(src).reshape(-1, 3):
        f, df = ROOTS[int(fn)]
        out.append(optimize.brentq(f, lft, rgt, xtol=1e-300, rtol=4.0 * np.finfo(float).eps))
        out.append(optimize.newton(f, 0.5 * (lft + rgt), fprime=df, tol=1e-15, maxiter=200))
    np.asarray(out, dtype=np.float64).tofile(dst)


def dense(src, dst):
    data = np.fromfile(src)
    out, pos = [], 0
    while pos < data.size:
        n = int(data[pos])
        a = data[pos + 1:pos + 1 + n * n].reshape(n, n)
        b = data[pos + 1 + n * n:pos + 1 + n * n + n]
        pos += 1 + n * n + n
        out.extend(np.linalg.solve(a, b))
        out.append(np.linalg.det(a))
    np.asarray(out, dtype=np.float64).tofile(dst)


if __name__ == "__main__":
    {"min1d": min1d, "mind": mind, "roots": roots, "dense": dense}[sys.argv[1]](sys.argv[2], sys.argv[3])
