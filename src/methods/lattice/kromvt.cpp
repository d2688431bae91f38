// Randomized Korobov lattice driver over the transformed integrand: the
// separation-of-variables form of the multivariate t probability integrated
// over the unit cube by randomly shifted rank-1 Korobov lattice rules.
//
// References:
//   A. Genz and F. Bretz, Numerical computation of multivariate t-probabilities
//   with application to power calculation of multiple contrasts, Journal of
//   Statistical Computation and Simulation 63(4), 361-378, 1999.
//   A. Genz and F. Bretz, Comparison of methods for the computation of
//   multivariate t probabilities, Journal of Computational and Graphical
//   Statistics 11(4), 950-971, 2002.
//   N. M. Korobov, The approximate computation of multiple integrals, Doklady
//   Akademii Nauk SSSR 124, 1207-1210, 1959.
//   R. Cranley and T. N. L. Patterson, Randomization of number theoretic
//   methods for multiple integration, SIAM Journal on Numerical Analysis
//   13(6), 904-914, 1976.
#include "methods/lattice/kromvt.h"

#include "contract/cube_prologue.h"
#include "methods/lattice/krobov.h"
#include "setup/integrand.h"

namespace mvtbox {

namespace {
// The driver never asks the engine for a larger first lattice.
constexpr std::int32_t kDriverMinPoints = 0;
}  // namespace

void kromvt(UniformState& uniform, CubeWork& work, const Problem& p, Result& result,
            ThreadPool* pool, const StopCheck& stop) {
  const int ndim = begin_cube_problem(work.transform, p, result, stop);
  if (ndim == 0) return;
  run_cube_engine(work, pool, stop, [&](const auto& f, const auto& par) {
    krobov(uniform, ndim, kDriverMinPoints, p.max_points, f, p.abs_tol, p.rel_tol, result, par,
           stop);
  });
}

}  // namespace mvtbox
