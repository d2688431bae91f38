#!/usr/bin/env python3
"""References of unseen_mass_test.cpp (mpmath quadrature): for one-variable
and independent two-variable t problems, whose probability given the radius
S is exact, p(S) = prod_i (Phi(b_i S - d_i) - Phi(a_i S - d_i)), the mass the
general method's points cannot have seen at a given number of evaluations E:
  below = int_0^s0 |p(S) - p(s0)| dF(S),  above = int_s1^inf |p(S) - p(s1)| dF(S),
s0 and s1 the radii of the shares t and 1 - t, t = (1 - 0.002^(1/16)) / (E/16),
and P = int p dF. Prints the C++ rows."""
import mpmath as mp

mp.mp.dps = 30
INF = mp.inf


def density(s, nu):
    nu = mp.mpf(nu)
    return 2 * nu ** (nu / 2) * s ** (nu - 1) * mp.exp(-nu * s * s / 2) / (
        2 ** (nu / 2) * mp.gamma(nu / 2))


def radius(nu, u):
    """S with F(S) = u, F(s) = P(nu/2, nu s^2/2)."""
    nu = mp.mpf(nu)
    f = lambda x: mp.gammainc(nu / 2, 0, x, regularized=True) - u
    lo, hi = mp.mpf(0), mp.mpf(10) * nu + 1000
    for _ in range(400):
        mid = (lo + hi) / 2
        if f(mid) < 0:
            lo = mid
        else:
            hi = mid
    return mp.sqrt(2 * lo / nu)


def p_given(s, rows):
    prod = mp.mpf(1)
    for a, b, d in rows:
        hi = mp.ncdf(b * s - d) if b != INF else 1
        lo = mp.ncdf(a * s - d) if a != -INF else 0
        prod *= hi - lo
    return prod


def row(name, nu, rows, evaluations, rho_label=""):
    t = (1 - mp.mpf('0.002') ** (mp.mpf(1) / 16)) / (mp.mpf(evaluations) / 16)
    s0, s1 = radius(nu, t), radius(nu, 1 - t)
    p0, p1 = p_given(s0, rows), p_given(s1, rows)
    g = lambda s: density(s, nu)
    below = mp.quad(lambda s: abs(p_given(s, rows) - p0) * g(s), [0, s0 / 4, s0 / 2, s0])
    above = mp.quad(lambda s: abs(p_given(s, rows) - p1) * g(s), [s1, s1 + 1, s1 + 5, INF])
    total = mp.quad(lambda s: p_given(s, rows) * g(s), [0, s0, 0.5, 1, 2, s1, INF])
    print('      {"%s", %s, %d, %s, %s, %s},' % (name, repr(float(nu)), evaluations,
          mp.nstr(total, 17), mp.nstr(below, 17), mp.nstr(above, 17)))


# name, nu, rows (a, b, d), evaluations
row("nu 3, lower limit 2", 3, [(2, INF, 0)], 4096)
row("nu 3, lower limit 2", 3, [(2, INF, 0)], 1048576)
row("nu 2.5, lower limit 1000", 2.5, [(1000, INF, 0)], 32768)
row("nu 10, interval +-0.5", 10, [(-0.5, 0.5, 0)], 4096)
row("nu 1, interval 0.5 to 1", 1, [(0.5, 1, 0)], 65536)
row("nu 4.5, limits 1 and 3", 4.5, [(1, INF, 0), (3, INF, 0)], 16384)
row("nu 30, upper limit -4", 30, [(-INF, -4, 0)], 4096)
row("nu 5, noncentral 1, upper limit 0.5", 5, [(-INF, 0.5, 1)], 8192)
