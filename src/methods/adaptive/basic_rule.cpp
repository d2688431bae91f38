// Basic rule construction: a fully symmetric degree-7 rule on [-1, 1]^ndim
// built from five or six generators at squared distances lambda1..lambda4,
// with embedded rules of degrees 5, 3 and 1 on the same points (the classical
// construction of fully symmetric rules from moment equations). For
// ndim >= 12 the 2^ndim-point generator is replaced by a pair generator and
// lambda3 is re-solved so that the rule stays exact for degree 7 in any two
// variables.
//
// References:
//   A. C. Genz and A. A. Malik, An adaptive algorithm for numerical integration
//   over an n-dimensional rectangular region, Journal of Computational and
//   Applied Mathematics 6(4), 295-302, 1980 (the degree-7 rule).
//   A. C. Genz and A. A. Malik, An imbedded family of fully symmetric numerical
//   integration rules, SIAM Journal on Numerical Analysis 20(3), 580-588, 1983.
#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "methods/adaptive/basic_rule.h"

namespace mvtbox {
namespace {

// Squared generator distances held in single precision.
constexpr double kLambda1 = 0.4706999957561493;  // 0.4707 in single precision
constexpr double kLambda4 = 0.8500000238418579;  // 0.85 in single precision

// The null rules are scaled down to squared norm alpha / (2 * 2) of the basic
// rule's alpha.
constexpr double kNullRuleScale = 2.0;

}  // namespace

void bsinit(int ndim, double* weights, int generator_count, double* generators) {
  const int d = ndim;
  const int L = generator_count;
  // w(j, k): generator j in rule k; g(i, j): coordinate i of generator j.
  auto w = [&](int j, int k) -> double& { return weights[(k - 1) * L + (j - 1)]; };
  auto g = [&](int i, int j) -> double& { return generators[(j - 1) * d + (i - 1)]; };

  for (int j = 1; j <= L; ++j) {
    for (int i = 1; i <= d; ++i) g(i, j) = 0.0;
    for (int k = 1; k <= kRuleCount; ++k) w(j, k) = 0.0;
  }
  std::int32_t generator_points[kGeneratorsManyDimensions] = {};
  generator_points[0] = 1;
  generator_points[1] = 2 * d;
  generator_points[2] = 2 * d;
  generator_points[3] = 2 * d;
  generator_points[4] = 2 * d * (d - 1);

  const double lambda4 = kLambda4;
  double lambda1 = kLambda1;
  const double lambda2 = 4.0 / (15.0 - 5.0 / lambda1);
  // lambda2 squared enters as one factor.
  w(5, 1) = (3.0 - 5.0 * lambda1) / (180.0 * (lambda2 - lambda1) * (lambda2 * lambda2));
  double lambda3;
  const double cube = (3.0 * lambda1) * (3.0 * lambda1) * (3.0 * lambda1);
  const bool all_coordinates = d < kFirstPairRuleDimension;
  if (all_coordinates) {
    lambda3 = 8.0 * lambda1 * (31.0 * lambda1 - 15.0) /
              (35.0 * (3.0 * lambda1 - 1.0) * (5.0 * lambda1 - 3.0));
    // In one dimension L = 5, so this replaces the pair weight set above.
    w(L, 1) = (1.0 / cube) / static_cast<double>(ipow_int(2, d));
  } else {
    const double m35 = static_cast<double>(35 * (d - 1));
    lambda3 = ((15.0 - 21.0 * lambda2) * lambda1 + m35 * (lambda2 - lambda1) / 9.0) /
              ((21.0 - 35.0 * lambda2) * lambda1 + m35 * (lambda2 / lambda1 - 1.0) / 9.0);
    w(6, 1) = 1.0 / (4.0 * cube);
  }
  const double two_dm1 = static_cast<double>(2 * (d - 1));
  w(3, 1) = (15.0 - 21.0 * (lambda3 + lambda1) + 35.0 * lambda1 * lambda3) /
                (210.0 * lambda2 * (lambda2 - lambda1) * (lambda2 - lambda3)) -
            two_dm1 * w(5, 1);
  w(2, 1) = (15.0 - 21.0 * (lambda2 + lambda1) + 35.0 * lambda1 * lambda2) /
            (210.0 * lambda3 * (lambda3 - lambda1) * (lambda3 - lambda2));
  if (all_coordinates) {
    generator_points[L - 1] = static_cast<std::int32_t>(ipow_int(2, d));
    lambda1 = std::sqrt(lambda1);
    for (int i = 1; i <= d; ++i) g(i, L) = lambda1;
  } else {
    generator_points[5] = 2 * d * (d - 1);
    lambda1 = std::sqrt(lambda1);
    g(1, 6) = lambda1;
    g(2, 6) = lambda1;
  }
  if (d > 1) {
    w(5, 2) = 1.0 / ((6.0 * lambda2) * (6.0 * lambda2));
    w(5, 3) = w(5, 2);
  }
  w(3, 2) = (3.0 - 5.0 * lambda3) / (30.0 * lambda2 * (lambda2 - lambda3)) - two_dm1 * w(5, 2);
  w(2, 2) = (3.0 - 5.0 * lambda2) / (30.0 * lambda3 * (lambda3 - lambda2));
  w(4, 3) = (3.0 - 5.0 * lambda2) / (30.0 * lambda4 * (lambda4 - lambda2));
  w(3, 3) = (3.0 - 5.0 * lambda4) / (30.0 * lambda2 * (lambda2 - lambda4)) - two_dm1 * w(5, 3);
  w(2, 4) = 1.0 / (6.0 * lambda3);

  const double root4 = std::sqrt(lambda4);
  const double root2 = std::sqrt(lambda2);
  const double root3 = std::sqrt(lambda3);
  g(1, 2) = root3;
  g(1, 3) = root2;
  g(1, 4) = root4;
  if (d > 1) {
    g(1, 5) = root2;
    g(2, 5) = root2;
  }
  // Centre weights from the constant function; subtracting term by term in
  // generator order fixes the rounding.
  for (int k = 1; k <= kRuleCount; ++k) {
    double centre = 1.0;
    for (int j = 2; j <= L; ++j)
      centre = centre - w(j, k) * static_cast<double>(generator_points[j - 1]);
    w(1, k) = centre;
  }
  rulnrm(L, kRuleCount, generator_points, weights, kNullRuleScale);
}

}  // namespace mvtbox
