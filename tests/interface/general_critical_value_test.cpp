// Critical values of the general problem form at extreme levels: the upper
// tail at p = 1e-8 and below (searched on log P by tilting), the lower tail
// at p = 1 - 1e-8 (the Bonferroni bounds), against references computed by
// one-dimensional quadrature (tests/data/tilting/critical_reference.py, its
// output critical_reference.txt); the legacy methods' results through the
// same entry; refusals; and the stream left one substream ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Equicorrelated {
  std::vector<double> matrix;
  mvtbox_general_problem problem{};
  Equicorrelated(int n, double rho, double nu)
      : matrix(static_cast<std::size_t>(n) * (n - 1) / 2, rho) {
    problem.size = sizeof problem;
    problem.n = n;
    problem.nu = nu;
    problem.matrix_kind = MVTBOX_MATRIX_CORRELATION;
    problem.matrix = matrix.data();
  }
};

mvtbox_quantile_result critical(const mvtbox_general_problem& p, int tail, double level,
                                int method = MVTBOX_TILTING) {
  mvtbox_context* c = mvtbox_context_new();
  mvtbox_quantile_result r{};
  mvtbox_general_critical_value(c, method, &p, tail, level, nullptr, &r);
  mvtbox_context_free(c);
  return r;
}

// The reference lies within the reported c_error, which is small.
void expect_critical(const mvtbox_quantile_result& r, double c, double largest_error) {
  EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_LE(std::fabs(r.c - c), r.c_error) << "c " << r.c << " want " << c;
  EXPECT_LE(r.c_error, largest_error);
}

TEST(GeneralCriticalValue, UpperTailAtSmallLevelsSearchedOnLogP) {
  struct Case {
    int n;
    double rho, p, c;
  };
  // critical_reference.py; n = 1 is the normal quantile Q(c) = p.
  const Case cases[] = {
      {1, 0.0, 1e-10, 6.3613409024040562},
      {1, 0.0, 1e-50, 14.933337534788489},
      {5, 0.5, 1e-8, 3.7988017243959345},
      {10, 0.3, 1e-20, 4.9109784223175017},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "n " << k.n << " p " << k.p);
    Equicorrelated e(k.n, k.rho, kInf);
    const mvtbox_quantile_result r = critical(e.problem, MVTBOX_TAIL_UPPER, k.p);
    expect_critical(r, k.c, 1e-3);
    // The probability at c is p within its relative error.
    EXPECT_NEAR(r.probability / k.p, 1.0, 4.0 * r.probability_error / k.p + 1e-3);
  }
}

TEST(GeneralCriticalValue, LowerTailNearOneFromTheBonferroniBounds) {
  struct Case {
    int n;
    double rho, q, c;
  };
  const Case cases[] = {
      {10, 0.5, 1e-8, 5.9975255609943342},
      {50, 0.2, 1e-10, 6.9371813974579616},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "n " << k.n << " 1 - p " << k.q);
    Equicorrelated e(k.n, k.rho, kInf);
    const mvtbox_quantile_result r = critical(e.problem, MVTBOX_TAIL_LOWER, 1.0 - k.q);
    // The pair bounds leave a gap of a few tenths of a percent of 1 - p.
    expect_critical(r, k.c, 5e-3);
    // Nothing was integrated: the bounds are univariate tails.
    EXPECT_EQ(r.evaluations, 0);
    EXPECT_LE(r.probability_error, 0.05 * k.q);
  }
  // Two-sided: c lies beyond the one-sided value of the same level.
  Equicorrelated e(10, 0.5, kInf);
  const mvtbox_quantile_result one = critical(e.problem, MVTBOX_TAIL_LOWER, 1.0 - 1e-8);
  const mvtbox_quantile_result two = critical(e.problem, MVTBOX_TAIL_BOTH, 1.0 - 1e-8);
  EXPECT_EQ(two.status, MVTBOX_TOLERANCE_MET);
  EXPECT_EQ(two.evaluations, 0);
  EXPECT_GT(two.c - two.c_error, one.c + one.c_error);
}

TEST(GeneralCriticalValue, LegacyMethodsGiveTheirOwnSearch) {
  Equicorrelated e(3, 0.5, 8.0);
  mvtbox_problem legacy{3, 8, nullptr, nullptr, e.matrix.data()};
  mvtbox_context* a = mvtbox_context_new();
  mvtbox_context* b = mvtbox_context_new();
  mvtbox_quantile_result ra{}, rb{};
  mvtbox_general_critical_value(a, MVTBOX_LATTICE, &e.problem, MVTBOX_TAIL_BOTH, 0.95, nullptr, &ra);
  mvtbox_critical_value(b, MVTBOX_LATTICE, &legacy, MVTBOX_TAIL_BOTH, 0.95, nullptr, &rb);
  EXPECT_EQ(ra.c, rb.c);
  EXPECT_EQ(ra.probability, rb.probability);
  mvtbox_context_free(a);
  mvtbox_context_free(b);
  // Real nu cannot be expressed there.
  e.problem.nu = 8.5;
  const mvtbox_quantile_result r = critical(e.problem, MVTBOX_TAIL_BOTH, 0.95, MVTBOX_LATTICE);
  EXPECT_EQ(r.status, MVTBOX_REFUSED);
  EXPECT_EQ(r.reason, MVTBOX_REASON_DEGREES_OF_FREEDOM);
}

TEST(GeneralCriticalValue, RefusalsAndTheStreamAfterwards) {
  Equicorrelated e(4, 0.5, 3.0);
  for (double p : {0.0, 1.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    const mvtbox_quantile_result r = critical(e.problem, MVTBOX_TAIL_UPPER, p);
    EXPECT_EQ(r.status, MVTBOX_REFUSED) << p;
    EXPECT_EQ(r.reason, MVTBOX_REASON_PROBABILITY) << p;
    EXPECT_EQ(r.c, 0.0);
    EXPECT_TRUE(std::isinf(r.c_error));
  }
  EXPECT_EQ(critical(e.problem, 7, 0.5).reason, MVTBOX_REASON_INVALID_ARGUMENT);
  Equicorrelated empty(0, 0.0, 3.0);
  EXPECT_EQ(critical(empty.problem, MVTBOX_TAIL_LOWER, 0.5).reason, MVTBOX_REASON_PROBABILITY);
  e.problem.nu = -1.0;
  EXPECT_EQ(critical(e.problem, MVTBOX_TAIL_LOWER, 0.5).reason, MVTBOX_REASON_DEGREES_OF_FREEDOM);
  e.problem.nu = 3.0;

  // Afterwards the stream stands one substream ahead, whatever the outcome.
  for (double p : {0.9, 2.0}) {
    mvtbox_context* c = mvtbox_context_new();
    mvtbox_context* reference = mvtbox_context_new();
    mvtbox_context_substream(reference, 1);
    mvtbox_quantile_result r{};
    mvtbox_general_critical_value(c, MVTBOX_TILTING, &e.problem, MVTBOX_TAIL_LOWER, p, nullptr, &r);
    int32_t got[6], want[6];
    mvtbox_context_get_stream(c, got);
    mvtbox_context_get_stream(reference, want);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << p;
    mvtbox_context_free(c);
    mvtbox_context_free(reference);
  }
}

}  // namespace
