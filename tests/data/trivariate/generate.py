#!/usr/bin/env python3
"""Reference probabilities of trivariate boxes, computed another way.

Prints cases.inc beside this file: rows of C++ initializers read by
tests/methods/closed_form/trivariate_test.cpp. The correlations are not of one
factor (r_ij = l_i l_j), so that these rows check what tests/data/one_factor
cannot. Each probability is a two-dimensional integral by sequential
conditioning, independent of the library's correlation path:

  P = int int_{box_1 x box_2} f_2(x1, x2; r12) P(a3 <= X3 <= b3 | x1, x2) dx2 dx1

with f_2 the bivariate normal or t density, and X3 given (x1, x2) normal with
the conditional mean m and standard deviation s (normal law), or for the t law
m + s sqrt((nu + q) / (nu + 2)) T_{nu+2}, q = (x1^2 - 2 r12 x1 x2 + x2^2) /
(1 - r12^2) (the t conditional on two coordinates). scipy.integrate.dblquad
(QUADPACK) integrates it to about 1e-13 absolute with SciPy's special
functions ndtr and stdtr; a row's accuracy column is QUADPACK's error estimate
plus 1e-13, and the script checks itself against the orthant's closed form
1/8 + (asin r12 + asin r13 + asin r23) / (4 pi) (any nu) before printing.

    /usr/bin/python3 tests/data/trivariate/generate.py   (a few seconds)

Debian's python3-numpy and python3-scipy.
"""

import math
import pathlib

import numpy as np
from scipy import integrate, special

INF = math.inf

# id, nu (inf: the normal law), lower, upper, (r21, r31, r32)
CASES = [
    ("mixed-normal", INF, (-0.5, -INF, 0.3), (1.0, 2.0, INF), (0.3, -0.6, 0.2)),
    ("mixed-nu0.5", 0.5, (-0.5, -INF, 0.3), (1.0, 2.0, INF), (0.3, -0.6, 0.2)),
    ("mixed-nu1", 1.0, (-0.5, -INF, 0.3), (1.0, 2.0, INF), (0.3, -0.6, 0.2)),
    ("mixed-nu4.5", 4.5, (-0.5, -INF, 0.3), (1.0, 2.0, INF), (0.3, -0.6, 0.2)),
    ("mixed-nu30", 30.0, (-0.5, -INF, 0.3), (1.0, 2.0, INF), (0.3, -0.6, 0.2)),
    ("mixed-nu1e6", 1e6, (-0.5, -INF, 0.3), (1.0, 2.0, INF), (0.3, -0.6, 0.2)),
    ("box-negative-normal", INF, (-1.0, -1.2, -1.4), (1.0, 1.2, 1.4), (-0.4, -0.45, -0.1)),
    ("box-negative-nu3", 3.0, (-1.0, -1.2, -1.4), (1.0, 1.2, 1.4), (-0.4, -0.45, -0.1)),
    ("box-negative-nu4.5", 4.5, (-1.0, -1.2, -1.4), (1.0, 1.2, 1.4), (-0.4, -0.45, -0.1)),
    ("near-one-normal", INF, (-1.0, -0.8, -INF), (1.2, 1.0, 0.7), (0.9999, 0.5, 0.505)),
    ("near-one-nu2", 2.0, (-1.0, -0.8, -INF), (1.2, 1.0, 0.7), (0.9999, 0.5, 0.505)),
    ("near-minus-one-normal", INF, (-1.0, -0.8, -0.3), (1.2, 1.0, INF), (-0.999, 0.3, -0.32)),
    ("near-minus-one-nu7", 7.0, (-1.0, -0.8, -0.3), (1.2, 1.0, INF), (-0.999, 0.3, -0.32)),
    ("upper-normal", INF, (1.5, 0.5, 2.0), (INF, INF, INF), (0.7, 0.2, 0.4)),
    ("upper-nu10", 10.0, (1.5, 0.5, 2.0), (INF, INF, INF), (0.7, 0.2, 0.4)),
    ("strip-nu1.5", 1.5, (0.2, -2.0, -1.0), (0.3, 2.5, 0.0), (0.6, 0.1, -0.5)),
    ("tail-normal", INF, (3.0, 3.5, 3.0), (INF, INF, INF), (0.5, 0.3, 0.6)),
    ("tail-nu5", 5.0, (3.0, 3.5, 3.0), (INF, INF, INF), (0.5, 0.3, 0.6)),
]

TOL = 1e-13  # dblquad's absolute and relative goals
FLOOR = 1e-13  # added to its error estimate in the accuracy column


def density2(nu, x1, x2, r):
    q = (x1 * x1 - 2.0 * r * x1 * x2 + x2 * x2) / (1.0 - r * r)
    if math.isinf(nu):
        return math.exp(-0.5 * q) / (2.0 * math.pi * math.sqrt(1.0 - r * r)), q
    return (1.0 + q / nu) ** (-(nu + 2.0) / 2.0) / (2.0 * math.pi * math.sqrt(1.0 - r * r)), q


def conditional_interval(nu, a, b, m, s, q):
    """P(a <= X3 <= b | x1, x2), from the side that keeps precision."""
    if math.isinf(nu):
        za, zb = (a - m) / s, (b - m) / s
        cdf = special.ndtr
        scale = 1.0
    else:
        scale = math.sqrt((nu + q) / (nu + 2.0))
        za, zb = (a - m) / (s * scale), (b - m) / (s * scale)

        def cdf(x):
            return special.stdtr(nu + 2.0, x)
    if za > 0.0:  # both upper tails
        return cdf(-za) - cdf(-zb)
    return cdf(zb) - cdf(za)


def probability(nu, lower, upper, rho):
    r21, r31, r32 = rho
    det12 = 1.0 - r21 * r21
    # X3 | x1, x2: mean w1 x1 + w2 x2, variance 1 - (r31 w1 + r32 w2).
    w1 = (r31 - r21 * r32) / det12
    w2 = (r32 - r21 * r31) / det12
    s = math.sqrt(1.0 - (r31 * w1 + r32 * w2))

    def inner(x2, x1):
        f, q = density2(nu, x1, x2, r21)
        if f == 0.0:
            return 0.0
        return f * conditional_interval(nu, lower[2], upper[2], w1 * x1 + w2 * x2, s, q)

    # Infinite limits left to QUADPACK's transformations, finite ones split
    # at 0 so that the peak lies on a break.
    def pieces(a, b):
        if a < 0.0 < b:
            return [(a, 0.0), (0.0, b)]
        return [(a, b)]

    total, error = 0.0, 0.0
    for a1, b1 in pieces(lower[0], upper[0]):
        for a2, b2 in pieces(lower[1], upper[1]):
            v, e = integrate.dblquad(inner, a1, b1, a2, b2, epsabs=TOL * 0.01, epsrel=TOL)
            total += v
            error += e
    return total, error + FLOOR


def check_orthants():
    for nu in (INF, 0.5, 3.0):
        for rho in ((0.5, 0.5, 0.5), (0.3, -0.6, 0.2)):
            exact = 0.125 + sum(math.asin(r) for r in rho) / (4.0 * math.pi)
            p, e = probability(nu, (-INF,) * 3, (0.0,) * 3, rho)
            assert abs(p - exact) <= e, (nu, rho, p, exact, e)


def main():
    check_orthants()
    here = pathlib.Path(__file__).resolve().parent
    lines = [
        "// Written by generate.py beside this file: trivariate boxes by sequential",
        "// conditioning (scipy.integrate.dblquad). Fields: id, nu (INF: the normal",
        "// law), lower[3], upper[3], rho {r21, r31, r32}, p, accuracy (absolute).",
    ]

    def num(x):
        if math.isinf(x):
            return "INF" if x > 0 else "-INF"
        return repr(float(x))

    for name, nu, lower, upper, rho in CASES:
        p, e = probability(nu, lower, upper, rho)
        lines.append(
            "{\"%s\", %s, {%s}, {%s}, {%s}, %s, %.1e}," % (
                name, num(nu), ", ".join(num(x) for x in lower), ", ".join(num(x) for x in upper),
                ", ".join(num(x) for x in rho), repr(float(p)), e))
    (here / "cases.inc").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
