#!/usr/bin/env python3
"""Reference values for truncated_normal_test.cpp, with mpmath at 60 digits:
log Q(x), log(Phi(b) - Phi(a)), and the mean and variance of N(0, 1)
restricted to [a, b]. Prints the C++ rows pasted into the test."""
import mpmath as mp

mp.mp.dps = 60


def Q(x):
    return mp.erfc(x / mp.sqrt(2)) / 2


def mass(a, b):
    if a >= 0:
        return Q(a) - Q(b)
    if b <= 0:
        return Q(-b) - Q(-a)
    return 1 - Q(b) - Q(-a)


def moments(a, b):
    z = mass(a, b)
    pdf = lambda t: mp.npdf(t) if mp.isfinite(t) else mp.mpf(0)
    ta = a * pdf(a) if mp.isfinite(a) else 0
    tb = b * pdf(b) if mp.isfinite(b) else 0
    mean = (pdf(a) - pdf(b)) / z
    var = 1 + (ta - tb) / z - mean ** 2
    return mean, var


print("// x, log Q(x)")
for x in ["-30", "-5", "-1e-3", "0", "0.5", "3", "7.99", "8.01", "12", "38", "40", "100", "1e5"]:
    print("    {%s, %s}," % (x, mp.nstr(mp.log(Q(mp.mpf(float(x)))), 17)))

inf = mp.inf
cases = [("-inf", "inf"), ("-1", "2"), ("0.5", "0.50001"), ("-1e-9", "1e-9"), ("5", "5.5"),
         ("10", "inf"), ("30", "30.2"), ("40", "41"), ("100", "100.001"), ("-inf", "-50"),
         ("1000", "inf"), ("3", "1e30"), ("-2", "-1.9")]
print("// a, b, log mass, mean, variance")
for a, b in cases:
    # The limits as the doubles the test passes.
    A = mp.mpf(float(a)) if "inf" not in a else (-inf if a.startswith("-") else inf)
    B = mp.mpf(float(b)) if "inf" not in b else (-inf if b.startswith("-") else inf)
    m, v = moments(A, B)
    ca = a.replace("-inf", "-kInf").replace("inf", "kInf")
    cb = b.replace("-inf", "-kInf").replace("inf", "kInf")
    print("    {%s, %s, %s, %s, %s}," % (ca, cb, mp.nstr(mp.log(mass(A, B)), 17), mp.nstr(m, 17),
                                       mp.nstr(v, 17)))
