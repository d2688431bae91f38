#include "methods/adaptive/basic_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "methods/adaptive/workspace_layout.h"
#include "rule_support.h"

namespace mvtbox {
namespace {

using testing::BuiltRule;

constexpr int kLargestDimension = 19;
// Moment equations solved in double precision: a rule is "exact" to within
// this absolute error on averages of order 1.
constexpr double kRuleRounding = 1e-13;

struct SizeRow {
  int ndim, generators;
  std::int64_t points;
  int max_regions;
};
// Rule sizes and region capacities of the 8000-double workspace (stated table).
constexpr SizeRow kSizes[] = {
    {1, 5, 9, 1328},     {2, 6, 21, 883},     {3, 6, 39, 661},     {4, 6, 65, 528},
    {5, 6, 103, 439},    {6, 6, 161, 376},    {7, 6, 255, 328},    {8, 6, 417, 291},
    {9, 6, 711, 261},    {10, 6, 1265, 237},  {11, 6, 2335, 217},  {12, 6, 601, 200},
    {13, 6, 703, 185},   {14, 6, 813, 173},   {15, 6, 931, 162},   {16, 6, 1057, 152},
    {17, 6, 1191, 143},  {18, 6, 1333, 135},  {19, 6, 1483, 128},
};

TEST(RuleSize, TableOfGeneratorsPointsAndRegionCapacity) {
  for (const SizeRow& row : kSizes) {
    const RuleSize size = rule_size(row.ndim);
    EXPECT_EQ(size.generator_count, row.generators) << row.ndim;
    EXPECT_EQ(size.point_count, row.points) << row.ndim;
    EXPECT_EQ(max_regions(row.ndim, size.generator_count, 8000), row.max_regions) << row.ndim;
    // The carved sections end before the last element, which keeps the count.
    const std::int64_t d = row.ndim, m = row.max_regions;
    EXPECT_LT(3 * m * (d + 1) + size.generator_count * (d + 4) + 6 * d, 8000) << row.ndim;
    EXPECT_LE(minimum_workspace(row.ndim, size.generator_count), 8000) << row.ndim;
  }
}

// The stated counts agree with what fulsum actually visits.
TEST(BasicRule, GeneratorSetsHaveTheRulesPointCount) {
  for (int d = 1; d <= kLargestDimension; ++d) {
    BuiltRule rule(d);
    std::int64_t total = 0;
    for (int j = 1; j <= rule.generator_count; ++j) total += rule.points(j);
    EXPECT_EQ(total, rule_size(d).point_count) << d;
  }
}

// Generators have their nonzero coordinates first, non-increasing, at the
// square roots of the stated squared distances.
TEST(BasicRule, SquaredDistances) {
  for (int d = 1; d <= kLargestDimension; ++d) {
    const BuiltRule rule(d);
    const double lambda2 = rule.g(1, 3) * rule.g(1, 3);
    const double lambda3 = rule.g(1, 2) * rule.g(1, 2);
    EXPECT_NEAR(lambda2, 0.91375882, 1e-8) << d;
    if (d <= 11) {
      EXPECT_NEAR(lambda3, 0.16488248, 1e-8) << d;
    } else {
      EXPECT_GT(lambda3, 0.4706999957561493) << d;  // above lambda1
    }
    if (d == 12) {
      EXPECT_NEAR(lambda3, 0.48384442, 1e-8);
    }
    if (d == 19) {
      EXPECT_NEAR(lambda3, 0.47829755, 1e-8);
    }
    EXPECT_EQ(rule.g(1, 4), std::sqrt(0.8500000238418579)) << d;
    const double root1 = std::sqrt(0.4706999957561493);
    const int last = rule.generator_count;
    const int ones = d == 1 ? 1 : (d <= 11 ? d : 2);
    for (int i = 1; i <= d; ++i) EXPECT_EQ(rule.g(i, last), i <= ones ? root1 : 0.0) << d;
    if (d > 1) {
      EXPECT_EQ(rule.g(1, 5), rule.g(1, 3));
      EXPECT_EQ(rule.g(2, 5), rule.g(1, 3));
    }
    for (int j = 1; j <= rule.generator_count; ++j)
      for (int i = 2; i <= d; ++i) EXPECT_LE(rule.g(i, j), rule.g(i - 1, j)) << d << " " << j;
  }
}

// The weights' bits, rule after rule (basic, then the three null rules), for
// the one-dimensional rule, a rule with the all-coordinates generator and a
// pair rule (dimensions whose bits are sensitive to the rounding order of the
// null rules' inner products and of the pair rule's lambda3). Computed by this implementation and confirmed equal to an
// independent literal transcription of the construction. Only + - * / and
// sqrt enter, so the bits are exact on every CPU; they fix the order of
// every product and sum in the moment equations and the null rules.
struct WeightRow {
  int ndim;
  std::vector<double> weights;
};
const WeightRow kWeightBits[] = {
    {1,
     {0.26042203402410535, 0.12359395219125428, 0.068623369831042585, 0, 0.17757166096565041,
      -0.11193411552878378, 0.10510800382647102, 0.013091206953780169, 0, -0.062232153015859284,
      0.012254114372652919, 0.00030096587500602715, -0.089011042989222147, 0.11181959140058191,
      -0.029236571472692246, -0.11732400742549039, 0.0080455670194973291, -0.051437429821724452,
      -0.0062270561958298358, 0.10828092271080211}},
    {3,
     {-0.39194006166352502, 0.12359395219125428, 0.029787639030523581, 0, 0.009708932700129751,
      0.044392915241412603, -0.22655811516461222, 0.049033426535742455, -0.0093001831716924676, 0,
      0.0038518247038140095, -0.0072579051831819751, 0.0098984560817807141,
      -0.0069771894330476619, -0.071053799009027307, 0.077468966242197054, 0.002122921987505274,
      -0.0040001733415720633, -0.082324780486794966, -0.041670148142188841,
      0.037031925718469465, 0.037094445751774251, -0.038565472252447983, 0.043796638443480237}},
    {13,
     {23.242329957850853, -1.8843640020416892, -0.15304738530188, 0, 0.009708932700129751,
      0.088785830482825207, -10.903837944172656, 1.1828066865163691, -0.32993665934714239, 0,
      0.013048075072439649, -0.049172378797526943, 0.50115254230872419, -0.26380929456025648,
      -1.5645072624842149, 1.8930602411015878, 0.0025289607915651743, -0.0095305259447503333,
      -5.6616978260389113, -1.6318609572525979, 1.1901284199700501, 0.8190894770792001,
      -0.079553834518744981, 0.066253890260174184}},
};

TEST(BasicRule, WeightBits) {
  for (const WeightRow& row : kWeightBits) {
    const BuiltRule rule(row.ndim);
    ASSERT_EQ(rule.weights.size(), row.weights.size()) << row.ndim;
    for (std::size_t k = 0; k < row.weights.size(); ++k)
      EXPECT_EQ(rule.weights[k], row.weights[k]) << "ndim " << row.ndim << " weight " << k;
  }
}

// Average over [-1, 1]^d of prod x_i^e_i: prod 1/(e_i + 1) for even exponents.
double monomial_average(const std::vector<int>& e) {
  double a = 1.0;
  for (int k : e) a *= (k % 2 == 0) ? 1.0 / (k + 1) : 0.0;
  return a;
}

struct Monomial {
  std::vector<int> exponents;  // of variables 1, 2, ...; the rest have 0
  double operator()(int, const double* x) const {
    double v = 1.0;
    for (std::size_t i = 0; i < exponents.size(); ++i) v *= std::pow(x[i], exponents[i]);
    return v;
  }
};

// Non-increasing exponent lists of total degree <= max_degree with at most
// max_parts entries: by full symmetry they stand for every monomial.
void partitions(int max_degree, int max_parts, int largest, std::vector<int>& prefix,
                std::vector<std::vector<int>>& out) {
  out.push_back(prefix);
  if (static_cast<int>(prefix.size()) == max_parts) return;
  for (int k = std::min(largest, max_degree); k >= 1; --k) {
    prefix.push_back(k);
    partitions(max_degree - k, max_parts, k, prefix, out);
    prefix.pop_back();
  }
}

// Largest error of rule k over the monomials of degree <= degree in at most
// max_vars variables (the rule's own weights, before normalisation to null
// rules, are reproduced by adding the basic rule back).
double worst_monomial_error(int d, int degree, int max_vars) {
  BuiltRule rule(d);
  std::vector<std::vector<int>> monomials;
  std::vector<int> prefix;
  partitions(degree, std::min(d, max_vars), degree, prefix, monomials);
  double worst = 0.0;
  for (const std::vector<int>& e : monomials) {
    const double err = std::fabs(rule.apply(1, Monomial{e}) - monomial_average(e));
    worst = std::max(worst, err);
  }
  return worst;
}

TEST(BasicRule, DegreeSevenExactUpToElevenDimensions) {
  for (int d = 1; d <= 11; ++d) EXPECT_LT(worst_monomial_error(d, 7, d), kRuleRounding) << d;
}

TEST(BasicRule, PairRuleExactInAnyTwoVariablesButNotThree) {
  for (int d = 12; d <= kLargestDimension; ++d) {
    EXPECT_LT(worst_monomial_error(d, 7, 2), kRuleRounding) << d;
    BuiltRule rule(d);
    // No point has three nonzero coordinates.
    EXPECT_EQ(rule.apply(1, Monomial{{2, 2, 2}}), 0.0) << d;
  }
}

TEST(BasicRule, StatedAverages) {
  struct Row {
    int d;
    std::vector<int> exponents;
    double average;
  };
  const Row rows[] = {
      {1, {2}, 1.0 / 3.0},   {1, {4}, 1.0 / 5.0},     {1, {6}, 1.0 / 7.0},
      {2, {2, 2}, 1.0 / 9.0}, {2, {4, 2}, 1.0 / 15.0}, {12, {2, 2}, 1.0 / 9.0},
  };
  for (const Row& row : rows) {
    BuiltRule rule(row.d);
    EXPECT_NEAR(rule.apply(1, Monomial{row.exponents}), row.average, kRuleRounding) << row.d;
  }
}

// Null rules: after subtracting the basic rule, null rule k - 1 comes from a
// rule of degree 5, 3 or 1 and so vanishes on every monomial up to that
// degree (the Gram-Schmidt steps only mix in earlier null rules of higher
// degree); each is orthogonal to the others and has squared norm alpha / 4.
TEST(NullRules, AnnihilateLowDegreeAreOrthogonalAndScaled) {
  const int null_degree[] = {0, 0, 5, 3, 1};
  for (int d = 1; d <= kLargestDimension; ++d) {
    BuiltRule rule(d);
    const int L = rule.generator_count;
    std::vector<double> points(L);
    for (int j = 1; j <= L; ++j) points[j - 1] = static_cast<double>(rule.points(j));
    auto inner = [&](int a, int b) {
      double s = 0.0;
      for (int j = 1; j <= L; ++j) s += rule.w(j, a) * points[j - 1] * rule.w(j, b);
      return s;
    };
    const double alpha = inner(1, 1);
    double basic_sum = 0.0;
    for (int j = 1; j <= L; ++j) basic_sum += rule.w(j, 1) * points[j - 1];
    EXPECT_NEAR(basic_sum, 1.0, kRuleRounding) << d;
    for (int k = 2; k <= 4; ++k) {
      // Rounding grows with the size of the weights that cancel.
      double magnitude = 1.0;
      for (int j = 1; j <= L; ++j) magnitude += std::fabs(rule.w(j, k)) * points[j - 1];
      EXPECT_NEAR(inner(k, k), alpha / 4.0, 1e-12 * alpha) << d << " " << k;
      for (int m = 2; m < k; ++m) EXPECT_NEAR(inner(k, m), 0.0, 1e-12 * alpha) << d;
      std::vector<std::vector<int>> monomials;
      std::vector<int> prefix;
      partitions(null_degree[k], d, null_degree[k], prefix, monomials);
      for (const std::vector<int>& e : monomials)
        EXPECT_NEAR(rule.apply(k, Monomial{e}), 0.0, kRuleRounding * magnitude) << d << " " << k;
    }
    // Null rule 1 is not itself a zero rule: it sees degree 6.
    EXPECT_GT(std::fabs(rule.apply(2, Monomial{{6}})), 1e-6) << d;
  }
}

}  // namespace
}  // namespace mvtbox
