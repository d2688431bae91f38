// The factored problem's room (src/factored): the set-up of a general problem (standardize,
// drop, order and factor, singular rows); see factored_problem.h for the
// form it produces and its sources.
#include "factored/factored_problem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "factored/normal_interval.h"

namespace mvtbox {
namespace general {
namespace {

// Packed index of (i, j), j <= i, in a lower triangle with diagonal.
std::size_t packed_with_diagonal(int i, int j) {
  return static_cast<std::size_t>(i) * (i + 1) / 2 + j;
}
// Packed index of (i, j), j < i, in a strictly lower triangle.
std::size_t packed_strict(int i, int j) { return static_cast<std::size_t>(i) * (i - 1) / 2 + j; }

// A coefficient of a constraint row this small against its largest is taken
// for rounding noise when deciding whether it depends on one row alone.
constexpr double kNegligibleCoefficient = 1e-9;

// Rows of the factor computed together (order_and_factor).
constexpr int kRowTile = 8;

}  // namespace

void standardize(const GeneralInput& in, Standardized& out) {
  out = Standardized{};
  // The extremes of nu (factored_problem.h): the normal law from
  // kNormalLimitNu on, the nu -> 0 limit below kZeroLimitNu.
  const bool zero_limit = in.nu < kZeroLimitNu;
  out.nu = zero_limit || in.nu >= kNormalLimitNu ? INFINITY : in.nu;
  if (zero_limit) out.limit_error = kZeroLimitError;
  const bool normal = std::isinf(out.nu);
  const bool has_delta = in.delta != nullptr;
  // Under the normal law both kinds are X = Z + delta; the shifted kind is
  // always a central t with limits a - delta.
  out.noncentral = has_delta && !normal && !in.shifted;
  std::vector<double> scale(static_cast<std::size_t>(in.n), 1.0);
  for (int i = 0; i < in.n; ++i) {
    const double a = in.lower[i];
    const double b = in.upper[i];
    if (!(a < b)) out.empty = true;
    if (a == -INFINITY && b == INFINITY) continue;
    if (in.covariance) scale[i] = std::sqrt(in.matrix[packed_with_diagonal(i, i)]);
    const double d = has_delta ? in.delta[i] : 0.0;
    double lo = a;
    double hi = b;
    double dd = 0.0;
    if (has_delta && !out.noncentral) {
      lo = a - d;
      hi = b - d;
    } else {
      dd = d;
    }
    if (zero_limit) {
      // (a - delta) S and b S - delta: a finite limit goes to 0, or to -delta
      // for the noncentral kind (its delta stays, as the normal law's shift).
      const double at = has_delta && !in.shifted ? -d : 0.0;
      if (a != -INFINITY) lo = at;
      if (b != INFINITY) hi = at;
      // Both finite: probability 0 in the limit, within limit_error.
      if (a != -INFINITY && b != INFINITY) out.empty = true;
    }
    out.original.push_back(i);
    out.lower.push_back(lo / scale[i]);
    out.upper.push_back(hi / scale[i]);
    out.delta.push_back(dd / scale[i]);
  }
  const int m = static_cast<int>(out.original.size());
  out.m = m;
  out.correlation.assign(static_cast<std::size_t>(m) * m, 0.0);
  for (int r = 0; r < m; ++r) {
    out.correlation[static_cast<std::size_t>(r) * m + r] = 1.0;
    for (int c = 0; c < r; ++c) {
      const int i = out.original[r];
      const int j = out.original[c];
      const double v = in.covariance ? in.matrix[packed_with_diagonal(i, j)] / (scale[i] * scale[j])
                                     : in.matrix[packed_strict(i, j)];
      out.correlation[static_cast<std::size_t>(r) * m + c] = v;
      out.correlation[static_cast<std::size_t>(c) * m + r] = v;
    }
  }
}

double order_and_factor(const Standardized& in, FactoredProblem& out) {
  const int m = in.m;
  out = FactoredProblem{};
  out.nu = in.nu;
  out.noncentral = in.noncentral;
  out.empty = in.empty;
  out.limit_error = in.limit_error;
  out.n = m;
  out.factor.assign(packed_with_diagonal(m, 0), 0.0);
  out.lower.assign(m, 0.0);
  out.upper.assign(m, 0.0);
  out.delta.assign(m, 0.0);
  out.independent.assign(m, 0);
  out.original.assign(m, 0);
  if (m == 0) return 0.0;

  // perm[k]: the standardized variable at position k. L holds the factor by
  // positions, dense (row k, column j < k); rows of unplaced variables are
  // indexed by position too and travel with their variable on a swap.
  std::vector<int> perm(m);
  for (int i = 0; i < m; ++i) perm[i] = i;
  std::vector<double> L(static_cast<std::size_t>(m) * m, 0.0);
  std::vector<double> variance(m, 1.0);  // remaining variance of the variable at position i
  std::vector<double> mean(m, 0.0);      // its mean given the earlier rows at their expectations
  std::vector<char> is_independent(m, 0);
  double most_negative = 0.0;
  const auto swap_positions = [&](int p, int q) {
    if (p == q) return;
    std::swap(perm[p], perm[q]);
    std::swap(variance[p], variance[q]);
    std::swap(mean[p], mean[q]);
    for (int j = 0; j < m; ++j)
      std::swap(L[static_cast<std::size_t>(p) * m + j], L[static_cast<std::size_t>(q) * m + j]);
  };
  // The correlation of the variables at positions p and q, read along the
  // row of q's variable (the matrix is symmetric): a column of positions
  // below a pivot is then one row of the matrix, not m rows apart.
  const auto corr = [&](int p, int q) {
    return in.correlation[static_cast<std::size_t>(perm[q]) * m + perm[p]];
  };

  for (int k = 0; k < m; ++k) {
    // Variables left without variance of their own become constraint rows
    // here, right after the rows they depend on.
    int best = -1;
    double best_probability = INFINITY;
    for (int i = k; i < m; ++i) {
      if (variance[i] <= kSingularPivotTolerance) {
        most_negative = std::min(most_negative, variance[i]);
        best = i;
        best_probability = -1.0;
        break;
      }
      const double s = std::sqrt(variance[i]);
      const int v = perm[i];
      const double lo = (in.lower[v] - in.delta[v] - mean[i]) / s;
      const double hi = (in.upper[v] - in.delta[v] - mean[i]) / s;
      const double p = lo < hi ? normal_interval(lo, hi).probability : 0.0;
      if (p < best_probability) {
        best_probability = p;
        best = i;
      }
    }
    swap_positions(k, best);
    if (best_probability < 0.0) continue;  // a constraint row: no column of its own
    is_independent[k] = 1;
    const double pivot = std::sqrt(variance[k]);
    const int v = perm[k];
    const double lo = (in.lower[v] - in.delta[v] - mean[k]) / pivot;
    const double hi = (in.upper[v] - in.delta[v] - mean[k]) / pivot;
    const double expected =
        normal_interval_mean(lo, hi, lo < hi ? normal_interval(lo, hi).probability : 0.0);
    L[static_cast<std::size_t>(k) * m + k] = pivot;
    const double* row_k = &L[static_cast<std::size_t>(k) * m];
    const auto finish = [&](int i, double s) {
      const double lik = s / pivot;
      L[static_cast<std::size_t>(i) * m + k] = lik;
      variance[i] -= lik * lik;
      mean[i] += lik * expected;
    };
    // Column k below the pivot: each entry's sum runs over j in order, as
    // one row at a time would; kRowTile rows at once share the loads of row
    // k and keep independent sums in flight (a single sum waits on its
    // previous subtraction at every j).
    int i = k + 1;
    for (; i + kRowTile <= m; i += kRowTile) {
      const double* r[kRowTile];
      double s[kRowTile];
      for (int t = 0; t < kRowTile; ++t) {
        r[t] = &L[static_cast<std::size_t>(i + t) * m];
        s[t] = corr(i + t, k);
      }
      for (int j = 0; j < k; ++j) {
        const double lkj = row_k[j];
        for (int t = 0; t < kRowTile; ++t) s[t] -= r[t][j] * lkj;
      }
      for (int t = 0; t < kRowTile; ++t) finish(i + t, s[t]);
    }
    for (; i < m; ++i) {
      const double* row_i = &L[static_cast<std::size_t>(i) * m];
      double s = corr(i, k);
      for (int j = 0; j < k; ++j) s -= row_i[j] * row_k[j];
      finish(i, s);
    }
  }

  // The packed, normalized factor; constraint rows on a single row become
  // bounds on that row's y.
  int rows = 0;
  std::vector<int> position_row(m, -1);  // the kept row of each position
  for (int k = 0; k < m; ++k) {
    const int v = perm[k];
    const double* lk = &L[static_cast<std::size_t>(k) * m];
    if (!is_independent[k]) {
      double largest = 0.0;
      for (int j = 0; j < k; ++j) largest = std::max(largest, std::fabs(lk[j]));
      int single = -1;
      int count = 0;
      for (int j = 0; j < k; ++j) {
        if (std::fabs(lk[j]) > kNegligibleCoefficient * largest) {
          single = j;
          ++count;
        }
      }
      if (count == 1) {
        const double c = lk[single];
        RowBound b;
        b.row = position_row[single];
        b.lower_coef = c > 0.0 ? in.lower[v] / c : in.upper[v] / c;
        b.upper_coef = c > 0.0 ? in.upper[v] / c : in.lower[v] / c;
        b.offset = in.delta[v] / c;
        out.bounds.push_back(b);
        continue;
      }
    }
    const int r = rows++;
    position_row[k] = r;
    out.original[r] = in.original[v];
    out.independent[r] = is_independent[k];
    const double scale = is_independent[k] ? lk[k] : 1.0;
    out.lower[r] = in.lower[v] / scale;
    out.upper[r] = in.upper[v] / scale;
    out.delta[r] = in.delta[v] / scale;
    double* row = &out.factor[packed_with_diagonal(r, 0)];
    for (int j = 0; j < k; ++j)
      if (position_row[j] >= 0) row[position_row[j]] = lk[j] / scale;
    row[r] = is_independent[k] ? 1.0 : 0.0;
  }
  out.n = rows;
  out.factor.resize(packed_with_diagonal(rows, 0));
  out.lower.resize(rows);
  out.upper.resize(rows);
  out.delta.resize(rows);
  out.independent.resize(rows);
  out.original.resize(rows);
  std::stable_sort(out.bounds.begin(), out.bounds.end(),
                   [](const RowBound& a, const RowBound& b) { return a.row < b.row; });
  return most_negative;
}

double factor_problem(const GeneralInput& input, FactoredProblem& out) {
  Standardized s;
  standardize(input, s);
  return order_and_factor(s, out);
}

}  // namespace general
}  // namespace mvtbox
