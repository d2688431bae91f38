// The exported C entry points: a thin shim that turns the all-double batch
// arguments into problems, runs one driver per problem and stores the results.
#include "mvtbox/mvtbox.h"

#include <cstdint>
#include <cstdlib>

#include "common/numeric.h"
#include "interface/batch.h"
#include "interface/library_state.h"
#include "methods/adaptive/sadmvt.h"
#include "methods/lattice/kromvt.h"
#include "methods/montecarlo/ranmvt.h"
#include "methods/spherical/sphmvt.h"

namespace {

// The process-wide state behind the entry points. Constant initialisation puts
// the load-time values in place before any code of the host runs.
constinit mvtbox::LibraryState g_state{};

}  // namespace

extern "C" {

int _dllranmvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  mvtbox::run_batch(mvtbox::ranmvt, g_state, *problem_count, *n, *nu, lower, upper, limit_kind,
                    correlation, *max_points, *abs_tol, *rel_tol, error, value, status);
  return 0;
}

int _dllkromvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  mvtbox::run_batch(mvtbox::kromvt, g_state, *problem_count, *n, *nu, lower, upper, limit_kind,
                    correlation, *max_points, *abs_tol, *rel_tol, error, value, status);
  return 0;
}

int _dllsadmvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  mvtbox::run_batch(mvtbox::sadmvt, g_state, *problem_count, *n, *nu, lower, upper, limit_kind,
                    correlation, *max_points, *abs_tol, *rel_tol, error, value, status);
  return 0;
}

int _dllsphmvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  mvtbox::run_batch(mvtbox::sphmvt, g_state, *problem_count, *n, *nu, lower, upper, limit_kind,
                    correlation, *max_points, *abs_tol, *rel_tol, error, value, status);
  return 0;
}

}  // extern "C"
