// The tilting estimator: points, blocks and the log-sum-exp reduction.
// Sources as in tilting.h; the point set is a rank-1 rule of Kronecker type,
// x_k = frac(k alpha + shift) with alpha_j = frac(sqrt(p_j)) for the j-th
// prime (R. D. Richtmyer, The evaluation of definite integrals, and a
// quasi-Monte-Carlo method based on the properties of algebraic numbers,
// Los Alamos report LA-1342, 1951), which extends point by point so that
// each pass only adds points.
//
// Room: src/methods/tilting. Uses random, common.
#include "methods/tilting/tilting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "methods/tilting/truncated_normal.h"

namespace mvtbox::tilting {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;
constexpr double kLog2 = 0.69314718055994530942;
// Points of one shift in the first pass (fewer when the budget is smaller);
// each pass doubles them.
constexpr std::int64_t kFirstPassPoints = 256;
// Points per block: the unit of work on a thread and of the reduction.
constexpr std::int64_t kBlockPoints = 32;
// Three standard errors, as every randomized method reports.
constexpr double kErrorMultiple = 3.0;

// alpha_j = frac(sqrt(p_j)) for the first `count` primes.
std::vector<double> kronecker_generator(int count) {
  std::vector<double> alpha;
  alpha.reserve(static_cast<std::size_t>(count));
  for (int candidate = 2; static_cast<int>(alpha.size()) < count; ++candidate) {
    bool prime = true;
    for (int f = 2; f * f <= candidate; ++f)
      if (candidate % f == 0) {
        prime = false;
        break;
      }
    if (!prime) continue;
    const double root = std::sqrt(static_cast<double>(candidate));
    alpha.push_back(root - std::floor(root));
  }
  return alpha;
}

// Running log-sum-exp: the sum is exp(top) * scaled.
struct LogSum {
  double top = -kInf;
  double scaled = 0.0;

  void add(double top2, double scaled2) {
    if (scaled2 == 0.0 || top2 == -kInf) return;
    if (top2 > top) {
      scaled = scaled * std::exp(top - top2) + scaled2;
      top = top2;
    } else {
      scaled = scaled + scaled2 * std::exp(top2 - top);
    }
  }
  double log() const { return scaled > 0.0 ? top + std::log(scaled) : -kInf; }
};

double log_chi_constant(double nu) {
  return (1.0 - 0.5 * nu) * kLog2 - std::lgamma(0.5 * nu) + kLogSqrtTwoPi;
}

bool has_empty_row(const TiltingProblem& p) {
  for (int k = 0; k < p.n; ++k)
    if (!(p.lower[k] < p.upper[k])) return true;
  return false;
}

}  // namespace

double log_likelihood_ratio(const TiltingProblem& p, const TiltingParameters& t, const double* u,
                            double* z) {
  const int d = p.n;
  const int m = d - 1;
  double psi = 0.0;
  double rho = 1.0;
  int next = 0;
  if (p.radial()) {
    double log_mass;
    const double r = t.eta + truncated_normal_quantile(-t.eta, kInf, u[next++], &log_mass);
    if (!(r > 0.0)) return -kInf;
    psi += log_chi_constant(p.nu) + (p.nu - 1.0) * std::log(r) - r * t.eta +
           0.5 * t.eta * t.eta + log_mass;
    rho = r / std::sqrt(p.nu);
  }
  for (int k = 0; k < d; ++k) {
    const double* row = &p.factor[static_cast<std::size_t>(k) * d];
    double s = p.offset[k];
    for (int j = 0; j < k; ++j) s += row[j] * z[j];
    const double mu = k < m ? t.mu[k] : 0.0;
    const double a = p.lower[k] == -kInf ? -kInf : p.lower[k] * rho - s - mu;
    const double b = p.upper[k] == kInf ? kInf : p.upper[k] * rho - s - mu;
    if (!(a < b)) return -kInf;
    if (k < m) {
      double log_mass;
      const double y = truncated_normal_quantile(a, b, u[next++], &log_mass);
      z[k] = mu + y;
      psi += 0.5 * mu * mu - z[k] * mu + log_mass;
    } else {
      psi += log_normal_mass(a, b);
    }
  }
  return psi;
}

void tilting_log_probability(const TiltingProblem& p, const EstimatorOptions& options,
                             UniformState& uniform, ThreadPool* pool, LogEstimate& result) {
  result = LogEstimate{};
  if (p.n == 0) return;  // log 1
  if (has_empty_row(p)) {
    result.log_value = -kInf;
    return;
  }
  if (!solve_saddle_point(p, options.saddle, result.parameters, pool)) {
    result.outcome = Outcome::kNotConverged;
    result.relative_error = kInf;
    return;
  }
  const TiltingParameters& t = result.parameters;
  // One normal variable: the probability itself, without sampling.
  if (p.n == 1 && !p.radial()) {
    result.log_value = log_normal_mass(p.lower[0] - p.offset[0], p.upper[0] - p.offset[0]);
    result.relative_error = 4.0 * std::numeric_limits<double>::epsilon();
    return;
  }
  const int dim = p.n - 1 + (p.radial() ? 1 : 0);
  const int shifts = std::max(options.shifts, 2);
  const std::vector<double> alpha = kronecker_generator(std::max(dim, 1));
  std::vector<double> shift(static_cast<std::size_t>(shifts) * dim);
  for (double& s : shift) s = uni(uniform);

  std::vector<LogSum> sums(static_cast<std::size_t>(shifts));
  const int slots = pool != nullptr ? pool->size() : 1;
  std::vector<std::vector<double>> z_work(static_cast<std::size_t>(slots),
                                          std::vector<double>(static_cast<std::size_t>(p.n)));
  std::vector<std::vector<double>> u_work(static_cast<std::size_t>(slots),
                                          std::vector<double>(static_cast<std::size_t>(dim)));
  std::vector<std::vector<double>> psi_work(
      static_cast<std::size_t>(slots), std::vector<double>(static_cast<std::size_t>(kBlockPoints)));
  std::vector<LogSum> block_sums;

  const std::int64_t budget_per_shift = std::max<std::int64_t>(options.max_points / shifts, 1);
  std::int64_t done = 0;  // points of each shift so far
  std::int64_t target = std::min(kFirstPassPoints, budget_per_shift);
  for (;;) {
    const std::int64_t blocks_per_shift = (target - done + kBlockPoints - 1) / kBlockPoints;
    const std::size_t tasks = static_cast<std::size_t>(blocks_per_shift) * shifts;
    block_sums.assign(tasks, LogSum{});
    const auto run_block = [&](std::size_t task, int slot) {
      const int i = static_cast<int>(task / static_cast<std::size_t>(blocks_per_shift));
      const std::int64_t b = static_cast<std::int64_t>(task % static_cast<std::size_t>(blocks_per_shift));
      const std::int64_t first = done + b * kBlockPoints;
      const std::int64_t last = std::min(first + kBlockPoints, target);
      double* u = u_work[slot].data();
      double* z = z_work[slot].data();
      double* psi = psi_work[slot].data();
      const double* sh = &shift[static_cast<std::size_t>(i) * dim];
      double top = -kInf;
      for (std::int64_t k = first; k < last; ++k) {
        const double kd = static_cast<double>(k);
        for (int j = 0; j < dim; ++j) {
          const double x = kd * alpha[j] + sh[j];
          u[j] = x - std::floor(x);
          // The quantiles take u in (0, 1).
          if (u[j] == 0.0) u[j] = 0.5 * std::numeric_limits<double>::min();
        }
        psi[k - first] = log_likelihood_ratio(p, t, u, z);
        top = std::max(top, psi[k - first]);
      }
      double scaled = 0.0;
      if (top != -kInf)
        for (std::int64_t k = first; k < last; ++k) scaled += std::exp(psi[k - first] - top);
      block_sums[task].top = top;
      block_sums[task].scaled = scaled;
    };
    if (pool != nullptr && pool->size() > 1 && tasks > 1) {
      pool->run(tasks, run_block);
    } else {
      for (std::size_t task = 0; task < tasks; ++task) run_block(task, 0);
    }
    for (std::size_t task = 0; task < tasks; ++task)
      sums[task / static_cast<std::size_t>(blocks_per_shift)].add(block_sums[task].top,
                                                                  block_sums[task].scaled);
    done = target;
    result.evaluations = done * shifts;

    // The shift means exp(L_i), scaled by the largest.
    const double log_points = std::log(static_cast<double>(done));
    double top = -kInf;
    std::vector<double> l(static_cast<std::size_t>(shifts));
    for (int i = 0; i < shifts; ++i) {
      l[i] = sums[i].log() - log_points;
      top = std::max(top, l[i]);
    }
    if (top == -kInf) {
      result.log_value = -kInf;
      result.relative_error = kInf;
    } else {
      double mean = 0.0;
      for (int i = 0; i < shifts; ++i) mean += std::exp(l[i] - top);
      mean /= shifts;
      double spread = 0.0;
      for (int i = 0; i < shifts; ++i) {
        const double dev = std::exp(l[i] - top) - mean;
        spread += dev * dev;
      }
      const double standard_error = std::sqrt(spread / (shifts - 1) / shifts);
      result.log_value = top + std::log(mean);
      result.relative_error = kErrorMultiple * standard_error / mean;
    }
    if (result.relative_error <= options.rel_tol) {
      result.outcome = Outcome::kToleranceMet;
      return;
    }
    if (2 * done > budget_per_shift) {
      result.outcome = Outcome::kBudgetSpent;
      return;
    }
    target = 2 * done;
  }
}

}  // namespace mvtbox::tilting
