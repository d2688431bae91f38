"""log P(X_1 <= -6, ..., X_10 <= -6) for the 10-variate normal law with every
correlation 1/2: the far-tail reference of tests/tools/log_test.cpp.

With X_i = (Z_0 + Z_i) / sqrt(2) for independent standard normals Z_0..Z_10
the correlations are 1/2, and X_i <= b exactly when Z_i <= b sqrt(2) - Z_0,
so P = integral of phi(z) Phi(b sqrt(2) - z)^10 dz: one dimension. mpmath
integrates it at 40 digits, split around the integrand's peak, by tanh-sinh
and again by Gauss-Legendre quadrature; the two must agree.

    python3 tests/data/orthant_tail/generate.py
"""
import mpmath as mp

N, B = 10, -6

mp.mp.dps = 40
b_root2 = mp.mpf(B) * mp.sqrt(2)


def log_f(z):
    return mp.log(mp.npdf(z)) + N * mp.log(mp.ncdf(b_root2 - z))


peak = mp.findroot(lambda z: mp.diff(log_f, z), -8)
pieces = [-mp.inf, peak - 10, peak - 3, peak, peak + 3, peak + 10, mp.inf]
f = lambda z: mp.exp(log_f(z))
by_tanh_sinh = mp.log(mp.quad(f, pieces, method="tanh-sinh"))
by_gauss = mp.log(mp.quad(f, pieces, method="gauss-legendre"))
assert abs(by_tanh_sinh - by_gauss) < mp.mpf(10) ** -25
print("log P", mp.nstr(by_tanh_sinh, 20))
