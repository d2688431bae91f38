#!/usr/bin/env python3
"""References of hostile_general_test.cpp, by SciPy and mpmath special
functions and one- or two-dimensional quadrature (run with the system
Python, which has both; prints every value the test copies)."""
import math

import mpmath as mp
from scipy import stats

mp.mp.dps = 30


def density_of_scale(s, nu):
    """Density of S = sqrt(W / nu), W chi-square(nu)."""
    nu = mp.mpf(nu)
    return 2 * nu ** (nu / 2) * s ** (nu - 1) * mp.exp(-nu * s * s / 2) / (
        2 ** (nu / 2) * mp.gamma(nu / 2))


def t_upper_orthant(limits, rho, nu, centre):
    """P(X_i >= limits_i for all i), X multivariate t(nu) with all
    correlations rho >= 0: over log S, and over the common factor of the
    equicorrelated normal (Z_i = sqrt(rho) w + sqrt(1 - rho) e_i)."""
    r, q = mp.sqrt(rho), mp.sqrt(1 - rho)

    def given_scale(s):
        g = lambda w: mp.npdf(w) * mp.fprod([mp.ncdf(-(a * s - r * w) / q) for a in limits])
        return mp.quad(g, [-mp.inf, -5, 0, 5, mp.inf])

    h = lambda t: given_scale(mp.exp(t)) * density_of_scale(mp.exp(t), nu) * mp.exp(t)
    c = mp.log(centre)
    return mp.quad(h, [c - 30, c - 10, c - 5, c - 2, c, c + 2, c + 5, c + 10, c + 30])


# The noncentral critical value: X = 0.0432 / S to 7e-8.
print("c, both and lower tails", repr(0.0432 / math.sqrt(stats.chi2.isf(1e-10, 6) / 6)))
print("c, upper tail", repr(0.0432 / math.sqrt(stats.chi2.ppf(1e-10, 6) / 6)))
nu = mp.mpf("313.54")
x = mp.mpf("4.7315")
print("log P(T <= 4.7315), nu 313.54",
      repr(float(mp.log(1 - mp.betainc(nu / 2, 0.5, 0, nu / (nu + x * x), regularized=True) / 2))))
print("orthant, correlation 0.3", repr(0.25 + math.asin(0.3) / (2 * math.pi)))
print("Phi(-1)", repr(stats.norm.cdf(-1)))
print("log P(T1 <= -1e20)", repr(float(mp.log(mp.mpf(1) / 2 - mp.atan(mp.mpf(10) ** 20) / mp.pi))))
print("log Q(26) Q(28.6)", repr(float(mp.log(mp.ncdf(-26)) + mp.log(mp.ncdf(-28.6)))))
rho = mp.mpf("-0.9")
f = lambda z: mp.npdf(z) * mp.ncdf(-(22 - rho * z) / mp.sqrt(1 - rho ** 2))
print("log P(Z1 >= 20, Z2 >= 22), correlation -0.9",
      repr(float(mp.log(mp.quad(f, [20, 21, 22, 25, mp.inf])))))
mp.mp.dps = 20
print("log P, five limits 2e5, rho 0.5, nu 5",
      repr(float(mp.log(t_upper_orthant([2e5] * 5, 0.5, 5, 1e-5)))))
print("P, limits 1000 and 1100, rho 0.7, nu 2.5",
      repr(float(t_upper_orthant([1000, 1100], 0.7, 2.5, 1e-3))))
print("P, eight limits 18, rho 0.5, nu 7", repr(float(t_upper_orthant([18] * 8, 0.5, 7, 0.1))))


def t_box(lower, upper, rho, nu, centre):
    """P(lower_i <= X_i <= upper_i for all i), X multivariate t(nu) (the
    normal law for nu = inf) with all correlations rho >= 0, as
    t_upper_orthant: over log S and the common factor."""
    r, q = mp.sqrt(rho), mp.sqrt(1 - rho)

    def given_scale(s):
        def g(w):
            prod = mp.mpf(1)
            for a, b in zip(lower, upper):
                hi = mp.ncdf((b * s - r * w) / q) if b != mp.inf else 1
                lo = mp.ncdf((a * s - r * w) / q) if a != -mp.inf else 0
                prod *= hi - lo
            return mp.npdf(w) * prod
        return mp.quad(g, [-mp.inf, -5, 0, 5, mp.inf])

    if nu == mp.inf:
        return given_scale(1)
    h = lambda t: given_scale(mp.exp(t)) * density_of_scale(mp.exp(t), nu) * mp.exp(t)
    c = mp.log(centre)
    return mp.quad(h, [c - 30, c - 10, c - 5, c - 2, c, c + 2, c + 5, c + 10, c + 30])


# Small probabilities the general method resolves, and one it cannot: the
# box of a t law with nu 1 in 20 variables, whose mass lies at radii far
# above those its points reach.
inf = mp.inf
print("P, normal, three lower limits 3, rho 0.5", mp.nstr(t_box([3] * 3, [inf] * 3, 0.5, inf, 1), 17))
print("P, normal, three lower limits 4, rho 0.5", mp.nstr(t_box([4] * 3, [inf] * 3, 0.5, inf, 1), 17))
print("P, normal, four lower limits 3.5, rho 0.5", mp.nstr(t_box([3.5] * 4, [inf] * 4, 0.5, inf, 1), 17))
print("P, nu 10, three lower limits 3, rho 0.5", mp.nstr(t_box([3] * 3, [inf] * 3, 0.5, 10, 0.5), 17))
print("P, nu 30, three lower limits 3.5, rho 0.5",
      mp.nstr(t_box([3.5] * 3, [inf] * 3, 0.5, 30, 0.7), 17))
print("P, nu 4.5, ten limits +-0.2, rho 0.3", mp.nstr(t_box([-0.2] * 10, [0.2] * 10, 0.3, 4.5, 2), 17))
print("P, nu 1, twenty limits +-0.1, rho 0.5", mp.nstr(t_box([-0.1] * 20, [0.1] * 20, 0.5, 1, 30), 17))
print("P, nu 10, twelve lower limits 6, rho 0.5",
      mp.nstr(t_box([6] * 12, [inf] * 12, 0.5, 10, 0.4), 17))
