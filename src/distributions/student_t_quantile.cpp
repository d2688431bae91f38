// Student t quantile: G. W. Hill, Algorithm 396, Student's t-Quantiles, CACM
// 13(10), 1970, refined by one Halley step on studnt; exact inverses for one
// and two degrees of freedom.
#include <cfloat>
#include <cmath>
#include <limits>

#include "common/numeric.h"
#include "distributions/hill_quantile.h"
#include "distributions/quantiles.h"

namespace mvtbox {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Tail mass that stands in for p outside (0, 1): such p is answered by the
// leading-term tail quantile at this mass, finite and of the right sign.
constexpr double kBoundTailMass = 2e-16;

// Constants of Algorithm 396 held in single precision, as their exact doubles.
constexpr double kC0 = 96.36000061035156;               // 96.36
constexpr double kFarTailMargin = 0.05000000074505806;   // 0.05
constexpr double kSmallY = 0.0020000000949949026;       // 0.002
constexpr double kFarTailD = 0.08900000154972076;        // 0.089
constexpr double kFarTailConst = 0.8220000267028809;     // 0.822

// 1 + 2^-30: the relative margin of the threshold of the normal expansion.
constexpr double kThresholdMargin = 1.0000000009313226;
constexpr double kInf = std::numeric_limits<double>::infinity();

// nu converted to single precision and back, as the algorithm's operands are.
double to_single(Dof v) { return static_cast<double>(static_cast<float>(v)); }

// The nu-only part of the start, by the expressions of Algorithm 396.
HillCoefficients hill_coefficients(Dof nu) {
  const double dnu = static_cast<double>(nu);
  HillCoefficients h;
  h.a = 1.0 / (to_single(nu) - 0.5);
  h.b = 48.0 / (h.a * h.a);
  h.c = ((20700.0 * h.a / h.b - 98.0) * h.a - 16.0) * h.a + kC0;
  h.d = ((94.5 / (h.b + h.c) - 3.0) / h.b + 1.0) * std::sqrt(kPi * h.a / 2.0) * dnu;
  h.exponent = 2.0 / dnu;
  h.far_tail_bound = h.a + kFarTailMargin;
  h.far_tail_d = kFarTailD * h.d;
  h.far_tail_term = 0.5 / to_single(nu + 4);
  // Not part of Algorithm 396: a bound on x = d 2p above which the branch
  // test's power certainly exceeds the far-tail bound, so the normal
  // expansion, which does not use the power, is chosen without computing it.
  // Here (nu/2) 2/nu = 1 + O(2^-53), so a threshold from pow with any error
  // below 2^20 ulps still has its power above the bound by about 2^-31
  // relative, far beyond the error of the power it replaces. The argument
  // needs nu >= 3 (a bound in (0, 1)) and a threshold that is a normal
  // double; otherwise the power is always taken.
  const double threshold = std::pow(h.far_tail_bound * kThresholdMargin, dnu / 2.0);
  h.normal_threshold = nu >= 3 && threshold >= DBL_MIN ? threshold : kInf;
  return h;
}

// Hill's start from its nu-only coefficients.
double hill_start(const HillCoefficients& h, Dof nu, double p, HillBranch& branch) {
  // nu comes from a 32-bit host value plus fewer than 20, so 3 nu + 6 and the
  // other integer sums below are far from the 64-bit range.
  const double dnu = static_cast<double>(nu);
  const double two_tail = 2.0 * p < 1.0 ? 2.0 * p : 2.0 * (1.0 - p);
  const double a = h.a;
  const double b = h.b;
  double c = h.c;
  const double d = h.d;
  double x = d * two_tail;
  double y = 0.0;
  bool far_tail = false;
  // Written as a negated test so that NaN takes the power, as it always did.
  if (!(x >= h.normal_threshold)) {
    y = std::pow(x, h.exponent);
    far_tail = h.far_tail_bound >= y;
  }
  if (far_tail) {
    branch = HillBranch::kFarTail;
    const double nu6 = static_cast<double>(nu + 6);
    const double nu3x6 = static_cast<double>(3 * nu + 6);
    y = ((1.0 / ((nu6 / (dnu * y) - h.far_tail_d - kFarTailConst) * nu3x6) +
          h.far_tail_term) * y - 1.0) *
            static_cast<double>(nu + 1) / static_cast<double>(nu + 2) +
        1.0 / y;
  } else {
    branch = HillBranch::kNormalExpansion;
    x = phinv(two_tail / 2.0);
    y = x * x;
    // The extra term of Algorithm 396 for small degrees of freedom.
    if (nu < 5) c = 3.0 * (to_single(nu) - 4.5) * (10.0 * x + 6.0) / 100.0 + c;
    c = (((x * d - 100.0) * x / 20.0 - 7.0) * x - 2.0) * x + b + c;
    y = (((((4.0 * y + 63.0) * y / 10.0 + 36.0) * y + 94.5) / c - y - 3.0) / b + 1.0) * x;
    y = y * a * y;
    // Near zero exp(y) - 1 cancels; its two-term series is accurate there.
    y = y <= kSmallY ? (y / 2.0 + 1.0) * y : std::exp(y) - 1.0;
  }
  const double t = std::sqrt(y * dnu);
  return 2.0 * p < 1.0 ? -t : t;
}

}  // namespace

double hill_quantile(Dof nu, double p, HillBranch& branch) {
  return hill_start(hill_coefficients(nu), nu, p, branch);
}

namespace {

// The Hill coefficients of nu >= 3 from the table, filled when first asked for.
const HillCoefficients& cached_hill(StdjacCache& cache, Dof nu) {
  DofConstants& slot = dof_slot(cache, nu);
  if (slot.quantile_nu != nu) {
    slot.hill = hill_coefficients(nu);
    slot.quantile_nu = nu;
  }
  return slot.hill;
}

// Halley's step from the start t != 0 for studnt(nu, t) = p, given
// f = studnt(nu, t); stdjac is dt/dp, and
// (nu + 1) t / (nu + t^2) = (nu + 1) / (nu/t + t) is -f'/f.
double halley_step(StdjacCache& cache, Dof nu, double p, double t, double f) {
  const double dnu = static_cast<double>(nu);
  const double delta = p - f;
  const double jac = stdjac(cache, nu, t);
  return t + 2.0 * delta /
                 (2.0 / jac - static_cast<double>(nu + 1) * delta / (dnu / t + t));
}

// The corrected quantile from the start t; at p = 1/2 the start is already
// exact (and nu/t in the step would be infinite).
double corrected(StdjacCache& cache, Dof nu, double p, double t) {
  return t == 0.0 ? t : halley_step(cache, nu, p, t, studnt(nu, t));
}

// p in (0, 1), where the start and its step apply.
bool inside_unit(double p) { return p > 0.0 && p < 1.0; }

}  // namespace

double stdinv(StdjacCache& cache, Dof nu, double p) {
  const double dnu = static_cast<double>(nu);
  // Written as a negated interval test so that NaN lands here too.
  if (!inside_unit(p)) {
    const double s = std::sqrt(kTwoPi * dnu);
    const double bound = std::sqrt(dnu / std::pow(kBoundTailMass * s, 2.0 / dnu));
    return 2.0 * p < 1.0 ? -bound : bound;
  }
  if (nu == 1) return std::tan(kPi * (2.0 * p - 1.0) / 2.0);
  if (nu == 2) {
    const double z = 2.0 * p;
    return (z - 1.0) / std::sqrt(z * (1.0 - p));
  }

  // The start's coefficients come from the table for nu >= 3; nu <= 0 (which
  // ends in NaN) computes them each time and leaves the table alone.
  HillBranch branch;
  const double t = nu >= 3 ? hill_start(cached_hill(cache, nu), nu, p, branch)
                           : hill_quantile(nu, p, branch);
  return corrected(cache, nu, p, t);
}

void stdinv_pair(StdjacCache& cache, Dof nu, double p1, double p2, double& q1, double& q2) {
  if (nu < 3 || !inside_unit(p1) || !inside_unit(p2)) {
    q1 = stdinv(cache, nu, p1);
    q2 = stdinv(cache, nu, p2);
    return;
  }
  // The two starts, then both distribution values of the step in one
  // paired series: the two chains are independent, so they overlap.
  const HillCoefficients& hill = cached_hill(cache, nu);
  HillBranch branch;
  const double t1 = hill_start(hill, nu, p1, branch);
  const double t2 = hill_start(hill, nu, p2, branch);
  if (t1 == 0.0 || t2 == 0.0) {
    q1 = corrected(cache, nu, p1, t1);
    q2 = corrected(cache, nu, p2, t2);
    return;
  }
  double f1;
  double f2;
  studnt_pair(nu, t1, t2, f1, f2);
  q1 = halley_step(cache, nu, p1, t1, f1);
  q2 = halley_step(cache, nu, p2, t2, f2);
}

}  // namespace mvtbox
