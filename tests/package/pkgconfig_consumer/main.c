/* Through the adaptive entry point, a batch of two problems in two variables:
 * the positive quadrant, 1/4 + asin(rho)/(2 pi) for any nu, and a box with
 * one unbounded variable, answered exactly as a one-variable probability. */
#include <math.h>
#include <stdio.h>

#include <mvtbox/mvtbox.h>

int main(void) {
  const double problem_count = 2, n = 2, nu = 4;
  const double lower[4] = {0, 0, /**/ -1, 0};
  const double upper[4] = {0, 0, /**/ 1, 0};
  const double kind[4] = {1, 1, /**/ 2, -1};
  const double rho = 0.3;
  const double max_points = 100000, abs_tol = 1e-6, rel_tol = 0;
  double error[2], value[2], status[2];
  const double quadrant = 0.25 + asin(rho) / (2 * 3.141592653589793);
  int ok;
  _dllsadmvt(&problem_count, &n, &nu, lower, upper, kind, &rho, &max_points, &abs_tol, &rel_tol,
             error, value, status);
  ok = status[0] == 0 && fabs(value[0] - quadrant) <= error[0] && status[1] == 0 &&
       value[1] > 0.5 && value[1] < 1;
  printf("quadrant %.5f box %.5f %s\n", value[0], value[1], ok ? "ok" : "WRONG");
  return ok ? 0 : 1;
}
