// Trivariate rectangles of the central t (real nu > 0) and the normal law:
// Plackett's identity, one-dimensional in the correlations.
//
// R. L. Plackett, "A reduction formula for normal multivariate integrals",
// Biometrika 41, 351-360 (1954), and for the t A. Genz, "Numerical
// computation of rectangular bivariate and trivariate normal and t
// probabilities", Statistics and Computing 14, 251-260 (2004), section 3:
// the derivative of the lower orthant F(h; R) with respect to the
// correlation r_ab of two of its variables is their bivariate density at
// (h_a, h_b) times the third variable's conditional distribution at h_c,
//
//   dF/dr_ab = f_2(h_a, h_b; r_ab) P(X_c <= h_c | X_a = h_a, X_b = h_b),
//
// the normal conditional for the normal law, and for the t a t with nu + 2
// degrees of freedom at the standardized residual times
// sqrt((nu + 2) / (nu + q_ab)), q_ab the pair's quadratic form.
//
// The orthant is ordered so that the pair (1, 2) has the largest |r|, and
// variable 0 is moved away from it along r_0j(x) = sin(x asin r_0j), x from
// 0 to 1; in the angle, dr = cos(.) d(angle) cancels the density's
// 1/sqrt(1 - r^2), so the integrand stays bounded as |r| nears 1. Where
// both r_0j are 0 the normal orthant is Phi(h_0) Phi_2(h_1, h_2; r_12). The t
// variables share their scale and do not factor there, so for the t the
// start is r_12 = s = sign(r_12) as well, where X_2 = s X_1 and the orthant
// is a bivariate t with correlation 0 (closed_form's bivariate form), and
// r_12 moves from s to its value along r_12 = s cos(c delta), c = pi/2 -
// |asin r_12|, delta from 0 to 1. Near delta = 0 that integrand is about
// (c delta / |h_1 - s h_2|)^nu, which delta = u^p, p = (ceil(nu) + 1) /
// (nu + 1), turns into a whole power of u (p = 1 for a whole nu); the first
// path is integrated in delta = 1 - x, so that both resolve their features
// at delta = 0.
//
// Each integral is taken by Gauss-Legendre rules of 20 points, the value,
// and 12 points, whose difference is the piece's error: pieces with the
// largest error are bisected until the sum of the errors is below 1e-14 of
// the orthant's magnitude (or below the terms' rounding). Where the
// integrand has a feature near delta = 0, on the scale of |h_1 - s h_2| / c
// (the second path) or of the determinant of R (the conditional turning
// into a step near a singular R: the first), the first partition is
// geometric toward it, so that no rule's nodes step over it. The reported error is the sum of the
// pieces' differences, the rounding of each term (bounded from the size of
// its exponent and argument) and the error of the start.
//
// A rectangle is reflected variable by variable so that each interval lies
// mostly on the positive side, and taken as the alternating sum of upper
// orthants U(c) = F(-c) over its corners with finite limits (up to 8): every
// corner is then a tail. The corners' errors add up, with the rounding of
// their sum, so a box whose corners cancel says so in its error. A variable
// without limits leaves a bivariate problem (bivariate.cpp).
//
// Accuracy (tests/methods/closed_form/trivariate_test.cpp, against
// references by other quadratures): absolute error within 1e-14, mostly a
// few 1e-16, in the body; relative in the tails while the corners do not
// cancel; the reported error bounds it in every reference case.
#include "methods/closed_form/trivariate.h"

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

#include "distributions/boost_policy.h"
#include "methods/closed_form/constants.h"
#include "methods/closed_form/gauss_tables.h"
#include "methods/closed_form/normal_tail.h"
#include "methods/closed_form/student_tail.h"

namespace mvtbox::closed_form {
namespace {

// The quadrature stops when the pieces' errors sum to this fraction of the
// orthant's magnitude (|start| plus the integral of |integrand| / 2 pi), or
// at kMaxPieces pieces (then its error says how far it got).
constexpr double kRelativeGoal = 1e-14;
constexpr int kMaxPieces = 128;
// A feature narrower than this (as a fraction of [0, 1]) gets a geometric
// first partition down to kFeatureFraction of its scale, at most
// kMaxGeometricBreaks halvings (2^-52 of the interval: below that its
// integrand, bounded by sum |a| / 2 pi, adds nothing a double resolves).
constexpr double kNarrowFeature = 0.05;
constexpr double kFeatureFraction = 0.5;
constexpr int kMaxGeometricBreaks = 52;
// Below this determinant the conditional is a step the rules cannot vouch
// for, and the rounding of its argument grows as 1/det: declined.
constexpr double kMinDeterminant = 1e-8;
// The least error of a box that is not empty.
constexpr double kSmallestBound = std::numeric_limits<double>::min();
// Beyond this magnitude a finite limit squares past what the form resolves.
constexpr double kLimitRange = 1e100;
// Rounding of one term, in units of epsilon times its size: the arithmetic of
// the form (about 16 operations), plus the exponent's and the conditional's
// sensitivity to their arguments, |q| / 2 and bt^2 (bounded below).
constexpr double kTermRoundingUlps = 16.0;
// The conditional t with a whole number of degrees of freedom up to here is
// the finite series of Abramowitz and Stegun 26.7.3-4 (cost linear in nu)
// where its value is at least 0.18 (x >= -1: the absolute error of the
// series is then relative too); elsewhere the continued fraction below.
constexpr double kSeriesMaxDegrees = 200.0;
constexpr double kSeriesFrom = -1.0;
// The series' absolute error, in units of epsilon (the sum of terms below 1
// and the rounding of 1/2 + A/2), and the orthant size from which it takes
// every argument (Law::series_everywhere).
constexpr double kSeriesAbsoluteUlps = 8.0;
constexpr double kSeriesEverywhereFrom = 1e-3;
// The relative error of the normal tail Q (normal_tail.h: a few ulps).
constexpr double kNormalTailUlps = 8.0;
// Real nu up to here takes the continued fraction (StudentFraction, about
// sqrt(nu) steps), larger nu Boost's incomplete beta function, within
// kBoostStudentUlps (closed_form.cpp's bound for the univariate t).
constexpr double kFractionMaxDegrees = 1000.0;
constexpr double kBoostStudentUlps = 16.0;

// P(T_nu <= x) for real nu by the incomplete beta function's continued
// fraction (Abramowitz and Stegun 26.5.8; Press et al., Numerical Recipes,
// 3rd ed., 6.4), its prefactor z^a (1 - z)^b / B(a, b) with
// log B(nu/2, 1/2) computed once for the problem: P(T > |x|) =
// I_z(nu/2, 1/2) / 2, z = nu / (nu + x^2), from I_z(a, b) where z is below
// the fraction's convergence bound (a + 1)/(a + b + 2), from 1 - I_{1-z}(b, a)
// above it (there P lies between 0.05 and 0.95, so nothing relative is
// lost). The fraction converges in about sqrt(a) steps near the bound.
class StudentFraction {
 public:
  StudentFraction() = default;
  explicit StudentFraction(double nu)
      : a_(0.5 * nu), log_beta_(nu == kInfinity ? 0.0 : log_beta_half(0.5 * nu)) {}
  // P(T <= x), and `ulps`: its rounding bound in units of epsilon times P.
  double cdf(double x, double& ulps) const {
    const double nu = 2.0 * a_;
    // z and w = 1 - z without cancellation, from nu / x^2 where x^2 would
    // overflow.
    const double x2 = x * x;
    double z, w, log_z;
    if (std::isfinite(x2)) {
      z = nu / (nu + x2);
      w = x2 / (nu + x2);
      log_z = std::log(z);
    } else {
      const double t = nu / x / x;
      z = t / (1.0 + t);
      w = 1.0 / (1.0 + t);
      log_z = std::log(nu) - 2.0 * std::log(std::fabs(x)) - std::log1p(t);
    }
    double upper;  // P(T > |x|)
    if (z < (a_ + 1.0) / (a_ + 2.5)) {
      const double log_prefactor = a_ * log_z + 0.5 * std::log(w) - log_beta_;
      upper = 0.5 * std::exp(log_prefactor) * fraction(a_, 0.5, z) / a_;
      // The exponent's rounding carries over to the value relatively.
      ulps = upper > 0.0 ? kFractionUlps + std::fabs(log_prefactor) + std::fabs(a_ * log_z) : 0.0;
    } else {
      const double log_prefactor = 0.5 * std::log(w) + a_ * log_z - log_beta_;
      const double part = std::exp(log_prefactor) * fraction(0.5, a_, w);
      upper = 0.5 - part;
      // The difference magnifies the part's rounding by part / upper.
      ulps = 4.0;
      if (part > 0.0) {
        ulps += (kFractionUlps + std::fabs(log_prefactor) + std::fabs(a_ * log_z)) *
                (part / upper);
      }
    }
    return x >= 0.0 ? 1.0 - upper : upper;
  }

 private:
  static constexpr double kFractionUlps = 32.0;
  static constexpr double kStepTolerance = 1e-16;
  // The recurrence's levels grow about as fast as its denominators: scaled
  // back by 2^-400 (exact) before they near overflow.
  static constexpr double kRescaleAbove = 0x1p+400;
  static constexpr double kRescale = 0x1p-400;
  static constexpr int kMaxSteps = 100000;
  // log B(a, 1/2) = log Gamma(1/2) + log(Gamma(a) / Gamma(a + 1/2)).
  static double log_beta_half(double a) {
    return kLogSqrtPi + std::log(boost::math::tgamma_delta_ratio(a, 0.5, BoostPolicy()));
  }
  static constexpr double kLogSqrtPi = 0.5723649429247001;  // log Gamma(1/2)
  // The continued fraction of I_z(a, b), 1 / (1 + d_1 / (1 + d_2 / (1 +
  // ...))) with d_2m+1 = -(a + m)(a + b + m) z / ((a + 2m)(a + 2m + 1)) and
  // d_2m = m (b - m) z / ((a + 2m - 1)(a + 2m)), by its three-term
  // recurrence after the equivalence transformation that multiplies each
  // level by its d's denominator: no division but a check every two steps
  // (Lentz's form costs three a step).
  static double fraction(double a, double b, double z) {
    // Level 0 and 1: f_0 = 1, f_1 = 1 + d_1 (denominator a + 1 after d_1's
    // common factor a cancels).
    // (A, B) of levels n - 2 and n - 1 (a2, b2 and a1, b1), with the scaled
    // recurrence A_n = den_n A_{n-1} + den_{n-1} num_n A_{n-2}; from level 0
    // (1, 1) and level 1 (a + 1 - (a + b) z, a + 1).
    double den_prev = a + 1.0;
    double num = -(a + b) * z;
    double a2 = 1.0, b2 = 1.0;
    double a1 = den_prev + num, b1 = den_prev;
    double h = b1 / a1;
    for (int m = 1; m <= kMaxSteps; ++m) {
      const double m2 = 2.0 * m;
      // d_2m
      double den = (a - 1.0 + m2) * (a + m2);
      num = m * (b - m) * z;
      double an = den * a1 + den_prev * num * a2;
      double bn = den * b1 + den_prev * num * b2;
      a2 = a1, b2 = b1, a1 = an, b1 = bn, den_prev = den;
      // d_2m+1
      den = (a + m2) * (a + 1.0 + m2);
      num = -(a + m) * (a + b + m) * z;
      an = den * a1 + den_prev * num * a2;
      bn = den * b1 + den_prev * num * b2;
      a2 = a1, b2 = b1, a1 = an, b1 = bn, den_prev = den;
      // Both levels by the same power of two: the ratios stay exact.
      if (std::fabs(a1) > kRescaleAbove) {
        a1 *= kRescale, b1 *= kRescale, a2 *= kRescale, b2 *= kRescale;
      }
      const double next = b1 / a1;
      if (std::fabs(next - h) <= kStepTolerance * std::fabs(next)) return next;
      h = next;
    }
    return h;
  }
  double a_ = kInfinity;
  double log_beta_ = 0.0;
};

struct Law {
  double nu = kInfinity;
  bool series = false;  // nu whole and at most kSeriesMaxDegrees
  // The series at every argument, its absolute error (a few epsilon) added
  // to the term's rounding: for an orthant that is not a tail, where that
  // error is small against the orthant.
  bool series_everywhere = false;
  StudentFraction fraction;
  bool normal() const { return nu == kInfinity; }
};

Law law_of(double nu) {
  return Law{nu, nu != kInfinity && nu >= 1.0 && nu == std::floor(nu) && nu <= kSeriesMaxDegrees,
             false, StudentFraction(nu)};
}

// P(T_m <= x) for whole m >= 1 by the finite series: A(x) = P(|T| <= x)
// from theta = atan(x / sqrt(m)), P = (1 + A) / 2.
double student_series_cdf(int m, double x) {
  // cos^2 theta = m / (m + x^2) and sin theta = x / sqrt(m + x^2), from
  // m / x^2 where x^2 would overflow.
  double c2, sine;
  if (std::isfinite(x * x)) {
    const double denominator = m + x * x;
    c2 = m / denominator;
    sine = x / std::sqrt(denominator);
  } else {
    const double t = m / x / x;
    c2 = t / (1.0 + t);
    sine = std::copysign(1.0 / std::sqrt(1.0 + t), x);
  }
  double a;
  if (m % 2 == 0) {
    double term = 1.0, sum = 1.0;
    for (int j = 2; j <= m - 2; j += 2) {
      term *= c2 * (j - 1) / j;
      sum += term;
    }
    a = sine * sum;
  } else {
    const double c = std::sqrt(c2);
    double term = c, sum = m > 1 ? c : 0.0;
    for (int j = 3; j <= m - 2; j += 2) {
      term *= c2 * (j - 1) / j;
      sum += term;
    }
    const double theta = std::atan(x / std::sqrt(static_cast<double>(m)));
    a = 2.0 / kPi * (theta + sine * sum);
  }
  return 0.5 + 0.5 * a;
}

// The conditional distribution at x: Phi(x), or P(T_nu <= x). `ulps` is set
// to its relative rounding bound in units of epsilon, and `absolute` to the
// absolute error of the series below kSeriesFrom, where it is no longer
// relative (0 elsewhere).
double conditional_cdf(const Law& law, double x, double& ulps, double& absolute) {
  absolute = 0.0;
  ulps = kNormalTailUlps;
  if (law.normal()) return normal_upper(-x);
  if (law.series && (x >= kSeriesFrom || law.series_everywhere)) {
    // One rounding a term of the series.
    ulps += 0.5 * law.nu;
    if (x < kSeriesFrom) absolute = (kSeriesAbsoluteUlps + 0.5 * law.nu) * kEpsilon;
    return student_series_cdf(static_cast<int>(law.nu), x);
  }
  if (law.nu <= kFractionMaxDegrees) return law.fraction.cdf(x, ulps);
  ulps = kBoostStudentUlps;
  return student_upper(law.nu, -x);
}

// One Plackett term: 2 pi sqrt(1 - r^2) f_2(ba, bb; r) times P(X_c <= bc |
// X_a = ba, X_b = bb), with ra = r_ac, rb = r_bc, r = r_ab, rr = 1 - r^2,
// and d = ba - r bb (passed so that the caller may form it without
// cancellation). Sets `rounding` to a bound on its absolute rounding error.
// False when the conditional variance is not positive (the path left the
// positive definite matrices: rounding near a singular R).
bool pair_term(const Law& law, double ba, double bb, double bc, double ra, double rb, double r,
               double rr, double d, double& out, double& rounding) {
  const double dt = rr * (rr - (ra - rb) * (ra - rb) - 2.0 * ra * rb * (1.0 - r));
  if (!(dt > 0.0)) return false;
  const double q = d * d / rr + bb * bb;
  double density;
  if (law.normal()) {
    density = std::exp(-0.5 * q);
  } else if (law.series) {
    // (1 + q / nu)^(-nu / 2) by squaring (about log2(nu) + 1 roundings).
    const double inverse = 1.0 / (1.0 + q / law.nu);
    int e = static_cast<int>(law.nu) / 2;
    density = static_cast<int>(law.nu) % 2 == 0 ? 1.0 : std::sqrt(inverse);
    for (double base = inverse; e > 0; e >>= 1, base *= base) {
      if (e & 1) density *= base;
    }
  } else {
    density = std::exp(-0.5 * law.nu * std::log1p(q / law.nu));
  }
  if (density == 0.0) {
    out = 0.0;
    rounding = 0.0;
    return true;
  }
  double bt = (bc * rr + ba * (r * rb - ra) + bb * (r * ra - rb)) / std::sqrt(dt);
  double sensitivity = 0.5 * (law.normal() ? q : law.nu * q / (law.nu + q));
  if (!law.normal()) bt *= std::sqrt(law.nu / (law.nu + q));
  sensitivity += std::fmin(bt * bt, 1e6) + 1.0;
  double absolute = 0.0, ulps = 0.0;
  out = density * conditional_cdf(law, bt, ulps, absolute);
  rounding = (kTermRoundingUlps + ulps + sensitivity) * kEpsilon * out + absolute * density;
  return true;
}

// A lower orthant with its absolute error.
struct Orthant {
  double value = 0.0;
  double error = 0.0;
  bool ok = true;
};

// The orthant's integrand in delta = 1 - x, ordered: h[0] the variable moved
// away, r01, r02 its correlations with the pair (1, 2), r12 theirs.
struct Integrand {
  Law law;
  double h[3];
  double r12;
  double a01, a02;       // asin r01, asin r02
  double s, c;           // the t's second path: r12 = s cos(c delta)
  double d12;            // h1 - s h2
  // Which path this integral takes: the first (variable 0 moved away), or
  // the t's second (r12 moved back), the latter in u with delta = u^power.
  bool second_path = false;
  double power = 1.0;
  // Sum of the terms at u (delta itself on the first path); their rounding
  // bound and their sizes are added to `rounding` and `size`.
  bool operator()(double u, double& value, double& rounding, double& size) const {
    value = 0.0;
    double term = 0.0, term_rounding = 0.0;
    double jacobian = 1.0;
    const auto add = [&](double factor) {
      factor *= jacobian;
      value += factor * term;
      size += std::fabs(factor) * term;
      rounding += std::fabs(factor) * term_rounding;
    };
    if (!second_path) {
      const double x = 1.0 - u;
      const double r01 = std::sin(a01 * x);
      const double c01 = std::cos(a01 * x);
      const double r02 = std::sin(a02 * x);
      const double c02 = std::cos(a02 * x);
      if (a01 != 0.0) {
        if (!pair_term(law, h[0], h[1], h[2], r02, r12, r01, c01 * c01, h[0] - r01 * h[1], term,
                       term_rounding))
          return false;
        add(a01);
      }
      if (a02 != 0.0) {
        if (!pair_term(law, h[0], h[2], h[1], r01, r12, r02, c02 * c02, h[0] - r02 * h[2], term,
                       term_rounding))
          return false;
        add(a02);
      }
    } else {
      // r12 = s cos(c delta), 1 - r12^2 = sin^2(c delta), and h1 - r12 h2 =
      // (h1 - s h2) + 2 s h2 sin^2(c delta / 2) without cancellation; the
      // pair (1, 2) with variable 0 uncorrelated to both.
      const double delta = power == 1.0 ? u : std::pow(u, power);
      if (power != 1.0) jacobian = power * delta / u;
      const double half = std::sin(0.5 * c * delta);
      const double half_cos = std::cos(0.5 * c * delta);
      const double sn = 2.0 * half * half_cos;
      const double r = s * (1.0 - 2.0 * half * half);
      const double d = d12 + 2.0 * s * h[2] * half * half;
      if (sn > 0.0) {
        if (!pair_term(law, h[1], h[2], h[0], 0.0, 0.0, r, sn * sn, d, term, term_rounding)) return false;
        add(-s * c);
      }
    }
    return true;
  }
};

struct Piece {
  double lo, hi;  // in delta
  double value;   // the 20-point rule
  double error;   // |20-point - 12-point|
};

bool legendre_piece(const Integrand& g, double lo, double hi, Piece& piece, double& rounding,
                    double& size) {
  const double centre = 0.5 * (lo + hi);
  const double half = 0.5 * (hi - lo);
  double fine = 0.0, fine_rounding = 0.0, fine_size = 0.0;
  for (int i = 0; i < 10; ++i) {
    for (double side : {-1.0, 1.0}) {
      double v = 0.0, ro = 0.0, sz = 0.0;
      if (!g(centre + side * half * kLegendre20Nodes[i], v, ro, sz)) return false;
      fine += kLegendre20Weights[i] * v;
      fine_rounding += kLegendre20Weights[i] * ro;
      fine_size += kLegendre20Weights[i] * sz;
    }
  }
  double coarse = 0.0;
  for (int i = 0; i < 6; ++i) {
    for (double side : {-1.0, 1.0}) {
      double v = 0.0, ro = 0.0, sz = 0.0;
      if (!g(centre + side * half * kLegendre12Nodes[i], v, ro, sz)) return false;
      coarse += kLegendre12Weights[i] * v;
    }
  }
  piece = Piece{lo, hi, half * fine, half * std::fabs(fine - coarse)};
  rounding += half * fine_rounding;
  size += half * fine_size;
  return true;
}

struct Quadrature {
  double value = 0.0;
  double error = 0.0;
  bool ok = true;
};

// The integral of g over delta in [0, 1], the first partition geometric
// toward 0 down to `scale`.
Quadrature integrate(const Integrand& g, double scale, double start_size) {
  Piece pieces[kMaxPieces];
  double rounding[kMaxPieces];
  double size[kMaxPieces];
  int count = 0;
  double lo = 0.0;
  if (scale < kNarrowFeature) {
    double b = 0.5;
    int k = 1;
    while (k < kMaxGeometricBreaks && b > kFeatureFraction * scale) {
      b *= 0.5;
      ++k;
    }
    lo = b;
    rounding[count] = size[count] = 0.0;
    if (!legendre_piece(g, 0.0, b, pieces[count], rounding[count], size[count])) return {0, 0, false};
    ++count;
    for (; b < 0.5; b *= 2.0) {
      rounding[count] = size[count] = 0.0;
      if (!legendre_piece(g, b, 2.0 * b, pieces[count], rounding[count], size[count]))
        return {0, 0, false};
      ++count;
    }
    lo = 0.5;
  }
  rounding[count] = size[count] = 0.0;
  if (!legendre_piece(g, lo, 1.0, pieces[count], rounding[count], size[count])) return {0, 0, false};
  ++count;
  for (;;) {
    double error = 0.0, total_size = start_size, total_rounding = 0.0;
    int worst = 0;
    for (int i = 0; i < count; ++i) {
      error += pieces[i].error;
      total_rounding += rounding[i];
      total_size += size[i] / kTwoPi;
      if (pieces[i].error > pieces[worst].error) worst = i;
    }
    // Done at the goal, or where the rules' difference is the terms'
    // rounding (bisection cannot reduce it).
    if (error / kTwoPi <= kRelativeGoal * total_size + total_rounding / kTwoPi ||
        count == kMaxPieces || !(pieces[worst].error > 0.0))
      break;
    const Piece w = pieces[worst];
    const double mid = 0.5 * (w.lo + w.hi);
    rounding[worst] = size[worst] = 0.0;
    rounding[count] = size[count] = 0.0;
    if (!legendre_piece(g, w.lo, mid, pieces[worst], rounding[worst], size[worst]) ||
        !legendre_piece(g, mid, w.hi, pieces[count], rounding[count], size[count]))
      return {0, 0, false};
    ++count;
  }
  Quadrature out;
  for (int i = 0; i < count; ++i) {
    out.value += pieces[i].value;
    out.error += pieces[i].error + rounding[i];
  }
  out.value /= kTwoPi;
  out.error /= kTwoPi;
  return out;
}

// P(X_0 < h0, X_1 < h1) for a bivariate law with correlation r (closed_form's
// bivariate form), lower limits lo (-INFINITY or finite).
Result bivariate_lower(double nu, double lo1, double h0, double h1, double r) {
  Bivariate b;
  b.upper[0] = h0;
  b.lower[1] = lo1;
  b.upper[1] = h1;
  b.rho = r;
  b.nu = nu;
  return bivariate_probability(b);
}

// F(h; R) for finite h, corr the full symmetric matrix.
Orthant lower_orthant(const Law& law, const double* h, const double corr[3][3]) {
  // The pair with the largest |r| stays together: (i, j), the third k.
  int i = 1, j = 2, k = 0;
  if (std::fabs(corr[0][2]) > std::fabs(corr[i][j])) i = 0, j = 2, k = 1;
  if (std::fabs(corr[0][1]) > std::fabs(corr[i][j])) i = 0, j = 1, k = 2;
  Integrand g;
  g.law = law;
  g.h[0] = h[k];
  g.h[1] = h[i];
  g.h[2] = h[j];
  g.r12 = corr[i][j];
  g.a01 = std::asin(corr[k][i]);
  g.a02 = std::asin(corr[k][j]);
  g.s = g.r12 >= 0.0 ? 1.0 : -1.0;
  g.c = 0.5 * kPi - std::fabs(std::asin(g.r12));
  g.d12 = g.h[1] - g.s * g.h[2];
  Orthant out;
  double start_error = 0.0;
  if (law.normal()) {
    const double p0 = normal_upper(-g.h[0]);
    const Result pair = bivariate_lower(kInfinity, -kInfinity, g.h[1], g.h[2], g.r12);
    if (pair.status != Status::kOk) return Orthant{0.0, 1.0, false};
    out.value = p0 * pair.value;
    start_error = p0 * pair.error + 16.0 * kEpsilon * out.value;
  } else {
    // r_01 = r_02 = 0 and X_2 = s X_1: X_1 below min(h1, h2) (s = 1) or
    // between -h2 and h1 (s = -1).
    const Result pair = g.s > 0.0
                            ? bivariate_lower(law.nu, -kInfinity, g.h[0], std::fmin(g.h[1], g.h[2]), 0.0)
                            : bivariate_lower(law.nu, -g.h[2], g.h[0], g.h[1], 0.0);
    if (pair.status != Status::kOk) return Orthant{0.0, 1.0, false};
    out.value = pair.value;
    start_error = pair.error;
    g.law.series_everywhere = g.law.series && out.value >= kSeriesEverywhereFrom;
  }
  // The first path's narrowest feature near delta = 0: the determinant.
  const double det = 1.0 - corr[0][1] * corr[0][1] - corr[0][2] * corr[0][2] -
                     corr[1][2] * corr[1][2] + 2.0 * corr[0][1] * corr[0][2] * corr[1][2];
  double error = start_error;
  const double start = out.value;
  if (g.a01 != 0.0 || g.a02 != 0.0) {
    const Quadrature q = integrate(g, det, std::fabs(start));
    if (!q.ok) return Orthant{0.0, 1.0, false};
    out.value += q.value;
    error += q.error;
  }
  if (!law.normal()) {
    // The second path, apart: its integrand is about (c delta / |d12|)^nu
    // near 0, which delta = u^p with p = (ceil(nu) + 1) / (nu + 1) turns into
    // a whole power of u (p = 1 for a whole nu); its feature lies on the
    // scale |d12| / c.
    Integrand second = g;
    second.second_path = true;
    second.power = (std::ceil(law.nu) + 1.0) / (law.nu + 1.0);
    const double scale =
        g.d12 != 0.0 ? std::pow(std::fabs(g.d12) / g.c, 1.0 / second.power) : 1.0;
    const Quadrature q = integrate(second, scale, std::fabs(start));
    if (!q.ok) return Orthant{0.0, 1.0, false};
    out.value += q.value;
    error += q.error;
  }
  out.error = error + 4.0 * kEpsilon * std::fabs(out.value);
  return out;
}

Result not_covered() { return Result{0.0, 1.0, Status::kNotCovered}; }

double clip_probability(double p) { return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p); }

}  // namespace

Result trivariate(const Trivariate& p) {
  for (int i = 0; i < 3; ++i) {
    if (!(p.lower[i] < p.upper[i])) return Result{0.0, 0.0, Status::kOk};
  }
  const bool fold = p.kind == DeltaKind::kShifted ||
                    (p.kind == DeltaKind::kNoncentral && p.nu == kInfinity);
  const bool central = p.kind == DeltaKind::kCentral || fold ||
                       (p.delta[0] == 0.0 && p.delta[1] == 0.0 && p.delta[2] == 0.0);
  if (!central) return not_covered();
  double a[3], b[3], corr[3][3];
  for (int i = 0; i < 3; ++i) {
    a[i] = fold ? p.lower[i] - p.delta[i] : p.lower[i];
    b[i] = fold ? p.upper[i] - p.delta[i] : p.upper[i];
    corr[i][i] = 1.0;
  }
  corr[1][0] = corr[0][1] = p.rho[0];
  corr[2][0] = corr[0][2] = p.rho[1];
  corr[2][1] = corr[1][2] = p.rho[2];
  // Each interval mostly on the positive side (X_i -> -X_i flips the signs
  // of its correlations), so that every corner is a tail.
  for (int i = 0; i < 3; ++i) {
    if (a[i] + b[i] < 0.0) {
      const double t = a[i];
      a[i] = -b[i];
      b[i] = -t;
      for (int j = 0; j < 3; ++j) {
        if (j == i) continue;
        corr[i][j] = -corr[i][j];
        corr[j][i] = -corr[j][i];
      }
    }
  }
  // A variable without limits leaves the others' law.
  int kept[3], m = 0;
  for (int i = 0; i < 3; ++i) {
    if (!(a[i] == -kInfinity && b[i] == kInfinity)) kept[m++] = i;
  }
  if (m == 0) return Result{1.0, 0.0, Status::kOk};
  if (m == 1) {
    Univariate u;
    u.lower = a[kept[0]];
    u.upper = b[kept[0]];
    u.nu = p.nu;
    return univariate_probability(u);
  }
  if (m == 2) {
    Bivariate bv;
    for (int t = 0; t < 2; ++t) {
      bv.lower[t] = a[kept[t]];
      bv.upper[t] = b[kept[t]];
    }
    bv.rho = corr[kept[0]][kept[1]];
    bv.nu = p.nu;
    return bivariate_probability(bv);
  }
  // Every lower limit is finite now (a variable with an infinite one and a
  // finite upper one was reflected).
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(a[i]) <= kLimitRange) || !(b[i] == kInfinity || std::fabs(b[i]) <= kLimitRange))
      return not_covered();
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) {
      if (!(std::fabs(corr[i][j]) < 1.0)) return not_covered();
    }
  }
  const double det = 1.0 - corr[0][1] * corr[0][1] - corr[0][2] * corr[0][2] -
                     corr[1][2] * corr[1][2] + 2.0 * corr[0][1] * corr[0][2] * corr[1][2];
  if (!(det >= kMinDeterminant)) return not_covered();
  const Law law = law_of(p.nu);
  double value = 0.0, error = 0.0, size = 0.0;
  for (int mask = 0; mask < 8; ++mask) {
    double h[3];
    bool skip = false;
    for (int i = 0; i < 3; ++i) {
      const bool upper = (mask >> i) & 1;
      if (upper && b[i] == kInfinity) skip = true;
      h[i] = -(upper ? b[i] : a[i]);  // U(c) = F(-c)
    }
    if (skip) continue;
    const Orthant o = lower_orthant(law, h, corr);
    if (!o.ok) return not_covered();
    const int bits = (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1);
    value += bits % 2 == 0 ? o.value : -o.value;
    error += o.error;
    size += std::fabs(o.value);
  }
  error += 8.0 * kEpsilon * size;
  const double clipped = clip_probability(value);
  // A box that is not empty is never exactly 0: where every corner
  // underflowed, the error still says that P may be positive.
  error = std::fmax(error + std::fabs(clipped - value), kSmallestBound);
  return Result{clipped, error, Status::kOk};
}

}  // namespace mvtbox::closed_form
