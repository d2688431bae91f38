// The quasi-Monte Carlo room: the one randomized quasi-Monte Carlo engine of
// the general and the tilting methods, integration over [0, 1]^d.
//
// Points: the embedded lattice rule of lattice.h (or, for comparison, the
// Kronecker sequence of kronecker.h), each coordinate through the tent
// (baker's) transform 1 - |2x - 1|, which periodizes the integrand without
// changing its integral, under q independent uniform shifts drawn once from
// the caller's stream (q x d uniforms, shift after shift).
//
// Passes: pass m takes every shift to N_m = N_0 2^m points, N_0 a power of
// two. The points are extensible, so a pass only adds the points
// [N_{m-1}, N_m) to each shift, and the q shift means over all points so far
// are q independent unbiased estimates (Cranley and Patterson, SIAM J.
// Numer. Anal. 13, 904-914, 1976). The reported error is the standard error
// of their mean times the Student t multiplier of stopping_rule.h, and the
// engine stops at the first pass whose error meets the tolerance, or before a
// pass the budget cannot pay for. Nothing is merged across passes by
// estimated weights: each pass's estimate supersedes the one before.
//
// Accumulators: what the engine sums per shift is the one difference between
// its users: PlainSum (the general method: values, absolute error) and
// LogSumExp (the tilting method: log-values, summed as exp without
// overflow; relative error).
//
// Integrands: a block integrand (BlockIntegrand below) is handed the points
// of a block coordinate-major; a pointwise integrand f(x, scratch) is adapted
// (PointwiseBlock). Either way value i depends on point i alone.
//
// Threads: the points of a pass are cut into blocks of a size fixed by the
// dimension; each block's values are computed into a buffer by the block
// evaluator (common/block_evaluator.h), each slot generating its points into
// its own buffers (nothing allocated per point), and reduced on the calling
// thread in index order. So the bits are those of one thread for every
// thread count.
//
// Stops: the stop request is looked at before every block and within blocks
// every few points of each thread; a stopped pass is dropped whole and the
// estimate of the passes before stands (none: value 0, error 1, passes 0).
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/block_evaluator.h"
#include "qmc/kronecker.h"
#include "qmc/lattice.h"
#include "qmc/stopping_rule.h"
#include "random/uniform.h"

namespace mvtbox {
namespace qmc {

// q = 16 independent shifts; the reported error is the two-sided 99.8%
// point of t(15) standard errors (3.73, stopping_rule.h). The level is above
// the 1% of runs the error may miss because the rule stops at the first pass
// whose spread is small enough (a lucky small spread ends the call early),
// and the error of a shifted lattice rule with few points is far from normal
// in low dimension. Measured over the general method's one-factor references
// (bench/general_bench.cpp, BM_ErrorHonesty; 63 problems, n = 2 to 20, 50
// seeds each, 1e-4): the error missed in 1.3% of runs (1.5% for n <= 3) with
// 256 first points at 99.5%, 1.4% for n <= 3 at 99.8%, 0.9% with 1,024 first
// points at 99.5%, and 0.3% (0.4% for n <= 3) with both. A user may ask for
// a confirmed stop instead of a large first pass (QmcSettings::confirm).
inline constexpr int kShifts = 16;
inline constexpr double kLevel = 0.998;
// Points per shift in the first pass (fewer, a power of two, when the budget
// is smaller, but never fewer than kLeastFirstPassPoints: like every method,
// the engine makes a first pass whatever the budget, and one of a point or
// two a shift says next to nothing).
inline constexpr std::int64_t kFirstPassPoints = 1024;
inline constexpr std::int64_t kLeastFirstPassPoints = 64;
// Point values computed between two reductions and stop checks: about 2^22
// coordinates' worth, at most 2^18 values (2 MB).
inline constexpr std::int64_t kBlockCoordinates = std::int64_t{1} << 22;
inline constexpr std::int64_t kMaxBlockPoints = std::int64_t{1} << 18;
inline constexpr std::int64_t kMinBlockPoints = 64;
// A thread generates and evaluates its share of a block in pieces of about
// 2^14 coordinates (128 KB, in its cache), at most 256 points, looking at
// the stop request before each.
inline constexpr std::int64_t kPieceCoordinates = std::int64_t{1} << 14;
inline constexpr std::int64_t kMaxPiecePoints = 256;

enum class PointSet { kLattice, kKronecker };

struct QmcSettings {
  std::int64_t max_points = 0;
  // PlainSum: met when error <= max(abs_tol, rel_tol |value|). LogSumExp:
  // when the relative error <= rel_tol (abs_tol unused).
  double abs_tol = 0.0;
  double rel_tol = 0.0;
  // The cost of one evaluation in the block evaluator's units, for
  // pointwise integrands (a block integrand states its own work()).
  std::int64_t point_work = 1;
  PointSet points = PointSet::kLattice;
  int shifts = kShifts;
  double level = kLevel;
  // Points a shift in the first pass: a power of two, at least
  // kLeastFirstPassPoints (fewer when the budget is smaller, down to that).
  std::int64_t first_pass_points = kFirstPassPoints;
  // A confirmed stop: a pass meets the tolerance only when the estimate of
  // the pass before is also within it of this one (so never the first pass),
  // and the reported error is at least that distance. The pass before has
  // half the points, so its distance from this one is close to its own
  // actual error: a spread that came out small by luck is caught by a
  // distance that did not, without the large first pass.
  bool confirm = false;
  // A resolved stop: a pass meets a tolerance tol only once its points a
  // shift number at least resolve_points or resolve_share / tol (0: every
  // pass may). Few points miss a region of the cube finer than their spacing
  // in every shift alike, so that the shift means agree and the error misses
  // the region's mass; below the tolerance that mass leaves the answer
  // within it, so only a tight tolerance needs the points.
  std::int64_t resolve_points = 0;
  double resolve_share = 0.0;
  // A look at the run nested in this one: the passes a run of its own with
  // the budget look_max_points and the tolerances look_abs_tol and
  // look_rel_tol would make are this run's first passes (the same shifts and
  // points, when its first pass is this run's), so at the pass where it
  // would end (or where this run ends, if that comes first) the engine shows
  // the outcome to the stop hook's look(outcome) when it has one; true ends
  // the call there (QmcStop::kLooked). A caller that would make a quick
  // estimate before the run gets it without paying for its points twice.
  bool look = false;
  std::int64_t look_max_points = 0;
  double look_abs_tol = 0.0;
  double look_rel_tol = 0.0;
};

// kLooked: the stop hook's look ended the call (QmcSettings::look).
enum class QmcStop { kToleranceMet, kBudgetSpent, kStopped, kLooked };

struct QmcOutcome {
  // PlainSum: the estimate and its absolute error. LogSumExp: the log of the
  // estimate and its relative error (-inf and inf when every value was
  // exp(-inf) = 0).
  double value = 0.0;
  double error = 1.0;
  std::int64_t evaluations = 0;
  QmcStop stop = QmcStop::kBudgetSpent;
  // Passes finished (0: no estimate, value 0 and error 1).
  int passes = 0;
  // Every value of the finished passes was the same (saturated points, or a
  // constant integrand), as opposed to shift means that agree because the
  // rule integrates the integrand exactly (a lattice rule under the tent
  // transform is exact for a function linear in one coordinate).
  bool constant_values = true;
};

// Never asks to stop: the hook's default. A stop hook has requested() (any
// thread, cheap) and poll(done, total) (the calling thread, between blocks:
// progress in evaluations against max_points); either true stops the call.
// It may have look(outcome) (the calling thread, after a pass: see
// QmcSettings::look).
struct NeverStop {
  bool requested() const { return false; }
  bool poll(double, double) const { return false; }
};

// The block form of an integrand: values[i] = f(point i) for the `count`
// points of x, coordinate-major (x[j * count + i] is coordinate j of point
// i), with block_scratch_size(count) doubles of the calling slot's scratch;
// work() is the cost of one point in the block evaluator's units.
template <class F>
concept BlockIntegrand = requires(const F& f, const double* x, std::size_t count, double* values,
                                  double* scratch) {
  { f.dimension() } -> std::convertible_to<int>;
  { f.block_scratch_size(count) } -> std::convertible_to<int>;
  { f.work() } -> std::convertible_to<std::int64_t>;
  f.evaluate(x, count, values, scratch);
};

// The pointwise form: f(x, scratch), x holding the point's coordinates.
template <class F>
concept PointIntegrand = requires(const F& f, const double* x, double* scratch) {
  { f(x, scratch) } -> std::convertible_to<double>;
};

// A pointwise integrand as a block integrand: each point gathered into the
// scratch, then f(point, the rest of the scratch).
template <PointIntegrand F>
class PointwiseBlock {
 public:
  PointwiseBlock(const F& f, int dimension, int scratch_size, std::int64_t work)
      : f_(&f), dimension_(dimension), scratch_size_(scratch_size), work_(work) {}

  int dimension() const { return dimension_; }
  int block_scratch_size(std::size_t) const { return dimension_ + scratch_size_; }
  std::int64_t work() const { return work_; }
  void evaluate(const double* x, std::size_t count, double* values, double* scratch) const {
    double* point = scratch;
    double* rest = scratch + dimension_;
    for (std::size_t i = 0; i < count; ++i) {
      for (int j = 0; j < dimension_; ++j) point[j] = x[static_cast<std::size_t>(j) * count + i];
      values[i] = (*f_)(point, rest);
    }
  }

 private:
  const F* f_;
  int dimension_;
  int scratch_size_;
  std::int64_t work_;
};

// Per shift: the sum of the values, in index order, compensated (Neumaier's
// form of Kahan summation), so that its rounding stays near one ulp of the
// sum over the 2^26 and more points a shift may take instead of growing with
// their number.
class PlainSum {
 public:
  static constexpr bool kLogarithmic = false;
  explicit PlainSum(int shifts)
      : sums_(static_cast<std::size_t>(shifts), 0.0),
        compensation_(static_cast<std::size_t>(shifts), 0.0) {}
  void add(int shift, double value) {
    double& sum = sums_[shift];
    const double t = sum + value;
    compensation_[shift] += std::fabs(sum) >= std::fabs(value) ? (sum - t) + value
                                                              : (value - t) + sum;
    sum = t;
  }
  // The shift means over `points` points, y_s; returns the scale (log) of
  // y, 0 here.
  double means(std::int64_t points, double* y) const {
    for (std::size_t s = 0; s < sums_.size(); ++s)
      y[s] = (sums_[s] + compensation_[s]) / static_cast<double>(points);
    return 0.0;
  }

 private:
  std::vector<double> sums_;
  std::vector<double> compensation_;
};

// Per shift: the sum of exp(value) as exp(top) scaled, one value at a time
// in index order (so no block boundary enters the rounding).
class LogSumExp {
 public:
  static constexpr bool kLogarithmic = true;
  explicit LogSumExp(int shifts)
      : top_(static_cast<std::size_t>(shifts), -std::numeric_limits<double>::infinity()),
        scaled_(static_cast<std::size_t>(shifts), 0.0) {}
  void add(int shift, double value) {
    if (!(value > -std::numeric_limits<double>::infinity())) return;  // exp(-inf) = 0
    double& top = top_[shift];
    double& scaled = scaled_[shift];
    if (value > top) {
      scaled = scaled * std::exp(top - value) + 1.0;
      top = value;
    } else {
      scaled += std::exp(value - top);
    }
  }
  // The shift means over `points` points as y_s exp(scale), the largest
  // y_s = 1; scale -inf (and y = 0) when every sum is 0.
  double means(std::int64_t points, double* y) const {
    const double log_points = std::log(static_cast<double>(points));
    double scale = -std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < top_.size(); ++s) {
      y[s] = scaled_[s] > 0.0 ? top_[s] + std::log(scaled_[s]) - log_points
                              : -std::numeric_limits<double>::infinity();
      scale = std::max(scale, y[s]);
    }
    for (std::size_t s = 0; s < top_.size(); ++s)
      y[s] = scale == -std::numeric_limits<double>::infinity() ? 0.0 : std::exp(y[s] - scale);
    return scale;
  }

 private:
  std::vector<double> top_;
  std::vector<double> scaled_;
};

// The engine over a block integrand.
template <class Accumulator = PlainSum, BlockIntegrand F, class Stop = NeverStop>
QmcOutcome integrate_blocks(UniformState& uniform, const F& f, const QmcSettings& settings,
                            ThreadPool* pool, const Stop& stop = {}) {
  QmcOutcome out;
  const int dimension = f.dimension();
  const BlockEvaluator evaluator(pool);
  if (dimension <= 0) {
    std::vector<double> scratch(static_cast<std::size_t>(std::max(1, f.block_scratch_size(1))));
    double value = 0.0;
    f.evaluate(nullptr, 1, &value, scratch.data());
    out.value = value;
    out.error = 0.0;
    out.evaluations = 1;
    out.stop = QmcStop::kToleranceMet;
    out.passes = 1;
    return out;
  }
  const int q = std::max(settings.shifts, 2);
  const double multiplier = error_multiplier(q, settings.level);
  const std::size_t dims = static_cast<std::size_t>(dimension);
  std::vector<double> shifts(static_cast<std::size_t>(q) * dims);
  for (double& s : shifts) s = uni(uniform);
  // The lattice's table ends at kLatticeDimension coordinates (beyond any
  // problem the library takes); the Kronecker sequence has no end.
  const bool lattice = settings.points == PointSet::kLattice && dimension <= kLatticeDimension;
  const std::vector<double> alpha = lattice ? std::vector<double>() : kronecker_vector(dimension);
  const std::uint32_t* z = lattice_vector();

  // Per slot: the piece's points (coordinate-major), each point's shift and
  // index, and the integrand's scratch.
  const std::size_t piece = static_cast<std::size_t>(
      std::clamp<std::int64_t>(kPieceCoordinates / dimension, 1, kMaxPiecePoints));
  const std::size_t scratch_size =
      static_cast<std::size_t>(std::max(0, f.block_scratch_size(piece)));
  const std::size_t slots = static_cast<std::size_t>(evaluator.slots());
  std::vector<double> points(slots * piece * dims);
  std::vector<double> scratch(slots * std::max<std::size_t>(scratch_size, 1));
  std::vector<double> index(slots * piece);
  std::vector<const double*> shift_of(slots * piece);

  std::int64_t per_shift_budget = settings.max_points / q;
  if (lattice) per_shift_budget = std::min(per_shift_budget, kLatticeMaxPoints);
  std::int64_t target = std::max(settings.first_pass_points, kLeastFirstPassPoints);
  while (target > kLeastFirstPassPoints && target > per_shift_budget) target /= 2;
  std::int64_t done = 0;
  const std::int64_t block = std::clamp<std::int64_t>(kBlockCoordinates / (dimension + 1),
                                                      kMinBlockPoints, kMaxBlockPoints);
  const std::int64_t work = std::max<std::int64_t>(f.work(), 1);
  Accumulator accumulator(q);
  std::vector<double> values;
  std::vector<double> y(static_cast<std::size_t>(q));
  double first_value = 0.0;
  bool seen = false, constant = true;
  // The estimate of the pass before (a confirmed stop).
  double previous = 0.0;
  // The look (QmcSettings::look) was made.
  bool looked = false;
  std::int64_t look_budget = settings.look_max_points / q;
  if (lattice) look_budget = std::min(look_budget, kLatticeMaxPoints);
  const auto stopped = [&out]() {
    out.stop = QmcStop::kStopped;
    return out;
  };
  for (;;) {
    const std::int64_t per_shift = target - done;
    const std::int64_t total = per_shift * q;
    for (std::int64_t first = 0; first < total; first += block) {
      if (stop.requested() || stop.poll(static_cast<double>(out.evaluations + first),
                                        static_cast<double>(settings.max_points)))
        return stopped();
      const std::int64_t count = std::min(block, total - first);
      values.resize(static_cast<std::size_t>(count));
      const auto body = [&](std::size_t begin, std::size_t end, int slot) {
        double* x = &points[static_cast<std::size_t>(slot) * piece * dims];
        double* k_of = &index[static_cast<std::size_t>(slot) * piece];
        const double** sh = &shift_of[static_cast<std::size_t>(slot) * piece];
        double* work_area = &scratch[static_cast<std::size_t>(slot) * std::max<std::size_t>(scratch_size, 1)];
        for (std::size_t from = begin; from < end; from += piece) {
          // A stopped block is dropped whole, so its values may stay unset.
          if (stop.requested()) return;
          const std::size_t m = std::min(piece, end - from);
          // Point idx is point done + idx % per_shift of shift idx /
          // per_shift: one division a piece, then counted.
          const std::int64_t idx0 = first + static_cast<std::int64_t>(from);
          std::int64_t s = idx0 / per_shift;
          std::int64_t r = idx0 - s * per_shift;
          for (std::size_t i = 0; i < m; ++i) {
            const std::int64_t k = done + r;
            sh[i] = &shifts[static_cast<std::size_t>(s) * dims];
            k_of[i] = lattice ? static_cast<double>(reverse_bits(static_cast<std::uint32_t>(k)))
                              : static_cast<double>(k + 1);
            if (++r == per_shift) {
              r = 0;
              ++s;
            }
          }
          for (std::size_t j = 0; j < dims; ++j) {
            double* xj = x + j * m;
            if (lattice) {
              const std::uint32_t zj = z[j];
              for (std::size_t i = 0; i < m; ++i) {
                double t = lattice_coordinate(static_cast<std::uint32_t>(k_of[i]), zj) + sh[i][j];
                if (t >= 1.0) t -= 1.0;
                xj[i] = 1.0 - std::fabs(2.0 * t - 1.0);
              }
            } else {
              const double aj = alpha[j];
              for (std::size_t i = 0; i < m; ++i) {
                const double t = k_of[i] * aj + sh[i][j];
                const double frac = t - static_cast<double>(static_cast<long long>(t));
                xj[i] = 1.0 - std::fabs(2.0 * frac - 1.0);
              }
            }
          }
          f.evaluate(x, m, &values[from], work_area);
        }
      };
      evaluator.run(count, work, body);
      if (stop.requested()) return stopped();
      // Index order: shift after shift, each shift's points in order.
      for (std::int64_t i = 0; i < count;) {
        const std::int64_t s = (first + i) / per_shift;
        const std::int64_t end = std::min(count, (s + 1) * per_shift - first);
        for (; i < end; ++i) {
          const double v = values[static_cast<std::size_t>(i)];
          accumulator.add(static_cast<int>(s), v);
          if (!seen) {
            first_value = v;
            seen = true;
          } else if (!(v == first_value)) {
            constant = false;
          }
        }
      }
    }
    done = target;
    out.evaluations = done * q;
    ++out.passes;
    out.constant_values = constant;
    const double scale = accumulator.means(done, y.data());
    double mean = 0.0;
    for (int s = 0; s < q; ++s) mean += y[s];
    mean /= q;
    double spread = 0.0;
    for (int s = 0; s < q; ++s) {
      const double d = y[s] - mean;
      spread += d * d;
    }
    const double error = multiplier * std::sqrt(spread / (q * (q - 1.0)));
    // The error from the spread (relative for LogSumExp) and, for a
    // confirmed stop, the distance from the pass before (of the logs for
    // LogSumExp: a relative distance).
    double own;
    if constexpr (Accumulator::kLogarithmic) {
      if (scale == -std::numeric_limits<double>::infinity()) {
        out.value = scale;
        own = std::numeric_limits<double>::infinity();
      } else {
        out.value = scale + std::log(mean);
        own = error / mean;
      }
    } else {
      out.value = mean;
      own = error;
    }
    double gap = 0.0;
    if (settings.confirm) {
      gap = std::fabs(out.value - previous);
      previous = out.value;
    }
    out.error = settings.confirm && out.passes > 1 && gap > own ? gap : own;
    // Whether a run with these tolerances ends at this pass.
    const auto meets = [&](double abs_tol, double rel_tol) {
      double tol = rel_tol;
      if constexpr (!Accumulator::kLogarithmic) {
        const double relative = rel_tol * std::fabs(mean);
        tol = relative > abs_tol ? relative : abs_tol;
      }
      const bool resolved = settings.resolve_points <= 0 || target >= settings.resolve_points ||
                            static_cast<double>(target) * tol >= settings.resolve_share;
      return resolved && own <= tol && (!settings.confirm || (out.passes > 1 && gap <= tol));
    };
    const bool met = meets(settings.abs_tol, settings.rel_tol);
    const bool last = met || 2 * target > per_shift_budget;
    if constexpr (requires { stop.look(out); }) {
      if (settings.look && !looked &&
          (last || 2 * target > look_budget || meets(settings.look_abs_tol, settings.look_rel_tol))) {
        looked = true;
        if (stop.look(out)) {
          out.stop = QmcStop::kLooked;
          return out;
        }
      }
    }
    if (last) {
      out.stop = met ? QmcStop::kToleranceMet : QmcStop::kBudgetSpent;
      return out;
    }
    target *= 2;
  }
}

// The engine over an integrand object: its block form when it has one
// (BlockIntegrand), else its pointwise form f(x, scratch) with dimension(),
// scratch_size() and work().
template <class Accumulator = PlainSum, class F, class Stop = NeverStop>
QmcOutcome integrate(UniformState& uniform, const F& f, const QmcSettings& settings,
                     ThreadPool* pool, const Stop& stop = {}) {
  if constexpr (BlockIntegrand<F>) {
    return integrate_blocks<Accumulator>(uniform, f, settings, pool, stop);
  } else {
    const PointwiseBlock<F> block(f, f.dimension(), f.scratch_size(), f.work());
    return integrate_blocks<Accumulator>(uniform, block, settings, pool, stop);
  }
}

// The engine over a pointwise callable f(x, scratch) on [0, 1]^dimension,
// scratch holding scratch_size doubles of the calling slot; settings'
// point_work is its cost.
template <class Accumulator = PlainSum, PointIntegrand F, class Stop = NeverStop>
QmcOutcome integrate(UniformState& uniform, int dimension, const F& f, int scratch_size,
                     const QmcSettings& settings, ThreadPool* pool, const Stop& stop = {}) {
  const PointwiseBlock<F> block(f, dimension, scratch_size, settings.point_work);
  return integrate_blocks<Accumulator>(uniform, block, settings, pool, stop);
}

}  // namespace qmc
}  // namespace mvtbox
