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
 *                  needed), 1 budget spent first, 2 problem refused (n out
 *                  of range, nu < 1, a NaN limit, a correlation outside
 *                  [-1, 1], or a matrix that fails the semi-definiteness
 *                  test of MVTBOX_PSD_TOLERANCE)
 *
 * Each function returns 0. The four functions share one process-wide random
 * stream and working state behind one lock: calls from several threads run
 * one after another, so overlapping calls give the results of some serial
 * order. Hosts that want independent or parallel work use a context (below).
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

#include <stddef.h>
#include <stdint.h>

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

/* ------------------------------------------------------------------------
 * The context API.
 *
 * A context owns everything that outlives a call: the random stream, the
 * caches keyed on the degrees of freedom, the working storage of the methods
 * and (when asked for more than one thread) a pool of threads. Calls on
 * different contexts may run at the same time on different threads; one
 * context is used by one thread at a time.
 *
 * How results relate to the four functions above: a new context starts from
 * the stream the library has when it is loaded, and mvtbox_probability runs
 * the same method code on the same stream, so a new context making the same
 * sequence of calls as a host of the four functions gets the same bits
 * (limits and codes translate as described at mvtbox_problem). What the
 * context API adds: a refusal says why (mvtbox_reason), nu above 10^6 is
 * refused, max_points is a 64-bit count, and the batch form gives each
 * problem its own substream.
 * ------------------------------------------------------------------------ */

typedef struct mvtbox_context mvtbox_context;

/* The integration methods, in the order of the four functions above. */
typedef enum mvtbox_method {
  MVTBOX_MONTECARLO = 0, /* randomized antithetic Monte Carlo, n 1..20 */
  MVTBOX_LATTICE = 1,    /* randomized Korobov lattice rules, n 1..20 */
  MVTBOX_ADAPTIVE = 2,   /* subregion adaptive cubature, deterministic, n 1..20 */
  MVTBOX_SPHERICAL = 3,  /* randomized spherical-radial rules, n 0..50 */
  /* The methods of the general problem form (mvtbox_general_problem below):
   * any real nu > 0 or the normal law, noncentral and shifted t, covariance
   * input, n up to MVTBOX_MAX_VARIABLES. They also take an mvtbox_problem. */
  MVTBOX_GENERAL = 4,    /* separation of variables over the ordered Cholesky factor,
                            randomized rank-1 lattice rules; cost independent of nu */
  MVTBOX_TILTING = 5,    /* minimax exponential tilting: relative error, far tails */
  MVTBOX_AUTO = 6        /* decided once the problem is reduced (a covariance
                            to correlations, variables without a finite limit
                            dropped, dependent variables merged): closed forms
                            when one, two or three variables are left (three:
                            central or shifted t and the normal law, while the
                            form's error meets the tolerance), tilting in the
                            far tail, MVTBOX_LATTICE for 3 variables, whole
                            nu <= 50, central, where that form declines
                            (measured faster there at 1e-5 and tighter),
                            otherwise MVTBOX_GENERAL, which also answers
                            where tilting finds no parameters. The far tail: a
                            first estimate of P (the lattice answer, or a quick
                            general one) below 1e-6, or one that cannot tell P
                            from 0 (estimate minus its error <= 0); the log
                            functions take tilting for more than two variables
                            left (three: where the trivariate form's relative
                            error misses the tolerance); a critical value's probabilities take the
                            probability's route at its level p */
} mvtbox_method;

/* The four legacy methods, 0..3. */
#define MVTBOX_LEGACY_METHOD_COUNT 4
#define MVTBOX_METHOD_COUNT 7

typedef enum mvtbox_status {
  MVTBOX_TOLERANCE_MET = 0, /* the error estimate met the tolerance, or no integration was needed */
  MVTBOX_BUDGET_SPENT = 1,  /* the estimate is reported, but max_points ran out first */
  MVTBOX_REFUSED = 2,       /* not computed: value 0, error 1, and a reason */
  MVTBOX_STOPPED = 3        /* stopped on request (mvtbox_context_request_stop or
                               the progress callback): the estimate so far and its
                               error; a problem never started has value 0, error 1 */
} mvtbox_status;

/* Why a problem was refused; MVTBOX_REASON_NONE unless the status is
 * MVTBOX_REFUSED. mvtbox_reason_string gives each in words. */
typedef enum mvtbox_reason {
  MVTBOX_REASON_NONE = 0,
  MVTBOX_REASON_INVALID_ARGUMENT = 1,   /* a null pointer, an unknown method or tail */
  MVTBOX_REASON_DIMENSION = 2,          /* n outside the method's range */
  MVTBOX_REASON_DEGREES_OF_FREEDOM = 3, /* nu outside the method's range: the legacy
                                           methods take a whole nu, 1..MVTBOX_MAX_NU;
                                           the others any nu > 0 (INFINITY: normal) */
  MVTBOX_REASON_NAN_LIMIT = 4,          /* a limit is NaN */
  MVTBOX_REASON_CORRELATION_ENTRY = 5,  /* an entry is NaN, infinite or outside [-1, 1] */
  MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE = 6, /* see MVTBOX_PSD_TOLERANCE */
  MVTBOX_REASON_BUDGET = 7,             /* max_points negative, or below the adaptive rule */
  MVTBOX_REASON_TOLERANCE = 8,          /* abs_tol or rel_tol negative or NaN */
  MVTBOX_REASON_OUT_OF_MEMORY = 9,
  MVTBOX_REASON_PROBABILITY = 10,       /* a critical value: p outside (0, 1) or out of reach */
  MVTBOX_REASON_NONCENTRALITY = 11,     /* a delta is NaN or infinite, or its kind unknown */
  MVTBOX_REASON_MATRIX = 12,            /* a covariance diagonal entry that is not positive
                                           and finite where its variable has a finite limit,
                                           a non-finite entry, a full matrix that is not
                                           symmetric (or a correlation diagonal not 1: the
                                           matrix module), or an unknown matrix kind */
  MVTBOX_REASON_THREADS = 13,           /* a thread count outside 0..MVTBOX_MAX_THREADS */
  MVTBOX_REASON_NOT_CONVERGED = 14,     /* the tilting parameters (a saddle point) could
                                           not be found */
  MVTBOX_REASON_INTERNAL = 15           /* an unexpected failure inside the library (an
                                           exception it did not foresee): a fault to
                                           report; no exception ever reaches the caller */
} mvtbox_reason;

/* The largest degrees of freedom the context API accepts. The four legacy
 * methods' cost grows linearly with nu: each integrand evaluation sums t
 * series of about nu/2 terms for every variable with a finite limit (at
 * nu = 10^6 about 3.5 ms each), and each method makes a first pass whatever
 * max_points says. At n = 20 and nu = 10^6 one call takes minutes:
 * MVTBOX_MONTECARLO 4.5 min (10 n^2 + 25 evaluations), MVTBOX_LATTICE 3 min
 * (its first lattice pass), MVTBOX_ADAPTIVE 3 min (one rule application);
 * MVTBOX_SPHERICAL is dearest at an odd number of variables with a finite
 * limit, 12 min at n = 49. For large nu use MVTBOX_AUTO or MVTBOX_GENERAL,
 * whose cost does not depend on nu; a long call can be stopped
 * (mvtbox_context_request_stop). */
#define MVTBOX_MAX_NU 1000000

/* The matrix of the variables with a finite limit is accepted when its
 * smallest eigenvalue is at least -MVTBOX_PSD_TOLERANCE times its order:
 * correlations printed to three decimals from a positive semi-definite
 * matrix pass, and a singular matrix (a correlation of 1 or -1) passes. Up to
 * 50 such variables the smallest eigenvalue is the cyclic Jacobi method's
 * (mvtbox_matrix_smallest_eigenvalue); above, the same bound is decided by a
 * Cholesky factorisation of the matrix plus MVTBOX_PSD_TOLERANCE times its
 * order on the diagonal (m^3/3 operations instead of sweeps of 4 m^3). */
#define MVTBOX_PSD_TOLERANCE 1e-3

/* The largest number of variables of the general problem form, and the
 * largest thread count a context accepts. */
#define MVTBOX_MAX_VARIABLES 1000
#define MVTBOX_MAX_THREADS 1024

/* One problem: P(lower_i <= T_i <= upper_i, i = 1..n), T ~ t_nu(0, R).
 * lower and upper hold n values each, -INFINITY and INFINITY for absent
 * limits (a NaN is refused). The limit codes of the four functions follow
 * from them: a finite lower and upper limit is code 2, a finite upper limit
 * alone 0, a finite lower limit alone 1, neither -1. correlation is the
 * strictly lower triangle of R packed row by row, (2,1), (3,1), (3,2), ...:
 * n(n-1)/2 values (it may be NULL when n <= 1). */
typedef struct mvtbox_problem {
  int n;
  int nu;
  const double *lower;
  const double *upper;
  const double *correlation;
} mvtbox_problem;

/* The budget: a method stops once max_points integrand evaluations are
 * spent or the error estimate is at most max(abs_tol, rel_tol |value|).
 * mvtbox_options_default gives 100000, 1e-3 and 0. */
typedef struct mvtbox_options {
  int64_t max_points;
  double abs_tol;
  double rel_tol;
} mvtbox_options;

typedef struct mvtbox_result {
  double value;        /* the probability estimate (0 when refused) */
  double error;        /* its error estimate (1 when refused); three standard
                          errors for the randomized methods */
  int status;          /* mvtbox_status */
  int reason;          /* mvtbox_reason */
  int64_t evaluations; /* what the method counted against max_points */
} mvtbox_result;

/* The library's version, e.g. "1.2.0". */
MVTBOX_API const char *mvtbox_version(void);

/* A short English description of a reason code; never NULL. */
MVTBOX_API const char *mvtbox_reason_string(int reason);

/* A status code in the words every host prints: "tolerance met", "budget
 * spent", "refused", "stopped"; "unknown status" for any other code; never
 * NULL. */
MVTBOX_API const char *mvtbox_status_string(int status);

/* The methods: name ("lattice"), short name ("lat"), a description and the
 * accepted range of n. NULL for a method outside 0..MVTBOX_METHOD_COUNT-1. */
typedef struct mvtbox_method_info {
  const char *name;
  const char *short_name;
  const char *description;
  int min_n;
  int max_n;
} mvtbox_method_info;
MVTBOX_API const mvtbox_method_info *mvtbox_method_get_info(int method);

MVTBOX_API void mvtbox_options_default(mvtbox_options *options);

/* A new context, its stream at the library's load-time state; NULL when out
 * of memory. mvtbox_context_free accepts NULL and joins the context's threads.
 * In the child of a fork a context works on: its first call that uses
 * threads starts threads of the child's own (the parent's did not come
 * along), and freeing it leaves the parent's threads alone. */
MVTBOX_API mvtbox_context *mvtbox_context_new(void);
MVTBOX_API void mvtbox_context_free(mvtbox_context *context);

/* A new context with the same stream position, thread count and batch stream
 * mode (its caches and threads are its own, and it has no progress callback
 * and no pending stop request); NULL when out of memory or context is NULL. */
MVTBOX_API mvtbox_context *mvtbox_context_clone(const mvtbox_context *context);

/* Puts the stream at a state drawn from seed by the splitmix64 generator:
 * six successive splitmix64 outputs, the first three reduced modulo
 * 2^31 - 1, the others modulo 2145483479; a component triple that comes out
 * all zero (which the generator cannot leave) gets a 1 in its first word.
 * Every seed gives a valid state. Seeds are the whole numbers 0 to 2^64 - 1,
 * in every host: a host refuses anything else (a negative number, a fraction,
 * a number beyond 2^64 - 1, one that would pass through a double inexactly)
 * with MVTBOX_ARGUMENT_SEED rather than wrap or round it. */
MVTBOX_API void mvtbox_context_seed(mvtbox_context *context, uint64_t seed);

/* The stream's six state words (x1, x2, x3, y1, y2, y3), and setting them:
 * the x words must lie in [0, 2^31 - 1), the y words in [0, 2145483479),
 * and neither triple may be all zero. Returns 0, or -1 (nothing changed)
 * for an invalid state or a NULL argument. */
MVTBOX_API int mvtbox_context_get_stream(const mvtbox_context *context, int32_t words[6]);
MVTBOX_API int mvtbox_context_set_stream(mvtbox_context *context, const int32_t words[6]);

/* Moves the stream ahead exactly as `draws` uniforms would, in time
 * logarithmic in draws (powers of the generator's transition matrices). */
MVTBOX_API void mvtbox_context_advance(mvtbox_context *context, uint64_t draws);

/* The distance between substreams, 2^64 draws: far more than any problem
 * draws. mvtbox_context_substream(c, k) advances by k times that distance. */
MVTBOX_API void mvtbox_context_substream(mvtbox_context *context, uint64_t k);

/* The number of threads a context uses within one problem and across the
 * problems of a batch (default 1). Every result is the same for every
 * thread count. 0 means the machine's hardware threads. Returns 0, or -1
 * (nothing changed) for a count outside 0..MVTBOX_MAX_THREADS or a NULL
 * context. */
MVTBOX_API int mvtbox_context_set_threads(mvtbox_context *context, int threads);
MVTBOX_API int mvtbox_context_get_threads(const mvtbox_context *context);

/* One problem with one method. Fills *result and returns its status
 * (MVTBOX_REFUSED with MVTBOX_REASON_INVALID_ARGUMENT for a NULL argument
 * other than result; nothing is written when result is NULL). options may be
 * NULL for the defaults. The randomized methods draw from the context's
 * stream and leave it where they stopped. */
MVTBOX_API int mvtbox_probability(mvtbox_context *context, int method,
                                  const mvtbox_problem *problem,
                                  const mvtbox_options *options, mvtbox_result *result);

/* count problems sharing n, nu and the correlation of *problem, whose lower
 * and upper point at count x n limits, problem after problem. Problem i draws
 * from its own substream: the context's stream advanced by i times the
 * substream distance (or, in the MVTBOX_STREAMS_BY_PROBLEM mode of
 * mvtbox_context_set_batch_streams, by its stream identity times it);
 * afterwards the context's stream stands count substreams ahead of where it
 * was. Each problem is validated on its own (mvtbox_validate), with one
 * saving: the semi-definiteness test of the shared matrix is made once for
 * each set of variables with a finite limit (as is the general batches' for
 * problems that point at one matrix with the same n and kind), with the
 * answer each problem would get alone. So each result depends only on the
 * stream at the call, its index and its problem, never on the thread count
 * (the deterministic adaptive method gives the bits of mvtbox_probability).
 * Returns the number of refused problems, or -1 for a NULL argument (then
 * nothing is written). */
MVTBOX_API int mvtbox_probability_batch(mvtbox_context *context, int method,
                                        const mvtbox_problem *problem, size_t count,
                                        const mvtbox_options *options, mvtbox_result *results);

/* Critical values (equicoordinate quantiles): the c with
 *   MVTBOX_TAIL_BOTH:  P(-c <= T_i <= c for all i) = p,
 *   MVTBOX_TAIL_LOWER: P(T_i <= c for all i) = p,
 *   MVTBOX_TAIL_UPPER: P(T_i >= c for all i) = p,
 * for the n, nu and correlation of *problem (its limits are not read). */
typedef enum mvtbox_tail {
  MVTBOX_TAIL_BOTH = 0,
  MVTBOX_TAIL_LOWER = 1,
  MVTBOX_TAIL_UPPER = 2
} mvtbox_tail;

typedef struct mvtbox_quantile_result {
  double c;                 /* the critical value (0 when refused) */
  double c_error;           /* error bound for c (infinite when refused or
                               when the estimates cannot bound c on a side) */
  double probability;       /* the probability estimate at c */
  double probability_error; /* its error estimate (1 when refused) */
  int status;               /* mvtbox_status */
  int reason;               /* mvtbox_reason */
  int64_t evaluations;      /* integrand evaluations over all probability calls */
} mvtbox_quantile_result;

/* Finds c by Brent's method on g(c) = P(c) - p, P computed by
 * mvtbox_probability with the method and options given (options NULL for the
 * defaults; the budget and tolerances apply to each probability). The search
 * starts from the bounds that the univariate quantile gives (one variable
 * below, Bonferroni above), widens them until P crosses p, and stops once
 * the bracket is narrower than the larger of 1e-15 and a tenth of
 * probability_error over the slope of P, plus 8 units in the last place of c
 * (or on an exact zero of P - p). While the probability's budget is spent,
 * the slope is taken at most 10^4 times that of the first bracket (across a
 * step of an estimate the secant's slope has no bound). A search evaluates at
 * most 160 probabilities, each within the budget (beyond that the status is
 * MVTBOX_BUDGET_SPENT), so the budget bounds the whole call.
 *
 * Common random numbers: every probability starts from one stream, so P is a
 * deterministic function of c and the result reproducible. That stream is the
 * one a batch of one gives its problem in the context's stream mode
 * (mvtbox_context_set_batch_streams): MVTBOX_STREAMS_BY_INDEX (the mode of a
 * context from mvtbox_context_new) the context's stream as it was at the
 * call, so that probability is exactly what mvtbox_probability gives at c
 * from that stream; MVTBOX_STREAMS_BY_PROBLEM (the hosts' default) that
 * stream advanced by mvtbox_critical_value_stream_id(method, problem, tail,
 * p) substreams, the identity of the problem as the caller passed it (its
 * general form for mvtbox_critical_value), so that the same problem, method
 * and seed give the same bits in every host. Afterwards the stream stands one
 * substream ahead of where it was at the call (as after a batch of one), in
 * either mode, for every method and outcome, whatever the number of
 * evaluations. Results do not depend on the thread count.
 *
 * c_error bounds |c - true c| as far as the error estimates hold: points where
 * P plus (or minus) its error estimate stays below (above) p are evaluated on
 * either side, starting at twice probability_error over the slope; c_error is
 * the distance to the farther one (it is at least the root finder's
 * resolution). When no such point is found on one side (the tolerance is too
 * loose for p, or p is beyond the resolution of the arithmetic) c_error is
 * infinite and the status MVTBOX_BUDGET_SPENT.
 *
 * status: MVTBOX_TOLERANCE_MET when the probability at c met its tolerance
 * and c_error is finite, MVTBOX_BUDGET_SPENT otherwise, MVTBOX_REFUSED with a
 * reason: MVTBOX_REASON_INVALID_ARGUMENT (NULL context or problem, unknown
 * method or tail), MVTBOX_REASON_PROBABILITY (p not in (0, 1); n = 0, where P
 * is 1 for every c; or no finite c brings P across p), or the reason
 * mvtbox_probability gives for the problem; MVTBOX_STOPPED (c 0, c_error
 * infinite, probability 0 and its error 1) when a stop request or the progress
 * callback ended the search. Returns the status (MVTBOX_REFUSED and nothing
 * written when result is NULL). MVTBOX_GENERAL, MVTBOX_TILTING and MVTBOX_AUTO
 * search the problem's general form (mvtbox_general_critical_value). */
MVTBOX_API int mvtbox_critical_value(mvtbox_context *context, int method,
                                     const mvtbox_problem *problem, int tail, double p,
                                     const mvtbox_options *options,
                                     mvtbox_quantile_result *result);


/* ------------------------------------------------------------------------
 * The general problem form.
 *
 *   P(lower_i <= X_i <= upper_i, i = 1..n)
 *
 * with, for a correlation (or scale) matrix R, Z ~ N(0, R), W ~ chi-square(nu)
 * independent of Z and S = sqrt(W / nu) (S = 1 when nu is INFINITY):
 *   no delta:                  X_i = Z_i / S                (central t, or normal)
 *   MVTBOX_DELTA_NONCENTRAL:   X_i = (Z_i + delta_i) / S    (noncentral t)
 *   MVTBOX_DELTA_SHIFTED:      X_i = delta_i + Z_i / S      (location-shifted t)
 * For the normal law the two kinds coincide (X = Z + delta).
 *
 * matrix_kind MVTBOX_MATRIX_CORRELATION: matrix is the strictly lower
 * triangle of R packed row by row, (2,1), (3,1), (3,2), ...: n(n-1)/2 values
 * (NULL allowed when n <= 1), as in mvtbox_problem.
 * matrix_kind MVTBOX_MATRIX_COVARIANCE: matrix is the lower triangle of a
 * covariance (scale) matrix Sigma with its diagonal, packed row by row,
 * (1,1), (2,1), (2,2), (3,1), ...: n(n+1)/2 values. It is standardized
 * inside: limits and delta are divided by sqrt(Sigma_ii).
 *
 * Singular matrices are handled exactly: a variable that is (to the
 * semi-definiteness tolerance) a linear function of the others contributes
 * its limits as a constraint on them.
 *
 * Extensible: size is sizeof(mvtbox_general_problem) as the caller compiled
 * it (mvtbox_general_problem_init sets it); the library reads only the
 * first size bytes and gives later fields their defaults, so fields added in
 * later versions never break a caller compiled against this one.
 * ------------------------------------------------------------------------ */

typedef enum mvtbox_matrix_kind {
  MVTBOX_MATRIX_CORRELATION = 0,
  MVTBOX_MATRIX_COVARIANCE = 1
} mvtbox_matrix_kind;

typedef enum mvtbox_delta_kind {
  MVTBOX_DELTA_NONCENTRAL = 0, /* X_i = (Z_i + delta_i) / S */
  MVTBOX_DELTA_SHIFTED = 1     /* X_i = delta_i + Z_i / S */
} mvtbox_delta_kind;

/* The extremes of nu, the same for every method and host: from 1e22 on a
 * problem is computed as the normal law's (the t and normal tails then agree
 * to the last bit of every probability a double holds); below 1e-300 as its
 * nu -> 0 limit, the normal law with every finite limit at 0 (at -delta for
 * the noncentral kind) and probability 0 for a variable with two finite
 * limits, within 2e-297, which every result adds to its error. */
typedef struct mvtbox_general_problem {
  size_t size;            /* sizeof(mvtbox_general_problem) */
  int n;                  /* 0..MVTBOX_MAX_VARIABLES */
  double nu;              /* degrees of freedom > 0, real; INFINITY: the normal law */
  const double *lower;    /* n limits, -INFINITY for none */
  const double *upper;    /* n limits, INFINITY for none */
  int matrix_kind;        /* mvtbox_matrix_kind */
  const double *matrix;   /* packed as matrix_kind says */
  int delta_kind;         /* mvtbox_delta_kind; read only when delta is not NULL */
  const double *delta;    /* NULL (central) or n finite values */
} mvtbox_general_problem;

/* Sets size, n = 0, nu = INFINITY, a correlation matrix and no delta. */
MVTBOX_API void mvtbox_general_problem_init(mvtbox_general_problem *problem);

/* The general form of an mvtbox_problem (pointers shared, not copied). */
MVTBOX_API void mvtbox_general_problem_from(const mvtbox_problem *problem,
                                            mvtbox_general_problem *general);

/* One general problem with any method: the legacy methods take the problems
 * they can express (integer nu up to MVTBOX_MAX_NU, central, correlation,
 * their n) and refuse the others with the reason that applies; MVTBOX_GENERAL,
 * MVTBOX_TILTING and MVTBOX_AUTO take all of them. Returns the status. */
MVTBOX_API int mvtbox_general_probability(mvtbox_context *context, int method,
                                          const mvtbox_general_problem *problem,
                                          const mvtbox_options *options,
                                          mvtbox_result *result);

/* count problems, each with its own n, nu, matrix and delta: problems points
 * at count structs laid out with a stride of problems[0].size bytes. Problem i
 * draws from substream i of the context's stream (or from the substream its
 * stream identity names, see mvtbox_context_set_batch_streams); afterwards the
 * stream stands count substreams ahead. Returns the number of refused
 * problems, or -1 for a NULL argument. */
MVTBOX_API int mvtbox_general_probability_batch(mvtbox_context *context, int method,
                                                const mvtbox_general_problem *problems,
                                                size_t count, const mvtbox_options *options,
                                                mvtbox_result *results);

/* Critical values of a general problem (its limits are not read), through the
 * same root finder as mvtbox_critical_value. For the upper tail at small p the
 * search runs on log P, so levels such as 1e-10 keep their relative accuracy.
 * Each probability meets max(abs_tol, rel_tol P) through the relative target
 * max(abs_tol, rel_tol) (P <= 1); on log P (upper tail, p below 1e-3) the
 * target is rel_tol, 1e-3 when it is 0 (with abs_tol 0 too nothing can be
 * met: the budget is spent). A probability at c lies in [0, 1]. */
MVTBOX_API int mvtbox_general_critical_value(mvtbox_context *context, int method,
                                             const mvtbox_general_problem *problem, int tail,
                                             double p, const mvtbox_options *options,
                                             mvtbox_quantile_result *result);

/* ------------------------------------------------------------------------
 * Log-probabilities, with relative error: for probabilities far below what an
 * absolute tolerance can resolve (down to e^-5000 and beyond), where the value
 * itself would underflow.
 * ------------------------------------------------------------------------ */

typedef struct mvtbox_log_result {
  double log_value;      /* log P (at most 0); -INFINITY when P is exactly 0 (an empty
                            box); 0 when refused or stopped before any estimate. When
                            only a bound is known (the general method's points saw no
                            mass; a tiny nu's empty limit), the log of that upper bound
                            with relative_error INFINITY, never MVTBOX_TOLERANCE_MET */
  double relative_error; /* estimated relative error of P (three standard errors for
                            the randomized methods); close to the absolute error of
                            log_value when small; INFINITY when refused */
  int status;            /* mvtbox_status */
  int reason;            /* mvtbox_reason */
  int64_t evaluations;
} mvtbox_log_result;

/* log P with MVTBOX_TILTING, MVTBOX_AUTO or MVTBOX_GENERAL. The call stops
 * once relative_error <= options->rel_tol, or, when rel_tol is 0 (as in the
 * defaults), <= 1e-3; and at the budget. */
MVTBOX_API int mvtbox_log_probability(mvtbox_context *context, int method,
                                      const mvtbox_general_problem *problem,
                                      const mvtbox_options *options,
                                      mvtbox_log_result *result);

MVTBOX_API int mvtbox_log_probability_batch(mvtbox_context *context, int method,
                                            const mvtbox_general_problem *problems,
                                            size_t count, const mvtbox_options *options,
                                            mvtbox_log_result *results);

/* ------------------------------------------------------------------------
 * Stopping and progress.
 * ------------------------------------------------------------------------ */

/* Asks the call running on context (on another thread) to stop: it returns
 * within about 0.1 s with MVTBOX_STOPPED (a batch: the problems finished keep
 * their results, the others are MVTBOX_STOPPED). Safe from any thread and
 * from a signal handler (one atomic store). The request holds until a call
 * observes it; that call clears it on return, and the context is then usable
 * as before. */
MVTBOX_API void mvtbox_context_request_stop(mvtbox_context *context);

/* Called on the calling thread between blocks of work, at most about ten
 * times a second, with the work done and the work planned (problems of a
 * batch, or evaluations against max_points for one problem). A nonzero
 * return stops the call as mvtbox_context_request_stop does. NULL removes it. */
typedef int (*mvtbox_progress_fn)(void *user_data, double done, double total);
MVTBOX_API void mvtbox_context_set_progress(mvtbox_context *context, mvtbox_progress_fn fn,
                                            void *user_data);

/* ------------------------------------------------------------------------
 * The problem boundary: what a valid problem is, how a matrix is checked and
 * packed, the limits and defaults, and which substream a problem draws from,
 * decided once here so that every host (the command, Python, R) gives the same
 * refusals and the same bits.
 * ------------------------------------------------------------------------ */

/* The argument a refusal is about. */
typedef enum mvtbox_argument {
  MVTBOX_ARGUMENT_NONE = 0,
  MVTBOX_ARGUMENT_CONTEXT = 1,
  MVTBOX_ARGUMENT_METHOD = 2,
  MVTBOX_ARGUMENT_PROBLEM = 3,    /* a NULL problem, or a size field too small */
  MVTBOX_ARGUMENT_N = 4,
  MVTBOX_ARGUMENT_NU = 5,
  MVTBOX_ARGUMENT_LOWER = 6,
  MVTBOX_ARGUMENT_UPPER = 7,
  MVTBOX_ARGUMENT_MATRIX = 8,     /* the correlation or covariance matrix */
  MVTBOX_ARGUMENT_MATRIX_KIND = 9,
  MVTBOX_ARGUMENT_DELTA = 10,
  MVTBOX_ARGUMENT_DELTA_KIND = 11,
  MVTBOX_ARGUMENT_MAX_POINTS = 12,
  MVTBOX_ARGUMENT_ABS_TOL = 13,
  MVTBOX_ARGUMENT_REL_TOL = 14,
  MVTBOX_ARGUMENT_TAIL = 15,
  MVTBOX_ARGUMENT_P = 16,
  MVTBOX_ARGUMENT_THREADS = 17,
  MVTBOX_ARGUMENT_SEED = 18,
  MVTBOX_ARGUMENT_RESULT = 19
} mvtbox_argument;

/* A refusal: why, which argument, and which element of it (-1 when the
 * argument is a scalar; for a packed matrix the packed index). */
typedef struct mvtbox_refusal {
  int reason;     /* mvtbox_reason; MVTBOX_REASON_NONE for a valid problem */
  int argument;   /* mvtbox_argument */
  int64_t index;
} mvtbox_refusal;

/* The name of an argument as the C API spells it ("nu", "lower", ...);
 * never NULL. */
MVTBOX_API const char *mvtbox_argument_name(int argument);

/* The checks every function of the context API makes, once per problem and
 * in their one order; the first that fails names the refusal:
 *   method (unknown: MVTBOX_REASON_INVALID_ARGUMENT),
 *   problem (NULL, or size below this version's struct: INVALID_ARGUMENT),
 *   n (outside the method's range: DIMENSION),
 *   nu (legacy methods: a whole number 1..MVTBOX_MAX_NU; the others: > 0 or
 *       INFINITY: DEGREES_OF_FREEDOM),
 *   lower, then upper (NULL with n > 0: INVALID_ARGUMENT; then element by
 *       element, a NaN: NAN_LIMIT with its index),
 *   matrix kind (unknown, or a covariance for a legacy method: MATRIX),
 *   matrix (NULL when entries are needed: INVALID_ARGUMENT; then in packed
 *       order a correlation outside [-1, 1] or NaN: CORRELATION_ENTRY; a
 *       covariance entry that is not finite, a negative diagonal, or a zero
 *       diagonal where its variable has a finite limit: MATRIX; index the
 *       packed index),
 *   delta kind (unknown, with delta given: NONCENTRALITY), delta (given to a
 *       legacy method, or an element not finite: NONCENTRALITY),
 *   semi-definiteness of the variables with a finite limit (a covariance
 *       matrix standardized first: NOT_POSITIVE_SEMIDEFINITE),
 *   max_points (outside 0..mvtbox_get_limits()->max_points: BUDGET),
 *   abs_tol, rel_tol (negative or NaN: TOLERANCE; infinity is allowed).
 * A critical value makes the same checks without the limits (every variable
 * then counts as having a finite limit), with tail (INVALID_ARGUMENT) and p
 * (outside (0, 1) or NaN: PROBABILITY) after semi-definiteness and before
 * max_points. Only arguments are judged here: what the computation finds (an
 * empty box, answered 0; a p inside (0, 1) that no finite c reaches, or n = 0;
 * a budget below the adaptive method's basic rule) comes after every argument
 * has passed. So a critical value with p = 5e-324 and a NaN abs_tol is refused
 * for the tolerance, before any search.
 * options may be NULL for the defaults. Fills *refusal (when not NULL) and
 * returns its reason (MVTBOX_REASON_NONE when the problem would be computed). */
MVTBOX_API int mvtbox_validate(int method, const mvtbox_general_problem *problem,
                               const mvtbox_options *options, mvtbox_refusal *refusal);

/* The matrix module.
 * mvtbox_matrix_pack: a full n x n correlation matrix (row major) to its packed
 * strictly lower triangle (the elements below the diagonal), checking row by
 * row, each row's elements left of the diagonal and then its diagonal, that
 * every element below the diagonal lies in [-1, 1]
 * (MVTBOX_REASON_CORRELATION_ENTRY), equals its mirror above the diagonal
 * within tolerance, and that the diagonal is 1 within tolerance
 * (MVTBOX_REASON_MATRIX); tolerance is absolute, MVTBOX_MATRIX_TOLERANCE the
 * default every host uses (a matrix typed or printed with ten or more
 * significant digits passes, a wrong entry does not). Returns MVTBOX_REASON_NONE, or the reason with
 * *refusal (argument MVTBOX_ARGUMENT_MATRIX) naming the offending element by
 * its row-major index i n + j in full (nothing written to packed). refusal may
 * be NULL; a negative n, a NULL full or packed, or a negative or NaN
 * tolerance are refused too.
 * mvtbox_matrix_pack_covariance: a full n x n covariance (scale) matrix (row
 * major) to its packed lower triangle with the diagonal, (1,1), (2,1), (2,2),
 * (3,1), ...: n(n+1)/2 values, the layout of MVTBOX_MATRIX_COVARIANCE.
 * Checked row by row: first the row's entries in packed order, each element
 * left of the diagonal finite and then the diagonal finite and not negative
 * (a zero variance is left to mvtbox_validate, which takes it for a
 * variable without a finite limit), then the row's symmetry, each element
 * left of the diagonal against its mirror on the scale of the correlations,
 * |s_ij - s_ji| <= tolerance sqrt(s_ii s_jj) (a mirror that is not finite
 * fails it), so that MVTBOX_MATRIX_TOLERANCE serves every scale. Every fault
 * is MVTBOX_REASON_MATRIX, as the validator answers for the same entry
 * packed; *refusal names the element by its row-major index i n + j in full
 * (nothing written to packed). refusal may be NULL; a negative n, a NULL
 * full or packed (n > 0), or a negative or NaN tolerance are refused too.
 * mvtbox_matrix_unpack: packed correlation triangle to the full matrix.
 * mvtbox_matrix_smallest_eigenvalue: of the correlation matrix of the
 * variables flagged in finite (all when finite is NULL; 1 for fewer than
 * two), by the library's one eigenvalue solver (cyclic Jacobi); the
 * semi-definiteness test accepts the matrix when this is at least
 * -MVTBOX_PSD_TOLERANCE times their count.
 * mvtbox_matrix_near_singular: the measure behind the command's warning about
 * near-singular matrices: the smallest eigenvalue of the same submatrix, 0
 * when rounding leaves it negative (1 for fewer than two variables). A unit
 * diagonal puts it on one scale for every order; below MVTBOX_NEAR_SINGULAR
 * the methods' error estimates were measured to fall short of the actual
 * error, often by factors of 5 to 100.
 * Both return NaN for a negative n or a NULL packed with n > 1. */
#define MVTBOX_MATRIX_TOLERANCE 1e-10
#define MVTBOX_NEAR_SINGULAR 1e-2
MVTBOX_API int mvtbox_matrix_pack(int n, const double *full, double tolerance, double *packed,
                                  mvtbox_refusal *refusal);
MVTBOX_API int mvtbox_matrix_pack_covariance(int n, const double *full, double tolerance,
                                             double *packed, mvtbox_refusal *refusal);
MVTBOX_API void mvtbox_matrix_unpack(int n, const double *packed, double *full);
MVTBOX_API double mvtbox_matrix_smallest_eigenvalue(int n, const double *packed,
                                                     const int *finite);
MVTBOX_API double mvtbox_matrix_near_singular(int n, const double *packed, const int *finite);

/* The limits and defaults every host reads, written once in the library:
 * mvtbox_options_default reads them, the validator refuses beyond them, and
 * the command, Python and R take their ranges from here (max_points 0 to
 * 2^53, so that every accepted budget is exact in a double; threads 0 to
 * MVTBOX_MAX_THREADS). The table is static and never NULL. */
typedef struct mvtbox_limits {
  size_t size;                   /* sizeof(mvtbox_limits) */
  int max_legacy_nu;             /* MVTBOX_MAX_NU */
  int max_variables;             /* MVTBOX_MAX_VARIABLES (the general methods) */
  int max_threads;               /* MVTBOX_MAX_THREADS */
  int64_t max_points;            /* the largest budget accepted */
  int64_t default_max_points;    /* as mvtbox_options_default */
  double default_abs_tol;
  double default_rel_tol;
  double default_log_rel_tol;    /* the relative tolerance of the log functions when rel_tol is 0 */
  double psd_tolerance;          /* MVTBOX_PSD_TOLERANCE */
  double matrix_tolerance;       /* MVTBOX_MATRIX_TOLERANCE */
  uint64_t default_seed;         /* the seed the hosts use when none is given */
  /* Added in 1.2.0 (size tells a host whether they are there): */
  int default_method;            /* MVTBOX_DEFAULT_METHOD */
  int default_batch_streams;     /* MVTBOX_DEFAULT_BATCH_STREAMS */
} mvtbox_limits;
MVTBOX_API const mvtbox_limits *mvtbox_get_limits(void);

/* A problem's stream identity: a 64-bit hash of the method and the problem,
 * so that the same problem draws from the same substream whatever batch, row
 * or host it comes in (the command's substream of each result: it seeds a
 * context and calls mvtbox_context_substream with this number). The hash:
 * h = 0, then h = mix(h ^ w) for each 64-bit word w of, in order, the method,
 * n, nu (the integer when nu is a whole number from 1 to MVTBOX_MAX_NU,
 * otherwise the IEEE 754 bits of the double), the bits of the n lower limits,
 * of the n upper limits, of the matrix entries as packed; then, for a
 * covariance matrix only, the word 0x636F76; and, only when delta is given,
 * the word 0x64656C7461000000 + delta_kind and the bits of the n deltas. mix
 * is splitmix64's output function: z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9,
 * z = (z ^ (z >> 27)) * 0x94D049BB133111EB, z ^ (z >> 31). The fields beyond
 * problem->size take their defaults; 0 for a NULL problem.
 * mvtbox_critical_value_stream_id: the same for a critical value, with the
 * tail and the bits of p in place of the limits (which it does not read); the
 * critical value functions draw from the substream it numbers in
 * MVTBOX_STREAMS_BY_PROBLEM mode, so a host needs it only to explain a
 * result. */
MVTBOX_API uint64_t mvtbox_problem_stream_id(int method, const mvtbox_general_problem *problem);
MVTBOX_API uint64_t mvtbox_critical_value_stream_id(int method,
                                                    const mvtbox_general_problem *problem,
                                                    int tail, double p);

/* Which substream problem i of a batch draws from: MVTBOX_STREAMS_BY_INDEX
 * (the default) substream i of the context's stream; MVTBOX_STREAMS_BY_PROBLEM
 * the substream numbered by mvtbox_problem_stream_id. A critical value's
 * search follows the mode as a batch of one (see mvtbox_critical_value).
 * Returns 0, or -1 for an unknown mode or a NULL context. */
typedef enum mvtbox_stream_mode {
  MVTBOX_STREAMS_BY_INDEX = 0,
  MVTBOX_STREAMS_BY_PROBLEM = 1
} mvtbox_stream_mode;
MVTBOX_API int mvtbox_context_set_batch_streams(mvtbox_context *context, int mode);
MVTBOX_API int mvtbox_context_get_batch_streams(const mvtbox_context *context);

/* The defaults of every host (the command, Python, R), read from the limits
 * table rather than typed in each: when the caller names no method, and the
 * stream mode of every context a host makes.
 *
 * MVTBOX_AUTO: it picks, for each problem, the method that serves it best
 * (see mvtbox_method), and it takes every problem of the general form.
 *
 * MVTBOX_STREAMS_BY_PROBLEM: a problem's numbers then depend only on the seed,
 * the method and the problem itself, never on its position in a batch, the
 * other rows, or how a host cuts the batch into parts or spreads it over
 * processes. So a row gives the same bits alone or in any batch, sorted or
 * filtered, and in every host: the command computes row by row, Python in
 * parts (and over Dask workers), R in one batch. The identity costs one hash
 * of the problem, little beside any integration. Two identical problems in
 * one batch draw the same numbers and give the same result; replicates of
 * one problem take different seeds (or MVTBOX_STREAMS_BY_INDEX).
 *
 * A context from mvtbox_context_new still starts in MVTBOX_STREAMS_BY_INDEX,
 * as in every earlier version, so a C caller's batches keep their bits; a
 * host sets the default mode on each context it makes. */
#define MVTBOX_DEFAULT_METHOD MVTBOX_AUTO
#define MVTBOX_DEFAULT_BATCH_STREAMS MVTBOX_STREAMS_BY_PROBLEM

#ifdef __cplusplus
}
#endif

#endif /* MVTBOX_MVTBOX_H */
