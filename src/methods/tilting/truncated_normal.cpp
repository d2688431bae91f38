// The standard normal law on an interval, in the far tails. Sources: the
// Mills ratio's continued fraction R(x) = 1/(x + 1/(x + 2/(x + 3/(x + ...))))
// (Laplace; M. Abramowitz and I. A. Stegun, Handbook of Mathematical
// Functions, 26.2.14), the truncated normal moments and the inversion sampler
// of Z. I. Botev, J. R. Stat. Soc. B 79 (2017), and Gauss-Legendre quadrature
// for intervals too narrow for any difference of tails.
//
// Room: src/methods/tilting. Uses distributions (phinv) and Boost.Math.
#include "methods/tilting/truncated_normal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/math/quadrature/gauss.hpp>

#include "distributions/quantiles.h"

namespace mvtbox::tilting {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSqrtHalf = 0.70710678118654752440;
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;  // log sqrt(2 pi)
// From here on the tail is taken from the continued fraction, which then
// needs kFractionTerms terms for full precision (its error at 8 is 1e-17
// with 20 terms), instead of erfc, whose difference 1/R - x loses x^2 ulps.
constexpr double kFractionStart = 8.0;
constexpr int kFractionTerms = 24;
// An interval with h (|m| + h) below this (m its midpoint, h its half width)
// is integrated by a Gauss-Legendre rule: phi varies over it by at most a
// factor e^(2 kNarrow), and the rule's error is below 1e-24 there, while a
// difference of two tails would lose the digits of their ratio.
constexpr double kNarrow = 4.0;
constexpr int kRulePoints = 20;
using Rule = boost::math::quadrature::gauss<double, kRulePoints>;
// log Q below this is under the smallest normal double: the quantile is
// found by Newton's method on log Q instead of the normal quantile.
constexpr double kSmallestLogTail = -700.0;
constexpr int kQuantileNewtonSteps = 8;

double log_density(double x) { return -0.5 * x * x - kLogSqrtTwoPi; }

// The Mills ratio at x >= kFractionStart, with 1/R - x and the variance
// 1 - (1/R)(1/R - x) of N(0, 1) truncated to [x, inf), without cancellation:
// with t_k = x + (k + 1)/t_(k+1), 1/R = t_0, 1/R - x = 1/t_1 and the variance
// is (2/t_2 - 1/t_1)/t_1.
struct Mills {
  double ratio;
  double excess;
  double variance;
};

Mills mills_fraction(double x) {
  double t = x, t1 = x, t2 = x;
  for (int k = kFractionTerms; k >= 1; --k) {
    t2 = t1;
    t1 = t;
    t = x + k / t;
  }
  Mills m;
  m.ratio = 1.0 / t;
  m.excess = 1.0 / t1;
  m.variance = (2.0 / t2 - 1.0 / t1) / t1;
  return m;
}

// The same for 0 <= x < kFractionStart from erfc, where the loss is below
// kFractionStart^4 ulps.
Mills mills_direct(double x) {
  const double q = 0.5 * std::erfc(x * kSqrtHalf);
  Mills m;
  m.ratio = q / std::exp(log_density(x));
  const double inverse = 1.0 / m.ratio;
  m.excess = inverse - x;
  m.variance = 1.0 - inverse * m.excess;
  return m;
}

Mills mills(double x) { return x >= kFractionStart ? mills_fraction(x) : mills_direct(x); }

// The narrow interval [m - h, m + h] by quadrature: the mass relative to
// phi(m), and the moments of the offset s = y - m.
struct Narrow {
  double log_mass;
  double mean;
  double variance;
  double density_a;
  double density_b;
};

Narrow narrow_interval(double a, double b) {
  const double m = 0.5 * a + 0.5 * b;
  const double h = 0.5 * b - 0.5 * a;
  const auto& x = Rule::abscissa();
  const auto& w = Rule::weights();
  constexpr int kMaxNodes = 2 * kRulePoints;
  double g[kMaxNodes];
  double s[kMaxNodes];
  int count = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double xi = x[i] * h;
    const double wi = w[i] * h;
    s[count] = xi;
    g[count++] = wi * std::exp(-m * xi - 0.5 * xi * xi);
    if (x[i] != 0.0) {
      s[count] = -xi;
      g[count++] = wi * std::exp(m * xi - 0.5 * xi * xi);
    }
  }
  double total = 0.0, first = 0.0;
  for (int i = 0; i < count; ++i) {
    total += g[i];
    first += g[i] * s[i];
  }
  const double shift = first / total;
  double second = 0.0;
  for (int i = 0; i < count; ++i) second += g[i] * (s[i] - shift) * (s[i] - shift);
  Narrow r;
  r.log_mass = log_density(m) + std::log(total);
  r.mean = m + shift;
  r.variance = second / total;
  // phi(a)/phi(m) = exp(h (2m - h)/2), phi(b)/phi(m) = exp(-h (2m + h)/2).
  r.density_a = std::exp(0.5 * h * (2.0 * m - h)) / total;
  r.density_b = std::exp(-0.5 * h * (2.0 * m + h)) / total;
  return r;
}

bool is_narrow(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const double h = 0.5 * b - 0.5 * a;
  const double m = 0.5 * a + 0.5 * b;
  return h * (std::fabs(m) + h) <= kNarrow;
}

// Moments for an interval in the upper tail, 0 <= a < b, not narrow. With
// e = Q(b)/Q(a): Z = Q(a)(1 - e), phi(a)/Z = 1/(R(a)(1 - e)) and
// phi(a)/Z - a = (1/R(a) - a + a e)/(1 - e), all without cancellation.
TruncatedMoments upper_tail_moments(double a, double b) {
  const Mills ma = mills(a);
  const double la = log_upper_tail(a);
  TruncatedMoments r;
  if (la == -kInf) {
    // Beyond x^2's range: all the mass at a, none representable.
    r.log_mass = -kInf;
    r.mean = a;
    r.above_lower = 0.0;
    r.variance = 0.0;
    r.curvature = 1.0;
    return r;
  }
  const double difference = log_upper_tail(b) - la;
  const double ratio = std::exp(difference);
  const double keep = -std::expm1(difference);  // 1 - e
  r.log_mass = la + std::log(keep);
  r.density_a = 1.0 / (ma.ratio * keep);
  const double above_a = (ma.excess + a * ratio) / keep;  // density_a - a
  r.density_b = b == kInf ? 0.0 : std::exp(log_density(b) - r.log_mass);
  const double offset = above_a - r.density_b;             // mean - a
  r.mean = a + offset;
  r.above_lower = offset;
  if (b == kInf) {
    r.variance = ma.variance;
    r.curvature = 1.0 - ma.variance;
  } else {
    r.curvature = r.density_a * offset + r.density_b * (b - r.mean);
    // The difference 1 - curvature cancels in the far tail; the variance then
    // only shapes Newton steps, and must stay positive for them.
    r.variance = std::max(1.0 - r.curvature, 1e-3 * ma.variance);
  }
  return r;
}

TruncatedMoments mirrored(TruncatedMoments r, double a) {
  r.mean = -r.mean;
  r.above_lower = a == -kInf ? r.mean : r.mean - a;
  std::swap(r.density_a, r.density_b);
  return r;
}

double upper_tail_quantile(double a, double b, double u, double* log_mass);

}  // namespace

double log_upper_tail(double x) {
  if (x == kInf) return -kInf;
  if (x == -kInf) return 0.0;
  if (x < 0.0) return std::log1p(-0.5 * std::erfc(-x * kSqrtHalf));
  if (x < kFractionStart) return std::log(0.5 * std::erfc(x * kSqrtHalf));
  return log_density(x) + std::log(mills_fraction(x).ratio);
}

double log_normal_mass(double a, double b) {
  if (!(a < b)) return -kInf;
  if (is_narrow(a, b)) return narrow_interval(a, b).log_mass;
  // A half line is one tail (for a < 0 as log1p(-Phi(a)), the form the
  // quantile below takes too).
  if (b == kInf) return log_upper_tail(a);
  if (a == -kInf) return log_upper_tail(-b);
  if (a >= 0.0) {
    const double la = log_upper_tail(a);
    // Beyond x^2's range the mass is below every double, in logs too.
    if (la == -kInf) return -kInf;
    return la + std::log1p(-std::exp(log_upper_tail(b) - la));
  }
  if (b <= 0.0) return log_normal_mass(-b, -a);
  // Across zero: the two halves add without cancellation.
  return std::log(0.5 * std::erf(b * kSqrtHalf) - 0.5 * std::erf(a * kSqrtHalf));
}

TruncatedMoments truncated_moments(double a, double b) {
  if (is_narrow(a, b)) {
    const Narrow n = narrow_interval(a, b);
    TruncatedMoments r;
    r.log_mass = n.log_mass;
    r.mean = n.mean;
    r.above_lower = n.mean - a;
    r.variance = n.variance;
    r.curvature = 1.0 - n.variance;
    r.density_a = n.density_a;
    r.density_b = n.density_b;
    return r;
  }
  if (a >= 0.0) return upper_tail_moments(a, b);
  if (b <= 0.0) return mirrored(upper_tail_moments(-b, -a), a);
  TruncatedMoments r;
  r.log_mass = log_normal_mass(a, b);
  r.density_a = a == -kInf ? 0.0 : std::exp(log_density(a) - r.log_mass);
  r.density_b = b == kInf ? 0.0 : std::exp(log_density(b) - r.log_mass);
  r.mean = r.density_a - r.density_b;
  r.above_lower = a == -kInf ? r.mean : r.mean - a;
  const double lower_part = a == -kInf ? 0.0 : r.density_a * (r.mean - a);
  const double upper_part = b == kInf ? 0.0 : r.density_b * (b - r.mean);
  r.curvature = lower_part + upper_part;
  r.variance = 1.0 - r.curvature;
  return r;
}

namespace {

// The y >= 0 with log Q(y) = target.
double upper_tail_inverse(double target) {
  if (target > kSmallestLogTail) return -phinv(std::exp(target));
  // log Q(y) = -y^2/2 - log y - log sqrt(2 pi) + O(1/y^2) starts Newton's
  // method, whose step is (log Q(y) - target) R(y) since d log Q/dy = -1/R.
  double y = std::sqrt(-2.0 * target);
  y = std::sqrt(std::max(-2.0 * target - 2.0 * std::log(y) - 2.0 * kLogSqrtTwoPi, 1.0));
  for (int k = 0; k < kQuantileNewtonSteps; ++k) {
    const double step = (log_upper_tail(y) - target) * mills_fraction(y).ratio;
    y += step;
    if (std::fabs(step) <= 1e-15 * y) break;
  }
  return y;
}

double upper_tail_quantile(double a, double b, double u, double* log_mass) {
  if (b == kInf && a < kFractionStart) {
    // Q(a) itself is a double of full relative accuracy here: the quantile
    // leaves Q(a) (1 - u) above it, without the round trip through logs.
    const double q = 0.5 * std::erfc(a * kSqrtHalf);
    *log_mass = std::log(q);
    return std::max(-phinv(q * (1.0 - u)), a);
  }
  const double la = log_upper_tail(a);
  const double lb = log_upper_tail(b);
  if (la == -kInf) {
    *log_mass = -kInf;
    return a;
  }
  // The mass kept above the quantile is Q(a) - u (Q(a) - Q(b)).
  const double keep = -std::expm1(lb - la);
  *log_mass = is_narrow(a, b) ? narrow_interval(a, b).log_mass : la + std::log(keep);
  const double y = upper_tail_inverse(la + std::log1p(-u * keep));
  return std::min(std::max(y, a), b);
}

}  // namespace

double log_mills_ratio(double x) {
  if (x >= kFractionStart) return std::log(mills_fraction(x).ratio);
  return std::log(0.5 * std::erfc(x * kSqrtHalf)) - log_density(x);
}

double upper_tail_quantile_offset(double a, double u) {
  if (a < kFractionStart) {
    double log_mass;
    return truncated_normal_quantile(a, kInf, u, &log_mass) - a;
  }
  // log Q(a + d) - log Q(a) = log(1 - u), with
  // log Q(a + d) - log Q(a) = -(a d + d^2/2) + log R(a + d) - log R(a) and its
  // derivative -1/R(a + d): Newton's method from the exponential law's d.
  const double target = std::log1p(-u);
  const double log_r_a = std::log(mills_fraction(a).ratio);
  double d = -target / a;
  for (int k = 0; k < kQuantileNewtonSteps; ++k) {
    const Mills m = mills_fraction(a + d);
    const double f = -(a * d + 0.5 * d * d) + std::log(m.ratio) - log_r_a - target;
    const double step = f * m.ratio;
    d += step;
    if (!(std::fabs(step) > 1e-15 * d)) break;
  }
  return std::max(d, 0.0);
}

double truncated_normal_quantile(double a, double b, double u, double* log_mass) {
  if (a >= 0.0) return upper_tail_quantile(a, b, u, log_mass);
  if (b <= 0.0) return -upper_tail_quantile(-b, -a, 1.0 - u, log_mass);
  // Across zero: from the nearer end of the distribution, so that the
  // probability handed to the quantile is at most 1/2. A half line's mass is
  // 1 minus the tail beyond its end (at most 1/2).
  if (b == kInf || a == -kInf) {
    const double beyond = b == kInf ? 0.5 * std::erfc(-a * kSqrtHalf)  // Phi(a)
                                    : 0.5 * std::erfc(b * kSqrtHalf);  // Q(b)
    *log_mass = std::log1p(-beyond);
    const double mass = 1.0 - beyond;
    const double below = b == kInf ? beyond : 0.0;
    const double above = b == kInf ? 0.0 : beyond;
    const double p = below + u * mass;
    const double y = p <= 0.5 ? phinv(p) : -phinv(above + (1.0 - u) * mass);
    return std::min(std::max(y, a), b);
  }
  const double lm = log_normal_mass(a, b);
  *log_mass = lm;
  const double mass = std::exp(lm);
  const double below = 0.5 * std::erfc(-a * kSqrtHalf);  // Phi(a)
  const double p = below + u * mass;
  double y;
  if (p <= 0.5) {
    y = phinv(p);
  } else {
    const double above = 0.5 * std::erfc(b * kSqrtHalf);  // Q(b)
    y = -phinv(above + (1.0 - u) * mass);
  }
  return std::min(std::max(y, a), b);
}

}  // namespace mvtbox::tilting
