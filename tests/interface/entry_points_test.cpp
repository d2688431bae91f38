// The exported entry points: argument conversion, the batch layout and the
// answers every driver gives before any integration.
#include "mvtbox/mvtbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/method_table.h"
#include "distributions/student_t.h"

namespace {

using EntryPoint = int (*)(const double*, const double*, const double*, const double*,
                           const double*, const double*, const double*, const double*,
                           const double*, const double*, double*, double*, double*);

struct Method {
  const char* name;
  EntryPoint call;
  int max_n;
};

// Names and ranges from the library's method table, in its order.
const Method kMethods[] = {
    {mvtbox::kMethodTable[0].name, _dllranmvt, mvtbox::kMethodTable[0].max_n},
    {mvtbox::kMethodTable[1].name, _dllkromvt, mvtbox::kMethodTable[1].max_n},
    {mvtbox::kMethodTable[2].name, _dllsadmvt, mvtbox::kMethodTable[2].max_n},
    {mvtbox::kMethodTable[3].name, _dllsphmvt, mvtbox::kMethodTable[3].max_n}};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnset = -12345.0;

struct Batch {
  double count = 1;
  double n = 0;
  double nu = 5;
  std::vector<double> lower, upper, kind, correlation;
  double max_points = 20000;
  double abs_tol = 1e-3;
  double rel_tol = 0.0;
  std::vector<double> error, value, status;

  // n variables per problem, `problems` problems, every code `code`.
  Batch(int problems, int vars, double code, double lo = -1.0, double up = 1.0) {
    count = problems;
    n = vars;
    const std::size_t cells = static_cast<std::size_t>(problems) * (vars > 0 ? vars : 0);
    lower.assign(cells, lo);
    upper.assign(cells, up);
    kind.assign(cells, code);
    correlation.assign(vars > 1 ? static_cast<std::size_t>(vars) * (vars - 1) / 2 : 1, 0.5);
    error.assign(problems > 0 ? problems : 1, kUnset);
    value.assign(problems > 0 ? problems : 1, kUnset);
    status.assign(problems > 0 ? problems : 1, kUnset);
  }

  int run(EntryPoint f) {
    return f(&count, &n, &nu, lower.data(), upper.data(), kind.data(), correlation.data(),
             &max_points, &abs_tol, &rel_tol, error.data(), value.data(), status.data());
  }
};

void expect_refused(const Batch& b, int i, const char* method) {
  EXPECT_EQ(b.status[i], 2.0) << method << " problem " << i;
  EXPECT_EQ(b.value[i], 0.0) << method << " problem " << i;
  EXPECT_EQ(b.error[i], 1.0) << method << " problem " << i;
}

TEST(EntryPoints, EmptyBatchWritesNothing) {
  for (const Method& m : kMethods) {
    for (double count : {0.0, -4.0, kNaN}) {
      Batch b(1, 2, 2);
      b.count = count;
      EXPECT_EQ(b.run(m.call), 0);
      EXPECT_EQ(b.value[0], kUnset) << m.name;
      EXPECT_EQ(b.error[0], kUnset) << m.name;
      EXPECT_EQ(b.status[0], kUnset) << m.name;
    }
  }
}

TEST(EntryPoints, DimensionsOutsideEachMethodsRangeAreRefused) {
  for (const Method& m : kMethods) {
    // 21 variables: refused by the three cube methods, computed by the
    // spherical one, whose limit is 50.
    Batch b(2, 21, 1, -0.5, 0.0);
    EXPECT_EQ(b.run(m.call), 0);
    for (int i = 0; i < 2; ++i) {
      if (m.max_n == 20) {
        expect_refused(b, i, m.name);
      } else {
        EXPECT_NE(b.status[i], 2.0) << m.name;
      }
    }
    for (double n : {-3.0, 51.0, 2147483647.0, 1e12, kNaN}) {
      Batch big(3, 0, 2);
      big.n = n;
      EXPECT_EQ(big.run(m.call), 0);
      for (int i = 0; i < 3; ++i) expect_refused(big, i, m.name);
    }
  }
}

TEST(EntryPoints, NoVariablesGivesOneOnlyForTheSphericalMethod) {
  for (const Method& m : kMethods) {
    Batch b(1, 0, 2);
    b.run(m.call);
    if (m.max_n == 20) {
      expect_refused(b, 0, m.name);
    } else {
      EXPECT_EQ(b.value[0], 1.0);
      EXPECT_EQ(b.error[0], 0.0);
      EXPECT_EQ(b.status[0], 0.0);
    }
  }
}

TEST(EntryPoints, AllVariablesUnboundedGiveOne) {
  for (const Method& m : kMethods) {
    Batch b(2, 4, -1);
    b.kind[5] = -7.9;  // truncates to -7: still unbounded
    b.run(m.call);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(b.value[i], 1.0) << m.name;
      EXPECT_EQ(b.error[i], 0.0) << m.name;
      EXPECT_EQ(b.status[i], 0.0) << m.name;
    }
  }
}

// One variable with a finite limit is answered by F(b) - F(a) with the fixed
// error 2e-16 in single precision, never below 0. Codes are truncated toward
// zero: -0.5 is 0 (upper limit only) and 3.0 reads both limits.
TEST(EntryPoints, OneFiniteVariableIsAnsweredExactly) {
  struct Case {
    double nu, code, lo, up, expected;
    int n = 3;  // the finite variable is the second of three, or the only one
  };
  const Case cases[] = {
      {5, 2.0, -0.7, 1.3, mvtbox::studnt(5, 1.3) - mvtbox::studnt(5, -0.7)},
      {5, 3.0, -0.7, 1.3, mvtbox::studnt(5, 1.3) - mvtbox::studnt(5, -0.7)},
      {5, -0.5, -0.7, 1.3, mvtbox::studnt(5, 1.3)},
      {5, 0.0, kNaN, 1.3, mvtbox::studnt(5, 1.3)},  // an unread limit may be anything
      {5, 1.0, -0.7, kNaN, 1.0 - mvtbox::studnt(5, -0.7)},
      {5, 2.0, -kInf, 1.3, mvtbox::studnt(5, 1.3)},
      {5, 2.0, -0.7, kInf, 1.0 - mvtbox::studnt(5, -0.7)},
      // P(T > 8) = 6.29e-16 for nu = 10^5, below the rounding of the t series:
      // the difference came out as -2.3e-14; the answer is clipped at 0.
      {1e5, 1.0, 8.0, 0.0, 0.0},
      {1e5, 1.0, 8.0, 0.0, 0.0, 1},
      {1e5, 2.0, 8.0, kInf, 0.0, 1},
  };
  for (const Method& m : kMethods) {
    for (const Case& c : cases) {
      Batch b(1, c.n, -1);
      b.nu = c.nu;
      const int at = c.n > 1 ? 1 : 0;
      b.kind[at] = c.code;
      b.lower[at] = c.lo;
      b.upper[at] = c.up;
      b.run(m.call);
      EXPECT_EQ(b.value[0], c.expected) << m.name << " nu " << c.nu << " code " << c.code;
      EXPECT_FALSE(std::signbit(b.value[0])) << m.name;
      EXPECT_EQ(b.error[0], 2.000000033724767e-16) << m.name;
      EXPECT_EQ(b.status[0], 0.0) << m.name;
    }
  }
}

TEST(EntryPoints, MeaninglessInputIsRefused) {
  for (const Method& m : kMethods) {
    for (double nu : {0.0, -3.0, 0.9, kNaN, kInf}) {
      Batch b(1, 3, 2);
      b.nu = nu;
      b.run(m.call);
      expect_refused(b, 0, m.name);
    }
    Batch nan_lower(1, 3, 2);
    nan_lower.lower[2] = kNaN;
    nan_lower.run(m.call);
    expect_refused(nan_lower, 0, m.name);
    Batch nan_upper(1, 3, 0);
    nan_upper.upper[0] = kNaN;
    nan_upper.run(m.call);
    expect_refused(nan_upper, 0, m.name);
    // A refusal outranks an empty box found earlier in the same problem.
    Batch both(1, 3, 2);
    both.lower[0] = 2.0;
    both.upper[2] = kNaN;
    both.run(m.call);
    expect_refused(both, 0, m.name);
    // Only [-1, 1] holds correlations: just beyond either end is refused,
    // and so are the huge entries that gave "probabilities" outside [0, 1].
    for (double bad : {kNaN, kInf, -kInf, std::nextafter(1.0, 2.0), std::nextafter(-1.0, -2.0),
                       1.5, 3e186, -6.5e255}) {
      Batch c(1, 3, 2);
      c.correlation[2] = bad;
      c.run(m.call);
      expect_refused(c, 0, m.name);
    }
  }
}

// The matrix of the variables with a finite limit must be positive
// semi-definite within 1e-3 times its order (the context API's rule).
// Strongly indefinite matrices were answered with negative values and status
// 0; a rounded, a singular and a matrix indefinite only among unbounded
// variables keep their answers (the adaptive method's bits, from before the
// rule, pinned; the randomized methods near them).
TEST(EntryPoints, SemiDefinitenessDecidesRefusal) {
  struct Case {
    const char* what;
    std::vector<double> correlation;
    std::vector<double> kind;
    double adaptive_value;  // < 0: refused
  };
  const std::vector<double> minus_half(15 * 14 / 2, -0.5);
  const Case cases[] = {
      // Pairwise 0.9, 0.9, -0.9: smallest eigenvalue -0.8.
      {"indefinite", {0.9, 0.9, -0.9}, {2, 2, 2}, -1.0},
      // 15 variables, every pair -1/2: smallest eigenvalue -6.
      {"fifteen at -1/2", minus_half, std::vector<double>(15, 2.0), -1.0},
      // A refusal outranks an empty box.
      {"indefinite, empty box", {0.9, 0.9, -0.9}, {2, 2, 2}, -1.0},
      // cos 23, cos 89, cos 66 degrees to three decimals: smallest eigenvalue
      // -7.2e-4, within the tolerance.
      {"rounded", {0.921, 0.017, 0.407}, {2, 2, 2}, 0.5378452105665078},
      {"singular", {0.5, 0.5, -0.5}, {2, 2, 2}, 0.5110243466935982},
      // The last three variables, pairwise -0.9, have no finite limit.
      {"indefinite among the unbounded",
       {0.5, 0.0, 0.0, 0.0, 0.0, -0.9, 0.0, 0.0, -0.9, -0.9},
       {2, 2, -1, -1, -1},
       0.58569100807631513},
  };
  for (const Method& m : kMethods) {
    for (const Case& c : cases) {
      const int n = static_cast<int>(c.kind.size());
      Batch b(1, n, 2, -1.0, 1.5);
      b.nu = 7;
      b.kind = c.kind;
      b.correlation = c.correlation;
      b.abs_tol = 1e-4;
      if (std::string(c.what).find("empty") != std::string::npos) b.upper[1] = -1.0;
      b.run(m.call);
      if (c.adaptive_value < 0.0) {
        expect_refused(b, 0, m.name);
        continue;
      }
      EXPECT_NE(b.status[0], 2.0) << m.name << " " << c.what;
      if (m.call == _dllsadmvt) {
        EXPECT_NEAR(b.value[0], c.adaptive_value, 1e-15) << c.what;
      } else {
        EXPECT_NEAR(b.value[0], c.adaptive_value, 1e-2) << m.name << " " << c.what;
      }
    }
  }
}

// Exactly -1 and 1 are correlations (a singular matrix), and entries beyond
// the n(n-1)/2 a problem uses are never read.
TEST(EntryPoints, CorrelationsAtTheEndsOfTheRangeAreAccepted) {
  for (const Method& m : kMethods) {
    for (double rho : {1.0, -1.0}) {
      Batch b(1, 2, 0, 0.0, 0.0);
      b.correlation = {rho, kNaN};
      b.run(m.call);
      // P(T1 <= 0, T2 <= 0) = 1/4 + asin(rho)/(2 pi): 1/2 for rho = 1, 0 for -1.
      EXPECT_NE(b.status[0], 2.0) << m.name << " rho=" << rho;
      EXPECT_NEAR(b.value[0], rho > 0 ? 0.5 : 0.0, 3e-3) << m.name << " rho=" << rho;
    }
  }
}

// Reversed or equal limits make the box empty or flat: probability exactly 0.
TEST(EntryPoints, EmptyBoxesHaveProbabilityZero) {
  struct Case {
    double lo, up;
  };
  const Case cases[] = {{1.0, -1.0}, {0.5, 0.5}, {kInf, kInf}, {-kInf, -kInf}, {kInf, -kInf}};
  for (const Method& m : kMethods) {
    for (const Case& c : cases) {
      Batch b(1, 3, 2);
      b.lower[1] = c.lo;
      b.upper[1] = c.up;
      b.run(m.call);
      EXPECT_EQ(b.value[0], 0.0) << m.name;
      EXPECT_EQ(b.error[0], 0.0) << m.name;
      EXPECT_EQ(b.status[0], 0.0) << m.name;
    }
  }
}

TEST(EntryPoints, HostArraysAreUnchanged) {
  for (const Method& m : kMethods) {
    Batch b(2, 3, 2, -1.0, 1.5);
    b.kind[1] = 0.0;
    b.kind[5] = 1.0;
    b.max_points = 3000;
    const Batch before = b;
    b.run(m.call);
    EXPECT_EQ(b.lower, before.lower) << m.name;
    EXPECT_EQ(b.upper, before.upper) << m.name;
    EXPECT_EQ(b.kind, before.kind) << m.name;
    EXPECT_EQ(b.correlation, before.correlation) << m.name;
  }
}

// Problems of a batch run in order on one random stream, so two copies of a
// problem get different estimates of the same probability.
TEST(EntryPoints, RandomStreamContinuesAcrossProblemsOfABatch) {
  Batch b(2, 3, 2, -1.0, 1.5);
  b.max_points = 500000;
  b.run(_dllranmvt);
  EXPECT_EQ(b.status[0], 0.0);
  EXPECT_EQ(b.status[1], 0.0);
  EXPECT_NE(b.value[0], b.value[1]);
  EXPECT_NEAR(b.value[0], b.value[1], b.error[0] + b.error[1]);
}

}  // namespace
