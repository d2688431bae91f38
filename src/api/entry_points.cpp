// The four exported legacy entry points: a thin shim that turns the
// all-double batch arguments into problems and runs the method's driver on
// the process-wide default state, one call at a time.
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "api/legacy_batch.h"
#include "api/method_table.h"
#include "mvtbox/mvtbox.h"

namespace {

// The process-wide state behind the entry points. Constant initialisation puts
// the load-time values in place before any code of the host runs.
constinit mvtbox::ContextState g_state{};

// DEPARTURE(mend): overlapping calls from several host threads crashed on the
// shared state; they now run one after another, so each gets the results of
// some serial order, and calls that do not overlap keep every bit. Not
// constinit: with glibc's threads std::mutex is constant-initialised all the
// same, but MinGW-w64's winpthreads have no constant mutex initialiser, so in
// the Windows DLL it is constructed when the DLL is loaded, before any call.
std::mutex g_lock;

#if !defined(_WIN32)
// DEPARTURE(mend): a fork while another thread was in one of these calls left
// the child the lock held by a thread it does not have, and every call in the
// child waited forever. fork now waits for the call in flight to end, so
// that the child gets the state between two calls, and both processes
// release the lock after it (the copy in the child is held by the thread
// that forked, which is the child's one thread).
void hold_across_fork() { g_lock.lock(); }
void release_after_fork() { g_lock.unlock(); }
[[maybe_unused]] const bool g_fork_handlers =
    pthread_atfork(hold_across_fork, release_after_fork, release_after_fork) == 0;
#endif

int run(mvtbox::MethodId id, const double* problem_count, const double* n, const double* nu,
        const double* lower, const double* upper, const double* limit_kind,
        const double* correlation, const double* max_points, const double* abs_tol,
        const double* rel_tol, double* error, double* value, double* status) {
  const std::lock_guard<std::mutex> hold(g_lock);
  mvtbox::run_batch(mvtbox::kMethodTable[id], g_state, *problem_count, *n, *nu, lower, upper,
                    limit_kind, correlation, *max_points, *abs_tol, *rel_tol, error, value,
                    status);
  return 0;
}

}  // namespace

mvtbox::UniformState mvtbox::legacy_stream() {
  const std::lock_guard<std::mutex> hold(g_lock);
  return g_state.uniform;
}

extern "C" {

int _dllranmvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  return run(mvtbox::kMonteCarlo, problem_count, n, nu, lower, upper, limit_kind, correlation,
             max_points, abs_tol, rel_tol, error, value, status);
}

int _dllkromvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  return run(mvtbox::kLattice, problem_count, n, nu, lower, upper, limit_kind, correlation,
             max_points, abs_tol, rel_tol, error, value, status);
}

int _dllsadmvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  return run(mvtbox::kAdaptive, problem_count, n, nu, lower, upper, limit_kind, correlation,
             max_points, abs_tol, rel_tol, error, value, status);
}

int _dllsphmvt(const double* problem_count, const double* n, const double* nu, const double* lower,
               const double* upper, const double* limit_kind, const double* correlation,
               const double* max_points, const double* abs_tol, const double* rel_tol,
               double* error, double* value, double* status) {
  return run(mvtbox::kSpherical, problem_count, n, nu, lower, upper, limit_kind, correlation,
             max_points, abs_tol, rel_tol, error, value, status);
}

}  // extern "C"
