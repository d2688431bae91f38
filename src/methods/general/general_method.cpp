// The general method's room: the driver (general_method.h).
#include "methods/general/general_method.h"

#include <cmath>
#include <limits>

#include "methods/general/separation_integrand.h"
#include "qmc/randomized_qmc.h"

namespace mvtbox {
namespace general {

GeneralOutcome integrate_factored(const FactoredProblem& problem, UniformState& uniform,
                                  ThreadPool* pool, const GeneralSettings& settings) {
  GeneralOutcome out;
  if (problem.empty) {
    out.value = 0.0;
    out.error = 0.0;
    return out;
  }
  if (problem.n == 0) {
    out.value = 1.0;
    out.error = 0.0;
    return out;
  }
  const SeparationIntegrand integrand(problem);
  const auto f = [&integrand](const double* x, double* scratch) { return integrand(x, scratch); };
  qmc::QmcSettings s;
  s.max_points = settings.max_points;
  s.abs_tol = settings.abs_tol;
  s.rel_tol = settings.rel_tol;
  s.point_work = integrand.work();
  const qmc::QmcOutcome q = qmc::integrate(uniform, integrand.dimension(), f,
                                           integrand.scratch_size(), s, pool, settings.stop);
  out.value = q.value;
  out.error = q.error;
  out.evaluations = q.evaluations;
  out.status = q.stop == qmc::QmcStop::kToleranceMet ? kMet
               : q.stop == qmc::QmcStop::kStopped    ? kStoppedOnRequest
                                                     : kSpent;
  // The spread of the shift means cannot see rounding: an integrand that is
  // constant (independent variables) has none. Each row's probability is
  // good to a few ulps, so the product to about 4 ulps a row.
  const double rounding = 4.0 * (problem.n + 1) * std::numeric_limits<double>::epsilon() *
                          std::fabs(out.value);
  if (out.error < rounding) out.error = rounding;
  // Rounding in the product cannot leave [0, 1] by more than an ulp; keep
  // the estimate a probability.
  if (out.value < 0.0) out.value = 0.0;
  if (out.value > 1.0) out.value = 1.0;
  return out;
}

}  // namespace general
}  // namespace mvtbox
