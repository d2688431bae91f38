#!/usr/bin/env python3
"""log P(T_nu > c) for the one-variable t tails of bench/honesty_bench.cpp
(kUnivariateTails): P = I_x(nu/2, 1/2) / 2 with x = nu / (nu + c^2), the
regularized incomplete beta function by mpmath at 40 digits."""
import mpmath as mp

mp.mp.dps = 40
for nu, c in [(0.5, 1e10), (0.5, 1e4), (1, 1e6), (3, 1e3), (3, 30), (10, 20), (30, 12)]:
    x = mp.mpf(nu) / (nu + mp.mpf(c) ** 2)
    p = mp.betainc(mp.mpf(nu) / 2, mp.mpf(1) / 2, 0, x, regularized=True) / 2
    print(f"{{{nu}, {c:g}, {mp.nstr(mp.log(p), 17)}}},")
