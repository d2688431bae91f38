// Room: src/methods/adaptive. Rule applications and direction finding of the
// adaptive method in blocks, through the block evaluator
// (common/block_evaluator.h): on several threads or one, with the same bits.
//
// The direct code (basrul, differ) walks the mesh pieces of a box and, on each piece, the
// fully symmetric point sets of the generators (or the difference stencil
// of the direction finder). Where it puts the points and in which order it
// calls the integrand follows from the box, the half-widths and the
// generators alone, never from a value returned. So each batch of work is
// done in three steps:
//  1. record: the walk, on the caller's thread, with an integrand that stores
//     each point and returns 0;
//  2. evaluate: the integrand at the stored points by the block evaluator
//     (on the pool's threads when the block is worth it), each value into
//     its own slot of a buffer;
//  3. replay: the same walk again, with an integrand that hands out the
//     buffered values in order, so that every sum, product and comparison of
//     the direct code is made on the same values in the same order.
// The work is taken in blocks of whole pieces, so a finely meshed region
// needs no more memory than a block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/integrand.h"
#include "common/block_evaluator.h"
#include "methods/adaptive/rule_application.h"
#include "methods/adaptive/subdivision_direction.h"

namespace mvtbox {

// A block holds at most about this many recorded coordinates (4 MB), and
// always at least one piece.
inline constexpr std::size_t kAdaptiveBlockCoordinates = std::size_t{1} << 19;

// The integrand type the pool's copies are of: F itself, or for a plain
// function (which has no copies) a stand-in that is never used.
template <class F>
using SerialOnlyIfFunction =
    std::conditional_t<std::is_object_v<F>, F, double (*)(int, const double*)>;

// One rule application of a batch: the box and where its estimates go.
struct RuleJob {
  const double* lower;
  const double* upper;
  double* error;
  double* value;
};

// The buffers of record, evaluate and replay for one engine call, all taken
// at construction (which may throw std::bad_alloc), so that no batch
// allocates: batches of up to max_jobs rule applications of
// rule_point_count points each.
template <Integrand F>
class ParallelEvaluation {
 public:
  ParallelEvaluation(const F& serial, const Parallel<F>& par, int ndim,
                     std::int64_t rule_point_count, int generator_count, int max_jobs)
      : serial_(&serial), par_(par), ndim_(ndim) {
    const std::size_t d = static_cast<std::size_t>(ndim);
    const std::size_t jobs = static_cast<std::size_t>(std::max(max_jobs, 2));
    // A block ends after the piece that reaches the limit; a direction
    // finder's piece has fewer points than the rule's.
    const std::size_t piece = static_cast<std::size_t>(rule_point_count) * d;
    const std::size_t most = kAdaptiveBlockCoordinates + piece;
    coordinates_.reserve(most);
    values_.reserve(most / d + 1);
    owners_.reserve(most / piece + 1);
    own_generators_.reserve(d * static_cast<std::size_t>(generator_count));
    point_.resize(d);
    differences_.resize(d);
    centres_.reserve(d * jobs);
    walks_.reserve(jobs);
    jobs_.reserve(jobs);
  }

  // Room for the jobs of one batch (up to max_jobs), for the caller to fill.
  std::vector<RuleJob>& jobs() { return jobs_; }

  // Applies the rule to every job, as basrul applied to one job after the
  // other would, with `generators` permuted and restored as basrul leaves it.
  void rules(const RuleJob* jobs, int count, const double* half_width, const double* weights,
             int generator_count, double* generators) {
    const std::size_t d = static_cast<std::size_t>(ndim_);
    // The record walks permute a copy, so that the caller's generators see
    // exactly the serial sequence of permutations (a zero may come back as
    // -0; the points and their order do not depend on it).
    own_generators_.assign(generators, generators + d * generator_count);
    walks_.resize(static_cast<std::size_t>(count));
    centres_.resize(d * count);
    for (int k = 0; k < count; ++k) {
      Walk& w = walks_[k];
      double* centre = &centres_[d * k];
      w.piece_volume = 1.0;
      for (int i = 0; i < ndim_; ++i) {
        w.piece_volume = (2.0 * w.piece_volume) * half_width[i];
        centre[i] = jobs[k].lower[i] + half_width[i];
      }
      w.error = 0.0;
      w.value = 0.0;
      w.max_pieces = detail::piece_bound(ndim_, jobs[k].lower, jobs[k].upper, half_width);
      w.pieces = 0.0;
    }
    const auto record = recorder();
    const auto replay = replayer();
    int k = 0;
    while (k < count) {
      begin_block();
      owners_.clear();
      do {
        Walk& w = walks_[k];
        double* centre = &centres_[d * k];
        double e1, s1;
        detail::piece_rule(ndim_, centre, half_width, record, weights, generator_count,
                           own_generators_.data(), point_.data(), e1, s1);
        owners_.push_back(k);
        w.pieces = w.pieces + 1.0;
        if (!(w.pieces < w.max_pieces &&
              detail::next_piece(ndim_, jobs[k].lower, jobs[k].upper, half_width, centre)))
          ++k;
      } while (k < count && coordinates_.size() < kAdaptiveBlockCoordinates);
      evaluate();
      for (const int owner : owners_) {
        Walk& w = walks_[owner];
        double e1, s1;
        // The replay's points are not used; the centre is any.
        detail::piece_rule(ndim_, &centres_[d * owner], half_width, replay, weights,
                           generator_count, generators, point_.data(), e1, s1);
        w.error = e1 * w.piece_volume + w.error;
        w.value = s1 * w.piece_volume + w.value;
      }
    }
    for (int j = 0; j < count; ++j) {
      *jobs[j].error = walks_[j].error;
      *jobs[j].value = walks_[j].value;
    }
  }

  // differ on the pool: the same direction, evaluations and `differences`.
  // `point` is left at the end of the record walk, as differ leaves it.
  void directions(const double* box_lower, const double* box_upper, const double* half_width,
                  double* point, double* differences, std::int32_t& split_axis,
                  std::int64_t& difference_points) {
    const int ndim = ndim_;
    const std::size_t d = static_cast<std::size_t>(ndim);
    const double max_pieces = detail::start_differences(
        ndim, box_lower, box_upper, half_width, point, differences, split_axis, difference_points);
    if (ndim < 2) return;
    double pieces = 0.0;
    const auto record = recorder();
    const auto replay = replayer();
    // The replay's points are not used; they start at the first centre.
    std::copy(point, point + d, point_.data());
    bool more = true;
    while (more) {
      begin_block();
      int block_pieces = 0;
      do {
        detail::difference_piece(ndim, half_width, point, differences_.data(), record);
        ++block_pieces;
        difference_points = difference_points + difference_cost(ndim);
        pieces = pieces + 1.0;
        more = pieces < max_pieces &&
               detail::next_piece(ndim, box_lower, box_upper, half_width, point);
      } while (more && coordinates_.size() < kAdaptiveBlockCoordinates);
      evaluate();
      for (int p = 0; p < block_pieces; ++p)
        detail::difference_piece(ndim, half_width, point_.data(), differences, replay);
    }
    split_axis = detail::largest_difference(ndim, differences, split_axis);
  }

 private:
  struct Walk {
    double piece_volume, error, value, max_pieces, pieces;
  };

  // Integrands of the record and replay walks.
  auto recorder() {
    return [this](int, const double* x) {
      coordinates_.insert(coordinates_.end(), x, x + ndim_);
      return 0.0;
    };
  }
  auto replayer() {
    return [this](int, const double*) { return values_[next_value_++]; };
  }

  void begin_block() { coordinates_.clear(); }

  // The integrand at every recorded point, each value into its own slot, by
  // the block evaluator.
  void evaluate() {
    const std::size_t d = static_cast<std::size_t>(ndim_);
    const std::int64_t count = static_cast<std::int64_t>(coordinates_.size() / d);
    values_.resize(static_cast<std::size_t>(count));
    next_value_ = 0;
    par_.evaluator().evaluate(count, cube_integrand_work(ndim_), values_.data(),
                              [this, d](std::size_t p, int slot) {
                                return static_cast<double>(
                                    par_.at(slot, *serial_)(ndim_, &coordinates_[p * d]));
                              });
  }

  const F* serial_;
  Parallel<F> par_;
  int ndim_;
  std::vector<double> coordinates_;
  std::vector<double> values_;
  std::size_t next_value_ = 0;
  std::vector<double> own_generators_;
  std::vector<double> point_;
  std::vector<double> differences_;
  std::vector<double> centres_;
  std::vector<Walk> walks_;
  std::vector<int> owners_;
  std::vector<RuleJob> jobs_;
};

}  // namespace mvtbox
