// Critical values (equicoordinate quantiles) of the multivariate Student t:
// the c at which the probability of the box that c spans reaches p. The root
// is found by Brent's method (R. P. Brent, Algorithms for Minimization without
// Derivatives, 1973, chapter 4: the zeroin algorithm), which keeps a bracket
// with a sign change and so converges for any function, smooth or not.
//
// The function is made deterministic in c by common random numbers: every
// probability is computed from the stream the context had at the call, so the
// randomized methods see the same points for every c and their estimate moves
// smoothly with c (up to the steps where a method's stopping decision changes).
//
// Written on the public context functions; the arguments are validated once
// (api/validate.h) and the probabilities then computed without checks of
// their own (api/validated_calls.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "api/validate.h"
#include "api/validated_calls.h"
#include "distributions/quantiles.h"
#include "mvtbox/mvtbox.h"

namespace {

// The root finder stops once its bracket is below this fraction of the error
// that the probability's error estimate alone puts on c: the answer's
// uncertainty is then the method's, not the root finder's.
constexpr double kRootFraction = 0.1;
// The bracket is never asked to be narrower than this many units of the
// last place of c, nor than kAbsoluteFloor, so that c = 0 terminates.
constexpr double kUlpFloor = 4.0;
constexpr double kAbsoluteFloor = 1e-15;
// Brent's method shrinks any bracket to the floors above in far fewer steps;
// the cap only guards against a function that is not what it should be.
constexpr int kMaxRootIterations = 200;
// Doublings of a step when the start does not yet bracket the root, and when
// looking for points on either side that the error estimates cannot reach.
constexpr int kMaxExpansions = 80;
constexpr int kMaxBoundSearches = 40;
// The first step of an expansion, relative to 1 + |c|, when the starting
// bounds coincide (n = 1).
constexpr double kFirstStep = 1.0 / 16.0;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One probability evaluated at c, with g(c) the signed distance to p,
// oriented so that g increases with c for every tail.
struct Point {
  double c = 0.0;
  double g = 0.0;
  double value = 0.0;
  double error = 0.0;
  int status = MVTBOX_TOLERANCE_MET;
};

// Set when an evaluation is refused; the critical value is refused with it.
struct Refusal {
  int reason = MVTBOX_REASON_NONE;
};

class Evaluator {
 public:
  Evaluator(mvtbox_context* context, int method, const mvtbox_problem& problem, int tail,
            double p, const mvtbox_options& options, const std::int32_t stream[6])
      : context_(context), method_(method), tail_(tail), p_(p), options_(options),
        lower_(static_cast<std::size_t>(problem.n)), upper_(static_cast<std::size_t>(problem.n)) {
    problem_ = problem;
    problem_.lower = lower_.data();
    problem_.upper = upper_.data();
    std::copy(stream, stream + 6, stream_);
  }

  // The probability of the box c spans, from the stream at the call. Throws
  // Refusal when the probability is refused or is not a number.
  Point operator()(double c) {
    for (std::size_t i = 0; i < lower_.size(); ++i) {
      switch (tail_) {
        case MVTBOX_TAIL_BOTH:
          lower_[i] = -c;
          upper_[i] = c;
          break;
        case MVTBOX_TAIL_LOWER:
          lower_[i] = -kInfinity;
          upper_[i] = c;
          break;
        default:
          lower_[i] = c;
          upper_[i] = kInfinity;
          break;
      }
    }
    mvtbox_context_set_stream(context_, stream_);
    mvtbox_result r{};
    mvtbox::validated_probability(*context_, method_, problem_, options_, r);
    evaluations_ += r.evaluations;
    if (r.status == MVTBOX_REFUSED) throw Refusal{r.reason};
    if (std::isnan(r.value)) throw Refusal{MVTBOX_REASON_PROBABILITY};
    Point point;
    point.c = c;
    point.value = r.value;
    point.error = r.error;
    point.status = r.status;
    point.g = tail_ == MVTBOX_TAIL_UPPER ? p_ - r.value : r.value - p_;
    history_.push_back(point);
    return point;
  }

  std::int64_t evaluations() const { return evaluations_; }
  const std::vector<Point>& history() const { return history_; }

 private:
  mvtbox_context* context_;
  int method_;
  int tail_;
  double p_;
  mvtbox_options options_;
  std::int32_t stream_[6] = {};
  std::vector<double> lower_;
  std::vector<double> upper_;
  mvtbox_problem problem_{};
  std::int64_t evaluations_ = 0;
  std::vector<Point> history_;
};

// The range in which c lies, from the univariate t quantile q. For the lower
// tail P(max T_i <= c) is at most P(T_1 <= c), so c >= q(p); by Bonferroni's
// inequality it is at least 1 - n (1 - F(c)), so c <= q(1 - (1 - p)/n). The
// two-sided case is the same with |T_i| and tail mass (1 - p)/2 per variable;
// the upper tail is the lower tail mirrored. q is an approximation and the
// bounds only start the search, which checks them.
void starting_bounds(int tail, int n, int nu, double p, double& lo, double& hi) {
  mvtbox::StdjacCache cache;
  const double q = 1.0 - p;
  const double dn = static_cast<double>(n);
  if (tail == MVTBOX_TAIL_BOTH) {
    lo = mvtbox::stdinv(cache, nu, 0.5 + 0.5 * p);
    hi = mvtbox::stdinv(cache, nu, 1.0 - q / (2.0 * dn));
    lo = std::max(lo, 0.0);
  } else {
    lo = mvtbox::stdinv(cache, nu, p);
    hi = mvtbox::stdinv(cache, nu, 1.0 - q / dn);
    if (tail == MVTBOX_TAIL_UPPER) {
      const double t = lo;
      lo = -hi;
      hi = -t;
    }
  }
  if (hi < lo) std::swap(lo, hi);
}

// Brent's zeroin on [a, b] with g(a) <= 0 <= g(b). Stops when the bracket is
// below the tolerance, recomputed at every step from the probability error
// at the best point and the slope of the bracket's secant. Returns the best
// point (smallest |g|) and the other end of the final bracket; converged is
// false when the iteration cap was reached.
template <class Function>
void zeroin(Function& f, Point pa, Point pb, Point& best, Point& other, bool& converged) {
  double a = pa.c, fa = pa.g, b = pb.c, fb = pb.g;
  Point point_a = pa, point_b = pb, point_c = pa;
  double c = a, fc = fa;
  double d = b - a, e = d;
  converged = false;
  for (int iteration = 0;; ++iteration) {
    if ((fb > 0.0 && fc > 0.0) || (fb < 0.0 && fc < 0.0)) {
      c = a;
      fc = fa;
      point_c = point_a;
      d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
      point_a = point_b;
      point_b = point_c;
      point_c = point_a;
    }
    const double width = std::fabs(c - b);
    const double slope = width > 0.0 ? std::fabs(fc - fb) / width : 0.0;
    double statistical = slope > 0.0 ? kRootFraction * point_b.error / slope : 0.0;
    if (!std::isfinite(statistical)) statistical = 0.0;
    const double tol1 =
        kUlpFloor * kEpsilon * std::fabs(b) + 0.5 * std::max(statistical, kAbsoluteFloor);
    const double xm = 0.5 * (c - b);
    if (std::fabs(xm) <= tol1 || fb == 0.0) {
      converged = true;
      break;
    }
    if (iteration == kMaxRootIterations) break;
    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
      // Secant step when only two points are known, inverse quadratic
      // interpolation otherwise; taken only when it stays well inside the
      // bracket and shrinks faster than the step before last.
      double p, q;
      const double s = fb / fa;
      if (a == c) {
        p = 2.0 * xm * s;
        q = 1.0 - s;
      } else {
        const double qa = fa / fc;
        const double r = fb / fc;
        p = s * (2.0 * xm * qa * (qa - r) - (b - a) * (r - 1.0));
        q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) {
        q = -q;
      } else {
        p = -p;
      }
      if (2.0 * p < std::min(3.0 * xm * q - std::fabs(tol1 * q), std::fabs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    point_a = point_b;
    b += std::fabs(d) > tol1 ? d : std::copysign(tol1, xm);
    point_b = f(b);
    fb = point_b.g;
  }
  best = point_b;
  other = point_c;
}

void refuse(mvtbox_quantile_result& result, int reason, std::int64_t evaluations) {
  result.c = 0.0;
  result.c_error = kInfinity;
  result.probability = 0.0;
  result.probability_error = 1.0;
  result.status = MVTBOX_REFUSED;
  result.reason = reason;
  result.evaluations = evaluations;
}

// The search proper; throws Refusal.
void find_critical_value(Evaluator& f, int tail, int n, int nu, double p,
                         mvtbox_quantile_result& result) {
  double lo, hi;
  starting_bounds(tail, n, nu, p, lo, hi);
  if (!std::isfinite(lo) || !std::isfinite(hi)) throw Refusal{MVTBOX_REASON_PROBABILITY};
  const double floor = tail == MVTBOX_TAIL_BOTH ? 0.0 : -kInfinity;

  // Widen [lo, hi] until g changes sign; a failed end becomes the other end.
  Point a = f(lo);
  double step = std::max(hi - lo, kFirstStep * (1.0 + std::fabs(lo)));
  Point b;
  bool have_b = false;
  for (int k = 0; a.g > 0.0; ++k) {
    if (k == kMaxExpansions) throw Refusal{MVTBOX_REASON_PROBABILITY};
    b = a;
    have_b = true;
    const double next = std::max(a.c - step, floor);
    if (!std::isfinite(next)) throw Refusal{MVTBOX_REASON_PROBABILITY};
    a = f(next);
    step *= 2.0;
  }
  if (!have_b) {
    b = f(std::max(hi, a.c));
    step = std::max(hi - lo, kFirstStep * (1.0 + std::fabs(hi)));
    for (int k = 0; b.g < 0.0; ++k) {
      if (k == kMaxExpansions) throw Refusal{MVTBOX_REASON_PROBABILITY};
      a = b;
      const double next = b.c + step;
      if (!std::isfinite(next)) throw Refusal{MVTBOX_REASON_PROBABILITY};
      b = f(next);
      step *= 2.0;
    }
  }

  Point best, other;
  bool converged;
  zeroin(f, a, b, best, other, converged);

  // An honest interval for the true c: a point where g(x) + error(x) <= 0 lies
  // below it and one where g(x) - error(x) >= 0 above it, as long as the error
  // estimates hold (the true probability is monotone in c). The search starts
  // at twice the distance that the secant slope of the final bracket gives
  // and doubles it until the point is clear of the error band. The bracket's
  // own width needs no allowance: the root finder stops once it is below a
  // tenth of that distance, or on a zero of the estimate.
  const double width = std::fabs(other.c - best.c);
  const double slope = width > 0.0 ? std::fabs(other.g - best.g) / width : 0.0;
  double reach = slope > 0.0 ? 2.0 * best.error / slope : 0.0;
  if (!std::isfinite(reach)) reach = 0.0;
  reach = std::max(reach, kUlpFloor * kEpsilon * std::fabs(best.c) + kAbsoluteFloor);

  auto clear_below = [](const Point& x) { return x.g + x.error <= 0.0; };
  auto clear_above = [](const Point& x) { return x.g - x.error >= 0.0; };
  auto nearest = [&](bool below) {
    double found = below ? -kInfinity : kInfinity;
    for (const Point& x : f.history()) {
      if (below && clear_below(x)) found = std::max(found, x.c);
      if (!below && clear_above(x)) found = std::min(found, x.c);
    }
    return found;
  };
  double c_error = 0.0;
  for (int side = 0; side < 2; ++side) {
    const bool below = side == 0;
    double distance = reach;
    double bound = nearest(below);
    for (int k = 0; k < kMaxBoundSearches; ++k) {
      const double x = below ? std::max(best.c - distance, floor) : best.c + distance;
      if (!std::isfinite(x)) break;
      if (below ? bound >= x : bound <= x) break;
      const Point point = f(x);
      if (below ? clear_below(point) : clear_above(point)) {
        bound = x;
        break;
      }
      distance *= 2.0;
    }
    c_error = std::max(c_error, std::fabs(bound - best.c));
  }
  // An error estimate of 0 (an integrand that is constant at c) still leaves
  // the resolution of the root finder and of the arithmetic.
  c_error = std::max(c_error, kUlpFloor * kEpsilon * std::fabs(best.c) + kAbsoluteFloor);

  result.c = best.c;
  result.c_error = c_error;
  result.probability = best.value;
  result.probability_error = best.error;
  result.status = converged && best.status == MVTBOX_TOLERANCE_MET && std::isfinite(c_error)
                      ? MVTBOX_TOLERANCE_MET
                      : MVTBOX_BUDGET_SPENT;
  result.reason = MVTBOX_REASON_NONE;
  result.evaluations = f.evaluations();
}

}  // namespace

extern "C" int mvtbox_critical_value(mvtbox_context* context, int method,
                                     const mvtbox_problem* problem, int tail, double p,
                                     const mvtbox_options* options,
                                     mvtbox_quantile_result* result) {
  if (result == nullptr) return MVTBOX_REFUSED;
  if (context == nullptr) {
    refuse(*result, MVTBOX_REASON_INVALID_ARGUMENT, 0);
    return MVTBOX_REFUSED;
  }
  std::int32_t stream[6];
  mvtbox_context_get_stream(context, stream);
  // The stream afterwards is one substream ahead of where it was, whatever
  // the number of evaluations and whatever the outcome.
  auto leave_stream = [&] {
    mvtbox_context_set_stream(context, stream);
    mvtbox_context_substream(context, 1);
  };

  mvtbox_options opts;
  if (options != nullptr) {
    opts = *options;
  } else {
    mvtbox_options_default(&opts);
  }
  // Every argument is judged once, here, in the validator's order, before any
  // storage of n limits is made; a method without a context function (not
  // in the method table) is unknown here.
  mvtbox_refusal refusal{MVTBOX_REASON_INVALID_ARGUMENT, MVTBOX_ARGUMENT_METHOD, -1};
  if (mvtbox_method_get_info(method) != nullptr) {
    refusal.argument = MVTBOX_ARGUMENT_PROBLEM;
    if (problem != nullptr)
      refusal =
          mvtbox::validate_critical_value(method, mvtbox::general_form(*problem), tail, p, opts);
  }
  if (refusal.reason != MVTBOX_REASON_NONE) {
    refuse(*result, refusal.reason, 0);
    leave_stream();
    return MVTBOX_REFUSED;
  }

  std::int64_t evaluations = 0;
  try {
    Evaluator f(context, method, *problem, tail, p, opts, stream);
    try {
      // No variables: the probability is 1 for every c.
      if (problem->n == 0) {
        f(0.0);
        throw Refusal{MVTBOX_REASON_PROBABILITY};
      }
      find_critical_value(f, tail, problem->n, problem->nu, p, *result);
    } catch (const Refusal& refusal) {
      evaluations = f.evaluations();
      refuse(*result, refusal.reason, evaluations);
    }
  } catch (const std::bad_alloc&) {
    refuse(*result, MVTBOX_REASON_OUT_OF_MEMORY, evaluations);
  }
  leave_stream();
  return result->status;
}
