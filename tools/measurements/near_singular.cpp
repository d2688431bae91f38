// How far the four methods' error estimates can be trusted on singular and
// nearly singular correlation matrices: each method's actual error against
// a reference computed here, to about 1e-10, by nested adaptive
// Gauss-Kronrod quadrature that uses the structure of each matrix
// (a rank-one or rank-two factor, or one common factor), and against the
// method's own error estimate.
//
// Not part of the build. From the source tree, after building the library:
//   g++ -std=c++20 -O2 -ffp-contract=off -Iinclude tools/measurements/near_singular.cpp \
//       -Lbuild/src -lmvtbox -Wl,-rpath,$PWD/build/src -o /tmp/near_singular
//   /tmp/near_singular
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double normal_pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * kPi); }

// Gauss-Kronrod 7-15 nodes and weights on [-1, 1].
constexpr double kXgk[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                            0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                            0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                            0.207784955007898467600689403773245, 0.0};
constexpr double kWgk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                            0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                            0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                            0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kWg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                           0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

double adaptive(const std::function<double(double)>& f, double a, double b, double tol, int depth = 0) {
  const double c = 0.5 * (a + b);
  const double h = 0.5 * (b - a);
  double kronrod = kWgk[7] * f(c);
  double gauss = kWg[3] * f(c);
  for (int j = 0; j < 7; ++j) {
    const double x = h * kXgk[j];
    const double s = f(c - x) + f(c + x);
    kronrod += kWgk[j] * s;
    if (j % 2 == 1) gauss += kWg[j / 2] * s;
  }
  kronrod *= h;
  gauss *= h;
  if (std::fabs(kronrod - gauss) <= tol || depth > 40) return kronrod;
  return adaptive(f, a, c, 0.5 * tol, depth + 1) + adaptive(f, c, b, 0.5 * tol, depth + 1);
}

// Over [a, b] in pieces, so that no narrow feature is missed by the first rule.
double integrate(const std::function<double(double)>& f, double a, double b, double tol,
                 int pieces = 16) {
  double sum = 0.0;
  for (int k = 0; k < pieces; ++k)
    sum += adaptive(f, a + (b - a) * k / pieces, a + (b - a) * (k + 1) / pieces, tol / pieces);
  return sum;
}

// Density of S = sqrt(chi2_nu / nu); T = X / S.
double scale_density(double s, int nu) {
  if (s <= 0.0) return 0.0;
  const double h = 0.5 * nu;
  return 2.0 * std::exp(h * std::log(h) - std::lgamma(h) + (nu - 1) * std::log(s) - h * s * s);
}

constexpr double kZMax = 9.0;   // normal mass beyond: below 1e-18
constexpr double kSMax = 12.0;  // scale mass beyond, for nu >= 1: below 1e-30

double over_scale(int nu, const std::function<double(double)>& given_s, double tol) {
  return integrate([&](double s) { return s <= 0.0 ? 0.0 : scale_density(s, nu) * given_s(s); },
                   0.0, kSMax, tol, 48);
}

// X_i = c_i Z1 + d_i Z2 (rank at most two).
double reference_rank2(const std::vector<double>& c, const std::vector<double>& d,
                       const std::vector<double>& lo, const std::vector<double>& hi, int nu) {
  const std::size_t n = c.size();
  return over_scale(nu, [&](double s) {
    return integrate([&](double z1) {
      double zlo = -kInf, zhi = kInf;
      for (std::size_t i = 0; i < n; ++i) {
        const double a = lo[i] * s - c[i] * z1;  // a <= d_i z2 <= b
        const double b = hi[i] * s - c[i] * z1;
        if (d[i] == 0.0) {
          if (!(a <= 0.0 && 0.0 <= b)) return 0.0;
          continue;
        }
        const double l = d[i] > 0 ? a / d[i] : b / d[i];
        const double u = d[i] > 0 ? b / d[i] : a / d[i];
        zlo = std::max(zlo, l);
        zhi = std::min(zhi, u);
      }
      if (!(zlo < zhi)) return 0.0;
      return normal_pdf(z1) * (normal_cdf(zhi) - normal_cdf(zlo));
    }, -kZMax, kZMax, 1e-13, 64);
  }, 1e-12);
}

// Every correlation rho >= 0: X_i = sqrt(rho) Z0 + sqrt(1 - rho) Z_i.
double reference_equicorrelated(double rho, const std::vector<double>& lo,
                                const std::vector<double>& hi, int nu) {
  const double a = std::sqrt(rho), b = std::sqrt(1.0 - rho);
  return over_scale(nu, [&](double s) {
    return integrate([&](double z0) {
      double p = normal_pdf(z0);
      for (std::size_t i = 0; i < lo.size(); ++i)
        p *= normal_cdf((hi[i] * s - a * z0) / b) - normal_cdf((lo[i] * s - a * z0) / b);
      return p;
    }, -kZMax, kZMax, 1e-13, 64);
  }, 1e-12);
}

// Full rank, three variables: X = L Z, sequential conditioning.
double reference_full3(const double l[3][3], const std::vector<double>& lo,
                       const std::vector<double>& hi, int nu) {
  return over_scale(nu, [&](double s) {
    const double a1 = lo[0] * s / l[0][0], b1 = hi[0] * s / l[0][0];
    const double za = std::max(a1, -kZMax), zb = std::min(b1, kZMax);
    if (!(za < zb)) return 0.0;
    return integrate([&](double z1) {
      const double a2 = std::max((lo[1] * s - l[1][0] * z1) / l[1][1], -kZMax);
      const double b2 = std::min((hi[1] * s - l[1][0] * z1) / l[1][1], kZMax);
      if (!(a2 < b2)) return 0.0;
      return normal_pdf(z1) * integrate([&](double z2) {
        const double m = l[2][0] * z1 + l[2][1] * z2;
        return normal_pdf(z2) * (normal_cdf((hi[2] * s - m) / l[2][2]) -
                                 normal_cdf((lo[2] * s - m) / l[2][2]));
      }, a2, b2, 1e-13, 8);
    }, za, zb, 1e-13, 16);
  }, 1e-11);
}

struct Case {
  std::string name;
  std::vector<double> corr;  // packed lower triangle
  std::vector<double> lo, hi;
  int nu;
  double reference;
};

using EntryPoint = int (*)(const double*, const double*, const double*, const double*,
                           const double*, const double*, const double*, const double*,
                           const double*, const double*, double*, double*, double*);
constexpr EntryPoint kEntry[4] = {_dllranmvt, _dllkromvt, _dllsadmvt, _dllsphmvt};
constexpr const char* kName[4] = {"montecarlo", "lattice", "adaptive", "spherical"};

// Runs of each randomized method per case: its estimate is a random
// variable, so one run says little about how often it holds.
constexpr int kRepeats = 20;

struct Tally {
  int runs = 0;
  int over = 0;          // actual error above the estimate
  double worst = 0.0;    // largest actual / estimate
  double worst_actual = 0.0;  // largest actual error among the runs above their estimate
};

void run(const Case& c, double max_points, double abs_tol, Tally tally[4]) {
  const double one = 1, n = static_cast<double>(c.lo.size()), nu = c.nu, rel = 0;
  std::vector<double> kind, lo = c.lo, hi = c.hi;
  for (std::size_t i = 0; i < c.lo.size(); ++i) {
    const bool a = std::isfinite(c.lo[i]), b = std::isfinite(c.hi[i]);
    kind.push_back(a && b ? 2 : a ? 1 : b ? 0 : -1);
    if (!a) lo[i] = 0;
    if (!b) hi[i] = 0;
  }
  std::vector<double> corr = c.corr;
  corr.push_back(0.0);
  for (int m = 0; m < 4; ++m) {
    Tally t;
    double last_value = 0, last_error = 0;
    const int repeats = m == 2 ? 1 : kRepeats;  // the adaptive method is deterministic
    for (int r = 0; r < repeats; ++r) {
      double error = 0, value = 0, status = 0;
      kEntry[m](&one, &n, &nu, lo.data(), hi.data(), kind.data(), corr.data(), &max_points,
                &abs_tol, &rel, &error, &value, &status);
      const double actual = std::fabs(value - c.reference);
      const double ratio = error > 0 ? actual / error : (actual > 0 ? kInf : 0.0);
      ++t.runs;
      if (actual > error) {
        ++t.over;
        t.worst_actual = std::max(t.worst_actual, actual);
      }
      t.worst = std::max(t.worst, ratio);
      last_value = value;
      last_error = error;
    }
    std::printf("%-28s %6.0e %-10s %.10f %9.2e %3d/%-3d %9.2f %9.2e\n", c.name.c_str(), abs_tol,
                kName[m], last_value, last_error, t.over, t.runs, t.worst, t.worst_actual);
    tally[m].runs += t.runs;
    tally[m].over += t.over;
    tally[m].worst = std::max(tally[m].worst, t.worst);
    tally[m].worst_actual = std::max(tally[m].worst_actual, t.worst_actual);
  }
}

}  // namespace

int main() {
  const double s3 = std::sqrt(3.0) / 2.0;
  std::vector<Case> cases;
  // Correlation -1, n = 2: X2 = -X1.
  for (int nu : {1, 5, 30}) {
    const std::vector<double> lo = {-1, -0.5}, hi = {2, 1.5};
    cases.push_back({"rho=-1 n=2 box nu=" + std::to_string(nu), {-1}, lo, hi, nu,
                     reference_rank2({1, -1}, {0, 0}, lo, hi, nu)});
  }
  {
    const std::vector<double> lo = {-kInf, -kInf}, hi = {1, 0.5};
    cases.push_back({"rho=-1 n=2 upper nu=5", {-1}, lo, hi, 5,
                     reference_rank2({1, -1}, {0, 0}, lo, hi, 5)});
  }
  // Every correlation 1, n = 3: one variable.
  {
    const std::vector<double> lo = {-kInf, -1, -kInf}, hi = {1, 2, 3};
    cases.push_back({"rho=1 n=3 nu=5", {1, 1, 1}, lo, hi, 5,
                     reference_rank2({1, 1, 1}, {0, 0, 0}, lo, hi, 5)});
  }
  // Every correlation rho, n = 4, rho from well conditioned to nearly singular.
  for (double rho : {0.9, 0.99, 0.999, 0.9999}) {
    char name[64];
    const std::vector<double> lo = {-1, -1, -1, -1}, hi = {1, 1, 1, 1};
    std::snprintf(name, sizeof name, "rho=%g n=4 box nu=5", rho);
    cases.push_back({name, std::vector<double>(6, rho), lo, hi, 5,
                     reference_equicorrelated(rho, lo, hi, 5)});
    const std::vector<double> lo2 = {-kInf, -kInf, -kInf, -kInf}, hi2 = {0.5, 1, 1.5, 2};
    std::snprintf(name, sizeof name, "rho=%g n=4 upper nu=5", rho);
    cases.push_back({name, std::vector<double>(6, rho), lo2, hi2, 5,
                     reference_equicorrelated(rho, lo2, hi2, 5)});
  }
  // Rank 2, n = 3: unit vectors at 0, 60 and -60 degrees, X1 = X2 + X3.
  {
    const std::vector<double> c = {1, 0.5, 0.5}, d = {0, s3, -s3};
    const std::vector<double> corr = {0.5, 0.5, -0.5};
    const std::vector<double> lo = {-1, -1, -1}, hi = {1, 1, 1};
    cases.push_back({"rank2 n=3 box nu=5", corr, lo, hi, 5, reference_rank2(c, d, lo, hi, 5)});
    const std::vector<double> lo2 = {-kInf, -kInf, -kInf}, hi2 = {1, 2, 3};
    cases.push_back({"rank2 n=3 upper nu=5", corr, lo2, hi2, 5, reference_rank2(c, d, lo2, hi2, 5)});
    const std::vector<double> lo3 = {0, 0, 0}, hi3 = {kInf, kInf, kInf};
    cases.push_back({"rank2 n=3 orthant (1/6)", corr, lo3, hi3, 5, 1.0 / 6.0});
  }
  // Nearly singular, full rank: correlations 0.9, 0.9, 0.63.
  {
    const double r21 = 0.9, r31 = 0.9, r32 = 0.63;
    double l[3][3] = {{1, 0, 0}, {r21, std::sqrt(1 - r21 * r21), 0}, {r31, 0, 0}};
    l[2][1] = (r32 - r31 * r21) / l[1][1];
    l[2][2] = std::sqrt(1 - l[2][0] * l[2][0] - l[2][1] * l[2][1]);
    const std::vector<double> lo = {-kInf, -kInf, -kInf}, hi = {1, 2, 3};
    cases.push_back({"0.9,0.9,0.63 upper nu=5", {r21, r31, r32}, lo, hi, 5,
                     reference_full3(l, lo, hi, 5)});
  }
  // Well conditioned control: orthant with correlations 1/2 is 1/5.
  cases.push_back({"control rho=.5 orthant 1/5", std::vector<double>(6, 0.5),
                   {-kInf, -kInf, -kInf, -kInf}, {0, 0, 0, 0}, 5, 0.2});

  std::printf("%-28s %6s %-10s %-12s %9s %7s %9s %9s\n", "case", "tol", "method", "value (last)",
              "estimate", "over", "act/est", "worst act");
  for (const Case& c : cases) std::printf("# %s reference %.12f\n", c.name.c_str(), c.reference);
  for (const auto& [max_points, tol] : {std::pair{1e5, 1e-3}, std::pair{1e6, 1e-5}}) {
    Tally near_singular[4];
    for (const Case& c : cases) {
      Tally scratch[4];
      const bool singular = c.name.rfind("rho=0.9 ", 0) != 0 && c.name.rfind("control", 0) != 0;
      run(c, max_points, tol, singular ? near_singular : scratch);
    }
    std::printf("summary at tol %g, cases with smallest eigenvalue below 1e-2:\n", tol);
    for (int m = 0; m < 4; ++m)
      std::printf("  %-10s runs above their estimate %3d of %3d, worst actual/estimate %.3g, "
                  "worst actual error among those %.2e\n",
                  kName[m], near_singular[m].over, near_singular[m].runs, near_singular[m].worst,
                  near_singular[m].worst_actual);
  }
}
