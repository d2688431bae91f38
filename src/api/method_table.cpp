#include "api/method_table.h"

#include "methods/adaptive/sadmvt.h"
#include "methods/lattice/kromvt.h"
#include "methods/montecarlo/ranmvt.h"
#include "methods/spherical/sphmvt.h"
#include "setup/transform_state.h"

namespace mvtbox {

void ranmvt(ContextState& s, const Problem& p, Result& r, ThreadPool* pool, const StopCheck& stop) {
  ranmvt(s.uniform, s.cube, p, r, pool, stop);
}
void kromvt(ContextState& s, const Problem& p, Result& r, ThreadPool* pool, const StopCheck& stop) {
  kromvt(s.uniform, s.cube, p, r, pool, stop);
}
void sadmvt(ContextState& s, const Problem& p, Result& r, ThreadPool* pool, const StopCheck& stop) {
  sadmvt(s.cube, s.adaptive, p, r, pool, stop);
}
void sphmvt(ContextState& s, const Problem& p, Result& r, ThreadPool* pool, const StopCheck& stop) {
  sphmvt(s.uniform, s.spherical, p, r, pool, stop);
}

using Run = void (*)(ContextState&, const Problem&, Result&, ThreadPool*, const StopCheck&);

const std::array<MethodEntry, kMethodCount> kMethodTable = {{
    {"montecarlo", "mc", "randomized antithetic Monte Carlo", 1, kMaxSetupVariables,
     static_cast<Run>(ranmvt)},
    {"lattice", "lat", "randomized Korobov lattice rules", 1, kMaxSetupVariables,
     static_cast<Run>(kromvt)},
    {"adaptive", "ad", "subregion adaptive cubature", 1, kMaxSetupVariables,
     static_cast<Run>(sadmvt)},
    {"spherical", "sph", "randomized spherical-radial rules", 0, kMaxSphericalVariables,
     static_cast<Run>(sphmvt)},
}};

int max_accepted_variables() {
  int m = 0;
  for (const MethodEntry& e : kMethodTable) m = e.max_n > m ? e.max_n : m;
  return m;
}

}  // namespace mvtbox
