#include "random/normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "random/uniform.h"
#include "support/ulps.h"

namespace mvtbox {
namespace {

bool same_state(const UniformState& a, const UniformState& b) {
  return a.x1 == b.x1 && a.x2 == b.x2 && a.x3 == b.x3 && a.y1 == b.y1 && a.y2 == b.y2 &&
         a.y3 == b.y3;
}

int strip_of(double u) { return to_int32(128.0 * u) % 64 + 1; }

// The first three variates after load. The first two are rectangle draws
// (strips 59 and 63, value (2u - 1) V[j] exactly); the third is from strip 54
// and passes the wedge test after a third uniform, so seven uniforms in all.
TEST(Normal, FirstThreeVariatesAfterLoad) {
  UniformState replay;
  double u[7];
  for (double& v : u) v = uni(replay);
  EXPECT_EQ(strip_of(u[1]), 59);
  EXPECT_EQ(strip_of(u[3]), 63);
  EXPECT_EQ(strip_of(u[5]), 54);

  UniformState s;
  const double z1 = rnor(s);
  const double z2 = rnor(s);
  const double z3 = rnor(s);
  EXPECT_EQ(z1, (u[0] + u[0] - 1.0) * 2.5834658);
  EXPECT_EQ(z2, (u[2] + u[2] - 1.0) * 2.7769943);
  EXPECT_EQ(z3, (u[4] + u[4] - 1.0) * 2.2725185);
  EXPECT_NEAR(z1, 0.7811112949, 1e-10);
  EXPECT_NEAR(z2, -1.6869631716, 1e-10);
  EXPECT_NEAR(z3, 2.2313719805, 1e-10);
  EXPECT_TRUE(same_state(s, replay));
}

// Golden draws from a fresh stream: the first to leave through each of the
// later exits (the substitute z once the wedge sum passes its upper bound, z
// by the first density test, x by the second, the tail), and the first whose
// exit changes when the constant of either density test is moved in its last
// written digit. Found by tracing the exit of every draw in an instrumented
// scratch copy; values and counts agree with an independent transcription of
// the generator. `uniforms` counts the uniforms drawn up to and including the
// variate (two per draw, a third for the wedge, two per pass of the tail
// loop), so it pins the wedge and tail draws before it. Only the tail value
// passes through log; the others are made of + - * / alone.
TEST(Normal, FirstDrawThroughEachLaterExit) {
  const struct {
    const char* exit;
    int draw;  // from 0
    long uniforms;
    double value;
    std::int64_t max_ulps;
  } cases[] = {
      {"tail", 64, 135, 3.2863109441386569, testing::kFewUlps},
      {"substitute, wedge sum above the bound", 93, 197, -0.098458740019339963, 0},
      {"substitute, first density test", 196, 407, -0.13472382123635712, 0},
      {"x, second density test", 1186, 2421, -1.7054161466388633, 0},
      {"substitute, close to the first test's bound", 445174, 909872, -0.16685224225494977, 0},
      {"x, close to the second test's bound", 1689065, 3451844, 0.42392238103093377, 0},
  };
  for (const auto& c : cases) {
    UniformState s;
    double z = 0.0;
    for (int k = 0; k <= c.draw; ++k) z = rnor(s);
    EXPECT_LE(testing::ulps_apart(z, c.value), c.max_ulps) << c.exit << ": " << z;
    UniformState replay;
    for (long k = 0; k < c.uniforms; ++k) uni(replay);
    EXPECT_TRUE(same_state(s, replay)) << c.exit;
  }
}

// Moments, the tail fraction beyond the last strip and the distribution
// function at a few points, over many draws, each within about five
// standard errors.
TEST(Normal, MomentsTailFractionAndDistribution) {
  constexpr int kDraws = 1000000;
  constexpr double kTail = 2.7769943;
  const double points[] = {-2.0, -1.0, -0.25, 0.5, 1.5};
  int below[5] = {};
  UniformState s;
  double sum = 0.0, sum2 = 0.0, sum4 = 0.0;
  int tail = 0;
  for (int i = 0; i < kDraws; ++i) {
    const double z = rnor(s);
    sum += z;
    sum2 += z * z;
    sum4 += z * z * z * z;
    if (std::fabs(z) > kTail) ++tail;
    for (int k = 0; k < 5; ++k) below[k] += z <= points[k];
  }
  const double n = kDraws;
  EXPECT_NEAR(sum / n, 0.0, 5e-3);
  EXPECT_NEAR(sum2 / n, 1.0, 7e-3);
  EXPECT_NEAR(sum4 / n, 3.0, 0.05);
  const double tail_p = std::erfc(kTail / std::sqrt(2.0));  // about 0.0055
  EXPECT_NEAR(tail / n, tail_p, 5.0 * std::sqrt(tail_p / n));
  for (int k = 0; k < 5; ++k) {
    const double p = 0.5 * std::erfc(-points[k] / std::sqrt(2.0));
    EXPECT_NEAR(below[k] / n, p, 5.0 * std::sqrt(p * (1.0 - p) / n)) << points[k];
  }
}

}  // namespace
}  // namespace mvtbox
