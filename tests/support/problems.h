// Problems shared by the method tests: owned arrays and the Problem view a
// driver takes.
#pragma once

#include <cstdint>
#include <vector>

#include "common/stop.h"
#include "contract/driver_contract.h"

namespace mvtbox {
struct ContextState;
class ThreadPool;
}

namespace mvtbox::testing {

// A method driver with its name, for tests that run several methods.
struct NamedDriver {
  const char* name;
  void (*driver)(ContextState&, const Problem&, Result&, ThreadPool*, const StopCheck&);
  void run(ContextState& state, const Problem& p, Result& r) const {
    driver(state, p, r, nullptr, StopCheck{});
  }
};

struct ProblemData {
  int n = 0;
  int nu = 1;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::int32_t> kind;
  std::vector<double> correlation;  // strictly lower triangle, row by row
  std::int32_t max_points = 100000;
  double abs_tol = 1e-4;
  double rel_tol = 0.0;

  Problem view() const {
    Problem p;
    p.n = n;
    p.nu = nu;
    p.lower = lower.data();
    p.upper = upper.data();
    p.limit_kind = kind.data();
    p.correlation = correlation.data();
    p.max_points = max_points;
    p.abs_tol = abs_tol;
    p.rel_tol = rel_tol;
    return p;
  }
};

// Every variable with limits (lo, up) and code `code`, every correlation rho.
inline ProblemData common_correlation(int n, int nu, double rho, double lo, double up,
                                      std::int32_t code) {
  ProblemData d;
  d.n = n;
  d.nu = nu;
  d.lower.assign(n, lo);
  d.upper.assign(n, up);
  d.kind.assign(n, code);
  d.correlation.assign(static_cast<std::size_t>(n) * (n - 1) / 2, rho);
  return d;
}

// P(T_i < 0 for all i) with every correlation 1/2 is exactly 1/(n + 1), for
// every nu: T is a common scale mixture of a Gaussian vector whose orthant
// probability is that of n + 1 exchangeable variables having one maximum.
inline ProblemData half_correlation_orthant(int n, int nu) {
  return common_correlation(n, nu, 0.5, 0.0, 0.0, 0);
}

}  // namespace mvtbox::testing
