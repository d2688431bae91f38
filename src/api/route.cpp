// The API room (src/api): the one route (see api/route.h).
#include "api/route.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "api/validate.h"

namespace mvtbox {
namespace {

namespace cf = closed_form;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Where `auto` takes the legacy lattice method: three variables with a
// finite limit and a whole nu up to 50, where its Korobov rules need so many
// fewer points than the general method's embedded lattice rule that their
// dearer evaluations do not matter; it sees them only where the
// three-variable closed form declines (or its error misses the tolerance).
// Measured with
// bench/route_bench.cpp (boxes [-1 - i/n, 1 + i/n], correlations 1/2, one
// thread, the two methods interleaved seed by seed on a loaded machine),
// general / legacy lattice ms at the same absolute tolerance, nu 1 to 50:
//   n = 3: 1e-4 0.21-0.25 / 0.27-1.2 (achieved errors 4-9e-6 / 0.8-1.9e-6),
//          1e-5 0.7-11 / 1.1-4.5, 1e-6 1.9-14 / 2.0-5.9 (nu >= 2: 8-14 / 3-6);
//   n = 4: 1e-4 0.28-0.37 / 0.49-1.8, 1e-5 7.8-38 / 12-24 (nu <= 10
//          slower), 1e-6 16-22 / 19-36;
//   n = 5: 1e-4 0.32-0.55 / 1.2-3.6, 1e-5 41-70 / 31-86 (nu 3, 10 slower),
//          1e-6 24-48 / 63-118;
//   n = 6: 1e-4 1.1-3.2 / 2.5-14, 1e-5 64-110 / 205-594, 1e-6 42-81 /
//          127-457.
// So the general method answers from four variables on; at n = 4 and 5 it
// is still slower near 1e-5, where the legacy lattice's first pass meets the
// tolerance and the general method's rule, between 2^10 and 2^12 points a
// shift, gains little from a doubling in four and five coordinates.
constexpr int kAutoLatticeMinVariables = 3;
constexpr int kAutoLatticeMaxVariables = 3;
constexpr double kAutoLatticeMaxNu = 50.0;

cf::DeltaKind kind_of(bool noncentral) {
  return noncentral ? cf::DeltaKind::kNoncentral : cf::DeltaKind::kCentral;
}

cf::Univariate univariate_of(const general::Standardized& s, int i) {
  cf::Univariate u;
  u.lower = s.lower[i];
  u.upper = s.upper[i];
  u.nu = s.nu;
  u.kind = kind_of(s.noncentral);
  u.delta = s.delta[i];
  return u;
}

// Coefficients this close (relative) count as proportional rows: a
// constraint row that is a multiple of one independent row is that row's
// variable again, with its own interval.
constexpr double kProportionalTolerance = 1e-12;

// The interval of the value of each independent row (lower S - delta to
// upper S - delta, on the scale of S) once the bounds and the constraint
// rows that merely repeat it are merged in. False when something else
// remains: a constraint row on several rows, a bound on the column of a row
// that has others before it (not on the row's value), or, for a noncentral
// problem, a merged variable whose noncentrality differs (the interval is
// then no longer one of a single t variable).
bool merged_intervals(const general::FactoredProblem& f, std::vector<double>& lower,
                      std::vector<double>& upper, std::vector<int>& rows) {
  std::vector<int> index(static_cast<std::size_t>(f.n), -1);
  for (int i = 0; i < f.n; ++i) {
    if (!f.independent[i]) continue;
    index[i] = static_cast<int>(rows.size());
    rows.push_back(i);
    lower.push_back(f.lower[i]);
    upper.push_back(f.upper[i]);
  }
  const auto same_offset = [&](double offset, int row) {
    return !f.noncentral ||
           std::fabs(offset - f.delta[row]) <= kProportionalTolerance * std::fabs(f.delta[row]);
  };
  for (const general::RowBound& b : f.bounds) {
    // y_row is the row's value only when the row has no coefficient before
    // its diagonal.
    for (int j = 0; j < b.row; ++j)
      if (f.row(b.row)[j] != 0.0) return false;
    if (!same_offset(b.offset, b.row)) return false;
    const int k = index[b.row];
    lower[k] = std::max(lower[k], b.lower_coef);
    upper[k] = std::min(upper[k], b.upper_coef);
  }
  for (int r = 0; r < f.n; ++r) {
    if (f.independent[r]) continue;
    const double* c = f.row(r);
    int q = -1;
    for (int j = r - 1; j >= 0 && q < 0; --j)
      if (c[j] != 0.0 && f.independent[j]) q = j;
    if (q < 0) return false;
    const double k = c[q];  // row q has a unit diagonal
    const double* rq = f.row(q);
    for (int j = 0; j < r; ++j) {
      const double expected = j < q ? k * rq[j] : (j == q ? k : 0.0);
      if (std::fabs(c[j] - expected) > kProportionalTolerance * std::fabs(k)) return false;
    }
    if (!same_offset(f.delta[r] / k, q)) return false;
    const double lo = (k > 0.0 ? f.lower[r] : f.upper[r]) / k;
    const double hi = (k > 0.0 ? f.upper[r] : f.lower[r]) / k;
    lower[index[q]] = std::max(lower[index[q]], lo);
    upper[index[q]] = std::min(upper[index[q]], hi);
  }
  return true;
}

// The trivariate form of three independent rows (rows[k], unit diagonal):
// row k is v_k . y with v_0 = e_0, v_1 = (c_10, 1, 0), v_2 = (c_20, c_21, 1),
// so X_k = v_k . y / |v_k| has correlations v_i . v_j / (|v_i| |v_j|).
// False when an independent row has a coefficient on a constraint row's
// column (then it is no combination of the three y alone).
bool trivariate_of_rows(const general::FactoredProblem& f, const std::vector<int>& rows,
                        const std::vector<double>& lower, const std::vector<double>& upper,
                        cf::Trivariate& t) {
  double v[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  for (int k = 1; k < 3; ++k) {
    const double* c = f.row(rows[k]);
    for (int j = 0; j < rows[k]; ++j) {
      int column = -1;
      for (int q = 0; q < k; ++q)
        if (rows[q] == j) column = q;
      if (column >= 0) {
        v[k][column] = c[j];
      } else if (c[j] != 0.0) {
        return false;
      }
    }
  }
  double norm[3];
  for (int k = 0; k < 3; ++k) norm[k] = std::sqrt(v[k][0] * v[k][0] + v[k][1] * v[k][1] + v[k][2] * v[k][2]);
  const auto correlation = [&](int i, int j) {
    return (v[i][0] * v[j][0] + v[i][1] * v[j][1] + v[i][2] * v[j][2]) / (norm[i] * norm[j]);
  };
  for (int k = 0; k < 3; ++k) {
    t.lower[k] = lower[k] / norm[k];
    t.upper[k] = upper[k] / norm[k];
    t.delta[k] = f.delta[rows[k]] / norm[k];
  }
  t.rho[0] = correlation(1, 0);
  t.rho[1] = correlation(2, 0);
  t.rho[2] = correlation(2, 1);
  t.nu = f.nu;
  t.kind = kind_of(f.noncentral);
  return true;
}

// The closed form of a problem that the factorisation leaves with one, two
// or three variables (api/route.h): a rank-one matrix of five variables is
// one t variable on the intersection of their intervals. The rows are
// divided by their pivot, so row 1 is c y_0 + y_1 with y standard normal:
// X_1 = (c y_0 + y_1) / sqrt(1 + c^2) has correlation c / sqrt(1 + c^2) with
// y_0.
void reduced_closed_form(Reduced& r) {
  const general::FactoredProblem& f = r.factored;
  if (f.empty || f.n < 1) return;
  std::vector<double> lower, upper;
  std::vector<int> rows;
  if (f.independent_count() > 3 || !merged_intervals(f, lower, upper, rows)) return;
  if (rows.size() == 3) {
    if (trivariate_of_rows(f, rows, lower, upper, r.trivariate)) r.closed_variables = 3;
    return;
  }
  if (rows.size() == 1) {
    r.univariate.lower = lower[0];
    r.univariate.upper = upper[0];
    r.univariate.nu = f.nu;
    r.univariate.kind = kind_of(f.noncentral);
    r.univariate.delta = f.delta[rows[0]];
    r.closed_variables = 1;
    return;
  }
  const double c = f.row(rows[1])[rows[0]];
  const double scale = std::sqrt(1.0 + c * c);
  cf::Bivariate& b = r.bivariate;
  b.lower[0] = lower[0];
  b.upper[0] = upper[0];
  b.delta[0] = f.delta[rows[0]];
  b.lower[1] = lower[1] / scale;
  b.upper[1] = upper[1] / scale;
  b.delta[1] = f.delta[rows[1]] / scale;
  b.rho = c / scale;
  b.nu = f.nu;
  b.kind = kind_of(f.noncentral);
  r.closed_variables = 2;
}

bool all_zero(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

}  // namespace

mvtbox_method_info general_method_info(int method) {
  switch (method) {
    case MVTBOX_GENERAL:
      return {"general", "gen",
              "separation of variables, randomized Kronecker rules (any nu, noncentral, n <= 1000)",
              0, MVTBOX_MAX_VARIABLES};
    case MVTBOX_TILTING:
      return {"tilting", "tilt", "minimax exponential tilting (far tails)", 0,
              MVTBOX_MAX_VARIABLES};
    default:
      return {"auto", "auto", "closed forms, the lattice method or tilting where they serve best, otherwise general", 0,
              MVTBOX_MAX_VARIABLES};
  }
}

void reduce(const mvtbox_general_problem& p, Reduced& out) {
  general::GeneralInput in;
  in.n = p.n;
  in.nu = p.nu;
  in.lower = p.lower;
  in.upper = p.upper;
  in.covariance = p.matrix_kind == MVTBOX_MATRIX_COVARIANCE;
  in.matrix = p.matrix;
  in.delta = p.delta;
  in.shifted = p.delta != nullptr && p.delta_kind == MVTBOX_DELTA_SHIFTED;
  general::Standardized& s = out.standardized;
  general::standardize(in, s);
  general::order_and_factor(s, out.factored);
  out.closed_variables = 0;
  if (!s.empty && s.m >= 1 && s.m <= 2) {
    // Kept apart from the factored form: the closed forms then read the
    // standardized limits and correlation as they are.
    out.closed_variables = s.m;
    if (s.m == 1) {
      out.univariate = univariate_of(s, 0);
    } else {
      cf::Bivariate& b = out.bivariate;
      for (int i = 0; i < 2; ++i) {
        b.lower[i] = s.lower[i];
        b.upper[i] = s.upper[i];
        b.delta[i] = s.delta[i];
      }
      b.rho = s.correlation[1];
      b.nu = s.nu;
      b.kind = kind_of(s.noncentral);
    }
  } else if (!s.empty && s.m == 3 && out.factored.independent_count() == 3) {
    // Three independent variables: the trivariate form reads the
    // standardized problem as it is, as the one- and two-variable forms do.
    cf::Trivariate& t = out.trivariate;
    for (int i = 0; i < 3; ++i) {
      t.lower[i] = s.lower[i];
      t.upper[i] = s.upper[i];
      t.delta[i] = s.delta[i];
    }
    t.rho[0] = s.correlation[3];
    t.rho[1] = s.correlation[6];
    t.rho[2] = s.correlation[7];
    t.nu = s.nu;
    t.kind = kind_of(s.noncentral);
    out.closed_variables = 3;
  } else if (!s.empty && s.m > 2) {
    reduced_closed_form(out);
  }
  // The legacy form of the standardized problem: a whole nu, and central
  // once standardized (no delta, a delta of zeros, or a shift folded into
  // the limits).
  out.legacy = false;
  if (legacy_nu(s.nu) && (!s.noncentral || all_zero(s.delta))) {
    out.legacy_correlation.assign(static_cast<std::size_t>(s.m) * (s.m > 0 ? s.m - 1 : 0) / 2, 0.0);
    std::size_t k = 0;
    for (int i = 1; i < s.m; ++i)
      for (int j = 0; j < i; ++j) out.legacy_correlation[k++] = s.correlation[static_cast<std::size_t>(i) * s.m + j];
    out.legacy_problem = {s.m, static_cast<int>(s.nu), s.lower.data(), s.upper.data(),
                          out.legacy_correlation.data()};
    out.legacy = true;
  }
}

double smallest_marginal(const general::Standardized& s) {
  double smallest = 1.0;
  for (int i = 0; i < s.m; ++i) {
    const cf::Result r = cf::univariate_probability(univariate_of(s, i));
    // Only a form that kept its accuracy bounds P (at nu = 1e-300 with
    // limits near 1e308 one gave -1.1e-13, and the bound 0 hid all error).
    const bool sound = r.status == cf::Status::kOk && r.error >= 0.0 && r.value >= -r.error &&
                       r.value <= 1.0 + r.error;
    if (sound) smallest = std::min(smallest, std::max(r.value, 0.0) + r.error);
  }
  return std::min(1.0, smallest + s.limit_error);
}

bool shows_far_tail(double value, double error) {
  return value < kAutoTiltingThreshold || value - error <= 0.0;
}

Route decide(int method, Goal goal, const Reduced& r, double p) {
  Route route;
  if (method >= 0 && method < MVTBOX_LEGACY_METHOD_COUNT) {
    route.legacy = method;
    return route;
  }
  if (method == MVTBOX_GENERAL) return route;
  route.engine = Engine::tilting;
  if (method == MVTBOX_TILTING) return route;
  // MVTBOX_AUTO, after reduction.
  const general::Standardized& s = r.standardized;
  route.closed_form = r.closed_variables > 0;
  route.general_if_tilting_fails = true;
  if (goal == Goal::log_probability) return route;
  // A probability (or a critical value's, near p): the legacy lattice where
  // it was measured faster, tilting for a far tail, general otherwise.
  const bool far_level = goal == Goal::critical_value && shows_far_tail(p, 0.0);
  if (!s.empty && r.legacy && s.m >= kAutoLatticeMinVariables && s.m <= kAutoLatticeMaxVariables &&
      s.nu <= kAutoLatticeMaxNu && !far_level) {
    route.legacy = MVTBOX_LATTICE;
    route.far_tail_to_tilting = goal == Goal::probability;
  }
  if (goal == Goal::probability) {
    route.quick_estimate = !r.factored.empty && r.factored.n > 0;
    route.engine = Engine::general;
  } else {
    route.engine = far_level ? Engine::tilting : Engine::general;
  }
  return route;
}

double tilting_relative_target(const mvtbox_options& o, const general::Standardized& s,
                               double first_value, double first_error) {
  double bound = smallest_marginal(s);
  if (first_value > 0.0 && first_error >= 0.0 && first_error < 0.5 * first_value)
    bound = std::min(bound, first_value + first_error);
  // abs_tol / U, infinite when U underflowed to 0 (any relative error then
  // meets the absolute tolerance).
  const double needed = o.abs_tol > 0.0 ? (bound > 0.0 ? o.abs_tol / bound : kInfinity) : 0.0;
  double target = std::max(o.rel_tol, needed);
  if (!(target > 0.0)) target = std::numeric_limits<double>::min();
  return target;
}

}  // namespace mvtbox
