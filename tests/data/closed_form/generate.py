#!/usr/bin/env python3
"""Reference values for the closed-form tests, computed another way.

Prints univariate_cases.inc and bivariate_cases.inc beside this file: rows
of C++ initializers read by tests/methods/closed_form. Every value comes from
mpmath at 40-60 digits by a route independent of the library's formulas:

  normal        Q(x) = erfc(x / sqrt 2) / 2, intervals as differences at 60 digits
  t             Q(x) = I_z(nu/2, 1/2) / 2, z = nu / (nu + x^2) (mpmath.betainc)
  noncentral t  the series in incomplete beta functions of Poisson-weighted
                terms (R. V. Lenth, Algorithm AS 243, Applied Statistics 38,
                1989), at enough digits for the tail at hand
  bivariate     the conditional form: int_a1^b1 f(x) P(a2 <= X2 <= b2 | X1 = x) dx,
                with X2 | X1 = x normal (normal law) or t(nu + 1) with scale
                sqrt((1 - rho^2)(nu + x^2)/(nu + 1)) (t law), by mpmath.quad
  noncentral    E[bivariate normal rectangle at a_i S - delta_i, b_i S - delta_i]
   bivariate    by nested mpmath.quad

    /usr/bin/python3 tests/data/closed_form/generate.py
"""
import os
import mpmath as mp

mp.mp.dps = 40
INF = mp.inf
HERE = os.path.dirname(os.path.abspath(__file__))


def cxx(x):
    if x == INF:
        return "kInf"
    if x == -INF:
        return "-kInf"
    return repr(float(x))


def cxx_value(x):
    # A value pinned to 17 digits, or 0 when it underflows the double range.
    if x == 0:
        return "0.0"
    f = float(x)
    return repr(f) if f != 0.0 else "0.0"


# ---- univariate ---------------------------------------------------------

def normal_upper(x):
    return mp.erfc(x / mp.sqrt(2)) / 2


def normal_interval(a, b):
    if a >= 0:
        return normal_upper(a) - normal_upper(b)
    if b <= 0:
        return normal_upper(-b) - normal_upper(-a)
    return 1 - normal_upper(-a) - normal_upper(b)


def t_upper(nu, x):
    if x == INF:
        return mp.mpf(0)
    if x == -INF:
        return mp.mpf(1)
    if x < 0:
        return 1 - t_upper(nu, -x)
    z = nu / (nu + x * x)
    return mp.betainc(nu / 2, mp.mpf(1) / 2, 0, z, regularized=True) / 2


def t_interval(nu, a, b):
    if b <= 0:
        return t_interval(nu, -b, -a)
    return t_upper(nu, a) - t_upper(nu, b)


def chi_density(nu, s):
    # density of S = sqrt(W / nu), W ~ chi-square(nu)
    return 2 * (nu / 2) ** (nu / 2) / mp.gamma(nu / 2) * s ** (nu - 1) * mp.exp(-nu * s * s / 2)


def chi_points(nu):
    w = 1 / mp.sqrt(2 * nu)
    pts = [0] + [p for p in (1 - 4 * w, 1 - w, 1, 1 + w, 1 + 4 * w) if p > 0] + [INF]
    return sorted(set(pts))


def noncentral_cdf(nu, delta, t):
    """P(T <= t) for the noncentral t: for t >= 0, Phi(-delta) plus half the
    sum over j of p_j I_x(j + 1/2, nu/2) + q_j I_x(j + 1, nu/2), x = t^2/(t^2 + nu);
    for t < 0 the reflection 1 - P(T <= -t; -delta)."""
    if t == INF:
        return mp.mpf(1)
    if t == -INF:
        return mp.mpf(0)
    if t < 0:
        return 1 - noncentral_cdf(nu, -delta, -t)
    x = t * t / (t * t + nu)
    lam = delta * delta / 2
    total = mp.mpf(0)
    j = 0
    while True:
        p = mp.exp(-lam) * lam ** j / mp.factorial(j)
        q = delta * mp.exp(-lam) * lam ** j / (mp.sqrt(2) * mp.gamma(j + mp.mpf(3) / 2))
        term = p * mp.betainc(j + mp.mpf(1) / 2, nu / 2, 0, x, regularized=True) + \
            q * mp.betainc(j + 1, nu / 2, 0, x, regularized=True)
        total += term
        j += 1
        if j > lam + 10 and abs(term) < mp.mpf(10) ** (-mp.mp.dps):
            break
    return mp.ncdf(-delta) + total / 2


def noncentral_interval(nu, delta, a, b):
    # Enough digits that a tail far below the largest value survives the
    # difference: 60 beyond the tail's own exponent.
    saved = mp.mp.dps
    mp.mp.dps = 60
    rough = abs(noncentral_cdf(nu, delta, b) - noncentral_cdf(nu, delta, a))
    digits = 60
    for limit in (a, b):
        if limit not in (INF, -INF) and abs(limit) > 1:
            digits = max(digits, int(60 + nu * mp.log10(abs(limit)) + 10))
    mp.mp.dps = digits
    value = noncentral_cdf(nu, delta, b) - noncentral_cdf(nu, delta, a)
    mp.mp.dps = saved
    return +value


def univariate_rows():
    rows = []

    def add(kind, nu, delta, a, b, value, source):
        log_value = mp.log(value) if value > 0 else -INF
        rows.append(f"    {{{kind}, {cxx(nu)}, {cxx(delta)}, {cxx(a)}, {cxx(b)}, "
                    f"{cxx_value(value)}, {cxx(log_value) if log_value != -INF else '-kInf'}}},  // {source}")

    normal = [(8, INF), (20, INF), (37, INF), (-INF, -30), (1, 2), (-1.5, 0.25),
              (5, 5.0001), (-1e-9, 1e-9), (30, 31), (0.3, 0.30000001), (100, INF),
              (1000, INF), (-INF, -150), (60, 60.5), (3, 3.5)]
    for a, b in normal:
        a, b = mp.mpf(a), mp.mpf(b)
        add("kCentral", INF, 0, a, b, normal_interval(a, b), "normal: erfc")
    central = [(100000, 8, INF), (3, 10, INF), (0.5, 1e6, INF), (2.5, -INF, -50), (30, 2, 3),
               (7, 1e10, INF), (50, 1e8, INF), (4.5, 1, 1.000001), (1, -INF, 0.5),
               (12.25, -0.5, 0.75), (1e6, 40, INF), (0.1, 1e30, INF), (2, 1e-8, 2e-8)]
    for nu, a, b in central:
        nu, a, b = mp.mpf(nu), mp.mpf(a), mp.mpf(b)
        add("kCentral", nu, 0, a, b, t_interval(nu, a, b), "t: incomplete beta")
    shifted = [(4, 1.5, 3, 6), (9.5, -2, -INF, -10), (INF, 2, 3, INF)]
    for nu, d, a, b in shifted:
        nu, d, a, b = mp.mpf(nu), mp.mpf(d), mp.mpf(a), mp.mpf(b)
        value = normal_interval(a - d, b - d) if nu == INF else t_interval(nu, a - d, b - d)
        add("kShifted", nu, d, a, b, value, "shifted: central at a - delta, b - delta")
    noncentral = [(5, 1, 3, INF), (5, 1, -INF, -2), (10, -2, 1, 2), (3.5, 4, 20, INF),
                  (1, 0.5, -INF, -10), (20, 3, -INF, 0), (0.5, 1.5, 100, INF),
                  (50, -1, -1.5, -0.5), (8, 6, -INF, 1), (4, 2, 1e4, INF), (INF, 1.25, 2, 3),
                  # far tails, below the smallest double: the log form
                  (5, 1, -INF, -1e70), (30, -3, 40, INF)]
    for nu, d, a, b in noncentral:
        nu, d, a, b = mp.mpf(nu), mp.mpf(d), mp.mpf(a), mp.mpf(b)
        if nu == INF:
            value = normal_interval(a - d, b - d)
        else:
            value = noncentral_interval(nu, d, a, b)
        add("kNoncentral", nu, d, a, b, value, "noncentral: mpmath.quad over S")
    return rows


# ---- bivariate ----------------------------------------------------------

def split_points(lo, hi, fixed=(-10, -2, 0, 2, 10)):
    """Points for mpmath.quad on [lo, hi]: fixed interior points and, from each
    finite end beyond 3 in magnitude (where a tail's mass piles up against the
    end), geometric steps |end| 8^-j, j = -1 .. 10."""
    pts = {lo, hi}
    pts.update(mp.mpf(p) for p in fixed if lo < p < hi)
    for end, sign in ((lo, 1), (hi, -1)):
        if end in (INF, -INF) or abs(end) <= 3:
            continue
        for j in range(-3, 41):
            p = end + sign * abs(end) * mp.mpf(2) ** -j
            if lo < p < hi:
                pts.add(p)
    return sorted(pts)


def bvn_rect(a1, b1, a2, b2, rho):
    if rho == 1:
        return normal_interval(max(a1, a2), min(b1, b2)) if max(a1, a2) < min(b1, b2) else mp.mpf(0)
    sig = mp.sqrt(1 - rho * rho)

    def g(x):
        return mp.npdf(x) * normal_interval((a2 - rho * x) / sig, (b2 - rho * x) / sig)
    return mp.quad(g, split_points(a1, b1))


def bvt_rect(nu, a1, b1, a2, b2, rho):
    def f(x):
        return mp.gamma((nu + 1) / 2) / (mp.sqrt(nu * mp.pi) * mp.gamma(nu / 2)) * (1 + x * x / nu) ** (-(nu + 1) / 2)

    def g(x):
        scale = mp.sqrt((1 - rho * rho) * (nu + x * x) / (nu + 1))
        return f(x) * t_interval(nu + 1, (a2 - rho * x) / scale, (b2 - rho * x) / scale)
    return mp.quad(g, split_points(a1, b1))


def bvt_far_upper(nu, a1, a2, rho):
    """P(X1 > a1, X2 > a2) for the t law at huge limits a_i = L alpha_i, as
    the mixture over S in t = S L: int C (t/L)^(nu-1) e^(-nu t^2 / 2L^2)
    P(Z1 > alpha_1 t, Z2 > alpha_2 t) dt / L, C = 2 (nu/2)^(nu/2) / Gamma(nu/2)
    (exact; the conditional form's quadrature does not resolve such tails)."""
    scale = max(abs(a1), abs(a2))
    al1, al2 = a1 / scale, a2 / scale
    c = 2 * (nu / 2) ** (nu / 2) / mp.gamma(nu / 2)
    sig = mp.sqrt(1 - rho * rho)

    def upper_normal(t):
        h, k = al1 * t, al2 * t
        inner = [h] + [h + mp.mpf(2) ** j for j in range(-4, 5)] + [INF]
        return mp.quad(lambda x: mp.npdf(x) * mp.ncdf(-(k - rho * x) / sig), inner)

    def g(t):
        return c * (t / scale) ** (nu - 1) * mp.exp(-nu * t * t / (2 * scale * scale)) * upper_normal(t) / scale
    # Fine splits: coarse ones leave mpmath.quad 1e-8 short on this integrand.
    outer = sorted(set([mp.mpf(0), INF] + [mp.mpf(2) ** (j / 2) for j in range(-10, 9)]))
    return mp.quad(g, outer)


def noncentral_bvt_rect(nu, d1, d2, a1, b1, a2, b2, rho):
    def g(s):
        return bvn_rect(a1 * s - d1, b1 * s - d1, a2 * s - d2, b2 * s - d2, rho) * chi_density(nu, s)
    return mp.quad(g, chi_points(nu))


def bivariate_rows():
    rows = []

    def add(kind, nu, d, a1, b1, a2, b2, rho, value, source):
        rows.append(f"    {{{kind}, {cxx(nu)}, {{{cxx(d[0])}, {cxx(d[1])}}}, {{{cxx(a1)}, {cxx(a2)}}}, "
                    f"{{{cxx(b1)}, {cxx(b2)}}}, {cxx(rho)}, {cxx_value(value)}, {cxx(mp.log(value))}}},"
                    f"  // {source}")

    cases = [
        # nu, a1, b1, a2, b2, rho
        (INF, -INF, 0, -INF, 0, 0.3), (INF, -1, 2, -0.5, 1.5, -0.7), (INF, 1, INF, 2, INF, 0.95),
        (INF, -INF, 1.5, -INF, -1, -0.99), (INF, 0.5, 1, 0.5, 1, 0.999999), (INF, 3, INF, 3, INF, 0.5),
        (INF, 5, INF, 5, INF, -0.5), (INF, -2, 2, -2, 2, 0.9), (INF, 6, 7, -INF, 0, 0.2),
        (INF, -INF, INF, 1, 2, 0.6), (INF, 0.1, 0.2, 0.1, 0.2, -0.925),
        (1, -INF, 0.5, -INF, 1, 0.4), (2, 1, 3, -1, 1, -0.6), (3, 2, INF, 2, INF, 0.7),
        (4, -INF, -3, -INF, -3, 0.95), (5, -1, 1, -1, 1, -0.3), (10, 0, 2, 1, INF, 0.1),
        (30, -INF, 2.5, -INF, -0.5, 0.98), (250, 1, 2, 0.5, 3, 0.45),
        (2.5, -INF, 1, -INF, 1, 0.5), (0.7, 1, INF, -INF, 2, -0.8), (7.3, -0.5, 0.5, 0.2, 1.7, 0.97),
        (12.6, 4, INF, 4, INF, 0.3), (1.5, -3, 3, -1, INF, -0.999), (3, 40, INF, 40, INF, 0.6),
    ]
    for nu, a1, b1, a2, b2, rho in cases:
        nu, a1, b1, a2, b2, rho = (mp.mpf(v) for v in (nu, a1, b1, a2, b2, rho))
        if nu == INF:
            value, source = bvn_rect(a1, b1, a2, b2, rho), "normal: conditional form"
        else:
            value, source = bvt_rect(nu, a1, b1, a2, b2, rho), "t: conditional form"
        add("kCentral", nu, (0, 0), a1, b1, a2, b2, rho, value, source)
    noncentral = [(5, (1, 0.5), -INF, 2, -INF, 1, 0.5), (3.5, (-1, 2), 0, 3, 1, INF, -0.4),
                  (12, (0.5, 0.5), 1, INF, 1, INF, 0.8), (2, (2, -1), -1, 1, -2, 0, 0.2)]
    # Far tails, for the log forms (the values themselves may underflow).
    far = [(INF, 40, INF, 40, INF, 0.5), (INF, 30, INF, -INF, -35, -0.3), (INF, 8, 9, 7, INF, 0.9),
           (3, 1e120, INF, 1e120, INF, 0.2), (4.5, -INF, -1e80, -INF, -1e80, -0.5),
           (10, 200, 300, 150, INF, 0.7), (INF, -INF, -25, -INF, -25, -0.999)]
    for nu, a1, b1, a2, b2, rho in far:
        nu, a1, b1, a2, b2, rho = (mp.mpf(v) for v in (nu, a1, b1, a2, b2, rho))
        if nu == INF:
            value, source = bvn_rect(a1, b1, a2, b2, rho), "normal far tail: conditional form"
        elif min(abs(a1), abs(b1)) > 1e50 or min(abs(a2), abs(b2)) > 1e50:
            # an orthant at huge limits; the lower one by symmetry
            if b1 == INF:
                value = bvt_far_upper(nu, a1, a2, rho)
            else:
                value = bvt_far_upper(nu, -b1, -b2, rho)
            source = "t far tail: mixture over S scaled by the limit"
        else:
            value, source = bvt_rect(nu, a1, b1, a2, b2, rho), "t far tail: conditional form"
        add("kCentral", nu, (0, 0), a1, b1, a2, b2, rho, value, source)
    mp.mp.dps = 20
    for nu, d, a1, b1, a2, b2, rho in noncentral:
        nu, a1, b1, a2, b2, rho = (mp.mpf(v) for v in (nu, a1, b1, a2, b2, rho))
        d = (mp.mpf(d[0]), mp.mpf(d[1]))
        value = noncentral_bvt_rect(nu, d[0], d[1], a1, b1, a2, b2, rho)
        add("kNoncentral", nu, d, a1, b1, a2, b2, rho, value, "noncentral: nested mpmath.quad over S")
    return rows


HEADER = """// Generated by tests/data/closed_form/generate.py (mpmath {dps}); do not edit.
// {what}
"""

with open(os.path.join(HERE, "univariate_cases.inc"), "w") as out:
    out.write(HEADER.format(dps=mp.__version__, what="{kind, nu, delta, lower, upper, value, log value}"))
    out.write("\n".join(univariate_rows()) + "\n")
with open(os.path.join(HERE, "bivariate_cases.inc"), "w") as out:
    out.write(HEADER.format(dps=mp.__version__, what="{kind, nu, delta, lower, upper, rho, value, log value}"))
    out.write("\n".join(bivariate_rows()) + "\n")
