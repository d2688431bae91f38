// Subregion adaptive cubature driver: the common prologue, then the adaptive
// engine on the transformed integrand over [0, 1]^(m - 1): globally adaptive
// subdivision with a degree-7 fully symmetric rule and null-rule error
// estimates.
//
// References:
//   A. Genz and F. Bretz, Numerical computation of multivariate t-probabilities
//   with application to power calculation of multiple contrasts, Journal of
//   Statistical Computation and Simulation 63(4), 361-378, 1999.
//   A. Genz and F. Bretz, Comparison of methods for the computation of
//   multivariate t probabilities, Journal of Computational and Graphical
//   Statistics 11(4), 950-971, 2002.
//   A. C. Genz and A. A. Malik, An adaptive algorithm for numerical integration
//   over an n-dimensional rectangular region, Journal of Computational and
//   Applied Mathematics 6(4), 295-302, 1980.
//   A. C. Genz and A. A. Malik, An imbedded family of fully symmetric numerical
//   integration rules, SIAM Journal on Numerical Analysis 20(3), 580-588, 1983.
//   J. Berntsen, T. O. Espelid and A. Genz, An adaptive algorithm for the
//   approximate calculation of multiple integrals, ACM Transactions on
//   Mathematical Software 17(4), 437-451, 1991.
#include "methods/adaptive/sadmvt.h"

#include "contract/cube_prologue.h"
#include "methods/adaptive/adaptive_integration.h"
#include "setup/integrand.h"

namespace mvtbox {

void sadmvt(CubeWork& work, AdaptiveState& adaptive, const Problem& p, Result& result,
            ThreadPool* pool, const StopCheck& stop) {
  const int ndim = begin_cube_problem(work.transform, p, result, stop);
  if (ndim == 0) return;
  run_cube_engine(work, pool, stop, [&](const auto& f, const auto& par) {
    adaptive_integrate(adaptive, ndim, f, p.max_points, p.abs_tol, p.rel_tol, result, par, stop);
  });
}

}  // namespace mvtbox
