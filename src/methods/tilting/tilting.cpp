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
#include <cstdlib>

#include "factored/chi_radius.h"
#include "factored/normal_kernels.h"
#include "methods/tilting/saddle_point.h"
#include "methods/tilting/truncated_normal.h"
#include "qmc/kronecker.h"
#include "qmc/randomized_qmc.h"

namespace mvtbox::tilting {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;
// The radial proposal: the scaled chi law at and below this nu, where the
// tilted normal's weights have infinite variance; the radial model decides
// above it.
constexpr double kInfiniteVarianceNu = 0.5;
constexpr int kPilotPoints = 1024;
// The radial model's grid in log r: its step (at most kRadialStep, and
// kRadialStepsPerWidth / sqrt(nu)), and how far below the saddle point it
// reaches (kRadialDepth / nu, at most kRadialMaxDepth).
constexpr double kRadialStep = 0.05;
constexpr double kRadialStepsPerWidth = 0.2;
constexpr double kRadialDepth = 28.0;
constexpr double kRadialMaxDepth = 200.0;
// The scaled chi's search: scales exp(k kScaleGrid) times the last, |k| <=
// kScaleNodes, and degrees of freedom exp(k kDofGrid) times the last, |k| <=
// kDofNodes, at most nu, in kSearchRounds rounds.
constexpr double kScaleGrid = 0.25;
constexpr int kScaleNodes = 24;
constexpr double kDofGrid = 0.25;
constexpr int kDofNodes = 12;
constexpr int kSearchRounds = 2;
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

// DEPARTURE(choice): the radial proposal. N(eta, 1) on r > 0 (Botev and
// L'Ecuyer 2015) has a density bounded at 0 while the chi density goes as
// r^(nu - 1) there, so for nu <= 1/2 the weights have infinite variance, and
// for small nu in far tails a large one. The alternative is a chi law scaled,
// R = s R' with R' ~ chi(f), whose ratio to the chi(nu) density goes as
// r^(nu - f) at 0: bounded for f <= nu, of finite variance for f < 2 nu. Its scale and degrees of freedom come from a model of the
// weights' dependence on the radius: with rho = r / sqrt(nu), the tail's mass
// given rho is modelled along the ray through the saddle point (x, mu and rho
// scaled together, psi's rows at t = rho / rho*: exact for one variable), so
// that R's target density is f(r) = chi_nu(r) exp(l(r)) and a proposal g
// gives radial weights of relative variance int f^2 / g / (int f)^2 - 1, a
// 1-D integral on a grid in log r (its tails below the grid in closed
// form). One variable: the model is the weights' law, and decides between
// the tilted normal and the best scaled chi. More variables: the rows'
// weights depend on the radius as well, and the relative variance of the
// weights over a fixed pilot point set decides among the tilted normal
// (above nu = 1/2), the chi(nu) scaled to the saddle point (s = r* /
// sqrt(nu)) and the model's best. The scale of the saddle point alone left
// the weights of one-variable tails heavy tailed (the reported error was
// exceeded in 13.5% of runs at nu = 1/2, 5.5% at nu = 1, 600,000 points to
// the relative 1e-3 at nu = 1/2). Nothing here reads random numbers: the same
// choice for every stream and thread count.
class RadialModel {
 public:
  RadialModel(const TiltingProblem& p, const TiltingParameters& t) : nu_(p.nu) {
    const int d = p.n;
    const int m = d - 1;
    // Psi's rows along the ray: s_k(t) = offset_k + t (L x)_k.
    std::vector<double> lx(static_cast<std::size_t>(d), 0.0);
    double quadratic = 0.0;  // sum_k mu_k^2 / 2 - x_k mu_k at t = 1
    for (int k = 0; k < d; ++k) {
      double sum = 0.0;
      for (int j = 0; j < k && j < m; ++j) sum += p.at(k, j) * t.x[j];
      lx[k] = sum;
      if (k < m) quadratic += 0.5 * t.mu[k] * t.mu[k] - t.x[k] * t.mu[k];
    }
    const double root_nu = std::sqrt(nu_);
    r_star_ = t.r;
    // The grid in tau = log r: from where the chi density's mass below r,
    // about r^nu, is e^-28 of that below r* (at least e^-3 r*), to 12 beyond
    // the larger of r* and sqrt(nu) (the chi law's own scale), where f has
    // no mass left; its step resolves the chi law's width in log r, about
    // 1 / sqrt(2 nu).
    const double top = std::log(std::max({r_star_, root_nu, 1.0}) + 12.0);
    const double bottom =
        std::log(r_star_) - std::max(std::min(kRadialDepth / nu_, kRadialMaxDepth), 3.0);
    step_ = std::min(kRadialStep, kRadialStepsPerWidth / root_nu);
    const int nodes = static_cast<int>(std::ceil((top - bottom) / step_)) + 1;
    tau_.resize(static_cast<std::size_t>(nodes));
    log_f_.resize(static_cast<std::size_t>(nodes));
    const double log_chi = log_chi_constant(nu_) - kLogSqrtTwoPi;
    log_chi_ = log_chi;
    for (int i = 0; i < nodes; ++i) {
      const double tau = bottom + i * step_;
      const double r = std::exp(tau);
      const double scale = r / r_star_;
      const double rho = r / root_nu;
      double l = scale * scale * quadratic;
      for (int k = 0; k < d; ++k) {
        const double mu = k < m ? scale * t.mu[k] : 0.0;
        const double shift = p.offset[k] + scale * lx[k] + mu;
        const double lo = p.lower[k] == -kInf ? -kInf : p.lower[k] * rho - shift;
        const double hi = p.upper[k] == kInf ? kInf : p.upper[k] * rho - shift;
        l += lo < hi ? log_normal_mass(lo, hi) : -kInf;
      }
      tau_[i] = tau;
      // f(r) dr = f(r) r dtau.
      log_f_[i] = log_chi + (nu_ - 1.0) * tau - 0.5 * r * r + l + tau;
    }
    // Below the grid f r goes as r^nu (the rows' mass tends to that of the
    // box at rho = 0): that tail adds f r / nu at the first node.
    log_mass_ = add_logs(log_sum(log_f_), log_f_[0] - std::log(nu_));
  }

  bool usable() const { return std::isfinite(log_mass_); }

  // log(1 + relative variance) of the radial weights under the proposal
  // whose log density at r is log_g(r) and goes as r^(power - 1) at 0.
  // Below the grid f^2 / g r goes as r^(2 nu - power): a finite tail, added
  // in closed form, when power < 2 nu, else an infinite variance.
  template <class LogG>
  double log_second_moment(const LogG& log_g, double power) const {
    if (!(power < 2.0 * nu_)) return kInf;
    std::vector<double> terms(tau_.size());
    for (std::size_t i = 0; i < tau_.size(); ++i) {
      const double r = std::exp(tau_[i]);
      // f^2 / g dr, with f carrying its dr = r dtau once.
      terms[i] = 2.0 * log_f_[i] - tau_[i] - log_g(r);
    }
    const double tail = terms[0] - std::log(2.0 * nu_ - power);
    return add_logs(log_sum(terms), tail) - 2.0 * log_mass_;
  }

  // s times a chi variable of dof degrees of freedom.
  double chi_scaled(double scale, double dof) const {
    const double log_scale = std::log(scale);
    const double log_c = dof == nu_ ? log_chi_ : log_chi_constant(dof) - kLogSqrtTwoPi;
    return log_second_moment(
        [&](double r) {
          const double unit = r / scale;
          return log_c + (dof - 1.0) * std::log(unit) - 0.5 * unit * unit - log_scale;
        },
        dof);
  }

  // N(eta, 1) on r > 0: -(r - eta)^2 / 2 - log Phi(eta), as -r^2 / 2 +
  // r eta - (eta^2 / 2 + log Phi(eta)), exact also for eta far below 0 (an
  // exponential law of rate -eta); its density is bounded at 0.
  double tilted_normal(double eta) const {
    const double normalizer = radial_normalizer(eta);
    return log_second_moment(
        [&](double r) { return -0.5 * r * r + r * eta - normalizer - kLogSqrtTwoPi; }, 1.0);
  }

 private:
  static double add_logs(double a, double b) {
    const double top = std::max(a, b);
    if (!std::isfinite(top)) return top;
    return top + std::log(std::exp(a - top) + std::exp(b - top));
  }

  double log_sum(const std::vector<double>& v) const {
    double top = -kInf;
    for (double x : v) top = std::max(top, x);
    if (!std::isfinite(top)) return top;
    double sum = 0.0;
    for (double x : v) sum += std::exp(x - top);
    return top + std::log(sum * step_);
  }

  double nu_;
  double step_ = kRadialStep;
  double r_star_ = 0.0;
  double log_chi_ = 0.0;
  double log_mass_ = -kInf;
  std::vector<double> tau_, log_f_;
};

void log_ratio_group(const TiltingProblem& p, const TiltingParameters& t, const double* u,
                     std::size_t stride, std::size_t count, double* out, double* z);

// The relative variance of the weights over a fixed pilot point set (the
// unshifted Kronecker points, the same for every stream and thread count),
// the weights computed on the pool by groups into one buffer and summed in
// order. A stop request ends it early (the caller's engine then stops at
// once).
double pilot_relative_variance(const TiltingProblem& p, const TiltingParameters& t,
                               ThreadPool* pool, const StopCheck& stop) {
  const int dim = sample_dimension(p);
  const std::size_t dims = static_cast<std::size_t>(std::max(dim, 1));
  const std::vector<double> alpha = qmc::kronecker_vector(static_cast<int>(dims));
  const std::vector<double> shift(dims, 0.0);
  const BlockEvaluator evaluator(pool);
  const std::size_t slots = static_cast<std::size_t>(evaluator.slots());
  const std::size_t z_size = kGroupPoints * static_cast<std::size_t>(p.n);
  std::vector<double> u(slots * dims * kGroupPoints);
  std::vector<double> point(slots * dims);
  std::vector<double> z(slots * z_size);
  std::vector<double> w(static_cast<std::size_t>(kPilotPoints));
  const std::int64_t point_work =
      16 * static_cast<std::int64_t>(p.n) + static_cast<std::int64_t>(p.n) * p.n / 64 + 1;
  evaluator.run(kPilotPoints, point_work, [&](std::size_t begin, std::size_t end, int slot) {
    double* us = &u[static_cast<std::size_t>(slot) * dims * kGroupPoints];
    double* xs = &point[static_cast<std::size_t>(slot) * dims];
    double* zs = &z[static_cast<std::size_t>(slot) * z_size];
    for (std::size_t first = begin; first < end; first += kGroupPoints) {
      if (stop.requested()) return;
      const std::size_t count = std::min(kGroupPoints, end - first);
      for (std::size_t l = 0; l < count; ++l) {
        qmc::kronecker_point(dim, static_cast<double>(first + l + 1), alpha.data(), shift.data(),
                             xs);
        for (int j = 0; j < dim; ++j)
          us[static_cast<std::size_t>(j) * kGroupPoints + l] =
              std::min(std::max(xs[j], kSmallestU), kLargestU);
      }
      log_ratio_group(p, t, us, kGroupPoints, count, &w[first], zs);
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

// The scaled chi proposal (scale, dof) of least modelled variance: from the
// saddle point's scale and nu, grids in log dof and log scale in turn, then
// halving steps on both (the model's variance is smooth in both). The degrees
// of freedom stay at most nu, where the weights stay bounded at r = 0 (up to
// 2 nu their variance is finite, but at nu = 1 and n = 2 the pilot took such
// a proposal whose heavy tail then showed: the reported error exceeded in
// 4.5% of runs).
void best_scaled_chi(const RadialModel& model, double nu, double& scale, double& dof) {
  double best = model.chi_scaled(scale, dof);
  const auto consider = [&](double s, double f) {
    if (!(f <= nu)) return;
    const double v = model.chi_scaled(s, f);
    if (v < best) {
      best = v;
      scale = s;
      dof = f;
    }
  };
  for (int round = 0; round < kSearchRounds; ++round) {
    const double s0 = scale, f0 = dof;
    for (int k = -kDofNodes; k <= kDofNodes; ++k) consider(s0, f0 * std::exp(k * kDofGrid));
    const double f1 = dof;
    for (int k = -kScaleNodes; k <= kScaleNodes; ++k) consider(s0 * std::exp(k * kScaleGrid), f1);
  }
  for (double step = 0.5 * kScaleGrid; step > kScaleGrid / 64.0; step *= 0.5)
    for (double sign : {-1.0, 1.0}) {
      consider(scale * std::exp(sign * step), dof);
      consider(scale, dof * std::exp(sign * step));
    }
}

void choose_radial_proposal(const TiltingProblem& p, TiltingParameters& t, ThreadPool* pool,
                            const StopCheck& stop) {
  const double first = t.r / std::sqrt(p.nu);
  if (!(first > 0.0) || !std::isfinite(first)) return;
  const RadialModel model(p, t);
  double best_scale = first, best_dof = p.nu;
  if (model.usable()) best_scaled_chi(model, p.nu, best_scale, best_dof);
  const bool tilted_allowed = p.nu > kInfiniteVarianceNu;
  // One variable: the model is the weights' law itself.
  if (p.n == 1 && model.usable()) {
    const double tilted = tilted_allowed ? model.tilted_normal(t.eta) : kInf;
    if (!(tilted <= model.chi_scaled(best_scale, best_dof))) {
      t.radial_scale = best_scale;
      t.radial_dof = best_dof;
    }
    return;
  }
  // Otherwise the rows' weights depend on the radius too, and the pilot
  // decides: above nu = 1/2 between the tilted normal and the chi(nu) scaled
  // to the saddle point, at and below between that chi and the model's.
  // DEPARTURE(choice): the model's proposal is left out above nu = 1/2, where
  // the pilot, blind to a heavy tail of the rows' weights, preferred it to
  // the tilted normal in a case it served worse (n = 2, nu = 1, limits 1e6:
  // 9 of 200 runs beyond the reported error at 7 times the points, against
  // none).
  double least = tilted_allowed ? pilot_relative_variance(p, t, pool, stop) : kInf;
  double chosen_scale = tilted_allowed ? 0.0 : first, chosen_dof = p.nu;
  TiltingParameters candidate = t;
  const double scales[] = {first, best_scale}, dofs[] = {p.nu, best_dof};
  const int candidates = tilted_allowed || (best_scale == first && best_dof == p.nu) ? 1 : 2;
  for (int c = 0; c < candidates; ++c) {
    candidate.radial_scale = scales[c];
    candidate.radial_dof = dofs[c];
    const double v = pilot_relative_variance(p, candidate, pool, stop);
    if (v < least) {
      least = v;
      chosen_scale = scales[c];
      chosen_dof = dofs[c];
    }
  }
  t.radial_scale = chosen_scale;
  t.radial_dof = chosen_scale > 0.0 ? chosen_dof : 0.0;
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
    // R = s R' with R' ~ chi(f), f = radial_dof: the ratio of the chi(nu)
    // density at r to the chi(f) density at r / s, over s, is
    // C_nu / C_f s^nu R'^(nu - f) exp(R'^2 (1 - s^2) / 2).
    const double scale = t.radial_scale;
    const double dof = t.radial_dof;
    const bool same = dof == p.nu;
    const double constant = same ? 0.0 : log_chi_constant(p.nu) - log_chi_constant(dof);
    for (std::size_t l = 0; l < count; ++l) {
      const double unit = std::sqrt(dof) * general::chi_radius(dof, u[l]);
      const double r = scale * unit;
      if (!(r > 0.0)) {
        alive[l] = false;
        continue;
      }
      const double power = same ? 0.0 : constant + (p.nu - dof) * std::log(unit);
      psi[l] += p.nu * std::log(scale) + 0.5 * unit * unit * (1.0 - scale) * (1.0 + scale) + power;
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
