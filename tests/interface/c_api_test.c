/* The C interface from a plain C host: the header compiles as C, and every
 * entry point answers a problem with one finite variable exactly. */
#include <math.h>
#include <stdio.h>

#include "mvtbox/mvtbox.h"

typedef int (*entry_point)(const double *, const double *, const double *, const double *,
                           const double *, const double *, const double *, const double *,
                           const double *, const double *, double *, double *, double *);

int main(void) {
  const entry_point methods[4] = {_dllranmvt, _dllkromvt, _dllsadmvt, _dllsphmvt};
  const double count = 1, n = 2, nu = 1;
  const double lower[2] = {-1.0, 0.0}, upper[2] = {1.0, 0.0}, kinds[2] = {2, -1};
  const double correlation[1] = {0.5};
  const double max_points = 1000, abs_tol = 1e-3, rel_tol = 0;
  int failures = 0, m;
  for (m = 0; m < 4; ++m) {
    double error = -1, value = -1, status = -1;
    int rc = methods[m](&count, &n, &nu, lower, upper, kinds, correlation, &max_points, &abs_tol,
                        &rel_tol, &error, &value, &status);
    /* P(-1 < T < 1) = 1/2 for one degree of freedom. */
    if (rc != 0 || status != 0.0 || fabs(value - 0.5) > 1e-15 ||
        error != 2.000000033724767e-16) {
      printf("entry point %d: rc %d value %.17g error %.17g status %g\n", m, rc, value, error,
             status);
      ++failures;
    }
  }
  printf("%d passed, %d failed\n", 4 - failures, failures);
  return failures == 0 ? 0 : 1;
}
