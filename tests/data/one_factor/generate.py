#!/usr/bin/env python3
"""Reference probabilities of one-factor problems, for the general and tail methods.

Room: test data (tests/data/one_factor). Writes cases.csv beside this file; the
C++ reader is tests/support/one_factor.h. Uses only Debian's python3-numpy,
python3-scipy (scipy.special, scipy.optimize) and python3-mpmath.

A one-factor correlation r_ij = l_i l_j (|l_i| < 1) is Z_i = l_i Y + s_i E_i with
Y, E_i independent standard normals and s_i = sqrt(1 - l_i^2), so conditionally
on Y = y the variables are independent (Dunnett & Sobel 1955; Genz & Bretz 2009,
sec. 2.3). With S = sqrt(W / nu), W ~ chi-square(nu), independent of Z:

  normal:      P = int phi(y) prod_i [Phi((b_i - d_i - l_i y)/s_i) - Phi((a_i - d_i - l_i y)/s_i)] dy
  noncentral:  X_i = (Z_i + d_i)/S, limits b_i s - d_i inside Phi, then int f_S(s) ds
  shifted:     X_i = d_i + Z_i/S,   limits (b_i - d_i) s

Variables come in groups of identical ones (count, l, a, b, delta, scale), so the
product is prod over groups of term^count, summed in logs, and n = 1000 is a
handful of numbers. A covariance case is Sigma = D R D with D = diag(scale):
limits and delta are in the scaled units and divided by the scale here.

The integrand is log-concave in (s, y) (Prekopa: each term is a normal
probability of a box whose limits are affine in (s, y); the chi density is
log-concave for nu >= 1), hence unimodal in (t = log s, y). So: find the peak of
log f, grow a box until log f is at least kDrop below the peak on every edge,
and integrate exp(log f - peak) on the box by adaptive Gauss-Kronrod cubature.
The error estimate is the larger of the difference from a second, tighter
cubature on a box 25% larger, that one's own error bound and a rounding floor;
every normal case and a subset of the t cases are computed once more with
mpmath's tanh-sinh quadrature at 20 digits, where the probability itself may
lie far below 1e-308.

Known answer: an orthant with all correlations 1/2 (l = sqrt(1/2)) is 1/(n+1)
for every nu; the self-check below runs it before anything is written.

Regenerate (about five minutes on six processes):  python3 tests/data/one_factor/generate.py
"""

import concurrent.futures
import math
import os
import sys

import mpmath
import numpy as np
from scipy import optimize, special

INF = math.inf
EPS = np.finfo(float).eps
LOG_SQRT_2PI = 0.5 * math.log(2.0 * math.pi)
# Edges of the integration box lie this far below the peak of log f: the mass
# left outside is about e^-60 of the total.
kDrop = 60.0
# Gauss-Legendre nodes on [-1, 1] for the narrow-interval normal probabilities.
GL_NARROW = np.polynomial.legendre.leggauss(12)
# t cases checked with mpmath: every k-th row, and the deepest ones.
MPMATH_EVERY = 10
MPMATH_DPS = 20


def log_diff_ndtr(u, v):
    """log(Phi(u) - Phi(v)) for u > v elementwise, with relative accuracy.

    Both in the upper half: the difference of upper tails, Q(v) - Q(u), keeps
    the small numbers small. Close limits, |u - v| (1 + |mid|) < 1: the
    difference cancels, so integrate phi over [v, u] directly,
    phi(m) h sum_k w_k exp(-m h x_k - (h x_k)^2 / 2), m the midpoint and h the
    half-width (12 Gauss-Legendre nodes are exact to rounding there).
    """
    u, v = np.broadcast_arrays(np.asarray(u, float), np.asarray(v, float))
    upper = v > 0
    hi = np.where(upper, -v, u)
    lo = np.where(upper, -u, v)
    lh = special.log_ndtr(hi)
    ll = special.log_ndtr(lo)
    with np.errstate(divide="ignore", invalid="ignore"):
        out = lh + np.log1p(-np.exp(ll - lh))
    with np.errstate(invalid="ignore"):
        m = 0.5 * (u + v)
        h = 0.5 * (u - v)
        narrow = np.isfinite(u) & np.isfinite(v) & (h * (1.0 + np.abs(m)) < 1.0)
    if narrow.any():
        mm = m[narrow][:, None]
        hh = h[narrow][:, None]
        x, w = GL_NARROW
        xs = hh * x[None, :]
        e = special.logsumexp(-mm * xs - 0.5 * xs * xs, b=w[None, :], axis=1)
        out = np.array(out, copy=True)
        out[narrow] = -0.5 * m[narrow] ** 2 - LOG_SQRT_2PI + np.log(h[narrow]) + e
    return out


class Case:
    """One problem: groups of identical variables and the law."""

    def __init__(self, cid, nu, delta_kind, matrix_kind, groups):
        self.id = cid
        self.nu = float(nu)
        self.delta_kind = delta_kind  # none, noncentral, shifted
        self.matrix_kind = matrix_kind  # correlation, covariance
        self.groups = [tuple(float(x) for x in g) for g in groups]
        for count, l, a, b, d, scale in self.groups:
            assert count >= 1 and count == int(count)
            assert abs(l) < 1 and a < b and scale > 0 and math.isfinite(d)
            assert matrix_kind == "covariance" or scale == 1.0
            assert delta_kind != "none" or d == 0.0
        self.n = int(sum(g[0] for g in self.groups))

    def standard(self):
        """Per group: count, l, s, A, B, D in standard units."""
        out = []
        for count, l, a, b, d, scale in self.groups:
            out.append((count, l, math.sqrt(1.0 - l * l), a / scale, b / scale, d / scale))
        return out


def chi_log_constant(nu):
    """log density of T = log S is c(nu) + nu (t - expm1(2t)/2); returns c(nu).

    f_T(t) = 2 nu e^{2t} f_W(nu e^{2t}); the large terms cancel, so the
    constant is summed at high precision."""
    mpmath.mp.dps = 50
    nu_mp = mpmath.mpf(nu)
    c = (nu_mp / 2) * mpmath.log(nu_mp) - (nu_mp / 2 - 1) * mpmath.log(2) \
        - mpmath.loggamma(nu_mp / 2) - nu_mp / 2
    return float(c)


class Integrand:
    """log f on (t, y) for the t laws, on y for the normal law."""

    def __init__(self, case):
        self.case = case
        self.g = case.standard()
        self.normal = math.isinf(case.nu)
        if not self.normal:
            self.c = chi_log_constant(case.nu)

    def limits(self, t):
        """Per group (lower, upper) limits of l y + s E before dividing, at s = e^t."""
        out = []
        for count, l, sg, A, B, D in self.g:
            if self.normal:
                out.append((A - D, B - D))
            else:
                s = np.exp(t)
                if self.case.delta_kind == "shifted":
                    out.append(((A - D) * s, (B - D) * s))
                else:
                    out.append((A * s - D, B * s - D))
        return out

    def terms(self, t, y):
        """Per group log term at (t, y), arrays broadcast."""
        out = []
        for (count, l, sg, A, B, D), (lo, hi) in zip(self.g, self.limits(t)):
            with np.errstate(invalid="ignore"):
                u = (hi - l * y) / sg
                v = (lo - l * y) / sg
            out.append(log_diff_ndtr(u, v))
        return out

    def __call__(self, t, y):
        with np.errstate(over="ignore", divide="ignore", invalid="ignore"):
            return self._log_f(t, y)

    def _log_f(self, t, y):
        y = np.asarray(y, float)
        t = np.asarray(t, float)
        val = -0.5 * y * y - LOG_SQRT_2PI
        if not self.normal:
            val = val + self.c + self.case.nu * (t - 0.5 * np.expm1(2.0 * t))
        for (count, *_), lt in zip(self.g, self.terms(t, y)):
            val = val + count * lt
        return val

    def magnitude(self, t, y):
        """Sum of the magnitudes of the parts of log f: its rounding scale."""
        m = 0.5 * y * y + LOG_SQRT_2PI
        if not self.normal:
            m += abs(self.c) + self.case.nu * abs(t - 0.5 * math.expm1(2.0 * t))
        for (count, *_), lt in zip(self.g, self.terms(t, y)):
            m += count * abs(float(lt))
        return m


def t_range(nu):
    """Where the density of T = log S may still matter (down to about e^-1700)."""
    return max(-700.0, -1700.0 / nu - 3.0), 0.5 * math.log1p(3400.0 / nu) + 0.5


def find_peak(f):
    """The maximum of the unimodal log f: a coarse grid, then a local search."""
    ys = np.linspace(-80.0, 80.0, 321)
    if f.normal:
        vals = f(0.0, ys)
        y0 = ys[int(np.argmax(vals))]
        r = optimize.minimize_scalar(lambda y: -float(f(0.0, y)), bracket=(y0 - 0.5, y0 + 0.5))
        return np.array([r.x]), -r.fun
    lo, hi = t_range(f.case.nu)
    ts = np.linspace(lo, hi, 600)
    vals = f(ts[:, None], ys[None, :])
    i, j = np.unravel_index(int(np.argmax(vals)), vals.shape)
    x0 = np.array([ts[i], ys[j]])
    neg = lambda x: -float(f(x[0], x[1]))
    r = optimize.minimize(neg, x0, method="Nelder-Mead",
                          options={"xatol": 1e-10, "fatol": 1e-13, "maxiter": 4000})
    r = optimize.minimize(neg, r.x, method="BFGS", options={"gtol": 1e-9})
    return r.x, -r.fun


def hessian(f, x):
    """Central-difference Hessian of log f at x."""
    k = len(x)
    h = 1e-4 * (1.0 + np.abs(x))
    H = np.zeros((k, k))
    call = (lambda z: float(f(0.0, z[0]))) if f.normal else (lambda z: float(f(z[0], z[1])))
    f0 = call(x)
    for i in range(k):
        for j in range(k):
            ei = np.eye(k)[i] * h[i]
            ej = np.eye(k)[j] * h[j]
            H[i, j] = (call(x + ei + ej) - call(x + ei - ej) - call(x - ei + ej) + call(x - ei - ej)) / (4 * h[i] * h[j])
    return H


def find_box(f, peak, top):
    """A box around the peak with log f below top - kDrop on every edge."""
    H = hessian(f, peak)
    try:
        C = np.linalg.inv(-H)
        half = np.sqrt(np.maximum(2.0 * kDrop * np.diag(C), 1e-6))
    except np.linalg.LinAlgError:
        half = np.ones(len(peak))
    if not np.all(np.isfinite(half)):
        half = np.ones(len(peak))
    lo = peak - half
    hi = peak + half
    tmin = -740.0
    for _ in range(60):
        grown = False
        if f.normal:
            for side, val in (("lo", lo[0]), ("hi", hi[0])):
                if float(f(0.0, val)) > top - kDrop:
                    if side == "lo":
                        lo[0] = peak[0] - 2 * (peak[0] - lo[0])
                    else:
                        hi[0] = peak[0] + 2 * (hi[0] - peak[0])
                    grown = True
        else:
            ts = np.linspace(lo[0], hi[0], 257)
            ys = np.linspace(lo[1], hi[1], 257)
            edges = {
                "t_lo": f(lo[0], ys), "t_hi": f(hi[0], ys),
                "y_lo": f(ts, lo[1]), "y_hi": f(ts, hi[1]),
            }
            for name, vals in edges.items():
                if np.max(vals) > top - kDrop:
                    axis = 0 if name[0] == "t" else 1
                    if name.endswith("lo"):
                        lo[axis] = peak[axis] - 2 * (peak[axis] - lo[axis])
                        if axis == 0 and lo[0] < tmin:
                            lo[0] = tmin
                    else:
                        hi[axis] = peak[axis] + 2 * (hi[axis] - peak[axis])
                    grown = True
        if not grown:
            return lo, hi
    raise RuntimeError("box did not close: " + f.case.id)


# Gauss-Kronrod 7-15 pair on [-1, 1] (Piessens et al., QUADPACK, 1983, qk15):
# the 15 Kronrod nodes (the 7 Gauss nodes are every second one) and weights.
GK_X = np.array([0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                 0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                 0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                 0.207784955007898467600689403773245, 0.0])
GK_WK = np.array([0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                  0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                  0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                  0.204432940075298892414161999234649, 0.209482141084727828012999174891714])
GK_WG = np.array([0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                  0.381830050505118944950369775488975, 0.417959183673469387755102040816327])
X15 = np.concatenate([-GK_X[:-1], GK_X[::-1]])
WK15 = np.concatenate([GK_WK[:-1], GK_WK[::-1]])
WG15 = np.zeros(15)
WG15[1::2] = np.concatenate([GK_WG[:-1], GK_WG[::-1]])
# Rectangles (intervals) at most, before an integral is given up.
MAX_CELLS = 60000


def cells_rule(f, lo, hi, top, normal):
    """Kronrod estimates, Kronrod-minus-Gauss errors and the axis to split for cells [lo, hi]."""
    c = 0.5 * (lo + hi)
    h = 0.5 * (hi - lo)
    if normal:
        y = c[:, 0, None] + h[:, 0, None] * X15[None, :]
        v = np.exp(f(0.0, y) - top)
        k = h[:, 0] * (v @ WK15)
        e = np.abs(k - h[:, 0] * (v @ WG15))
        return k, e, np.zeros(len(k), int)
    t = c[:, 0, None] + h[:, 0, None] * X15[None, :]
    y = c[:, 1, None] + h[:, 1, None] * X15[None, :]
    v = np.exp(f(t[:, :, None], y[:, None, :]) - top)
    area = h[:, 0] * h[:, 1]
    kk = area * np.einsum("mij,i,j->m", v, WK15, WK15)
    e0 = np.abs(kk - area * np.einsum("mij,i,j->m", v, WG15, WK15))
    e1 = np.abs(kk - area * np.einsum("mij,i,j->m", v, WK15, WG15))
    return kk, e0 + e1, (e1 > e0).astype(int)


def integrate(f, lo, hi, top, rtol):
    """log of the integral of exp(log f) over the box, and the error bound reached.

    Globally adaptive Gauss-Kronrod cubature (tensor 7-15 rule on rectangles,
    as in Genz & Malik's and QUADPACK's schemes): the cells carrying most of
    the Kronrod-minus-Gauss error are halved along the axis whose Gauss rule
    disagrees more, until that error sum is below rtol of the integral."""
    dim = 1 if f.normal else 2
    split = 8
    grids = [np.linspace(lo[d], hi[d], split + 1) for d in range(dim)]
    mesh = np.meshgrid(*[np.arange(split)] * dim, indexing="ij")
    idx = np.stack([m.ravel() for m in mesh], axis=1)
    clo = np.stack([grids[d][idx[:, d]] for d in range(dim)], axis=1)
    chi = np.stack([grids[d][idx[:, d] + 1] for d in range(dim)], axis=1)
    k, e, ax = cells_rule(f, clo, chi, top, f.normal)
    while True:
        total = float(np.sum(k))
        err = float(np.sum(e))
        if err <= rtol * total:
            return top + math.log(total), err / total
        if len(k) > MAX_CELLS:
            raise RuntimeError("cubature did not converge: " + f.case.id)
        order = np.argsort(-e)
        cum = np.cumsum(e[order])
        m = int(np.searchsorted(cum, 0.5 * err)) + 1
        pick = order[:m]
        keep = np.ones(len(k), bool)
        keep[pick] = False
        plo, phi_, pax = clo[pick], chi[pick], ax[pick]
        mid = 0.5 * (plo + phi_)
        rows = np.arange(m)
        lo_a, hi_a = plo.copy(), phi_.copy()
        hi_a[rows, pax] = mid[rows, pax]
        lo_b, hi_b = plo.copy(), phi_.copy()
        lo_b[rows, pax] = mid[rows, pax]
        nlo = np.concatenate([lo_a, lo_b])
        nhi = np.concatenate([hi_a, hi_b])
        nk, ne, nax = cells_rule(f, nlo, nhi, top, f.normal)
        clo = np.concatenate([clo[keep], nlo])
        chi = np.concatenate([chi[keep], nhi])
        k = np.concatenate([k[keep], nk])
        e = np.concatenate([e[keep], ne])
        ax = np.concatenate([ax[keep], nax])


def reference(case):
    """log P and its estimated relative accuracy.

    The reference is the tighter of two cubatures (the second on a box 25%
    larger); the accuracy is the larger of their difference, the tighter one's
    own error bound and the rounding floor of log f's parts."""
    f = Integrand(case)
    peak, top = find_peak(f)
    lo, hi = find_box(f, peak, top)
    t0, y0 = (0.0, peak[0]) if f.normal else (peak[0], peak[1])
    floor = 8.0 * EPS * (f.magnitude(t0, y0) + 10.0)
    # The Kronrod-minus-Gauss differences cannot fall below the rounding of
    # log f, so neither can the tolerance.
    rough, _ = integrate(f, lo, hi, top, max(1e-11, 10.0 * floor))
    grow = 0.25 * (hi - lo)
    lo2 = lo - grow
    if not f.normal:
        lo2[0] = max(lo2[0], -740.0)
    fine, bound = integrate(f, lo2, hi + grow, top, max(1e-14, 4.0 * floor))
    acc = max(abs(math.expm1(rough - fine)), bound, floor)
    return fine, acc, (peak, lo2, hi + grow, top)


def mp_log_term(u, v):
    if v > 0:
        return mpmath.log(mpmath.ncdf(-v) - mpmath.ncdf(-u))
    return mpmath.log(mpmath.ncdf(u) - mpmath.ncdf(v))


def mp_reference(case, box):
    """log P again, with mpmath's tanh-sinh quadrature at MPMATH_DPS digits.

    Independent of the double-precision path: mpmath's own normal probabilities
    (no log_ndtr, no narrow-interval rule), its own chi density and quadrature."""
    peak, lo, hi, top = box
    mpmath.mp.dps = MPMATH_DPS
    g = case.standard()
    nu = mpmath.mpf(case.nu) if math.isfinite(case.nu) else None
    shifted = case.delta_kind == "shifted"
    mp_inf = mpmath.inf

    def lim(x):
        return mp_inf if x == INF else (-mp_inf if x == -INF else mpmath.mpf(x))

    gs = [(int(c), mpmath.mpf(l), mpmath.sqrt(1 - mpmath.mpf(l) ** 2), lim(A), lim(B), mpmath.mpf(D))
          for c, l, sg, A, B, D in g]
    if nu is not None:
        cnu = (nu / 2) * mpmath.log(nu) - (nu / 2 - 1) * mpmath.log(2) - mpmath.loggamma(nu / 2)

    def logf(t, y):
        val = -y * y / 2 - mpmath.log(2 * mpmath.pi) / 2
        if nu is None:
            s = None
        else:
            s = mpmath.exp(t)
            w = nu * s * s
            val += cnu + nu * t - w / 2
        for c, l, sg, A, B, D in gs:
            if s is None:
                lo_, hi_ = A - D, B - D
            elif shifted:
                lo_, hi_ = (A - D) * s, (B - D) * s
            else:
                lo_, hi_ = A * s - D, B * s - D
            val += c * mp_log_term((hi_ - l * y) / sg, (lo_ - l * y) / sg)
        return val

    shift = mpmath.mpf(top)
    if nu is None:
        pts = [lo[0], peak[0], hi[0]]
        r = mpmath.quad(lambda y: mpmath.exp(logf(None, y) - shift), pts)
    else:
        r = mpmath.quad(lambda t, y: mpmath.exp(logf(t, y) - shift),
                        [lo[0], peak[0], hi[0]], [lo[1], peak[1], hi[1]])
    return float(shift + mpmath.log(r))


# ---------------------------------------------------------------------------
# The cases.
# ---------------------------------------------------------------------------

NUS = [1.0, 3.0, 4.37, 10.0, 30.0, 1000.0, INF]
HALF = math.sqrt(0.5)  # all correlations 1/2


def build_cases():
    cases = []

    def add(name, nu, dk, mk, groups):
        cases.append(Case("%03d-%s" % (len(cases) + 1, name), nu, dk, mk, groups))

    def nu_name(nu):
        return "normal" if math.isinf(nu) else ("nu%g" % nu)

    # Orthants with all correlations 1/2: 1/(n+1) for every nu. Lower orthants
    # over every n and nu; upper orthants and a covariance form for a few.
    for n in [2, 3, 5, 10, 20, 50, 100, 500, 1000]:
        for nu in NUS:
            if n in (5, 100) or nu in (NUS[n % 7], NUS[(n + 3) % 7]):
                add("half-lower-n%d-%s" % (n, nu_name(nu)), nu, "none", "correlation",
                    [(n, HALF, -INF, 0.0, 0.0, 1.0)])
    for n, nu in [(3, 4.37), (20, 1.0), (1000, 10.0), (10, INF)]:
        add("half-upper-n%d-%s" % (n, nu_name(nu)), nu, "none", "correlation",
            [(n, HALF, 0.0, INF, 0.0, 1.0)])
    for n, nu in [(5, 3.0), (50, INF)]:
        add("half-lower-cov-n%d-%s" % (n, nu_name(nu)), nu, "none", "covariance",
            [(n - n // 2, HALF, -INF, 0.0, 0.0, 2.5), (n // 2, -HALF, 0.0, INF, 0.0, 0.4)])

    # Independent normal variables (l = 0): products of univariate probabilities.
    add("indep-box-n2-normal", INF, "none", "correlation", [(2, 0.0, -1.0, 2.0, 0.0, 1.0)])
    add("indep-mixed-n10-normal", INF, "none", "correlation",
        [(4, 0.0, -INF, 1.5, 0.0, 1.0), (6, 0.0, -0.5, INF, 0.0, 1.0)])
    add("indep-shift-n100-normal", INF, "shifted", "covariance",
        [(50, 0.0, -2.0, 3.0, 0.5, 2.0), (50, 0.0, -INF, 1.0, -0.25, 0.5)])
    add("indep-upper-n1000-normal", INF, "noncentral", "correlation",
        [(1000, 0.0, 2.0, INF, 0.3, 1.0)])
    add("indep-narrow-n20-normal", INF, "none", "correlation",
        [(20, 0.0, 0.1, 0.1 + 1e-3, 0.0, 1.0)])

    # One structure over every nu, for the approach of t to the normal law.
    for nu in NUS + [1e5]:
        add("ladder-box-n10-%s" % nu_name(nu), nu, "none", "correlation",
            [(5, 0.6, -1.0, 1.5, 0.0, 1.0), (5, -0.4, -2.0, 0.5, 0.0, 1.0)])
    for nu in [10.0, 30.0, 1000.0, 1e5, INF]:
        add("ladder-upper-n5-%s" % nu_name(nu), nu, "none", "correlation",
            [(5, 0.5, 2.0, INF, 0.0, 1.0)])

    # The body: two-sided, narrow and mixed limits, negative loadings,
    # noncentral and shifted, covariance input, over n and nu.
    body = [
        # (name, groups) with count placeholders scaled to n below
        ("box", [(1, 0.5, -1.0, 1.0, 0.0, 1.0)]),
        ("box-neg", [(1, 0.7, -1.5, 2.0, 0.0, 1.0), (1, -0.5, -1.0, 1.0, 0.0, 1.0)]),
        ("mixed", [(1, 0.3, -INF, 1.0, 0.0, 1.0), (1, 0.8, -0.5, INF, 0.0, 1.0), (1, -0.6, -1.0, 2.5, 0.0, 1.0)]),
        ("narrow", [(1, 0.9, 0.2, 0.25, 0.0, 1.0), (1, 0.4, -2.0, 2.0, 0.0, 1.0)]),
        ("lower", [(1, 0.95, -INF, 1.0, 0.0, 1.0)]),
        ("upper-neg", [(1, 0.6, 0.5, INF, 0.0, 1.0), (1, -0.3, 0.2, INF, 0.0, 1.0)]),
    ]
    kinds = [("none", "correlation"), ("noncentral", "correlation"), ("shifted", "correlation"),
             ("none", "covariance"), ("noncentral", "covariance"), ("shifted", "covariance")]
    k = 0
    for n in [2, 3, 5, 10, 20, 50, 100, 500, 1000]:
        for name, proto in body:
            nu = NUS[k % 7]
            dk, mk = kinds[k % 6]
            k += 1
            ng = len(proto)
            if n < ng:
                continue
            counts = [n // ng + (1 if i < n % ng else 0) for i in range(ng)]
            groups = []
            for i, (c, l, a, b, d, sc) in enumerate(zip(counts, *zip(*[p[1:] for p in proto]))):
                # A wider box for many variables keeps the probability in the body.
                widen = 1.0 + 0.35 * math.log10(n)
                a2, b2 = a, b
                if name not in ("narrow",) or i > 0:
                    a2 = a * widen if a < 0 else a
                    b2 = b * widen if b > 0 else b
                if name == "upper-neg" and n >= 50:
                    a2 = -0.5 - 0.5 * math.log10(n)
                delta = 0.0 if dk == "none" else (0.3 if i % 2 == 0 else -0.2)
                scale = 1.0 if mk == "correlation" else [2.0, 0.5, 1.7][i % 3]
                groups.append((c, l, a2 * scale, b2 * scale, delta * scale, scale))
            add("%s-n%d-%s-%s-%s" % (name, n, nu_name(nu), dk, mk[:3]), nu, dk, mk, groups)

    # The top of the body (P about 0.9 and above) and its foot (1e-6 to 1e-12).
    for name, nu, dk, mk, groups in [
        ("wide-box-n2", INF, "none", "correlation", [(2, 0.5, -3.0, 3.0, 0.0, 1.0)]),
        ("wide-lower-n10", 3.0, "none", "correlation", [(10, 0.6, -INF, 6.0, 0.0, 1.0)]),
        ("wide-box-n100", 30.0, "noncentral", "covariance", [(60, 0.7, -9.0, 9.0, 0.5, 2.0), (40, -0.3, -3.0, 4.0, -0.2, 0.8)]),
        ("wide-upper-n1000", INF, "shifted", "correlation", [(1000, 0.7, -4.5, INF, 0.2, 1.0)]),
        ("wide-mixed-n50", 4.37, "shifted", "correlation", [(25, 0.8, -INF, 8.0, 0.3, 1.0), (25, 0.4, -6.0, INF, -0.3, 1.0)]),
        ("foot-upper-n3", 10.0, "none", "correlation", [(3, 0.5, 3.5, INF, 0.0, 1.0)]),
        ("foot-upper-n5", INF, "none", "correlation", [(5, 0.3, 2.5, INF, 0.0, 1.0)]),
        ("foot-upper-n10", 4.37, "none", "correlation", [(10, 0.5, 3.0, INF, 0.0, 1.0)]),
        ("foot-box-n20", 30.0, "shifted", "correlation", [(20, 0.6, 1.0, 2.5, 0.4, 1.0)]),
        ("foot-mixed-n50", 1.0, "noncentral", "covariance", [(25, 0.7, 1.5, INF, 0.5, 2.0), (25, -0.5, -INF, -0.5, 0.0, 1.0)]),
        ("foot-upper-n100", 1000.0, "none", "covariance", [(100, 0.8, 2.0, INF, 0.0, 3.0)]),
        ("foot-lower-n500", 3.0, "none", "correlation", [(500, 0.9, -INF, -0.8, 0.0, 1.0)]),
    ]:
        add("%s-%s" % (name, nu_name(nu)), nu, dk, mk, groups)

    # The legacy envelope: n <= 20, whole nu, central, correlation.
    for n, nu, groups in [
        (3, 1.0, [(2, 0.6, -1.0, 2.0, 0.0, 1.0), (1, -0.5, -INF, 0.5, 0.0, 1.0)]),
        (5, 3.0, [(5, 0.4, -1.5, 1.5, 0.0, 1.0)]),
        (8, 10.0, [(4, 0.7, -INF, 1.0, 0.0, 1.0), (4, 0.2, -1.0, INF, 0.0, 1.0)]),
        (12, 30.0, [(6, 0.5, -2.0, 2.0, 0.0, 1.0), (6, -0.6, -1.5, 2.5, 0.0, 1.0)]),
        (20, 4.0, [(10, 0.8, -INF, 1.5, 0.0, 1.0), (10, 0.3, -1.0, 3.0, 0.0, 1.0)]),
        (20, 1.0, [(20, 0.6, 0.0, INF, 0.0, 1.0)]),
    ]:
        add("legacy-n%d-nu%g" % (n, nu), nu, "none", "correlation", groups)

    # Tails: upper orthants and far boxes, down to e^-1500 for the normal law
    # and large nu, as far as a t law goes for small nu.
    tails = [
        # normal and nu = 1000
        (INF, "none", "correlation", [(2, 0.5, 6.0, INF, 0.0, 1.0)]),
        (INF, "none", "correlation", [(5, 0.3, 4.0, INF, 0.0, 1.0)]),
        (INF, "noncentral", "covariance", [(10, 0.7, 5.0, INF, -1.0, 2.0)]),
        (INF, "none", "correlation", [(50, 0.5, 3.0, INF, 0.0, 1.0)]),
        (INF, "shifted", "correlation", [(100, 0.9, 2.0, INF, -1.0, 1.0), (100, -0.2, -INF, -1.0, 0.5, 1.0)]),
        (INF, "none", "correlation", [(500, 0.6, 2.5, INF, 0.0, 1.0)]),
        (INF, "none", "covariance", [(1000, 0.5, 3.0, INF, 0.0, 1.5)]),
        (INF, "none", "correlation", [(1000, 0.2, 1.0, 1.6, 0.0, 1.0)]),
        (INF, "none", "correlation", [(3, 0.6, 41.0, INF, 0.0, 1.0)]),
        (INF, "none", "correlation", [(20, 0.4, 12.0, INF, 0.0, 1.0)]),
        (1000.0, "none", "correlation", [(5, 0.3, 4.0, INF, 0.0, 1.0)]),
        (1000.0, "noncentral", "correlation", [(20, 0.4, 12.0, INF, 1.0, 1.0)]),
        (1000.0, "none", "correlation", [(1000, 0.5, 3.0, INF, 0.0, 1.0)]),
        (1000.0, "shifted", "covariance", [(100, 0.8, 5.0, INF, 1.0, 3.0)]),
        # moderate nu
        (30.0, "none", "correlation", [(2, 0.5, 8.0, INF, 0.0, 1.0)]),
        (30.0, "none", "correlation", [(10, 0.6, 6.0, INF, 0.0, 1.0)]),
        (30.0, "noncentral", "correlation", [(100, 0.7, 4.0, INF, 0.5, 1.0)]),
        (10.0, "none", "correlation", [(3, 0.5, 20.0, INF, 0.0, 1.0)]),
        (10.0, "shifted", "covariance", [(5, 0.4, 40.0, INF, 2.0, 2.0)]),
        (10.0, "none", "correlation", [(2, -0.5, 1e5, INF, 0.0, 1.0), (1, 0.5, -INF, -1e5, 0.0, 1.0)]),
        (4.37, "none", "correlation", [(5, 0.5, 30.0, INF, 0.0, 1.0)]),
        (4.37, "noncentral", "correlation", [(3, 0.3, 1e4, INF, 2.0, 1.0)]),
        (3.0, "none", "correlation", [(2, 0.5, 1e3, INF, 0.0, 1.0)]),
        (3.0, "none", "covariance", [(10, 0.6, 1e10, INF, 0.0, 4.0)]),
        (3.0, "shifted", "correlation", [(20, 0.3, 1e20, 1e21, 5.0, 1.0)]),
        (1.0, "none", "correlation", [(2, 0.5, 1e6, INF, 0.0, 1.0)]),
        (1.0, "none", "correlation", [(5, 0.7, 1e50, INF, 0.0, 1.0)]),
        (1.0, "noncentral", "correlation", [(3, 0.4, 1e100, INF, 1.0, 1.0)]),
        (1.0, "none", "correlation", [(50, 0.5, 1e200, INF, 0.0, 1.0)]),
        (1.0, "none", "correlation", [(1000, 0.5, 10.0, INF, 0.0, 1.0)]),
    ]
    for nu, dk, mk, groups in tails:
        n = sum(g[0] for g in groups)
        add("tail-n%d-%s-%s-%s" % (n, nu_name(nu), dk, mk[:3]), nu, dk, mk, groups)

    # New cases go below, so that ids stay as they are.

    # One variable with limits, the others with none: a univariate probability
    # (Student t, noncentral t, normal), so the t machinery meets another
    # computation in every delta kind, at real nu and in the tails.
    free = lambda count, l: (count, l, -INF, INF, 0.0, 1.0)
    for nu, dk, mk, one, rest in [
        (4.37, "none", "correlation", (1, 0.6, -INF, 1.3, 0.0, 1.0), free(4, 0.5)),
        (3.0, "noncentral", "correlation", (1, 0.3, -0.5, 2.0, 1.0, 1.0), free(9, -0.4)),
        (10.0, "shifted", "covariance", (1, 0.7, 1.0, INF, 0.5, 2.0), (99, 0.6, -INF, INF, -0.3, 0.5)),
        (1000.0, "noncentral", "covariance", (1, 0.5, -INF, -3.0, 1.0, 1.5), (2, 0.5, -INF, INF, 0.2, 3.0)),
        (1.0, "none", "correlation", (1, 0.5, -2.0, 0.5, 0.0, 1.0), free(499, 0.5)),
        (4.37, "noncentral", "correlation", (1, 0.4, 30.0, INF, 2.0, 1.0), free(19, 0.4)),
        (30.0, "shifted", "correlation", (1, 0.2, 12.0, INF, -1.0, 1.0), free(999, 0.2)),
        (1.0, "none", "correlation", (1, 0.5, 1e100, INF, 0.0, 1.0), free(2, 0.5)),
        (3.0, "noncentral", "covariance", (1, -0.6, -INF, -40.0, 1.0, 2.0), (49, 0.3, -INF, INF, 0.5, 1.0)),
        (INF, "noncentral", "correlation", (1, 0.9, 40.0, INF, 2.0, 1.0), free(999, 0.9)),
    ]:
        n = one[0] + rest[0]
        add("marginal-n%d-%s-%s-%s" % (n, nu_name(nu), dk, mk[:3]), nu, dk, mk, [one, rest])

    # Tails at chosen depths: the finite limits are multiples of one b, solved
    # for (and rounded to three digits) so that log P is near the target; the
    # two rows near e^-708 straddle the end of the normal doubles.
    for nu, dk, mk, proto, target in [
        (INF, "none", "correlation", [(2, 0.5, 1.0, INF, 0.0, 1.0)], -50.0),
        (INF, "none", "correlation", [(2, 0.5, 1.0, INF, 0.0, 1.0)], -705.0),
        (INF, "none", "correlation", [(2, 0.5, 1.0, INF, 0.0, 1.0)], -1500.0),
        (INF, "noncentral", "covariance", [(6, 0.6, 1.0, INF, 0.5, 2.0), (4, -0.3, -INF, -0.5, -0.5, 0.5)], -200.0),
        (INF, "noncentral", "covariance", [(6, 0.6, 1.0, INF, 0.5, 2.0), (4, -0.3, -INF, -0.5, -0.5, 0.5)], -1500.0),
        (INF, "shifted", "correlation", [(100, 0.7, 1.0, INF, 0.3, 1.0)], -712.0),
        (INF, "shifted", "correlation", [(100, 0.7, 1.0, INF, 0.3, 1.0)], -1500.0),
        (INF, "none", "correlation", [(1000, 0.3, 1.0, INF, 0.0, 1.0)], -1500.0),
        (1000.0, "none", "correlation", [(1000, 0.3, 1.0, INF, 0.0, 1.0)], -1500.0),
        (1000.0, "noncentral", "correlation", [(250, 0.5, 1.0, INF, 1.0, 1.0), (250, 0.8, -INF, -1.0, 0.0, 1.0)], -700.0),
        (1000.0, "shifted", "covariance", [(2, 0.4, 1.0, INF, 2.0, 3.0)], -1500.0),
        (30.0, "none", "correlation", [(2, 0.5, 1.0, INF, 0.0, 1.0)], -460.0),
        (30.0, "noncentral", "covariance", [(50, 0.6, 1.0, 1.2, 0.5, 1.5)], -230.0),
        (10.0, "shifted", "covariance", [(20, 0.5, 1.0, INF, -1.0, 2.0)], -115.0),
        (10.0, "shifted", "covariance", [(20, 0.5, 1.0, INF, -1.0, 2.0)], -460.0),
        (10.0, "none", "correlation", [(500, 0.4, 1.0, INF, 0.0, 1.0)], -690.0),
        (4.37, "noncentral", "correlation", [(5, 0.7, 1.0, INF, 1.5, 1.0)], -46.0),
        (4.37, "noncentral", "correlation", [(5, 0.7, 1.0, INF, 1.5, 1.0)], -230.0),
        (4.37, "none", "covariance", [(1000, 0.5, 1.0, INF, 0.0, 0.7)], -115.0),
        (3.0, "none", "correlation", [(2, 0.5, 1.0, INF, 0.0, 1.0)], -115.0),
        (3.0, "none", "correlation", [(2, 0.5, 1.0, INF, 0.0, 1.0)], -460.0),
        (3.0, "shifted", "correlation", [(10, -0.6, -INF, -1.0, 0.5, 1.0), (10, 0.6, 1.0, INF, 0.5, 1.0)], -230.0),
        (1.0, "none", "correlation", [(100, 0.6, 1.0, INF, 0.0, 1.0)], -46.0),
        (1.0, "none", "correlation", [(100, 0.6, 1.0, INF, 0.0, 1.0)], -460.0),
        (1.0, "noncentral", "covariance", [(10, 0.3, 1.0, INF, 2.0, 5.0)], -460.0),
    ]:
        n = sum(g[0] for g in proto)
        cases.append(Target("%03d-depth-n%d-%s-%s-%s" % (len(cases) + 1, n, nu_name(nu), dk, mk[:3]),
                            nu, dk, mk, proto, target))
    return cases


class Target:
    """A case whose finite limits are b times those of proto, b to be solved
    for so that log P comes near target."""

    def __init__(self, cid, nu, delta_kind, matrix_kind, proto, target):
        self.id, self.nu, self.delta_kind, self.matrix_kind = cid, nu, delta_kind, matrix_kind
        self.proto, self.target = proto, target

    def case(self, b):
        groups = [(c, l, a * b if math.isfinite(a) else a, hi * b if math.isfinite(hi) else hi, d, sc)
                  for c, l, a, hi, d, sc in self.proto]
        return Case(self.id, self.nu, self.delta_kind, self.matrix_kind, groups)

    def solve(self):
        def gap(x):
            f = Integrand(self.case(math.exp(x)))
            try:
                peak, top = find_peak(f)
                if not math.isfinite(top):
                    raise ValueError("no finite peak")
                lo, hi = find_box(f, peak, top)
                return integrate(f, lo, hi, top, 1e-8)[0] - self.target
            except (ValueError, RuntimeError):
                # Limits so far out that log f is -inf wherever the search
                # looks: far below any target.
                return -1e300
        # Grow b until P falls below the target (a log P that is -inf, from
        # limits beyond any double, would stop the peak search), then Brent.
        lo, step = 0.0, 0.5
        while gap(lo + step) > 0.0:
            lo += step
            step *= 1.5
        x = optimize.brentq(gap, lo, lo + step, xtol=1e-6)
        b = float("%.3g" % math.exp(x))
        return self.case(b)


def fmt(x):
    if x == INF:
        return "inf"
    if x == -INF:
        return "-inf"
    if x == int(x) and abs(x) < 1e15:
        return "%d" % x
    return repr(float(x))


def tag(log_p):
    body = log_p >= math.log(1e-12)
    tail = log_p <= math.log(1e-5)
    return "both" if body and tail else ("body" if body else "tail")


def self_check():
    """Known answers before anything is written."""
    for nu in [1.0, 4.37, INF]:
        c = Case("check", nu, "none", "correlation", [(5, HALF, -INF, 0.0, 0.0, 1.0)])
        lp, acc, _ = reference(c)
        assert abs(math.expm1(lp - math.log(1.0 / 6.0))) < 1e-12, (nu, lp)
    # The Kronrod rule integrates x^22 exactly, the Gauss rule x^12.
    for deg, w in ((22, WK15), (12, WG15)):
        for p in (0, 2, deg):
            assert abs(float(w @ X15 ** p) - 2.0 / (p + 1)) < 1e-15, (deg, p)
    # No limits at all: probability one, which checks the chi density's
    # constant and the cubature over the whole of (t, y).
    for nu in [1.0, 4.37, 1000.0]:
        c = Case("check", nu, "none", "correlation", [(3, 0.5, -INF, INF, 0.0, 1.0)])
        lp, acc, _ = reference(c)
        assert abs(lp) < 1e-13, (nu, lp)


def compute(case_index):
    """One row: the reference, checked with mpmath where chosen."""
    case = build_cases()[case_index]
    if isinstance(case, Target):
        case = case.solve()
    log_p, acc, box = reference(case)
    checked = ""
    # Every normal case (one-dimensional: quick); every MPMATH_EVERY-th t case
    # and the deepest ones (two-dimensional: about half a minute each).
    if math.isinf(case.nu) or case_index % MPMATH_EVERY == 0 or log_p < -400.0:
        mp = mp_reference(case, box)
        diff = abs(math.expm1(log_p - mp))
        acc = max(acc, diff)
        checked = " mpmath %.1e" % diff
    return case, log_p, acc, checked


def main():
    self_check()
    here = os.path.dirname(os.path.abspath(__file__))
    count = len(build_cases())
    # Six processes at most: the machine is shared.
    with concurrent.futures.ProcessPoolExecutor(max_workers=6) as pool:
        # The last cases (solved for, many checked with mpmath) take longest:
        # started first, they do not hold up the end.
        results = list(pool.map(compute, range(count - 1, -1, -1)))[::-1]
    rows = []
    worst = 0.0
    for case, log_p, acc, checked in results:
        worst = max(worst, acc)
        p = math.exp(log_p) if log_p > -708.0 else 0.0
        groups = "|".join(" ".join(fmt(x) for x in g) for g in case.groups)
        rows.append([case.id, tag(log_p), str(case.n), fmt(case.nu), case.delta_kind, case.matrix_kind,
                     groups, repr(log_p), repr(p), "%.1e" % acc])
        print("%-50s log P %-22.15g acc %.1e%s" % (case.id, log_p, acc, checked), file=sys.stderr)
    with open(os.path.join(here, "cases.csv"), "w") as out:
        out.write("# One-factor reference probabilities, written by generate.py beside this file.\n")
        out.write("# groups: 'count l a b delta scale' per group of identical variables, groups\n")
        out.write("# separated by '|'; correlation r_ij = l_i l_j, covariance scale_i scale_j r_ij.\n")
        out.write("id,tag,n,nu,delta_kind,matrix_kind,groups,log_p,p,rel_accuracy\n")
        for r in rows:
            out.write(",".join(r) + "\n")
    print("%d cases, worst estimated relative accuracy %.1e" % (len(rows), worst), file=sys.stderr)


if __name__ == "__main__":
    main()
