// The general method's room: the driver (general_method.h).
#include "methods/general/general_method.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <boost/math/special_functions/gamma.hpp>

#include "distributions/boost_policy.h"
#include "factored/chi_radius.h"
#include "factored/normal_interval.h"
#include "methods/general/separation_integrand.h"
#include "qmc/randomized_qmc.h"

namespace mvtbox {
namespace general {
namespace {

// The general method's passes: 128 points a shift first (2,048 in all) and a
// confirmed stop (qmc::QmcSettings::confirm), so that the least call is two
// passes, 4,096 evaluations, instead of one pass of 16,384 (the engine's
// default first pass, whose size was its guard against stopping on a lucky
// spread). Measured with bench/general_bench.cpp BM_ErrorHonesty (the
// one-factor references, n = 2 to 3 and 5 to 12, about 4,000 runs each) and
// bench/honesty_bench.cpp (classes 0, 1 and 3 to 7, 200 to 500 seeds), the
// fraction of runs whose actual error exceeded the reported one, at 1e-4 and
// (where the first passes decide) 1e-2:
//   1,024 first, unconfirmed: n 2-3 0.77% / 0.77%, n 5-12 0.20% / 0.22%
//     (16,384 evaluations at least);
//   64 first, unconfirmed: 1.52% / 1.40%, 0.40% / 0.35%;
//   64 first, confirmed: 1.10% / 1.15%, 0.32% / 0.25%;
//   128 first, confirmed: 0.77% / 0.77%, 0.27% / 0.17%;
//   256 first, confirmed: 0.87% / 0.87%, 0.37% / 0.32%.
constexpr std::int64_t kFirstPassPoints = 128;
// ... and a resolved stop (qmc::QmcSettings::resolve_points): a pass of N
// points a shift may stop at a tolerance tol only when N tol >= 0.0128 or
// N >= 4,096 (128 points at 1e-4, 2,048 at 1e-5, 4,096 from 3.1e-6 on). A
// region of the cube finer than the points' spacing where the integrand
// steps (a last variable of small conditional spread whose mean reaches a
// far limit only near a face of the cube) is missed by every shift alike:
// their means agree, and the estimate is off by the region's mass, which
// more points are needed to see only when the tolerance is below it.
// Measured on such a problem (n = 3, the normal law, correlations 0.670,
// -0.030, -0.756, determinant 0.009, P = 0.0526940017, 1,000 seeds), the
// answers off by more than the tolerance at 1e-5 / 3e-6 / 1e-6 / 1e-7:
//   128 first, confirmed, unresolved: 0 / 32.5% / 43% / - (8.35e-8
//     reported, 3.2e-6 actual at the default seed);
//   1,024 first, unconfirmed (the engine's default): 0 / 2.8% / 9.8% / -;
//   resolved as here: 0 / 0 / 0.5% / 0.1%.
// Where the tolerance is loose the reported error of such a problem can
// still miss the region's mass (below the tolerance): more points at every
// tolerance would cost four to eight times the least call.
constexpr std::int64_t kResolvePoints = 4096;
constexpr double kResolveShare = 0.0128;
// An estimate is resolved when the radial mass its points cannot have seen
// (unseen_radial_mass) is no more than its error: the spread of the shift
// means, which sees how the first and last points of each shift vary, then
// stands as the error (within a factor 2 of error plus mass). Below the
// smallest radius also when the mass is at most kResolvedShare of the
// estimate: there the bound (a Lipschitz constant in S, sup over the box's
// faces) is loose, 40 times the mass it bounds for three lower limits 3.5
// at nu 30, whose errors were honest (1 of 100 seeds missed at 1e-3), while
// above the largest radius the bound relative to P is near what a small box
// hides (ten limits +-0.2 at nu 4.5: the estimate missed by up to 2.4
// errors in 11 of 100 seeds when that share resolved it). Otherwise the
// estimate may be any part of what lies unseen: a far tail at radii below
// every point (2.8e-207 +- 7e-222 for 9.6e-9, a t law with nu 2.5 and
// limits 1000 and 1100).
constexpr double kResolvedShare = 0.02;
// Above the largest radius too once the estimate is not small (at least
// kNotSmall): there the shift means' spread has been an honest error on
// every class measured (0.2-0.8% of runs missed at 1e-4), and asking the
// bound alone for the error's size took 2-3 times the points on boxes of
// P = 0.1-0.5 at nu 10-50 (n = 4, nu 50, 1e-6: 284k evaluations before the
// bound, 896k with it, 306k with this share). A small box around 0 (ten
// limits +-0.2) stays below it.
constexpr double kNotSmall = 1e-3;

// Whether the integrand takes one value at every point by construction: no
// radius it depends on (the normal law, or a t law whose finite limits are
// all 0) and rows that do not depend on each other. Otherwise shift means
// that agree exactly show saturated points, not an exact value.
bool constant_by_construction(const FactoredProblem& p) {
  if (std::isfinite(p.nu)) {
    for (int i = 0; i < p.n; ++i)
      if ((std::isfinite(p.lower[i]) && p.lower[i] != 0.0) ||
          (std::isfinite(p.upper[i]) && p.upper[i] != 0.0))
        return false;
  }
  if (!p.bounds.empty()) return false;
  for (int i = 0; i < p.n; ++i) {
    if (!p.independent[i]) return false;
    const double* row = p.row(i);
    for (int j = 0; j < i; ++j)
      if (row[j] != 0.0) return false;
  }
  return true;
}

// The status after the error has grown: met only if it still meets.
void recheck(GeneralOutcome& out, double abs_tol, double rel_tol) {
  if (out.status == kMet && !meets_tolerance(out.value, out.error, abs_tol, rel_tol))
    out.status = kSpent;
}

}  // namespace

bool meets_tolerance(double value, double error, double abs_tol, double rel_tol) {
  return error <= std::max(abs_tol, rel_tol * std::fabs(value));
}

void bound_outcome(GeneralOutcome& out, double bound, double abs_tol, double rel_tol) {
  // Stopped before any estimate: value 0, error 1, as every method says it.
  if (out.status == kStoppedOnRequest && out.evaluations == 0) return;
  const double v = out.value;
  // Where P lies: [v - error, v + error] (all of [0, bound] when blind),
  // within [0, bound].
  const double lo = out.blind ? 0.0 : std::max(0.0, v - out.error);
  const double hi = out.blind ? bound : std::min(v + out.error, bound);
  if (!(lo <= hi)) return;  // the bound and the estimate disagree: keep the error
  const double error = std::max(v - lo, hi - v);
  if (out.blind || error < out.error) out.error = error;
  if (out.status == kSpent && meets_tolerance(out.value, out.error, abs_tol, rel_tol))
    out.status = kMet;
  recheck(out, abs_tol, rel_tol);
}

// ---------------------------------------------------------------------------
// The radial mass the points cannot have seen (general_method.h).
//
// Setting. For the t law the integrand's first (or last) coordinate u gives
// the radius S = S(u), the chi quantile (factored/chi_radius.h), and the
// integral over the other coordinates at a fixed S is
//   p(S) = P(A_1(S), ..., A_m(S)),  A_e(S) = {a_e S - d_e <= v_e <= b_e S - d_e},
// one event per row (v_e = the row's value sum_j L_ej y_j, y ~ N(0, I), its
// standard deviation sigma_e) and per bound on a row's y (sigma 1). So
// P = int_0^1 p(S(u)) du, with p(S(u)) monotone in nothing in general.
//
// Which radii the points saw. The radial coordinate of a shift's N = 2^m
// points is the full grid {i / N} (an odd generator component, which every
// component of the lattice table is) plus the shift, through the tent
// transform u = 1 - |2x - 1|: the smallest u of a shift is 2 min(d, 1/N - d)
// with d uniform on [0, 1/N), so uniform on [0, 1/N], and so is 1 minus the
// largest (the grid's distance to 1/2). Over q independent shifts, P(every
// shift's smallest u > t) = (1 - t N)^q, which is 1 - level for
//   t = (1 - (1 - level)^(1/q)) / N        (0.322 / N: 16 shifts, 99.8%).
// So with the engine's own level u_min <= t, and likewise 1 - u_max <= t.
//
// What the estimate can miss. Every point has u in [u_min, u_max], where f
// equals f~, the integrand with u clamped to that range. So the estimate is
// one of f~, whose spread the shift means see (f~ is flat in u beyond the
// clamps), and the integrals differ by
//   int_0^u_min (p(S(u)) - p(s_min)) du + int_u_max^1 (p(S(u)) - p(s_max)) du,
// s_min = S(u_min) <= s0 = S(t), s_max >= s1 = S(1 - t). Each term is at most
// its width (<= t) times the range of p over its radii:
//   below: sup_{S <= s0} |p(S) - p(s0')| <= min(C0, s0 L), s0' <= s0, where
//     C0 = min_e sup_{S <= s0} P(A_e(S)) bounds p there (p <= every event's
//     probability), and p is Lipschitz in S with constant
//     L = sum_e (|a_e| + |b_e|) / (sigma_e sqrt(2 pi)) (finite limits): p(S')
//     and p(S) differ by at most P(union of A_e(S') sym. diff. A_e(S)), and
//     each limit moves by |a_e| |S' - S|, across a density <= 1/(sigma_e
//     sqrt(2 pi)). As S -> 0 the box tends to its cone: an event with two
//     finite limits tends to probability 0 (C0 <= s0 (|a| + |b|) ...), an
//     event with one limit to at most Phi(-d / sigma), 1/2 when central.
//   above: sup_{S >= s1} p(S) - inf_{S >= s1} p(S) <= C1 - max(0, 1 - sum_e
//     sup_{S >= s1} P(not A_e(S))) (Bonferroni's lower bound of p), C1 =
//     min_e sup_{S >= s1} P(A_e(S)); and, when the problem is central (every
//     d_e = 0, so A(S) = {y in S K} for one set K in r = independent rows
//     dimensions), a bound relative to P: the density of y falls along rays,
//     so p(c S) <= c^r p(S) for c >= 1. Then p(S) <= (S / s1)^r p(s1) for S
//     >= s1 and p(S) >= (S / s1)^r p(s1) for S <= s1, so
//       int_{S > s1} |p(S) - p(s1)| dF <= p(s1) int_{S > s1} (S / s1)^r dF
//         <= P int_{S > s1} S^r dF / int_{S < s1} S^r dF = P Q(k, x) / P(k, x),
//     with S^r dF the law of a chi radius of nu + r degrees of freedom: k =
//     (nu + r) / 2, x = nu s1^2 / 2, P and Q the regularized incomplete gamma
//     functions. P itself is at most (value + error + below) / (1 - ratio).
//
// The error the general method reports for a t law adds both terms, which
// hold together with probability at least 1 - 2 (1 - level) over the
// shifts: a far tail whose mass lies at radii no point reached has it
// counted, however small the spread of the shift means (a t law with nu 2.5
// and limits 1000 and 1100 gave 2.8e-207 +- 7e-222 for 9.6e-9 before).
namespace {

// One event a S - d <= sigma Y <= b S - d, Y ~ N(0, 1).
struct RadialEvent {
  double a = -INFINITY, b = INFINITY, d = 0.0, sigma = 1.0;
};

std::vector<RadialEvent> radial_events(const FactoredProblem& p) {
  std::vector<RadialEvent> events;
  events.reserve(static_cast<std::size_t>(p.n) + p.bounds.size());
  for (int i = 0; i < p.n; ++i) {
    const double* row = p.row(i);
    double sum = 0.0;
    for (int j = 0; j <= i; ++j) sum += row[j] * row[j];
    events.push_back({p.lower[i], p.upper[i], p.noncentral ? p.delta[i] : 0.0, std::sqrt(sum)});
  }
  for (const RowBound& b : p.bounds) events.push_back({b.lower_coef, b.upper_coef, b.offset, 1.0});
  return events;
}

// P(sigma Y <= x) and P(sigma Y >= x) for sigma > 0.
double below(double x, double sigma) { return normal_cdf(x / sigma); }
double above(double x, double sigma) { return normal_upper(x / sigma); }

// sup over 0 < S <= s0 of P(A_e(S)), bounded.
double sup_near_zero(const RadialEvent& e, double s0) {
  double bound = 1.0;
  if (std::isfinite(e.b)) bound = std::min(bound, below(std::max(e.b, 0.0) * s0 - e.d, e.sigma));
  if (std::isfinite(e.a)) bound = std::min(bound, above(std::min(e.a, 0.0) * s0 - e.d, e.sigma));
  if (std::isfinite(e.a) && std::isfinite(e.b))
    bound = std::min(bound, s0 * (std::fabs(e.a) + std::fabs(e.b)) * kInverseSqrt2Pi / e.sigma);
  return bound;
}

// sup over S >= s1 of P(A_e(S)), and of P(not A_e(S)).
double sup_far_out(const RadialEvent& e, double s1) {
  double bound = 1.0;
  if (std::isfinite(e.b) && e.b <= 0.0) bound = std::min(bound, below(e.b * s1 - e.d, e.sigma));
  if (std::isfinite(e.a) && e.a >= 0.0) bound = std::min(bound, above(e.a * s1 - e.d, e.sigma));
  return bound;
}
double sup_far_out_missed(const RadialEvent& e, double s1) {
  double missed = 0.0;
  if (std::isfinite(e.a)) missed += e.a < 0.0 ? below(e.a * s1 - e.d, e.sigma) : 1.0;
  if (std::isfinite(e.b)) missed += e.b > 0.0 ? above(e.b * s1 - e.d, e.sigma) : 1.0;
  return std::min(missed, 1.0);
}

// The law F of S = sqrt(W / nu), W ~ chi-square(nu), through the
// regularized incomplete gamma functions: F(s) = P(nu / 2, nu s^2 / 2), and
// E[S; S < s] = E[S] P((nu + 1) / 2, nu s^2 / 2), E[S] = sqrt(2 / nu)
// Gamma((nu + 1) / 2) / Gamma(nu / 2). Integrals of F by parts:
//   int_0^s F = s F(s) - E[S; S < s],  int_s^inf (1 - F) = E[S; S > s] - s (1 - F(s)),
// each a difference of terms that agree to about 1 / (nu + 1) of their size:
// a margin of a few ulps of the terms keeps the result an upper bound.
class ChiMoments {
 public:
  explicit ChiMoments(double nu)
      : nu_(nu),
        mean_(std::sqrt(2.0 / nu) * boost::math::tgamma_ratio(0.5 * (nu + 1.0), 0.5 * nu,
                                                              BoostPolicy())) {}
  // int_c^s F(S) dS, 0 <= c <= s.
  double cdf_integral(double c, double s) const {
    const double hi = s * gp(0.5 * nu_, s) - mean_ * gp(0.5 * (nu_ + 1.0), s);
    const double lo = c > 0.0 ? c * gp(0.5 * nu_, c) - mean_ * gp(0.5 * (nu_ + 1.0), c) : 0.0;
    const double margin = kMargin * (s * gp(0.5 * nu_, s) + c * gp(0.5 * nu_, c));
    return std::max(0.0, hi - lo) + margin;
  }
  // int_s^c (1 - F(S)) dS, s <= c.
  double tail_integral(double s, double c) const {
    const double hi = mean_ * gq(0.5 * (nu_ + 1.0), s) - s * gq(0.5 * nu_, s);
    const double lo = mean_ * gq(0.5 * (nu_ + 1.0), c) - c * gq(0.5 * nu_, c);
    const double margin = kMargin * mean_ * gq(0.5 * (nu_ + 1.0), s);
    return std::max(0.0, hi - lo) + margin;
  }

 private:
  static constexpr double kMargin = 16.0 * std::numeric_limits<double>::epsilon();
  double gp(double k, double s) const {
    return boost::math::gamma_p(k, 0.5 * nu_ * s * s, BoostPolicy());
  }
  double gq(double k, double s) const {
    return boost::math::gamma_q(k, 0.5 * nu_ * s * s, BoostPolicy());
  }
  double nu_;
  double mean_;
};

}  // namespace

double unseen_radius_fraction(std::int64_t evaluations) {
  const double per_shift = static_cast<double>(evaluations) / qmc::kShifts;
  return -std::expm1(std::log1p(-qmc::kLevel) / qmc::kShifts) / per_shift;
}

UnseenMass unseen_radial_mass(const FactoredProblem& p, std::int64_t evaluations, double seen) {
  UnseenMass out;
  if (!std::isfinite(p.nu) || p.empty || p.n == 0 || evaluations <= 0) return out;
  const double t = unseen_radius_fraction(evaluations);
  if (!(t < 0.5)) {
    out.below = out.above = 1.0;
    return out;
  }
  const std::vector<RadialEvent> events = radial_events(p);
  const ChiMoments chi(p.nu);
  const double s0 = chi_radius(p.nu, t);
  const double s1 = chi_radius(p.nu, 1.0 - t);
  double near = 1.0, lipschitz = 0.0, far = 1.0, missed = 0.0;
  for (const RadialEvent& e : events) {
    if (!(e.sigma > 0.0)) {
      // A row of no variance is an indicator of S: no Lipschitz constant.
      lipschitz = INFINITY;
      continue;
    }
    near = std::min(near, sup_near_zero(e, s0));
    if (std::isfinite(e.a)) lipschitz += std::fabs(e.a) * kInverseSqrt2Pi / e.sigma;
    if (std::isfinite(e.b)) lipschitz += std::fabs(e.b) * kInverseSqrt2Pi / e.sigma;
    far = std::min(far, sup_far_out(e, s1));
    missed += sup_far_out_missed(e, s1);
  }
  const double spread_far = std::max(0.0, far - std::max(0.0, 1.0 - missed));
  // Each end: int min(range, L |S - s_end|) dF over the radii beyond it,
  // which is L times the integral of F (of 1 - F) over the radii within
  // range / L of the end, and at most t times the range.
  out.below = t * near;
  out.above = t * spread_far;
  if (lipschitz == 0.0) {
    out.below = out.above = 0.0;
  } else if (std::isfinite(lipschitz)) {
    out.below = std::min(out.below,
                         lipschitz * chi.cdf_integral(std::max(0.0, s0 - near / lipschitz), s0));
    out.above = std::min(out.above,
                         lipschitz * chi.tail_integral(s1, s1 + spread_far / lipschitz));
  }
  // Bounds relative to P for a central problem: above, the ratio of the
  // chi radius of nu + r degrees beyond s1 to that below it; below, when
  // every interval holds 0 (the box grows with S, so p is nondecreasing and
  // P >= (1 - t) p(s0) >= (1 - t) sup_{S <= s0} |p(S) - p(s0)|), t / (1 - t).
  // With P <= seen + below + above, whichever combination bounds P best.
  if (!p.noncentral) {
    bool star = true;
    for (const RadialEvent& e : events) star = star && e.d == 0.0 && e.a <= 0.0 && e.b >= 0.0;
    const double k = 0.5 * (p.nu + p.independent_count());
    const double x = 0.5 * p.nu * s1 * s1;
    const double upper = boost::math::gamma_q(k, x, BoostPolicy());
    const double lower = boost::math::gamma_p(k, x, BoostPolicy());
    const double above_rel = lower > 0.0 ? upper / lower : INFINITY;
    const double below_rel = star ? t / (1.0 - t) : INFINITY;
    double bound = seen + out.below + out.above;
    if (above_rel < 1.0) bound = std::min(bound, (seen + out.below) / (1.0 - above_rel));
    if (below_rel < 1.0) bound = std::min(bound, (seen + out.above) / (1.0 - below_rel));
    if (above_rel + below_rel < 1.0) bound = std::min(bound, seen / (1.0 - above_rel - below_rel));
    if (above_rel < 1.0) out.above = std::min(out.above, above_rel * bound);
    if (below_rel < 1.0) out.below = std::min(out.below, below_rel * bound);
  }
  return out;
}

namespace {

// The engine's outcome as the method reports it (integrate_factored).
// unseen: the radial mass the points cannot have seen when the estimate is
// not resolved (else 0), added to the error. Met when the error then meets
// the tolerance after a confirmed stop's two passes at least.
GeneralOutcome finished(const qmc::QmcOutcome& q, const FactoredProblem& problem,
                        const GeneralSettings& settings, double unseen) {
  GeneralOutcome out;
  out.value = q.value;
  out.error = q.error + unseen;
  out.evaluations = q.evaluations;
  const bool met = q.passes > 1 && meets_tolerance(q.value, out.error, settings.abs_tol,
                                                   settings.rel_tol);
  out.status = q.stop == qmc::QmcStop::kStopped ? kStoppedOnRequest : met ? kMet : kSpent;
  // The spread of the shift means cannot see rounding: an integrand that is
  // constant (independent variables) has none. Each row's probability is
  // good to a few ulps, so the product to about 4 ulps a row.
  // Every point gave the same value (not only every shift mean: a lattice
  // rule under the tent transform integrates a function linear in one
  // coordinate exactly, so its shift means agree without saturation).
  const bool no_spread = q.passes > 0 && q.constant_values;
  const double rounding = 4.0 * (problem.n + 1) * std::numeric_limits<double>::epsilon() *
                          std::fabs(out.value);
  if (out.error < rounding) out.error = rounding;
  // A probability: clamped to [0, 1], the error widened by the distance
  // moved (the estimate's error did not cover the bound it crossed).
  if (out.value < 0.0) {
    out.error -= out.value;
    out.value = 0.0;
  }
  if (out.value > 1.0) {
    out.error += out.value - 1.0;
    out.value = 1.0;
  }
  out.error += problem.limit_error;
  recheck(out, settings.abs_tol, settings.rel_tol);
  // Blind: the estimate cannot tell P from 0 where the error does not
  // already say how much the points may have missed (for the t law it holds
  // the unseen radial mass of an unresolved estimate), that is where every
  // point may miss a constraint row or underflow (the normal law: no radius
  // to miss), or every point gave the same value where the integrand is not
  // constant.
  bool hit_or_miss = !std::isfinite(problem.nu);
  for (int i = 0; i < problem.n; ++i) hit_or_miss = hit_or_miss || !problem.independent[i];
  out.blind = (out.value - out.error <= 0.0 && hit_or_miss) ||
              (!constant_by_construction(problem) && no_spread);
  return out;
}

// The radial mass the points of q cannot have seen where it is not resolved
// (else 0): above the largest radius, where it exceeds the error and (for an
// estimate of at least kNotSmall) kResolvedShare of it; below the smallest,
// where it exceeds both the error and kResolvedShare of the estimate.
double unresolved_mass(const FactoredProblem& problem, const qmc::QmcOutcome& q) {
  if (q.passes == 0) return 0.0;
  const UnseenMass m = unseen_radial_mass(problem, q.evaluations, std::fabs(q.value) + q.error);
  const double below = m.below <= std::max(q.error, kResolvedShare * std::fabs(q.value)) ? 0.0 : m.below;
  const double value = std::fabs(q.value);
  const double above =
      m.above <= q.error || (value >= kNotSmall && m.above <= kResolvedShare * value) ? 0.0 : m.above;
  return below + above;
}

// The call's stop hook with the quick look (GeneralSettings::quick).
struct LookingStop {
  const StopCheck& stop;
  const FactoredProblem& problem;
  const GeneralSettings& settings;
  const GeneralSettings& quick;  // the quick estimate's own settings
  bool requested() const { return stop.requested(); }
  bool poll(double done, double total) const { return stop.poll(done, total); }
  bool look(const qmc::QmcOutcome& q) const {
    qmc::QmcOutcome as_own = q;
    as_own.stop = qmc::QmcStop::kBudgetSpent;
    return settings.quick(finished(as_own, problem, quick, unresolved_mass(problem, as_own)));
  }
};

}  // namespace

GeneralOutcome integrate_factored(const FactoredProblem& problem, UniformState& uniform,
                                  ThreadPool* pool, const GeneralSettings& settings) {
  GeneralOutcome out;
  if (problem.empty) {
    // Exactly 0, or (a tiny nu taken at its limit) within limit_error.
    out.value = 0.0;
    out.error = problem.limit_error;
    recheck(out, settings.abs_tol, settings.rel_tol);
    return out;
  }
  if (problem.n == 0) {
    out.value = 1.0;
    out.error = 0.0;
    return out;
  }
  const SeparationIntegrand integrand(problem);
  qmc::QmcSettings s;
  s.max_points = settings.max_points;
  s.abs_tol = settings.abs_tol;
  s.rel_tol = settings.rel_tol;
  s.first_pass_points = kFirstPassPoints;
  s.confirm = true;
  s.resolve_points = kResolvePoints;
  s.resolve_share = kResolveShare;
  const UniformState start = uniform;
  qmc::QmcOutcome q;
  if (!settings.quick) {
    q = qmc::integrate(uniform, integrand, s, pool, settings.stop);
  } else {
    GeneralSettings quick = settings;
    quick.max_points = std::min(settings.max_points, settings.quick_max_points);
    quick.abs_tol = 0.0;
    quick.rel_tol = settings.quick_rel_tol;
    s.look = true;
    s.look_max_points = quick.max_points;
    s.look_abs_tol = quick.abs_tol;
    s.look_rel_tol = quick.rel_tol;
    const LookingStop stop{settings.stop, problem, settings, quick};
    q = qmc::integrate(uniform, integrand, s, pool, stop);
    s.look = false;
    if (q.stop == qmc::QmcStop::kLooked) {
      out = finished(q, problem, settings, unresolved_mass(problem, q));
      out.quick_ended = true;
      return out;
    }
  }
  // The most evaluations a pass may reach under the budget: the engine's
  // passes double from its first, each shift's points within the budget.
  const std::int64_t per_shift_budget =
      std::min<std::int64_t>(settings.max_points / qmc::kShifts, qmc::kLatticeMaxPoints);
  // Resolved or not (kResolvedShare, unresolved_mass): the spread of the
  // shift means stands as the error; otherwise that mass is added to the
  // error and, while the budget allows and the tolerance is not met, the
  // engine runs again from the same stream (the same points and more: the
  // same bits as one call that went on) to the pass whose share of the
  // radius resolves the estimate or makes the mass small enough.
  double unseen = unresolved_mass(problem, q);
  for (;;) {
    if (q.passes == 0 || q.stop == qmc::QmcStop::kStopped) break;
    const double target = std::max(settings.abs_tol, settings.rel_tol * std::fabs(q.value));
    if (q.passes > 1 && q.error + unseen <= target) break;
    // The unseen mass falls at least as 1 / evaluations (its share of the
    // radius does, and a sup over fewer radii is no larger); the spread is
    // given the next pass.
    const double enough = std::max(q.error, target - q.error);
    std::int64_t next = 2 * q.evaluations;
    while (unseen > 0.0 && next / qmc::kShifts * 2 <= per_shift_budget &&
           unseen * static_cast<double>(q.evaluations) > enough * static_cast<double>(next))
      next *= 2;
    if (next / qmc::kShifts > per_shift_budget) break;
    uniform = start;
    // Negative tolerances no error meets (0 would be met by the error 0 of
    // points that all gave 0): the engine runs to the budget, `next`.
    qmc::QmcSettings more = s;
    more.abs_tol = -1.0;
    more.rel_tol = -1.0;
    more.max_points = next;
    const std::int64_t before = q.evaluations;
    q = qmc::integrate(uniform, integrand, more, pool, settings.stop);
    unseen = unresolved_mass(problem, q);
    if (q.evaluations <= before) break;
  }
  return finished(q, problem, settings, unseen);
}

}  // namespace general
}  // namespace mvtbox
