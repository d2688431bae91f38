// The one-factor reference data checked against itself and against values
// known by other means, before any method is held to it: the reader takes
// every row, orthants with all correlations 1/2 give 1/(n+1), independent
// normal variables give products of Boost.Math's normal probabilities, a
// single variable with limits gives Boost.Math's Student t, noncentral t or
// normal probability, the t rows approach the normal row of the same
// structure as c/nu, and the legacy lattice method agrees on the rows it can
// take.
#include "support/one_factor.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mvtbox::testing {
namespace {

constexpr double kInf = INFINITY;
// log(1e-12) and log(1e-5): the body and tail thresholds of the tags.
const double kBodyFloor = std::log(1e-12);
const double kTailCeiling = std::log(1e-5);

const std::vector<OneFactorCase>& cases() {
  static const std::vector<OneFactorCase> all = one_factor_cases();
  return all;
}

TEST(OneFactorData, EveryRowReadsAndExpands) {
  std::set<std::string> ids;
  for (const OneFactorCase& c : cases()) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id";
    EXPECT_TRUE(c.nu >= 1.0) << c.nu;
    EXPECT_LE(c.log_p, 0.0);
    EXPECT_TRUE(c.rel_accuracy > 0.0 && c.rel_accuracy <= 1e-10) << c.rel_accuracy;
    // p is exp(log_p) wherever that is a normal double.
    if (c.log_p > -708.0)
      EXPECT_NEAR(c.p, std::exp(c.log_p), 4 * DBL_EPSILON * c.p);
    else
      EXPECT_EQ(c.p, 0.0);
    EXPECT_EQ(c.body(), c.log_p >= kBodyFloor);
    EXPECT_EQ(c.tail(), c.log_p <= kTailCeiling);

    const OneFactorProblem e = c.expand();
    const mvtbox_general_problem& p = e.problem;
    const std::size_t n = static_cast<std::size_t>(c.n);
    ASSERT_EQ(p.n, c.n);
    EXPECT_EQ(p.size, sizeof(mvtbox_general_problem));
    EXPECT_EQ(p.nu, c.nu);
    EXPECT_EQ(p.matrix_kind, c.matrix_kind);
    EXPECT_EQ(p.lower, e.lower.data());
    EXPECT_EQ(e.lower.size(), n);
    EXPECT_EQ(e.upper.size(), n);
    EXPECT_EQ(p.delta == nullptr, !c.has_delta);
    EXPECT_EQ(e.delta.size(), c.has_delta ? n : 0u);
    const bool covariance = c.matrix_kind == MVTBOX_MATRIX_COVARIANCE;
    ASSERT_EQ(e.matrix.size(), covariance ? n * (n + 1) / 2 : n * (n - 1) / 2);
    // The first and last variables, and the packed entry between them.
    const OneFactorGroup& first = c.groups.front();
    const OneFactorGroup& last = c.groups.back();
    EXPECT_EQ(e.lower.front(), first.lower);
    EXPECT_EQ(e.upper.back(), last.upper);
    if (covariance) {
      EXPECT_EQ(e.matrix.front(), first.scale * first.scale);
      EXPECT_EQ(e.matrix.back(), last.scale * last.scale);
      EXPECT_EQ(e.matrix[n * (n - 1) / 2], last.scale * first.scale * (last.l * first.l));
    } else {
      EXPECT_EQ(e.matrix[n * (n - 1) / 2 - (n - 1)], last.l * first.l);
    }
  }
}

// What the other tests and the methods' tests rely on finding in the data.
TEST(OneFactorData, CoversTheRangesItPromises) {
  std::set<int> ns;
  std::set<double> nus;
  std::set<std::string> laws;  // delta kind and matrix kind
  double deepest_normal = 0.0;
  double deepest_t = 0.0;
  double highest_body = -kInf;
  int legacy = 0;
  int negative_loadings = 0;
  for (const OneFactorCase& c : cases()) {
    ns.insert(c.n);
    nus.insert(c.nu);
    laws.insert(std::to_string(c.has_delta ? c.delta_kind : -1) + "/" +
                std::to_string(c.matrix_kind));
    if (c.normal() || c.nu >= 1000.0)
      deepest_normal = std::fmin(deepest_normal, c.log_p);
    else
      deepest_t = std::fmin(deepest_t, c.log_p);
    if (c.body()) highest_body = std::fmax(highest_body, c.log_p);
    legacy += c.legacy_envelope();
    for (const OneFactorGroup& g : c.groups) negative_loadings += g.l < 0.0;
  }
  for (int n : {2, 3, 5, 10, 20, 50, 100, 500, 1000}) EXPECT_TRUE(ns.count(n)) << n;
  for (double nu : {1.0, 3.0, 4.37, 10.0, 30.0, 1000.0, kInf}) EXPECT_TRUE(nus.count(nu)) << nu;
  EXPECT_EQ(laws.size(), 6u);  // central, noncentral, shifted, each in both matrix forms
  EXPECT_LE(deepest_normal, -1500.0);
  EXPECT_LE(deepest_t, std::log(1e-200));
  EXPECT_GE(highest_body, std::log(0.9));
  EXPECT_GE(legacy, 5);
  EXPECT_GT(negative_loadings, 0);
}

TEST(OneFactorData, ReaderRefusesMalformedRows) {
  const std::string header = "id,tag,n,nu,delta_kind,matrix_kind,groups,log_p,p,rel_accuracy\n";
  const std::string good = "x,body,3,inf,none,correlation,2 0.5 -inf 0 0 1|1 -0.5 0 inf 0 1,-1,0.36,1e-14\n";
  const std::vector<std::string> bad = {
      "x,body,3,inf,none,correlation,2 0.5 -inf 0 0 1,-1,0.36,1e-14\n",   // counts add to 2
      "x,body,2,inf,none,correlation,2 1.5 -inf 0 0 1,-1,0.36,1e-14\n",   // |l| >= 1
      "x,body,2,inf,none,correlation,2 0.5 1 0 0 1,-1,0.36,1e-14\n",      // lower > upper
      "x,body,2,inf,none,correlation,2 0.5 -inf 0 0,-1,0.36,1e-14\n",     // five numbers
      "x,body,2,inf,sideways,correlation,2 0.5 -inf 0 0 1,-1,0.36,1e-14\n",
      "x,body,2,inf,none,banded,2 0.5 -inf 0 0 1,-1,0.36,1e-14\n",
      "x,deep,2,inf,none,correlation,2 0.5 -inf 0 0 1,-1,0.36,1e-14\n",
      "x,body,2,three,none,correlation,2 0.5 -inf 0 0 1,-1,0.36,1e-14\n",
      "x,body,2,inf,none,correlation,2 0.5 -inf 0 0 1,-1,0.36\n",         // nine fields
  };
  const std::string path = ::testing::TempDir() + "one_factor_reader_test.csv";
  auto write = [&](const std::string& text) { std::ofstream(path) << text; };
  write("# a comment\n" + header + good);
  const std::vector<OneFactorCase> one = one_factor_cases(path);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].n, 3);
  EXPECT_EQ(one[0].groups[1].l, -0.5);
  EXPECT_EQ(one[0].groups[0].lower, -kInf);
  for (const std::string& row : bad) {
    write(header + good + row);
    EXPECT_THROW(one_factor_cases(path), std::runtime_error) << row;
  }
  write(good);
  EXPECT_THROW(one_factor_cases(path), std::runtime_error) << "no header";
  std::remove(path.c_str());
  EXPECT_THROW(one_factor_cases(path), std::runtime_error) << "no file";
}

// A central orthant with every correlation 1/2 has probability 1/(n+1) for
// any nu (the exchangeable case: Steck & Owen 1962). A group on the upper side
// with loading -sqrt(1/2) is the same orthant with those variables negated.
TEST(OneFactorData, HalfCorrelationOrthantsAreOneOverNPlusOne) {
  const double half = std::sqrt(0.5);
  int seen = 0;
  for (const OneFactorCase& c : cases()) {
    if (c.has_delta) continue;
    bool orthant = true;
    int side = 0;  // +1 when every negated-where-upper loading is +sqrt(1/2)
    for (const OneFactorGroup& g : c.groups) {
      const bool lower = g.lower == -kInf && g.upper == 0.0;
      const bool upper = g.lower == 0.0 && g.upper == kInf;
      const double l = upper ? -g.l : g.l;
      const int s = l == half ? 1 : (l == -half ? -1 : 0);
      if (!(lower || upper) || s == 0 || (side != 0 && s != side)) orthant = false;
      side = s;
    }
    if (!orthant) continue;
    ++seen;
    SCOPED_TRACE(c.id);
    // Reference accuracy, plus the rounding of sqrt(1/2)^2 = 1/2 + 1.1e-16.
    EXPECT_NEAR(c.p * (c.n + 1), 1.0, c.rel_accuracy + 1e-14);
  }
  EXPECT_GE(seen, 20);
}

// log(Phi(hi) - Phi(lo)) from Boost.Math, with the condition number of the
// difference (how much the rounding of the two terms is magnified).
struct LogTerm {
  double value;
  double condition;
};

template <class Distribution>
LogTerm log_probability(const Distribution& x, double lo, double hi) {
  double big, small;
  if (lo != -kInf && cdf(x, lo) > 0.5) {  // both upper tails: keep the small numbers small
    big = cdf(complement(x, lo));
    small = hi == kInf ? 0.0 : cdf(complement(x, hi));
  } else {
    big = hi == kInf ? 1.0 : cdf(x, hi);
    small = lo == -kInf ? 0.0 : cdf(x, lo);
  }
  return {std::log(big - small), (big + small) / (big - small)};
}

LogTerm log_normal_probability(double lo, double hi) {
  return log_probability(boost::math::normal(), lo, hi);
}

// Independent normal variables (every l = 0): the product of univariate
// probabilities, for either kind of delta (X = Z + delta) and covariance input
// (limits and delta divided by the scale).
TEST(OneFactorData, IndependentNormalRowsAreProducts) {
  int seen = 0;
  for (const OneFactorCase& c : cases()) {
    if (!c.normal()) continue;
    bool independent = true;
    for (const OneFactorGroup& g : c.groups) independent = independent && g.l == 0.0;
    if (!independent) continue;
    ++seen;
    SCOPED_TRACE(c.id);
    double log_p = 0.0;
    double rounding = 0.0;
    for (const OneFactorGroup& g : c.groups) {
      const double d = c.has_delta ? g.delta : 0.0;
      const LogTerm t = log_normal_probability((g.lower - d) / g.scale, (g.upper - d) / g.scale);
      log_p += g.count * t.value;
      rounding += g.count * 8 * DBL_EPSILON * (1.0 + t.condition);
    }
    EXPECT_NEAR(c.log_p, log_p, c.rel_accuracy + rounding);
  }
  EXPECT_GE(seen, 4);
}

// One variable with limits and the others with none: the univariate law of
// that variable, X = (Z + delta)/S noncentral t, delta + Z/S a shifted t,
// Z + delta normal, in the units of its scale.
TEST(OneFactorData, SingleLimitedVariableIsUnivariate) {
  // Boost.Math's noncentral t sums a series (to about 1e-16 on these rows;
  // 1e-13 leaves room for other CPUs); the others are good to a few ulps.
  constexpr double kNoncentralT = 1e-13;
  int seen = 0;
  for (const OneFactorCase& c : cases()) {
    const OneFactorGroup* limited = nullptr;
    bool single = true;
    for (const OneFactorGroup& g : c.groups) {
      if (g.lower == -kInf && g.upper == kInf) continue;
      single = single && limited == nullptr && g.count == 1;
      limited = &g;
    }
    // Boost.Math's probabilities are plain doubles: below 1e-300 they lose
    // their digits to gradual underflow (the generator checks those rows
    // with mpmath instead).
    if (!single || limited == nullptr || c.log_p < std::log(1e-300)) continue;
    ++seen;
    SCOPED_TRACE(c.id);
    const OneFactorGroup& g = *limited;
    const double d = c.has_delta ? g.delta / g.scale : 0.0;
    const double lo = g.lower / g.scale;
    const double hi = g.upper / g.scale;
    LogTerm t{};
    double tolerance = 16 * DBL_EPSILON;
    if (c.normal()) {
      t = log_normal_probability(lo - d, hi - d);
    } else if (!c.has_delta || c.delta_kind == MVTBOX_DELTA_SHIFTED) {
      t = log_probability(boost::math::students_t(c.nu), lo - d, hi - d);
    } else {
      t = log_probability(boost::math::non_central_t(c.nu, d), lo, hi);
      tolerance = kNoncentralT;
    }
    EXPECT_NEAR(c.log_p, t.value, c.rel_accuracy + tolerance * (1.0 + t.condition));
  }
  EXPECT_GE(seen, 8);
}

// The t law approaches the normal law as log P_nu = log P_inf + c/nu + O(1/nu^2):
// over rows of one structure, |log P_nu - log P_inf| falls as nu grows from 10,
// and nu (log P_nu - log P_inf) at nu = 1000 and 1e5 agree to O(1/1000).
TEST(OneFactorData, TRowsApproachTheNormalRow) {
  std::map<std::string, std::map<double, double>> families;  // structure -> nu -> log P
  for (const OneFactorCase& c : cases()) {
    std::string key = std::to_string(c.has_delta ? c.delta_kind : -1) + "/" +
                      std::to_string(c.matrix_kind);
    for (const OneFactorGroup& g : c.groups) {
      char text[160];
      std::snprintf(text, sizeof text, "|%d %.17g %.17g %.17g %.17g %.17g", g.count, g.l, g.lower,
                    g.upper, g.delta, g.scale);
      key += text;
    }
    families[key][c.nu] = c.log_p;
  }
  int seen = 0;
  for (const auto& [key, by_nu] : families) {
    if (!by_nu.count(kInf) || !by_nu.count(1000.0) || !by_nu.count(1e5)) continue;
    ++seen;
    SCOPED_TRACE(key);
    const double normal = by_nu.at(kInf);
    double previous = kInf;
    for (const auto& [nu, log_p] : by_nu) {
      if (nu < 10.0 || std::isinf(nu)) continue;
      const double gap = std::fabs(log_p - normal);
      EXPECT_LT(gap, previous) << nu;
      previous = gap;
    }
    const double c1000 = 1000.0 * (by_nu.at(1000.0) - normal);
    const double c1e5 = 1e5 * (by_nu.at(1e5) - normal);
    EXPECT_NEAR(c1000, c1e5, 0.02 * std::fabs(c1e5));
  }
  EXPECT_GE(seen, 2);
}

// The body rows the legacy methods can express, through the legacy lattice
// method (an independent computation: lattice rules on the separated
// integrand). Its error is three standard errors estimated from a few
// randomizations, itself uncertain, so the bound is twice that. Its integrand
// rounds too (univariate t functions and quantiles), which the estimate leaves
// out: 7e-14 absolute at P = 1.2e-7 (two Cauchy variables beyond 1e6).
TEST(OneFactorData, LegacyLatticeAgreesWithinItsError) {
  constexpr double kLegacyRounding = 1e-12;
  mvtbox_context* context = mvtbox_context_new();
  ASSERT_NE(context, nullptr);
  mvtbox_options options;
  mvtbox_options_default(&options);
  options.max_points = 50000;
  options.abs_tol = 1e-5;
  int seen = 0;
  for (const OneFactorCase& c : cases()) {
    if (!c.legacy_envelope() || !c.body()) continue;
    ++seen;
    SCOPED_TRACE(c.id);
    const OneFactorProblem e = c.expand();
    const mvtbox_problem legacy = e.legacy();
    mvtbox_result r;
    mvtbox_context_seed(context, 20250101u + static_cast<std::uint64_t>(seen));
    ASSERT_NE(mvtbox_probability(context, MVTBOX_LATTICE, &legacy, &options, &r), MVTBOX_REFUSED);
    EXPECT_NEAR(r.value, c.p, 2 * r.error + kLegacyRounding + c.rel_accuracy * c.p)
        << "error " << r.error;
  }
  EXPECT_GE(seen, 5);
  mvtbox_context_free(context);
}

}  // namespace
}  // namespace mvtbox::testing
