"""The gradient fitter (Fit_Perceptor with its finite-difference gradient, backtracking line search
and conjugate update) written from its definition in plain Python floats, run on sums of Gaussian
bumps with a clamping validator. Every evaluation of the score is logged.

usage: ref_perceptor.py <cases.txt> <out.bin>
cases.txt, per case (numbers as C99 hex floats or integers):
  nparam nvar nbump has_weight has_link
  var_index (nvar)          link (nvar, when has_link)
  start (nparam)            delta (nparam)         weight (nvar, when has_weight)
  var_min (nparam)          var_max (nparam)       min_gradient
  nbump lines: height, width, centre (nparam)
out.bin, per case, doubles: the number of evaluations L, L records of (nparam values, score), the
final parameters (nparam) and the final score.
"""
import math
import struct
import sys


def div(a, b):
    if b == 0.0:
        if a == 0.0 or a != a:
            return float("nan")
        return math.copysign(float("inf"), a) * math.copysign(1.0, b)
    return a / b


def dot(a, b):
    acc = 0.0
    for x, y in zip(a, b):
        acc += x * y
    return acc


def norm(a):
    return math.sqrt(dot(a, a))


class Case:
    def __init__(self, tokens):
        take = lambda n, conv: [conv(next(tokens)) for _ in range(n)]
        num = lambda t: float.fromhex(t)
        self.nparam, self.nvar, nbump, has_weight, has_link = take(5, int)
        self.var_index = take(self.nvar, int)
        self.link = take(self.nvar, int) if has_link else None
        self.var = take(self.nparam, num)
        self.delta = take(self.nparam, num)
        self.weight = take(self.nvar, num) if has_weight else None
        self.var_min = take(self.nparam, num)
        self.var_max = take(self.nparam, num)
        self.min_gradient = num(next(tokens))
        self.bumps = []
        for _ in range(nbump):
            height, width = take(2, num)
            self.bumps.append((height, width, take(self.nparam, num)))
        self.log = []

    def f(self):
        acc = 0.0
        for height, width, centre in self.bumps:
            d2 = 0.0
            for x, c in zip(self.var, centre):
                t = x - c
                d2 += t * t
            acc += height * math.exp(-d2 / width)
        self.log.extend(self.var)
        self.log.append(acc)
        return acc

    def validate(self):
        for i in range(self.nparam):
            if self.var[i] < self.var_min[i]:
                self.var[i] = self.var_min[i]
            elif self.var[i] > self.var_max[i]:
                self.var[i] = self.var_max[i]

    def update_links(self):
        if self.link is None:
            return
        for i in range(self.nvar):
            master = self.var[self.var_index[i]]
            groups = self.link[i]
            while groups > 0:
                self.var[groups % 100 - 1] = master
                groups //= 100

    def moved(self, i, x, change):
        self.var[self.var_index[i]] = x + change
        self.update_links()
        return self.f()

    def gradient(self):
        s = self.f()
        g = []
        for i in range(self.nvar):
            d = self.delta[self.var_index[i]]
            x = self.var[self.var_index[i]]
            forward = self.moved(i, x, d)
            gi = div(forward - s, d)
            backward = self.moved(i, x, -d)
            if gi < 0:
                gi = 0.0 if backward < s else div(s - backward, d)
            elif gi > 0:
                if backward > s:
                    gi = div(s - backward, d)
            else:
                gi = div(s - backward, d)
            self.var[self.var_index[i]] = x
            self.update_links()
            g.append(gi)
        return g

    def backtrack(self, direction):
        alpha, ro, c1 = 0.2, 0.8, 0.01
        if self.weight is not None:
            for i in range(self.nvar):
                direction[i] *= self.weight[i]
        length = norm(direction)
        if not length > self.min_gradient:
            return False
        start = [self.var[k] for k in self.var_index]
        start_score = self.score
        slope = dot(self.start_grad, direction)
        a = div(alpha, length)
        while True:
            for i, k in enumerate(self.var_index):
                self.var[k] = start[i] + a * direction[i]
            self.validate()
            self.update_links()
            self.score = self.f()
            a = a * ro
            if a * length < 0.1:
                break
            gain = a / ro * c1 * slope
            if self.score >= start_score + (gain if gain > 0 else 0.0):
                return True
        for i, k in enumerate(self.var_index):
            self.var[k] = start[i]
        self.update_links()
        self.score = start_score
        return False

    def fit(self):
        self.start_grad = self.gradient()
        self.score = self.f()
        direction = self.start_grad[:]
        iteration = 0
        while True:
            accepted = False
            if not norm(direction) < self.min_gradient:
                accepted = self.backtrack(direction)
            if not accepted and norm(self.start_grad) > self.min_gradient:
                direction = self.start_grad[:]
                accepted = self.backtrack(direction)
            if not accepted:
                break
            iteration += 1
            if iteration > 499:
                break
            grad = self.gradient()
            num = 0.0
            for g, p in zip(grad, self.start_grad):
                num += g * (g - p)
            beta = div(num, dot(self.start_grad, self.start_grad))
            beta = beta if beta > 0 else 0.0
            direction = [g + beta * d for g, d in zip(grad, direction)]
            self.start_grad = grad[:]
        return self.score


def main(src, dst):
    tokens = iter(open(src).read().split())
    out = []
    while True:
        try:
            case = Case(tokens)
        except StopIteration:
            break
        score = case.fit()
        out.append(float(len(case.log) // (case.nparam + 1)))
        out.extend(case.log)
        out.extend(case.var)
        out.append(score)
    with open(dst, "wb") as f:
        f.write(struct.pack("<%dd" % len(out), *out))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
