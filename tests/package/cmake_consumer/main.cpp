// Through the lattice entry point: the orthant P(T_i < 0, i = 1..3) with
// every correlation 1/2 is 1/4 for any nu.
#include <cmath>
#include <cstdio>

#include <mvtbox/mvtbox.h>

int main() {
  const double problem_count = 1, n = 3, nu = 7;
  const double lower[3] = {0, 0, 0};
  const double upper[3] = {0, 0, 0};
  const double kind[3] = {0, 0, 0};  // only the upper limits are finite
  const double correlation[3] = {0.5, 0.5, 0.5};
  const double max_points = 100000, abs_tol = 1e-5, rel_tol = 0;
  double error = 0, value = 0, status = 0;
  _dllkromvt(&problem_count, &n, &nu, lower, upper, kind, correlation, &max_points, &abs_tol,
             &rel_tol, &error, &value, &status);
  const bool ok = status == 0 && std::fabs(value - 0.25) <= error;
  std::printf("orthant %.4f status %.0f %s\n", value, status, ok ? "ok" : "WRONG");
  return ok ? 0 : 1;
}
