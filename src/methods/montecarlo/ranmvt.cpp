// Antithetic Monte Carlo driver over the transformed integrand: the
// separation-of-variables form of the multivariate t probability (conditional
// t transformations with growing degrees of freedom) integrated over the unit
// cube by crude Monte Carlo with antithetic pairs.
//
// References:
//   A. Genz and F. Bretz, Numerical computation of multivariate t-probabilities
//   with application to power calculation of multiple contrasts, Journal of
//   Statistical Computation and Simulation 63(4), 361-378, 1999.
//   A. Genz and F. Bretz, Comparison of methods for the computation of
//   multivariate t probabilities, Journal of Computational and Graphical
//   Statistics 11(4), 950-971, 2002.
//   A. Genz, Numerical computation of multivariate normal probabilities,
//   Journal of Computational and Graphical Statistics 1(2), 141-149, 1992.
//   J. M. Hammersley and K. W. Morton, A new Monte Carlo technique: antithetic
//   variates, Mathematical Proceedings of the Cambridge Philosophical Society
//   52(3), 449-475, 1956.
#include "methods/montecarlo/ranmvt.h"

#include "contract/cube_prologue.h"
#include "methods/montecarlo/rcrude.h"
#include "setup/integrand.h"

namespace mvtbox {

void ranmvt(UniformState& uniform, CubeWork& work, const Problem& p, Result& result,
            ThreadPool* pool, const StopCheck& stop) {
  const int ndim = begin_cube_problem(work.transform, p, result, stop);
  if (ndim == 0) return;
  run_cube_engine(work, pool, stop, [&](const auto& f, const auto& par) {
    antithetic_estimate(uniform, p.n, ndim, f, p.max_points, p.abs_tol, p.rel_tol, result, par,
                        stop);
  });
}

}  // namespace mvtbox
