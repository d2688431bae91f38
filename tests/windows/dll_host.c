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
 * Usage: dll_host LIBRARY > results.txt      (exit 1 if it cannot be loaded)
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

typedef int (*entry_point)(const double *, const double *, const double *, const double *,
                           const double *, const double *, const double *, const double *,
                           const double *, const double *, double *, double *, double *);

enum { MAX_PROBLEMS = 4, MAX_N = 30, MAX_CORR = MAX_N * (MAX_N - 1) / 2 };

static const char *const method_names[4] = {"montecarlo", "lattice", "adaptive", "spherical"};
static const char *const entry_names[4] = {"_dllranmvt", "_dllkromvt", "_dllsadmvt",
                                           "_dllsphmvt"};
static entry_point methods[4];

static int load(const char *path) {
  int m;
#ifdef _WIN32
  HMODULE library = LoadLibraryA(path);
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
  for (m = 0; m < 4; ++m) {
#ifdef _WIN32
    FARPROC address = GetProcAddress(library, entry_names[m]);
    memcpy(&methods[m], &address, sizeof methods[m]);
#else
    void *address = dlsym(library, entry_names[m]);
    memcpy(&methods[m], &address, sizeof methods[m]);
#endif
    if (methods[m] == NULL) {
      fprintf(stderr, "dll_host: %s does not export %s\n", path, entry_names[m]);
      return 0;
    }
  }
  return 1;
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
  return 0;
}
