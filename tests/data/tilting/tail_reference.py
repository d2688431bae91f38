#!/usr/bin/env python3
"""Reference log-probabilities for tests/interface/log_probability_test.cpp,
with mpmath at 50 digits, by one-dimensional quadrature (no multivariate
routine): the equicorrelated orthant P(X_i > c, i = 1..n) with correlation
rho, X = Z / S, Z ~ N(0, R), conditions on the common factor,

  normal:  P = int phi(z) Q((c - sqrt(rho) z) / sqrt(1 - rho))^n dz,

and the univariate t tail P(T_nu > c) = I_{nu/(nu+c^2)}(nu/2, 1/2) / 2.
Prints the C++ rows."""
import mpmath as mp

mp.mp.dps = 50


def Q(x):
    return mp.erfc(x / mp.sqrt(2)) / 2


def log_orthant_normal(n, rho, c):
    s = mp.sqrt(rho)
    t = mp.sqrt(1 - rho)
    # The integrand is sharply peaked in the far tail: locate its mode, take
    # its width from the curvature there, and integrate over pieces of a
    # quarter width; a second, finer subdivision must agree.
    f = lambda z: mp.npdf(z) * Q((c - s * z) / t) ** n
    g = lambda z: -z * z / 2 + n * mp.log(Q((c - s * z) / t))
    peak = mp.findroot(lambda z: mp.diff(g, z), c * n * s / (1 + (n - 1) * rho))
    width = 1 / mp.sqrt(-mp.diff(g, peak, 2))

    def integral(step):
        cuts = [peak + k * step * width for k in range(-int(40 / step), int(40 / step) + 1)]
        return mp.quad(f, [-mp.inf] + cuts + [mp.inf])

    coarse, fine = integral(0.25), integral(0.125)
    assert abs(mp.log(coarse) - mp.log(fine)) < mp.mpf(10) ** -25, (coarse, fine)
    return mp.log(fine)


def log_t_tail(nu, c):
    x = mp.mpf(nu) / (nu + mp.mpf(c) ** 2)
    return mp.log(mp.betainc(mp.mpf(nu) / 2, mp.mpf(1) / 2, 0, x, regularized=True) / 2)


print("// n, rho, c, log P (normal orthant)")
for n, rho, c in [(2, 0.5, 6.0), (5, 0.5, 4.0), (10, 0.5, 6.0), (10, 0.3, 20.0), (3, 0.9, 50.0),
                  (20, 0.5, 40.0)]:
    print("    {%d, %s, %s, %s}," % (n, rho, c, mp.nstr(log_orthant_normal(n, mp.mpf(rho), mp.mpf(c)), 17)))
print("// nu, c, log P (univariate t tail)")
for nu, c in [(3.0, 1e3), (3.0, 1e100), (0.5, 1e10), (30.0, 50.0), (2.5, 1e120)]:
    print("    {%s, %s, %s}," % (nu, c, mp.nstr(log_t_tail(nu, c), 17)))
