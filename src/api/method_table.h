// The four methods in one table: names, the accepted range of n and the
// driver, as the entry points, the context API, the command (through
// mvtbox_method_get_info), the tests and the benchmarks use them.
#pragma once

#include <array>

#include "api/context_state.h"
#include "contract/driver_contract.h"

namespace mvtbox {

enum MethodId : int { kMonteCarlo = 0, kLattice = 1, kAdaptive = 2, kSpherical = 3 };

struct MethodEntry {
  const char* name;
  const char* short_name;
  const char* description;
  int min_n;
  int max_n;
  void (*run)(ContextState& state, const Problem& problem, Result& result);
};

inline constexpr int kMethodCount = 4;
extern const std::array<MethodEntry, kMethodCount> kMethodTable;

// The largest n any method accepts.
int max_accepted_variables();

// Each driver on a whole context state, for callers that hold one.
void ranmvt(ContextState& state, const Problem& problem, Result& result);
void kromvt(ContextState& state, const Problem& problem, Result& result);
void sadmvt(ContextState& state, const Problem& problem, Result& result);
void sphmvt(ContextState& state, const Problem& problem, Result& result);

}  // namespace mvtbox
