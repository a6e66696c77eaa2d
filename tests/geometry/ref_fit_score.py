"""The eleven fit statistics of a weighted point field, written from their definitions in plain
Python float loops in index order (IEEE doubles, each operation correctly rounded), so that the
library's results can be compared bit for bit.

usage: ref_fit_score.py <cases.bin> <out.bin>
cases.bin: per case the doubles N, points (3N: x, y, z), values (N), plain samples (N), masked
samples (N). out.bin: per case 23 doubles: the plain statistics of codes 0..10, the plain score
without a request, the masked statistics of codes 0..9, the masked score without a request.
"""
import math
import struct
import sys

NAN = float("nan")
INF = float("inf")


def isnan(x):
    return x != x


def div(a, b):
    """a / b with the IEEE results for a zero divisor."""
    if b == 0.0:
        if a == 0.0 or isnan(a):
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


def dot_n(v, s):
    acc = 0.0
    for a, b in zip(v, s):
        p = a * b
        if not isnan(p):
            acc += p
    return acc


def dot_nw(v, s):
    """Pairs holding a NaN are left out; the positive and the negative weights are each scaled by
    their total over all (non-NaN) weights divided by their total among the pairs kept, 1 for a
    part with no weight among them."""
    pos = neg = pos_kept = neg_kept = 0.0
    for a, b in zip(v, s):
        if isnan(a):
            continue
        if a > 0:
            pos += a
            if not isnan(b):
                pos_kept += a
        else:
            neg -= a
            if not isnan(b):
                neg_kept -= a
    wp = pos / pos_kept if pos_kept > 0 else 1.0
    wn = neg / neg_kept if neg_kept > 0 else 1.0
    acc = 0.0
    for a, b in zip(v, s):
        if not isnan(a) and not isnan(b):
            acc += a * b * (wp if a > 0 else wn)
    return acc


def sum_n(x):
    acc = 0.0
    for a in x:
        if not isnan(a):
            acc += a
    return acc


def corrcoef_n(v, s):
    n = len(v)
    m1 = div(sum_n(v), float(n))
    m2 = div(sum_n(s), float(n))
    sxy = sxx = syy = 0.0
    for a, b in zip(v, s):
        if isnan(a) or isnan(b):
            continue
        da = a - m1
        db = b - m2
        sxy += da * db
        sxx += da * da
        syy += db * db
    if sxx != 0.0 and syy != 0.0:
        return sxy / math.sqrt(sxx * syy)
    return 0.0


def strict_max(s):
    m = s[0]
    for x in s[1:]:
        if x > m:
            m = x
    return m


def centroid(points, weights):
    acc = [0.0, 0.0, 0.0]
    w = 0.0
    for p, v in zip(points, weights):
        if isnan(v):
            continue
        for k in range(3):
            acc[k] += v * p[k]
        w += v
    if w == 0.0:
        total = [0.0, 0.0, 0.0]
        for p in points:
            for k in range(3):
                total[k] += p[k]
        return [div(t, float(len(points))) for t in total]
    return [a / w for a in acc]


def statistic(v, s):
    n = len(v)
    mu = div(sum_n(s), float(n))
    spread = 0.0
    for b in s:
        if not isnan(b):
            spread += (b - mu) * (b - mu)
    if spread == 0.0:
        return 0.0
    d = dot_n(v, s)
    c = 0
    f = q = 0.0
    for a, b in zip(v, s):
        if not isnan(b):
            c += 1
            f += a
            q += a * a
    return div(d - f * mu, math.sqrt(div(q * spread, float(c - 1))))


def mean_where(s, keep):
    acc = 0.0
    count = 0
    for b, k in zip(s, keep):
        if k and not isnan(b):
            acc += b
            count += 1
    return div(acc, float(count))


def score(code, points, v, s, strict):
    n = len(v)
    inner = [(a > 0) if strict else (a >= 0) for a in v]
    if code == 0:
        return dot_n(v, s)
    if code == 1:
        return corrcoef_n(v, s)
    if code == 2:
        return dot_n(v, s) + sum_n(s)
    if code == 3:
        return statistic(v, s)
    if code == 4:
        acc = 0.0
        for a, b, k in zip(v, s, inner):
            if k and not isnan(b):
                acc += a * b
        return acc
    if code == 5:
        return mean_where(s, inner)
    if code == 6:
        return corrcoef_n(v, s) * strict_max(s)
    if code == 7:
        c1 = centroid(points, v)
        c2 = centroid(points, s)
        d = [c2[k] - c1[k] for k in range(3)]
        return dot_n(v, s) / (5.0 + math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]))
    if code == 8:
        return mean_where(s, [a < 0 for a in v])
    if code == 9:
        return float(sum(1 for b in s if not isnan(b))) / float(n)
    if code == 10:
        m = mean_where(s, inner)
        acc = 0.0
        k = 0
        for b, keep in zip(s, inner):
            if keep and not isnan(b) and b < m:
                acc += b
                k += 1
        return acc / float(k) if k > n // 10 else m
    raise ValueError(code)


def main(src, dst):
    data = open(src, "rb").read()
    values = struct.unpack("<%dd" % (len(data) // 8), data)
    out = []
    i = 0
    while i < len(values):
        n = int(values[i])
        i += 1
        pts = [values[i + 3 * k:i + 3 * k + 3] for k in range(n)]
        i += 3 * n
        v = list(values[i:i + n])
        i += n
        plain = list(values[i:i + n])
        i += n
        masked = list(values[i:i + n])
        i += n
        out.extend(score(code, pts, v, plain, False) for code in range(11))
        out.append(dot_n(v, plain))
        out.extend(score(code, pts, v, masked, True) for code in range(10))
        out.append(dot_nw(v, masked))
    with open(dst, "wb") as f:
        f.write(struct.pack("<%dd" % len(out), *out))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
