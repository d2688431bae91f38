// One randomized spherical-radial rule evaluation: the
// factor is multiplied by a random orthogonal matrix built from m - 1
// Householder reflections of normal vectors (Stewart's method), and the
// radial probability is averaged over the images of the 2m(m - 1) points
// (+-e_a +- e_b)/sqrt(2), a < b, a fully symmetric set on the unit sphere.
//
// References:
//   J. Monahan and A. Genz, Spherical-radial integration rules for Bayesian
//   computation, Journal of the American Statistical Association 92(438),
//   664-674, 1997.
//   A. Genz and J. Monahan, Stochastic integration rules for infinite regions,
//   SIAM Journal on Scientific Computing 19(2), 426-439, 1998.
//   G. W. Stewart, The efficient generation of random orthogonal matrices with
//   an application to condition estimators, SIAM Journal on Numerical Analysis
//   17(3), 403-409, 1980.
#include <cmath>
#include <vector>

#include "methods/spherical/radial.h"
#include "methods/spherical/spherical_rule.h"
#include "random/normal.h"

namespace mvtbox {
namespace {

// Sign pairs (sigma_a, sigma_b) in the order the directions of a pair are taken.
constexpr double kSigns[4][2] = {{-1.0, -1.0}, {1.0, -1.0}, {-1.0, 1.0}, {1.0, 1.0}};

}  // namespace

double spmvt(SphericalRuleState& rule, SphnctCache& cache, UniformState& uniform, int m) {
  rotate_factor(rule, uniform, m);
  return average_directions(rule, rule.rotated_factor, cache, m);
}

void rotate_factor(SphericalRuleState& rule, UniformState& uniform, int m) {
  double(*a)[kMaxSphericalVariables] = rule.rotated_factor;
  double y[kMaxSphericalVariables];

  // A <- A (I - h y y^T), k = m - 1 first, with y_k shifted by -|y| so that
  // the reflection maps the normal vector onto a multiple of e_k.
  for (int k = m - 1; k >= 1; --k) {
    double sum = 0.0;
    for (int j = k; j <= m; ++j) {
      y[j - 1] = rnor(uniform);
      sum = sum + y[j - 1] * y[j - 1];
    }
    const double s = -std::sqrt(sum);
    const double h = 1.0 / ((s + y[k - 1]) * s);
    y[k - 1] = s + y[k - 1];
    for (int i = 1; i <= m; ++i) {
      double* row = a[i - 1];
      double t = 0.0;
      for (int j = k; j <= m; ++j) t = t + y[j - 1] * row[j - 1];
      t = t * h;
      for (int j = k; j <= m; ++j) row[j - 1] = row[j - 1] - y[j - 1] * t;
    }
  }
}

double average_directions(const SphericalRuleState& rule,
                          const double (*a)[kMaxSphericalVariables], SphnctCache& cache, int m,
                          const StopCheck* stop) {
  const double r2 = std::sqrt(2.0);
  double direction[kMaxSphericalVariables];
  double mean = 0.0;
  int count = 0;
  for (int b = 2; b <= m; ++b) {
    for (int pa = 1; pa < b; ++pa) {
      for (const auto& sign : kSigns) {
        // One direction may cost milliseconds (an odd m with a large nu).
        if (stop != nullptr) {
          if (stop->requested()) return 0.0;
          stop->tick();
        }
        for (int i = 1; i <= m; ++i) {
          direction[i - 1] = (sign[0] * a[i - 1][pa - 1] + sign[1] * a[i - 1][b - 1]) / r2;
        }
        ++count;
        const double v = sphlmt(cache, m, rule.saved_nu, rule.scaled_lower, rule.scaled_upper,
                                rule.ordered_kind, direction);
        mean = mean + (v - mean) / static_cast<double>(count);
      }
    }
  }
  return mean / 2.0;
}

void BlockSpmvt::evaluate(int m, std::int64_t count, double* values) const {
  using Factor = double[kMaxSphericalVariables][kMaxSphericalVariables];
  RotatedFactor* const copies = factors.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 0; k < count; ++k) {
    rotate_factor(rule, uniform, m);
    Factor& copy = copies[k].rows;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) copy[i][j] = rule.rotated_factor[i][j];
  }
  // Only the calling thread (slot 0) feeds the progress throttle.
  const StopCheck elsewhere = stop == nullptr ? StopCheck{} : stop->on_thread(false);
  evaluator.run(count, spherical_rule_work(m), [&](std::size_t begin, std::size_t end, int slot) {
    const StopCheck* check = stop == nullptr ? nullptr : (slot == 0 ? stop : &elsewhere);
    for (std::size_t k = begin; k < end; ++k)
      values[k] = average_directions(rule, copies[k].rows, caches[slot], m, check);
  });
}

}  // namespace mvtbox
