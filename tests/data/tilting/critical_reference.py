#!/usr/bin/env python3
"""Reference critical values for tests/interface/general_critical_value_test.cpp,
with mpmath at 40 digits: the c solving P = p for the equicorrelated normal
(correlation rho) by one-dimensional quadrature over the common factor,
  upper tail  P(X_i >= c for all i) = int phi(z) Q((c - sqrt(rho) z)/sqrt(1 - rho))^n dz,
  lower tail  1 - P(X_i <= c for all i) = int phi(z) (1 - Phi((c - sqrt(rho) z)/sqrt(1 - rho))^n) dz,
and the univariate normal quantile. Prints the C++ rows."""
import mpmath as mp

mp.mp.dps = 40


def Q(x):
    return mp.erfc(x / mp.sqrt(2)) / 2


def log_upper(n, rho, c):
    s, t = mp.sqrt(rho), mp.sqrt(1 - rho)
    g = lambda z: -z * z / 2 + n * mp.log(Q((c - s * z) / t))
    peak = mp.findroot(lambda z: mp.diff(g, z), c * n * s / (1 + (n - 1) * rho))
    width = 1 / mp.sqrt(-mp.diff(g, peak, 2))
    cuts = [peak + k * width / 4 for k in range(-160, 161)]
    return mp.log(mp.quad(lambda z: mp.exp(g(z)) / mp.sqrt(2 * mp.pi), [-mp.inf] + cuts + [mp.inf]))


def log_lower_complement(n, rho, c):
    s, t = mp.sqrt(rho), mp.sqrt(1 - rho)
    f = lambda z: mp.npdf(z) * -mp.expm1(n * mp.log1p(-Q((c - s * z) / t)))
    cuts = [k / 2 for k in range(-30, 31)]
    return mp.log(mp.quad(f, [-mp.inf] + cuts + [mp.inf]))


print("// univariate: p, c with Q(c) = p")
for p in ["1e-10", "1e-50"]:
    print("    {%s, %s}," % (p, mp.nstr(mp.findroot(lambda c: mp.log(Q(c)) - mp.log(mp.mpf(p)), 6), 17)))
print("// upper tail: n, rho, p, c")
for n, rho, p in [(5, 0.5, "1e-8"), (10, 0.3, "1e-20")]:
    c = mp.findroot(lambda c: log_upper(n, mp.mpf(rho), c) - mp.log(mp.mpf(p)), 6)
    print("    {%d, %s, %s, %s}," % (n, rho, p, mp.nstr(c, 17)))
print("// lower tail at 1 - q: n, rho, q, c")
for n, rho, q in [(10, 0.5, "1e-8"), (50, 0.2, "1e-10")]:
    c = mp.findroot(lambda c: log_lower_complement(n, mp.mpf(rho), c) - mp.log(mp.mpf(q)), 6)
    print("    {%d, %s, %s, %s}," % (n, rho, q, mp.nstr(c, 17)))
