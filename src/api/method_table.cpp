#include "api/method_table.h"

#include "methods/adaptive/sadmvt.h"
#include "methods/lattice/kromvt.h"
#include "methods/montecarlo/ranmvt.h"
#include "methods/spherical/sphmvt.h"
#include "setup/transform_state.h"

namespace mvtbox {

void ranmvt(ContextState& s, const Problem& p, Result& r) { ranmvt(s.uniform, s.cube, p, r); }
void kromvt(ContextState& s, const Problem& p, Result& r) { kromvt(s.uniform, s.cube, p, r); }
void sadmvt(ContextState& s, const Problem& p, Result& r) { sadmvt(s.cube, s.adaptive, p, r); }
void sphmvt(ContextState& s, const Problem& p, Result& r) {
  sphmvt(s.uniform, s.spherical, p, r);
}

const std::array<MethodEntry, kMethodCount> kMethodTable = {{
    {"montecarlo", "mc", "randomized antithetic Monte Carlo", 1, kMaxSetupVariables,
     static_cast<void (*)(ContextState&, const Problem&, Result&)>(ranmvt)},
    {"lattice", "lat", "randomized Korobov lattice rules", 1, kMaxSetupVariables,
     static_cast<void (*)(ContextState&, const Problem&, Result&)>(kromvt)},
    {"adaptive", "ad", "subregion adaptive cubature", 1, kMaxSetupVariables,
     static_cast<void (*)(ContextState&, const Problem&, Result&)>(sadmvt)},
    {"spherical", "sph", "randomized spherical-radial rules", 0, kMaxSphericalVariables,
     static_cast<void (*)(ContextState&, const Problem&, Result&)>(sphmvt)},
}};

int max_accepted_variables() {
  int m = 0;
  for (const MethodEntry& e : kMethodTable) m = e.max_n > m ? e.max_n : m;
  return m;
}

}  // namespace mvtbox
