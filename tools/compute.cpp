// The calls into the library.
#include "compute.h"

#include <algorithm>
#include <chrono>

#include "methods.h"
#include "progress.h"

namespace mvtbox::cli {

std::vector<Outcome> compute(const ProblemSet& set, const Budget& budget,
                             const std::vector<int>& methods) {
  const std::size_t count = set.count();
  const auto n = static_cast<std::size_t>(set.n);
  const double one = 1.0;
  const double n_value = set.n;
  const double nu_value = set.nu;
  std::vector<Outcome> outcomes;
  outcomes.reserve(count * methods.size());
  Progress progress(count * methods.size());
  for (std::size_t k = 0; k < methods.size(); ++k) {
    const EntryPoint call = kMethods[methods[k]].entry_point;
    for (std::size_t i = 0; i < count; ++i) {
      double error = 0.0;
      double value = 0.0;
      double status = 0.0;
      const auto start = std::chrono::steady_clock::now();
      call(&one, &n_value, &nu_value, set.lower.data() + i * n, set.upper.data() + i * n,
           set.limit_kind.data() + i * n, set.correlation.data(), &budget.max_points,
           &budget.abs_tol, &budget.rel_tol, &error, &value, &status);
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      outcomes.push_back({i, static_cast<int>(k), value, error, static_cast<int>(status),
                          elapsed.count()});
      progress.advance();
    }
  }
  std::stable_sort(outcomes.begin(), outcomes.end(),
                   [](const Outcome& a, const Outcome& b) { return a.problem < b.problem; });
  for (Outcome& o : outcomes) o.method = methods[o.method];
  return outcomes;
}

}  // namespace mvtbox::cli
