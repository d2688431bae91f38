/*
 * mvtbox: probabilities of the central multivariate Student t distribution
 * over hyper-rectangles.
 *
 * The four entry points share one argument list and differ only in the
 * integration method. Every argument is the address of a double or of an
 * array of doubles, counts and codes included; counts and codes are
 * truncated toward zero to 32-bit integers.
 *
 *   problem_count  number of problems in the batch (P)
 *   n              number of variables of every problem
 *   nu             integer degrees of freedom (>= 1)
 *   lower, upper   P x n limits, problem after problem
 *   limit_kind     P x n codes: < 0 both limits infinite, 0 only the upper
 *                  limit finite, 1 only the lower limit finite, >= 2 both finite
 *   correlation    strictly lower triangle of the correlation matrix, packed
 *                  row by row: n(n-1)/2 doubles, shared by all problems
 *   max_points     budget of integrand evaluations per problem
 *   abs_tol        absolute error tolerance
 *   rel_tol        relative error tolerance
 *   error, value   outputs, P doubles each: error estimate and probability
 *   status         output, P doubles: 0 tolerance met (or no integration
 *                  needed), 1 budget spent first, 2 problem refused
 *
 * Each function returns 0. Calls must not overlap: the library keeps one
 * process-wide random stream and working state.
 */
#ifndef MVTBOX_MVTBOX_H
#define MVTBOX_MVTBOX_H

/* The exported functions: named in the DLL's export table on Windows (and
 * imported through its import library by hosts that link it), of default
 * visibility in the shared library elsewhere. The C default calling
 * convention (cdecl) throughout. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(MVTBOX_BUILDING)
#define MVTBOX_API __declspec(dllexport)
#else
#define MVTBOX_API __declspec(dllimport)
#endif
#elif defined(MVTBOX_BUILDING)
#define MVTBOX_API __attribute__((visibility("default")))
#else
#define MVTBOX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Randomized antithetic Monte Carlo (n <= 20). */
MVTBOX_API int _dllranmvt(const double *problem_count, const double *n, const double *nu,
                          const double *lower, const double *upper, const double *limit_kind,
                          const double *correlation, const double *max_points,
                          const double *abs_tol, const double *rel_tol,
                          double *error, double *value, double *status);

/* Randomized Korobov lattice rules (n <= 20). */
MVTBOX_API int _dllkromvt(const double *problem_count, const double *n, const double *nu,
                          const double *lower, const double *upper, const double *limit_kind,
                          const double *correlation, const double *max_points,
                          const double *abs_tol, const double *rel_tol,
                          double *error, double *value, double *status);

/* Subregion adaptive cubature, deterministic (n <= 20). */
MVTBOX_API int _dllsadmvt(const double *problem_count, const double *n, const double *nu,
                          const double *lower, const double *upper, const double *limit_kind,
                          const double *correlation, const double *max_points,
                          const double *abs_tol, const double *rel_tol,
                          double *error, double *value, double *status);

/* Randomized spherical-radial rules (n <= 50). */
MVTBOX_API int _dllsphmvt(const double *problem_count, const double *n, const double *nu,
                          const double *lower, const double *upper, const double *limit_kind,
                          const double *correlation, const double *max_points,
                          const double *abs_tol, const double *rel_tol,
                          double *error, double *value, double *status);

#ifdef __cplusplus
}
#endif

#endif /* MVTBOX_MVTBOX_H */
