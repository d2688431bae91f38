/* A host that loads the mvtbox library at run time, as a Windows host loads
 * mvtbox.dll (LoadLibrary, then GetProcAddress for each entry point by its
 * exported name; dlopen and dlsym elsewhere), calls every entry point on a
 * table of problems and prints one line per result:
 *
 *   case method problem exact status value error
 *
 * status, value and error as the 16 hex digits of their bits; exact is 1 for
 * a result that involves no elementary function (only arithmetic and the
 * correctly rounded square root), which must therefore have the same bits on
 * every platform. The calls are the same, in the same order, on every
 * platform, so the random stream is too; dll_compare compares two outputs.
 *
 * The context API is looked up and called the same way, with one and with
 * four threads (which must give the same bits on each platform); its lines
 * give the refusal reason with the problem index ("2/reason4").
 *
 * Usage: dll_host LIBRARY > results.txt
 * (exit 1 if it cannot be loaded or the thread counts disagree)
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* For the context API's types only: every function is looked up by name. */
#include "mvtbox/mvtbox.h"

typedef int (*entry_point)(const double *, const double *, const double *, const double *,
                           const double *, const double *, const double *, const double *,
                           const double *, const double *, double *, double *, double *);

enum { MAX_PROBLEMS = 4, MAX_N = 30, MAX_CORR = MAX_N * (MAX_N - 1) / 2 };

static const char *const method_names[4] = {"montecarlo", "lattice", "adaptive", "spherical"};
static const char *const entry_names[4] = {"_dllranmvt", "_dllkromvt", "_dllsadmvt",
                                           "_dllsphmvt"};
static entry_point methods[4];

typedef mvtbox_context *(*context_new_fn)(void);
typedef void (*context_free_fn)(mvtbox_context *);
typedef int (*set_threads_fn)(mvtbox_context *, int);
typedef int (*probability_fn)(mvtbox_context *, int, const mvtbox_problem *,
                              const mvtbox_options *, mvtbox_result *);
typedef int (*probability_batch_fn)(mvtbox_context *, int, const mvtbox_problem *, size_t,
                                    const mvtbox_options *, mvtbox_result *);
static context_new_fn context_new;
static context_free_fn context_free;
static set_threads_fn set_threads;
static probability_fn probability;
static probability_batch_fn probability_batch;

/* The address of an exported function, copied into *function (a function
 * pointer of the caller's type); 0 if the library lacks the name. */
static int lookup(void *library, const char *name, void *function, size_t size) {
#ifdef _WIN32
  FARPROC address = GetProcAddress((HMODULE)library, name);
#else
  void *address = dlsym(library, name);
#endif
  if (address == NULL) {
    fprintf(stderr, "dll_host: the library does not export %s\n", name);
    return 0;
  }
  memcpy(function, &address, size);
  return 1;
}

static int load(const char *path) {
  int m, ok = 1;
#ifdef _WIN32
  void *library = (void *)LoadLibraryA(path);
  if (library == NULL) {
    fprintf(stderr, "dll_host: LoadLibrary(%s) failed (error %lu)\n", path,
            (unsigned long)GetLastError());
    return 0;
  }
#else
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dll_host: dlopen(%s) failed: %s\n", path, dlerror());
    return 0;
  }
#endif
  for (m = 0; m < 4; ++m) ok &= lookup(library, entry_names[m], &methods[m], sizeof methods[m]);
  ok &= lookup(library, "mvtbox_context_new", &context_new, sizeof context_new);
  ok &= lookup(library, "mvtbox_context_free", &context_free, sizeof context_free);
  ok &= lookup(library, "mvtbox_context_set_threads", &set_threads, sizeof set_threads);
  ok &= lookup(library, "mvtbox_probability", &probability, sizeof probability);
  ok &= lookup(library, "mvtbox_probability_batch", &probability_batch,
               sizeof probability_batch);
  return ok;
}

/* The 64 bits of x as two 32-bit halves: printable by every C runtime. */
static void print_bits(double x) {
  unsigned char bytes[8];
  unsigned long hi = 0, lo = 0;
  int i;
  memcpy(bytes, &x, 8);
  for (i = 7; i >= 4; --i) hi = hi << 8 | bytes[i];
  for (i = 3; i >= 0; --i) lo = lo << 8 | bytes[i];
  printf(" %08lx%08lx", hi, lo);
}

/* One batch of problems sharing n, nu, correlation, budget and tolerances. */
struct batch {
  const char *name;
  int count, n, nu;
  double lower[MAX_PROBLEMS * MAX_N], upper[MAX_PROBLEMS * MAX_N], kind[MAX_PROBLEMS * MAX_N];
  double correlation[MAX_CORR + 1]; /* never empty, n = 0 and 1 included */
  double max_points, abs_tol, rel_tol;
  unsigned exact; /* bit p: problem p involves no elementary function */
};

static void init(struct batch *b, const char *name, int count, int n, int nu, double rho) {
  int i;
  memset(b, 0, sizeof *b);
  b->name = name;
  b->count = count;
  b->n = n;
  b->nu = nu;
  for (i = 0; i < MAX_CORR + 1; ++i) b->correlation[i] = rho;
  b->max_points = 20000;
  b->abs_tol = 1e-3;
}

/* Variable i of problem p: kind 2 box [lo, up], 0 below up, 1 above lo, -1 free. */
static void limit(struct batch *b, int p, int i, int kind, double lo, double up) {
  b->kind[p * b->n + i] = kind;
  b->lower[p * b->n + i] = lo;
  b->upper[p * b->n + i] = up;
}

static void all_limits(struct batch *b, int p, int kind, double lo, double up) {
  int i;
  for (i = 0; i < b->n; ++i) limit(b, p, i, kind, lo, up);
}

static void run(const struct batch *b) {
  const double count = b->count, n = b->n, nu = b->nu;
  int m, p;
  for (m = 0; m < 4; ++m) {
    double error[MAX_PROBLEMS], value[MAX_PROBLEMS], status[MAX_PROBLEMS];
    int rc;
    for (p = 0; p < MAX_PROBLEMS; ++p) error[p] = value[p] = status[p] = -1;
    rc = methods[m](&count, &n, &nu, b->lower, b->upper, b->kind, b->correlation,
                    &b->max_points, &b->abs_tol, &b->rel_tol, error, value, status);
    if (rc != 0) printf("%s %s returned %d\n", b->name, method_names[m], rc);
    for (p = 0; p < b->count; ++p) {
      printf("%s %s %d %d", b->name, method_names[m], p, (int)(b->exact >> p & 1u));
      print_bits(status[p]);
      print_bits(value[p]);
      print_bits(error[p]);
      printf("\n");
    }
  }
}

/* The context API: for each method one problem with finite, one-sided and
 * unbounded limits, then a batch of three on substreams (a box, an orthant,
 * a NaN limit), on a new context with `threads` threads. Fills results[16]. */
static int run_contexts(int threads, mvtbox_result *results) {
  static const double r5[10] = {0.3, 0.2, 0.5, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.25};
  const double lower5[5] = {-1.5, -INFINITY, -0.5, -2.0, -INFINITY};
  const double upper5[5] = {2.0, 1.0, INFINITY, 1.5, INFINITY};
  const mvtbox_problem one = {5, 5, lower5, upper5, r5};
  static const double r3[3] = {0.5, 0.25, 0.3};
  const double lower3[9] = {-1.0, -1.0, -1.0, 0.0, 0.0, 0.0, NAN, -1.0, -1.0};
  const double upper3[9] = {1.0, 1.0, 1.0, INFINITY, INFINITY, INFINITY, 1.0, 1.0, 1.0};
  const mvtbox_problem batch = {3, 6, lower3, upper3, r3};
  mvtbox_options options;
  mvtbox_context *context = context_new();
  int m, k = 0;
  options.max_points = 50000;
  options.abs_tol = 1e-3;
  options.rel_tol = 0;
  if (context == NULL || set_threads(context, threads) != 0) {
    fprintf(stderr, "dll_host: no context with %d threads\n", threads);
    return 0;
  }
  for (m = 0; m < 4; ++m) {
    probability(context, m, &one, &options, &results[k]);
    probability_batch(context, m, &batch, 3, &options, &results[k + 1]);
    k += 4;
  }
  context_free(context);
  return 1;
}

static void print_contexts(int threads, const mvtbox_result *results) {
  static const char *const parts[4] = {"context_one", "context_batch", "context_batch",
                                       "context_batch"};
  int m, i;
  for (m = 0; m < 4; ++m) {
    for (i = 0; i < 4; ++i) {
      const mvtbox_result *r = &results[4 * m + i];
      printf("%s_threads%d %s %d/reason%d 0", parts[i], threads, method_names[m],
             i == 0 ? 0 : i - 1, r->reason);
      print_bits((double)r->status);
      print_bits(r->value);
      print_bits(r->error);
      printf("\n");
    }
  }
}

int main(int argc, char **argv) {
  static struct batch b;
  if (argc != 2) {
    fprintf(stderr, "usage: dll_host LIBRARY\n");
    return 2;
  }
  if (!load(argv[1])) return 1;

  /* Refusals: more than 20 variables (the spherical method takes up to 50),
   * no variable, nu < 1, a NaN limit, a NaN or infinite correlation, and a
   * budget below the adaptive method's basic rule. */
  init(&b, "n21_box", 1, 21, 5, 0.5);
  all_limits(&b, 0, 2, -2.0, 2.0);
  b.max_points = 5000;
  run(&b);

  init(&b, "n0", 1, 0, 5, 0.5);
  b.exact = 1;
  run(&b);

  init(&b, "nu0", 1, 2, 0, 0.5);
  all_limits(&b, 0, 2, -1.0, 1.0);
  b.exact = 1;
  run(&b);

  init(&b, "nan_limit", 1, 3, 4, 0.5);
  all_limits(&b, 0, 2, -1.0, 1.0);
  b.lower[1] = NAN;
  b.exact = 1;
  run(&b);

  init(&b, "nan_correlation", 1, 3, 4, 0.5);
  all_limits(&b, 0, 2, -1.0, 1.0);
  b.correlation[1] = NAN;
  b.exact = 1;
  run(&b);

  init(&b, "infinite_correlation", 1, 2, 4, INFINITY);
  all_limits(&b, 0, 2, -1.0, 1.0);
  b.exact = 1;
  run(&b);

  init(&b, "tiny_budget", 1, 4, 3, 0.3);
  all_limits(&b, 0, 2, -1.0, 1.5);
  b.max_points = 10;
  run(&b);

  /* Trivial answers: an empty box (0 exactly), no finite limit (1 exactly),
   * and one finite variable, whose probability is a t distribution value:
   * square roots only for even nu, an arctangent for odd nu. */
  init(&b, "empty_box", 2, 3, 5, 0.5);
  all_limits(&b, 0, 2, -1.0, 1.0);
  limit(&b, 0, 1, 2, 0.5, 0.5);
  all_limits(&b, 1, 2, -1.0, 1.0);
  limit(&b, 1, 2, 2, 1.0, -1.0);
  b.exact = 3;
  run(&b);

  init(&b, "unbounded", 1, 4, 5, 0.5);
  all_limits(&b, 0, -1, -INFINITY, INFINITY);
  b.exact = 1;
  run(&b);

  init(&b, "one_finite_even_nu", 3, 3, 4, 0.4);
  all_limits(&b, 0, -1, 0.0, 0.0);
  limit(&b, 0, 1, 2, -1.0, 2.0);
  all_limits(&b, 1, -1, 0.0, 0.0);
  limit(&b, 1, 0, 0, 0.0, 0.7);
  all_limits(&b, 2, -1, 0.0, 0.0);
  limit(&b, 2, 2, 1, -1.3, 0.0);
  b.exact = 7;
  run(&b);

  init(&b, "one_finite_odd_nu", 3, 3, 1, 0.4);
  all_limits(&b, 0, -1, 0.0, 0.0);
  limit(&b, 0, 1, 2, -1.0, 2.0);
  all_limits(&b, 1, -1, 0.0, 0.0);
  limit(&b, 1, 0, 0, 0.0, 0.7);
  all_limits(&b, 2, -1, 0.0, 0.0);
  limit(&b, 2, 2, 1, -1.3, 0.0);
  run(&b);

  /* Integrations: one-sided, finite and unbounded limits. */
  init(&b, "orthant3", 1, 3, 5, 0.5); /* exactly 1/4 */
  all_limits(&b, 0, 0, 0.0, 0.0);
  b.max_points = 200000;
  b.abs_tol = 1e-5;
  run(&b);

  init(&b, "mixed5", 1, 5, 5, 0.0);
  {
    static const double r[10] = {0.3, 0.2, 0.5, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.25};
    memcpy(b.correlation, r, sizeof r);
  }
  limit(&b, 0, 0, 2, -1.5, 2.0);
  limit(&b, 0, 1, 0, 0.0, 1.0);
  limit(&b, 0, 2, 1, -0.5, 0.0);
  limit(&b, 0, 3, 2, -2.0, 1.5);
  limit(&b, 0, 4, -1, 0.0, 0.0);
  b.max_points = 100000;
  run(&b);

  init(&b, "lower_only4", 1, 4, 2, 0.3);
  all_limits(&b, 0, 1, -0.5, 0.0);
  run(&b);

  init(&b, "cauchy_box3", 1, 3, 1, -0.2);
  all_limits(&b, 0, 2, -1.0, 3.0);
  run(&b);

  init(&b, "box8", 1, 8, 10, 0.25);
  all_limits(&b, 0, 2, -1.5, 2.0);
  b.max_points = 100000;
  b.abs_tol = 1e-4;
  run(&b);

  init(&b, "large_nu", 1, 4, 200, 0.6);
  all_limits(&b, 0, 2, -1.0, 0.5);
  run(&b);

  init(&b, "tail_rel_tol", 1, 3, 3, 0.5);
  all_limits(&b, 0, 1, 3.0, 0.0);
  b.abs_tol = 0;
  b.rel_tol = 1e-2;
  b.max_points = 100000;
  run(&b);

  init(&b, "orthant30", 1, 30, 8, 0.5); /* exactly 1/31, spherical only */
  all_limits(&b, 0, 0, 0.0, 0.0);
  b.max_points = 50000;
  run(&b);

  /* A batch mixing integrations with a refusal and an empty box, so later
   * problems follow the stream and results land at their own index. */
  init(&b, "batch4", 4, 3, 6, 0.0);
  b.correlation[0] = 0.5;
  b.correlation[1] = 0.25;
  b.correlation[2] = 0.3;
  all_limits(&b, 0, 2, -1.0, 1.0);
  all_limits(&b, 1, 1, 0.0, 0.0);
  all_limits(&b, 2, 2, -1.0, 1.0);
  limit(&b, 2, 0, 2, NAN, 1.0);
  all_limits(&b, 3, 2, 2.0, 1.0);
  b.max_points = 50000;
  b.exact = 4 | 8;
  run(&b);

  /* The context API with one thread and with four: the same bits. */
  {
    static mvtbox_result serial[16], parallel[16];
    int i;
    if (!run_contexts(1, serial) || !run_contexts(4, parallel)) return 1;
    print_contexts(1, serial);
    print_contexts(4, parallel);
    for (i = 0; i < 16; ++i) {
      if (memcmp(&serial[i].value, &parallel[i].value, sizeof(double)) != 0 ||
          memcmp(&serial[i].error, &parallel[i].error, sizeof(double)) != 0 ||
          serial[i].status != parallel[i].status || serial[i].reason != parallel[i].reason ||
          serial[i].evaluations != parallel[i].evaluations) {
        fprintf(stderr, "dll_host: context result %d differs between 1 and 4 threads\n", i);
        return 1;
      }
    }
  }
  return 0;
}
