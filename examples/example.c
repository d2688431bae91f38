/* Calls the four entry points on a small batch and prints value, error and
 * status of every problem. */
#include <math.h>
#include <stdio.h>

#include "mvtbox/mvtbox.h"

typedef int (*entry_point)(const double *, const double *, const double *, const double *,
                           const double *, const double *, const double *, const double *,
                           const double *, const double *, double *, double *, double *);

int main(void) {
  /* Three problems in three variables, nu = 5, correlations 0.5, 0.25, 0.3. */
  const double problem_count = 3, n = 3, nu = 5;
  const double correlation[3] = {0.5, 0.25, 0.3};
  const double lower[9] = {-1.0, -2.0, -1.5, /**/ 0.0, 0.0, 0.0, /**/ -1.0, 0.0, 0.0};
  const double upper[9] = {1.0, 2.0, 1.5, /**/ 0.0, 0.0, 0.0, /**/ 1.0, 0.0, 0.0};
  /* Problem 1: a box; problem 2: the positive orthant (lower limits only);
   * problem 3: one finite variable, the others unbounded. */
  const double kinds[9] = {2, 2, 2, /**/ 1, 1, 1, /**/ 2, -1, -1};
  const double max_points = 100000, abs_tol = 1e-4, rel_tol = 0;
  const char *names[4] = {"montecarlo", "lattice", "adaptive", "spherical"};
  const entry_point methods[4] = {_dllranmvt, _dllkromvt, _dllsadmvt, _dllsphmvt};
  int m, i;

  for (m = 0; m < 4; ++m) {
    double error[3], value[3], status[3];
    methods[m](&problem_count, &n, &nu, lower, upper, kinds, correlation, &max_points, &abs_tol,
               &rel_tol, error, value, status);
    for (i = 0; i < 3; ++i)
      printf("%-10s problem %d: value %.8f  error %.2e  status %d\n", names[m], i + 1, value[i],
             error[i], (int)status[i]);
  }
  return 0;
}
