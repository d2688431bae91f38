// The general method's room: the block form of the separation-of-variables
// integrand (separation_integrand.h). Compiled once for each instruction
// set of MVTBOX_VECTOR_CLONES (factored/normal_kernels.h), the widest the
// machine has chosen when the library loads; the operations and their order
// are the same in every version (no contraction), so are the bits.
#include "methods/general/separation_integrand.h"

#include <cmath>
#include <cstddef>

namespace mvtbox {
namespace general {
namespace {

// P(lo <= Y <= hi) from the tails beyond |lo| and |hi|, without
// cancellation (normal_interval).
MVTBOX_KERNEL double interval_probability(double lo, double hi, double tail_lo, double tail_hi) {
  return lo > 0.0   ? tail_lo - tail_hi
         : hi < 0.0 ? tail_hi - tail_lo
                    : (1.0 - tail_hi) - tail_lo;
}

// limit * s - shift for every point, or the infinite limit.
MVTBOX_KERNEL void limits(double limit, double shift, const double* s, std::size_t c, double* out) {
  if (std::isinf(limit)) {
    for (std::size_t k = 0; k < c; ++k) out[k] = limit;
  } else {
    for (std::size_t k = 0; k < c; ++k) out[k] = limit * s[k] - shift;
  }
}

// For each point: the law of its row's y on [lo, hi] (normal_interval,
// normal_interval.h, for a block), its probability into values, and the
// tail mass to invert and its sign (normal_interval_quantile) for the
// coordinate w. Dead points (value 0) invert 1/2. The arrays do not
// overlap (said by __restrict, so that the loop needs no alias checks).
MVTBOX_KERNEL void interval_and_argument(const double* __restrict lo,
                                         const double* __restrict hi,
                                         const double* __restrict tail_lo,
                                         const double* __restrict tail_hi,
                                         const double* __restrict w, std::size_t c,
                                         double* __restrict values, double* __restrict arg,
                                         double* __restrict sign) {
  for (std::size_t k = 0; k < c; ++k) {
    const double a = lo[k];
    const double b = hi[k];
    const double t_lo = tail_lo[k];
    const double t_hi = tail_hi[k];
    const bool upper_side = a > 0.0;
    const double above = b < 0.0 ? 1.0 - t_hi : t_hi;
    const double prob = interval_probability(a, b, t_lo, t_hi);
    const bool alive = (a < b) & (prob > 0.0);
    values[k] = alive ? values[k] * prob : 0.0;
    const double u = t_lo + w[k] * prob;
    const double v = above + (1.0 - w[k]) * prob;
    const bool from_below = !upper_side & (u <= 0.5);
    arg[k] = alive ? (from_below ? u : v) : 0.5;
    sign[k] = from_below ? 1.0 : -1.0;
  }
}

// mu[k] = sum_{j < i} row[j] y_j[k] for the W points k0 .. k0 + W - 1 (y_j
// the placed y of row j, c points a row; rows without one are skipped), each
// sum in the order of j. The W sums stay in registers through the loop over
// j: summed in memory, every j waited on the store and reload of the one
// before (two thirds of the integrand's time at n = 1000, where W = 16 runs
// 2.8 times as fast). The same sums whatever W, so the same bits.
template <std::size_t W>
MVTBOX_KERNEL void row_means(const double* row, int i, const int* column, const double* y,
                             std::size_t c, std::size_t k0, double* mu) {
  double sum[W] = {};
  for (int j = 0; j < i; ++j) {
    if (column[j] < 0) continue;  // y = 0: a constraint row
    const double* yj = y + static_cast<std::size_t>(column[j]) * c + k0;
    const double r = row[j];
    for (std::size_t t = 0; t < W; ++t) sum[t] += r * yj[t];
  }
  for (std::size_t t = 0; t < W; ++t) mu[k0 + t] = sum[t];
}

}  // namespace

MVTBOX_VECTOR_CLONES
void SeparationIntegrand::evaluate(const double* x, std::size_t count, double* values,
                                   double* scratch) const {
  const FactoredProblem& p = *p_;
  const std::size_t c = count;
  double* s = scratch;
  double* mu = s + c;
  double* lo = mu + c;  // lo and hi adjacent: one tail loop takes both
  double* hi = lo + c;
  double* tail = hi + c;  // Q(|lo|), then Q(|hi|)
  double* arg = tail + 2 * c;
  double* sign = arg + c;
  double* quantile = sign + c;
  double* quantile_work = quantile + c;  // 2 c + 2
  double* y = quantile_work + 2 * c + 2;  // placed_ rows of c
  int next = 0;
  if (radial_) {
    const double* u = x + static_cast<std::size_t>(radial_last_ ? dimension() - 1 : next++) * c;
    // The radius's workspace is the rows' (mu onwards), free until row 0.
    radius_->evaluate(u, c, s, values, mu);
  } else {
    for (std::size_t k = 0; k < c; ++k) {
      s[k] = 1.0;
      values[k] = 1.0;
    }
  }
  for (int i = 0; i < p.n; ++i) {
    const double* row = p.row(i);
    // mu = sum_j row[j] y_j, each point's sum in the order of j, by tiles
    // of points (row_means).
    const int* column = column_.data();
    std::size_t k0 = 0;
    for (; k0 + 32 <= c; k0 += 32) row_means<32>(row, i, column, y, c, k0, mu);
    for (; k0 + 16 <= c; k0 += 16) row_means<16>(row, i, column, y, c, k0, mu);
    for (; k0 + 8 <= c; k0 += 8) row_means<8>(row, i, column, y, c, k0, mu);
    for (; k0 < c; ++k0) row_means<1>(row, i, column, y, c, k0, mu);
    const double shift = p.noncentral ? p.delta[i] : 0.0;
    limits(p.lower[i], shift, s, c, lo);
    limits(p.upper[i], shift, s, c, hi);
    if (!p.independent[i]) {
      for (std::size_t k = 0; k < c; ++k) {
        const bool missed = (mu[k] < lo[k]) | (mu[k] > hi[k]);
        values[k] = missed ? 0.0 : values[k];
      }
      continue;
    }
    for (std::size_t k = 0; k < c; ++k) {
      lo[k] -= mu[k];
      hi[k] -= mu[k];
    }
    for (std::size_t b = bound_begin_[i]; b < bound_begin_[i + 1]; ++b) {
      const RowBound& rb = p.bounds[b];
      const double off = p.noncentral ? rb.offset : 0.0;
      if (rb.lower_coef != -INFINITY) {
        for (std::size_t k = 0; k < c; ++k) {
          const double bound = rb.lower_coef * s[k] - off;
          lo[k] = lo[k] < bound ? bound : lo[k];
        }
      }
      if (rb.upper_coef != INFINITY) {
        for (std::size_t k = 0; k < c; ++k) {
          const double bound = rb.upper_coef * s[k] - off;
          hi[k] = bound < hi[k] ? bound : hi[k];
        }
      }
    }
    for (std::size_t k = 0; k < 2 * c; ++k) tail[k] = kernels::upper_tail(std::fabs(lo[k]));
    const double* tail_lo = tail;
    const double* tail_hi = tail + c;
    const int col = column_[i];
    if (col < 0) {
      for (std::size_t k = 0; k < c; ++k) {
        const double prob = interval_probability(lo[k], hi[k], tail_lo[k], tail_hi[k]);
        const bool alive = (lo[k] < hi[k]) & (prob > 0.0);
        values[k] = alive ? values[k] * prob : 0.0;
      }
      continue;
    }
    const double* w = x + static_cast<std::size_t>(next++) * c;
    interval_and_argument(lo, hi, tail_lo, tail_hi, w, c, values, arg, sign);
    kernels::normal_quantile_block(arg, quantile, c, quantile_work);
    double* yi = y + static_cast<std::size_t>(col) * c;
    for (std::size_t k = 0; k < c; ++k) yi[k] = sign[k] * quantile[k];
  }
}

}  // namespace general
}  // namespace mvtbox
