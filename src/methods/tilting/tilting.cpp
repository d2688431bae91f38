// The tilting estimator: the likelihood ratio at a point, integrated by the
// randomized quasi-Monte Carlo engine (qmc/randomized_qmc.h) with its
// log-sum-exp accumulator. Sources as in tilting.h.
//
// Room: src/methods/tilting. Uses qmc, random, common.
#include "methods/tilting/tilting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "factored/chi_radius.h"
#include "factored/normal_kernels.h"
#include "methods/tilting/truncated_normal.h"
#include "qmc/kronecker.h"
#include "qmc/randomized_qmc.h"

namespace mvtbox::tilting {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;
// The radial proposal: the scaled chi law at and below this nu, where the
// tilted normal's weights have infinite variance; the pilot that decides
// above it.
constexpr double kInfiniteVarianceNu = 0.5;
constexpr int kPilotPoints = 1024;
// The rounding floor of the relative error, in units of |log P| + n.
constexpr double kRoundingUlps = 64.0;
// The coordinates are kept inside (0, 1).
constexpr double kSmallestU = std::numeric_limits<double>::min();
constexpr double kLargestU = 1.0 - std::numeric_limits<double>::epsilon() / 2.0;


// eta^2/2 + log Phi(eta) (see saddle_point.cpp).
double radial_normalizer(double eta) {
  if (eta >= 0.0) return 0.5 * eta * eta + log_upper_tail(-eta);
  return log_mills_ratio(-eta) - kLogSqrtTwoPi;
}

bool has_empty_row(const TiltingProblem& p) {
  for (int k = 0; k < p.n; ++k)
    if (!(p.lower[k] < p.upper[k])) return true;
  return false;
}

// The relative variance of the weights over a fixed pilot point set (the
// unshifted Kronecker points, the same for every stream and thread count),
// the weights computed on the pool into one buffer and summed in order. A
// stop request ends it early (the caller's engine then stops at once).
double pilot_relative_variance(const TiltingProblem& p, const TiltingParameters& t,
                               ThreadPool* pool, const StopCheck& stop) {
  const int dim = sample_dimension(p);
  const std::size_t dims = static_cast<std::size_t>(std::max(dim, 1));
  const std::vector<double> alpha = qmc::kronecker_vector(static_cast<int>(dims));
  const std::vector<double> shift(dims, 0.0);
  const BlockEvaluator evaluator(pool);
  const std::size_t slots = static_cast<std::size_t>(evaluator.slots());
  std::vector<double> u(slots * dims);
  const std::size_t z_size = kGroupPoints * static_cast<std::size_t>(p.n);
  std::vector<double> z(slots * z_size);
  std::vector<double> w(static_cast<std::size_t>(kPilotPoints));
  const std::int64_t point_work =
      16 * static_cast<std::int64_t>(p.n) + static_cast<std::int64_t>(p.n) * p.n / 64 + 1;
  evaluator.run(kPilotPoints, point_work, [&](std::size_t begin, std::size_t end, int slot) {
    double* us = &u[static_cast<std::size_t>(slot) * dims];
    double* zs = &z[static_cast<std::size_t>(slot) * z_size];
    for (std::size_t k = begin; k < end; ++k) {
      if (stop.requested()) return;
      qmc::kronecker_point(dim, static_cast<double>(k + 1), alpha.data(), shift.data(), us);
      for (int j = 0; j < dim; ++j) us[j] = std::min(std::max(us[j], kSmallestU), kLargestU);
      w[k] = log_likelihood_ratio(p, t, us, zs);
    }
  });
  if (stop.requested()) return kInf;
  double top = -kInf;
  for (double x : w) top = std::max(top, x);
  if (top == -kInf) return kInf;
  double s1 = 0.0, s2 = 0.0;
  for (double x : w) {
    const double e = std::exp(x - top);
    s1 += e;
    s2 += e * e;
  }
  const double mean = s1 / kPilotPoints;
  return (s2 / kPilotPoints - mean * mean) / (mean * mean);
}


// DEPARTURE(choice): the radial proposal. N(eta, 1) on r > 0 (Botev and
// L'Ecuyer 2015) has a density bounded at 0 while the chi density goes as
// r^(nu - 1) there, so for nu <= 1/2 the weights have infinite variance, and
// for small nu in far tails a large one. The alternative is the chi law
// itself scaled to the saddle point, R = s R' with s = r* / sqrt(nu), whose
// ratio to the chi density is bounded at 0. Below nu = 1/2 it is taken; above,
// whichever gives the smaller relative variance of the weights over a fixed
// pilot point set (so the choice is the same for every stream and thread
// count).
void choose_radial_proposal(const TiltingProblem& p, TiltingParameters& t, ThreadPool* pool,
                            const StopCheck& stop) {
  TiltingParameters scaled = t;
  scaled.radial_scale = t.r / std::sqrt(p.nu);
  if (!(scaled.radial_scale > 0.0) || !std::isfinite(scaled.radial_scale)) return;
  if (p.nu <= kInfiniteVarianceNu) {
    t = scaled;
    return;
  }
  const double tilted = pilot_relative_variance(p, t, pool, stop);
  const double chi = pilot_relative_variance(p, scaled, pool, stop);
  if (chi < tilted) t = scaled;
}

}  // namespace

int sample_dimension(const TiltingProblem& p) {
  // The last row's variable is drawn only when a constraint row reads it.
  const int drawn = p.constraints.empty() ? p.n - 1 : p.n;
  return drawn + (p.radial() ? 1 : 0);
}

namespace detail {

// s[l] += row[j] z[j kGroupPoints + l] for j = 0..k-1 and the kGroupPoints
// lanes l, each lane's sum in the order of j, so that a lane's bits are
// those of the one-point sum; the lanes run side by side as four independent
// sums of four held in registers (the vector width changes how many at
// once, never an operation or its order).
MVTBOX_VECTOR_CLONES
void add_row_products(const double* __restrict row, int k, const double* __restrict z,
                      double* __restrict s) {
  static_assert(kGroupPoints == 16);
  typedef double Lanes __attribute__((vector_size(32), aligned(8)));
  Lanes a0 = *reinterpret_cast<const Lanes*>(s);
  Lanes a1 = *reinterpret_cast<const Lanes*>(s + 4);
  Lanes a2 = *reinterpret_cast<const Lanes*>(s + 8);
  Lanes a3 = *reinterpret_cast<const Lanes*>(s + 12);
  const double* zj = z;
  for (int j = 0; j < k; ++j, zj += kGroupPoints) {
    const double r = row[j];
    const Lanes rr = {r, r, r, r};
    a0 += rr * *reinterpret_cast<const Lanes*>(zj);
    a1 += rr * *reinterpret_cast<const Lanes*>(zj + 4);
    a2 += rr * *reinterpret_cast<const Lanes*>(zj + 8);
    a3 += rr * *reinterpret_cast<const Lanes*>(zj + 12);
  }
  *reinterpret_cast<Lanes*>(s) = a0;
  *reinterpret_cast<Lanes*>(s + 4) = a1;
  *reinterpret_cast<Lanes*>(s + 8) = a2;
  *reinterpret_cast<Lanes*>(s + 12) = a3;
}

}  // namespace detail

namespace {

// The log-likelihood ratio at `count` (at most kGroupPoints) points: u holds
// their coordinates coordinate-major (coordinate j of point l at
// u[j * stride + l]), z n * kGroupPoints values of working storage (row k of
// lane l at z[k * kGroupPoints + l]; lanes from count on are 0 and unused). Point by point the operations and their order are
// those of the one-point form: the rows' sums of products run over the
// points side by side (detail::add_row_products), the rest point by point.
void log_ratio_group(const TiltingProblem& p, const TiltingParameters& t, const double* u,
                     std::size_t stride, std::size_t count, double* out, double* z) {
  const int d = p.n;
  const int m = d - 1;
  const bool draw_last = !p.constraints.empty();
  double psi[kGroupPoints], rho[kGroupPoints], s[kGroupPoints] = {};
  bool alive[kGroupPoints];
  int next = 0;
  for (std::size_t l = 0; l < count; ++l) {
    psi[l] = 0.0;
    rho[l] = 1.0;
    alive[l] = true;
  }
  if (p.radial() && t.radial_scale > 0.0) {
    // R = s R' with R' ~ chi(nu): the ratio of the chi densities at r and
    // at r / s, over s, is s^nu exp(R'^2 (1 - s^2) / 2).
    const double scale = t.radial_scale;
    for (std::size_t l = 0; l < count; ++l) {
      const double unit = std::sqrt(p.nu) * general::chi_radius(p.nu, u[l]);
      const double r = scale * unit;
      if (!(r > 0.0)) {
        alive[l] = false;
        continue;
      }
      psi[l] += p.nu * std::log(scale) + 0.5 * unit * unit * (1.0 - scale) * (1.0 + scale);
      rho[l] = r / std::sqrt(p.nu);
    }
    ++next;
  } else if (p.radial()) {
    // R = eta + Y, Y ~ N(0, 1) on [-eta, inf): the offset of Y from its
    // lower end, which keeps R's digits when eta is far below 0.
    for (std::size_t l = 0; l < count; ++l) {
      const double r = upper_tail_quantile_offset(-t.eta, u[l]);
      if (!(r > 0.0)) {
        alive[l] = false;
        continue;
      }
      psi[l] += t.log_chi + (p.nu - 1.0) * std::log(r) - r * t.eta + radial_normalizer(t.eta);
      rho[l] = r / std::sqrt(p.nu);
    }
    ++next;
  }
  std::size_t bound = 0;
  for (int k = 0; k < d; ++k) {
    const double* row = &p.factor[static_cast<std::size_t>(k) * d];
    for (std::size_t l = 0; l < count; ++l) s[l] = p.offset[k];
    detail::add_row_products(row, k, z, s);
    const double mu = k < m ? t.mu[k] : 0.0;
    const std::size_t first_bound = bound;
    while (bound < p.bounds.size() && p.bounds[bound].row == k) ++bound;
    const bool drawn = k < m || draw_last;
    const double* uk = u + static_cast<std::size_t>(next) * stride;
    double* zk = z + static_cast<std::size_t>(k) * kGroupPoints;
    for (std::size_t l = count; l < kGroupPoints; ++l) zk[l] = 0.0;
    for (std::size_t l = 0; l < count; ++l) {
      zk[l] = 0.0;
      if (!alive[l]) continue;
      double lo = p.lower[k] == -kInf ? -kInf : p.lower[k] * rho[l] - s[l];
      double hi = p.upper[k] == kInf ? kInf : p.upper[k] * rho[l] - s[l];
      for (std::size_t i = first_bound; i < bound; ++i) {
        const Bound& b = p.bounds[i];
        if (b.lower_coef != -kInf) lo = std::max(lo, b.lower_coef * rho[l] - b.offset);
        if (b.upper_coef != kInf) hi = std::min(hi, b.upper_coef * rho[l] - b.offset);
      }
      const double a = lo - mu;
      const double b = hi - mu;
      if (!(a < b)) {
        alive[l] = false;
        continue;
      }
      if (drawn) {
        double log_mass;
        const double y = truncated_normal_quantile(a, b, uk[l], &log_mass);
        zk[l] = mu + y;
        psi[l] += 0.5 * mu * mu - zk[l] * mu + log_mass;
      } else {
        psi[l] += log_normal_mass(a, b);
      }
    }
    if (drawn) ++next;
  }
  for (const Constraint& c : p.constraints) {
    for (std::size_t l = 0; l < count; ++l) s[l] = c.offset;
    detail::add_row_products(c.coef.data(), d, z, s);
    for (std::size_t l = 0; l < count; ++l)
      if ((c.lower != -kInf && s[l] < c.lower * rho[l]) ||
          (c.upper != kInf && s[l] > c.upper * rho[l]))
        alive[l] = false;
  }
  for (std::size_t l = 0; l < count; ++l) out[l] = alive[l] ? psi[l] : -kInf;
}

// The likelihood ratio as the engine's block integrand: the points of a
// piece in groups of kGroupPoints, each coordinate kept inside (0, 1) (the
// quantiles take u in (0, 1), and the tent transform reaches 0 and 1).
class LogRatioBlock {
 public:
  LogRatioBlock(const TiltingProblem& p, const TiltingParameters& t, int dimension,
                std::int64_t work)
      : p_(&p), t_(&t), dimension_(dimension), work_(work) {}
  int dimension() const { return dimension_; }
  int block_scratch_size(std::size_t count) const {
    return static_cast<int>(static_cast<std::size_t>(dimension_) * count +
                            static_cast<std::size_t>(p_->n) * kGroupPoints);
  }
  std::int64_t work() const { return work_; }
  void evaluate(const double* x, std::size_t count, double* values, double* scratch) const {
    double* u = scratch;
    double* z = scratch + static_cast<std::size_t>(dimension_) * count;
    for (std::size_t i = 0; i < static_cast<std::size_t>(dimension_) * count; ++i)
      u[i] = std::min(std::max(x[i], kSmallestU), kLargestU);
    for (std::size_t first = 0; first < count; first += kGroupPoints) {
      const std::size_t group = std::min(kGroupPoints, count - first);
      log_ratio_group(*p_, *t_, u + first, count, group, values + first, z);
    }
  }

 private:
  const TiltingProblem* p_;
  const TiltingParameters* t_;
  int dimension_;
  std::int64_t work_;
};

}  // namespace

double log_likelihood_ratio(const TiltingProblem& p, const TiltingParameters& t, const double* u,
                            double* z) {
  double value;
  log_ratio_group(p, t, u, 1, 1, &value, z);
  return value;
}

void tilting_log_probability(const TiltingProblem& p, const EstimatorOptions& options,
                             UniformState& uniform, ThreadPool* pool, LogEstimate& result,
                             const StopCheck& stop) {
  result = LogEstimate{};
  if (p.n == 0) return;  // log 1
  if (has_empty_row(p)) {
    result.log_value = -kInf;
    return;
  }
  SaddleOptions saddle = options.saddle;
  if (stop.enabled()) saddle.stop = &stop;
  bool stopped = false;
  if (!solve_saddle_point(p, saddle, result.parameters, pool, &stopped)) {
    result.outcome = stopped ? Outcome::kStopped : Outcome::kNotConverged;
    result.relative_error = kInf;
    return;
  }
  if (p.radial()) choose_radial_proposal(p, result.parameters, pool, stop);
  const TiltingParameters& t = result.parameters;
  // One normal variable: the probability itself, without sampling.
  if (p.n == 1 && !p.radial()) {
    result.log_value = log_normal_mass(p.lower[0] - p.offset[0], p.upper[0] - p.offset[0]);
    result.relative_error = 4.0 * std::numeric_limits<double>::epsilon();
    return;
  }
  const int dim = sample_dimension(p);
  // The cost of a point in the block evaluator's units: per row a truncated
  // normal draw, its log-likelihood term and a row of the factor.
  const std::int64_t point_work =
      16 * static_cast<std::int64_t>(p.n) + static_cast<std::int64_t>(p.n) * p.n / 64 + 1;
  const LogRatioBlock block(p, t, dim, point_work);
  qmc::QmcSettings settings;
  settings.max_points = options.max_points;
  settings.rel_tol = options.rel_tol;
  settings.shifts = options.shifts;
  settings.points = options.points;
  const qmc::QmcOutcome q =
      qmc::integrate_blocks<qmc::LogSumExp>(uniform, block, settings, pool, stop);
  result.evaluations = q.evaluations;
  result.outcome = q.stop == qmc::QmcStop::kToleranceMet ? Outcome::kToleranceMet
                   : q.stop == qmc::QmcStop::kStopped    ? Outcome::kStopped
                                                         : Outcome::kBudgetSpent;
  if (q.passes == 0) {
    // Stopped before a pass finished: no estimate (log 0, relative error
    // inf, as a problem never begun).
    result.log_value = 0.0;
    result.relative_error = kInf;
    return;
  }
  result.log_value = q.value;
  result.relative_error = q.error;
  if (result.log_value == -kInf) return;
  // The rounding of log P (a sum of n logs) bounds the error from below
  // where the weights agree to the last bits (independent rows).
  const double rounding =
      kRoundingUlps * std::numeric_limits<double>::epsilon() * (std::fabs(result.log_value) + p.n);
  if (result.relative_error < rounding) {
    result.relative_error = rounding;
    // A tolerance below the floor cannot be met, by more points either.
    if (result.outcome == Outcome::kToleranceMet && rounding > options.rel_tol)
      result.outcome = Outcome::kBudgetSpent;
  }
}

}  // namespace mvtbox::tilting
