// The bivariate t lower orthant for whole degrees of freedom: the closed-form
// finite series of C. W. Dunnett and M. Sobel, "A bivariate generalization
// of Student's t-distribution, with tables for certain special cases",
// Biometrika 41, 153-169 (1954), in the form given by A. Genz, "Numerical
// computation of rectangular bivariate and trivariate normal and t
// probabilities", Statistics and Computing 14, 251-260 (2004), section 2.2:
// nu/2 (even nu) or (nu - 1)/2 (odd nu) terms in the incomplete beta ratios
// x_hk = (h - r k)^2 / ((h - r k)^2 + (1 - r^2)(nu + k^2)) and x_kh, each
// term updated from the last by a recurrence.
//
// Accuracy (tests/methods/closed_form/reference_test.cpp, against mpmath at
// 40 digits): absolute error a few units of 1e-16.
#include "methods/closed_form/bivariate_t.h"

#include <cmath>

#include "methods/closed_form/constants.h"

namespace mvtbox::closed_form {
namespace {

// An atan2 result this far below 0 is the angle's other branch.
constexpr double kBranchSlack = 1e-15;

double sign_of(double x) { return x >= 0.0 ? 1.0 : -1.0; }

}  // namespace

double bivariate_t_lower(int nu, double h, double k, double r) {
  const double dnu = nu;
  const double snu = std::sqrt(dnu);
  const double ors = 1.0 - r * r;
  const double hrk = h - r * k;
  const double krh = k - r * h;
  double xnhk = 0.0;
  double xnkh = 0.0;
  if (std::fabs(hrk) + ors > 0.0) {
    xnhk = hrk * hrk / (hrk * hrk + ors * (dnu + k * k));
    xnkh = krh * krh / (krh * krh + ors * (dnu + h * h));
  }
  const double hs = sign_of(hrk);
  const double ks = sign_of(krh);
  const double h_scale = 1.0 + h * h / dnu;
  const double k_scale = 1.0 + k * k / dnu;
  double bvt;
  if (nu % 2 == 0) {
    bvt = std::atan2(std::sqrt(ors), -r) / kTwoPi;
    double gmph = h / std::sqrt(16.0 * (dnu + h * h));
    double gmpk = k / std::sqrt(16.0 * (dnu + k * k));
    double btnckh = 2.0 * std::atan2(std::sqrt(xnkh), std::sqrt(1.0 - xnkh)) / kPi;
    double btpdkh = 2.0 * std::sqrt(xnkh * (1.0 - xnkh)) / kPi;
    double btnchk = 2.0 * std::atan2(std::sqrt(xnhk), std::sqrt(1.0 - xnhk)) / kPi;
    double btpdhk = 2.0 * std::sqrt(xnhk * (1.0 - xnhk)) / kPi;
    for (int j = 1; j <= nu / 2; ++j) {
      const double dj = j;
      bvt += gmph * (1.0 + ks * btnckh);
      bvt += gmpk * (1.0 + hs * btnchk);
      btnckh += btpdkh;
      btpdkh = 2.0 * dj * btpdkh * (1.0 - xnkh) / (2.0 * dj + 1.0);
      btnchk += btpdhk;
      btpdhk = 2.0 * dj * btpdhk * (1.0 - xnhk) / (2.0 * dj + 1.0);
      gmph = gmph * (2.0 * dj - 1.0) / (2.0 * dj * h_scale);
      gmpk = gmpk * (2.0 * dj - 1.0) / (2.0 * dj * k_scale);
    }
  } else {
    const double qhrk = std::sqrt(h * h + k * k - 2.0 * r * h * k + dnu * ors);
    const double hkrn = h * k + r * dnu;
    const double hkn = h * k - dnu;
    const double hpk = h + k;
    bvt = std::atan2(-snu * (hkn * qhrk + hpk * hkrn), hkn * hkrn - dnu * hpk * qhrk) / kTwoPi;
    if (bvt < -kBranchSlack) bvt += 1.0;
    double gmph = h / (kTwoPi * snu * h_scale);
    double gmpk = k / (kTwoPi * snu * k_scale);
    double btnckh = std::sqrt(xnkh);
    double btpdkh = btnckh;
    double btnchk = std::sqrt(xnhk);
    double btpdhk = btnchk;
    for (int j = 1; j <= (nu - 1) / 2; ++j) {
      const double dj = j;
      bvt += gmph * (1.0 + ks * btnckh);
      bvt += gmpk * (1.0 + hs * btnchk);
      btpdkh = (2.0 * dj - 1.0) * btpdkh * (1.0 - xnkh) / (2.0 * dj);
      btnckh += btpdkh;
      btpdhk = (2.0 * dj - 1.0) * btpdhk * (1.0 - xnhk) / (2.0 * dj);
      btnchk += btpdhk;
      gmph = gmph * 2.0 * dj / ((2.0 * dj + 1.0) * h_scale);
      gmpk = gmpk * 2.0 * dj / ((2.0 * dj + 1.0) * k_scale);
    }
  }
  return bvt;
}

}  // namespace mvtbox::closed_form
