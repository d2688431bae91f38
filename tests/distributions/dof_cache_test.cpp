// The per-nu table of stdjac and stdinv: whatever it holds, and in whatever
// order it was filled, it gives the bits that a fresh table gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "distributions/hill_quantile.h"
#include "distributions/quantiles.h"
#include "distributions/student_t.h"

namespace mvtbox {
namespace {

// Each worker owns a copy and the library keeps a constant-initialised one.
static_assert(std::is_trivially_copyable_v<StdjacCache>);
constinit StdjacCache g_constant_initialised;

std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// Degrees of freedom in a scrambled order: the closed forms 1 and 2, the
// small-nu term of Hill's start (3, 4), 5, 30, a run of 20 consecutive
// values as one evaluation of the integrand asks for them (30 .. 49, here
// out of order), values sharing a slot (3, 35, 67; 30, 62, 94; 5 and 100005)
// and a large nu.
constexpr Dof kScrambled[] = {
    62, 3,  41, 1,  30, 100005, 35, 47, 2,  33, 4,  67, 38, 5,  49, 31, 94,
    44, 36, 30, 39, 3,  46, 32, 42, 62, 34, 45, 48, 40, 37, 43, 5,  35, 100005, 67, 94,
};

// Both formulas of Hill's start (the far tail only for small nu and small
// tails), the exactly central p, the two-term series of the normal branch
// (0.525) and p outside (0, 1).
constexpr double kProbabilities[] = {1e-300, 1e-20, 1e-8, 0.01, 0.02, 0.1, 0.3, 0.5,
                                     0.525,  0.9,   0.97, 0.99, 1.0 - 1e-12, 0.0, 1.0};

TEST(DofCache, CasesReachBothFormulasOfTheStart) {
  int far_tail = 0;
  int normal_expansion = 0;
  for (Dof nu : kScrambled) {
    if (nu < 3) continue;
    for (double p : kProbabilities) {
      if (!(p > 0.0 && p < 1.0)) continue;
      HillBranch branch;
      hill_quantile(nu, p, branch);
      (branch == HillBranch::kFarTail ? far_tail : normal_expansion) += 1;
    }
  }
  EXPECT_GE(far_tail, 20);
  EXPECT_GE(normal_expansion, 20);
}

// Quantiles and reciprocal densities from one table used throughout, twice
// over the scrambled list, against a fresh table per call.
TEST(DofCache, WarmTableGivesTheBitsOfAFreshOne) {
  StdjacCache warm;
  for (int round = 0; round < 2; ++round) {
    for (Dof nu : kScrambled) {
      for (double p : kProbabilities) {
        StdjacCache fresh;
        const double q = stdinv(warm, nu, p);
        ASSERT_EQ(bits(q), bits(stdinv(fresh, nu, p))) << nu << " " << p;
        StdjacCache fresh_density;
        ASSERT_EQ(bits(stdjac(warm, nu, q)), bits(stdjac(fresh_density, nu, q)))
            << nu << " " << p;
      }
    }
  }
}

// The constant-initialised table and a copy of a warm one answer alike.
TEST(DofCache, ConstantInitialisedAndCopiedTablesGiveTheSameBits) {
  StdjacCache warm;
  for (Dof nu : kScrambled) stdinv(warm, nu, 0.1);
  StdjacCache copy = warm;
  for (Dof nu : kScrambled) {
    for (double p : {1e-8, 0.3, 0.97}) {
      const double q = stdinv(g_constant_initialised, nu, p);
      EXPECT_EQ(bits(stdinv(copy, nu, p)), bits(q)) << nu << " " << p;
      EXPECT_EQ(bits(stdjac(copy, nu, q)), bits(stdjac(g_constant_initialised, nu, q)))
          << nu << " " << p;
    }
  }
}

// A run of kSlots consecutive nu, the most the integrand asks for in a row,
// stays whole; a value kSlots further on takes the slot over with its full
// nu as the key, up to the largest nu the integrand reaches (2^31 + 19, where
// p = 1/2 needs the start but no correction step). nu <= 2 is never kept.
TEST(DofCache, ConsecutiveDegreesOfFreedomKeepTheirSlots) {
  StdjacCache cache;
  for (Dof nu : {-7, -1, 0, 1, 2}) {
    stdinv(cache, nu, 0.3);
    stdjac(cache, nu, 0.3);
  }
  for (const DofConstants& slot : cache.slot) {
    EXPECT_EQ(slot.quantile_nu, 0);
    EXPECT_EQ(slot.density_nu, 0);
  }

  constexpr Dof kFirst = 30;
  for (Dof nu = kFirst; nu < kFirst + StdjacCache::kSlots; ++nu) stdinv(cache, nu, 0.3);
  for (Dof nu = kFirst; nu < kFirst + StdjacCache::kSlots; ++nu) {
    EXPECT_EQ(dof_slot(cache, nu).quantile_nu, nu);
    EXPECT_EQ(dof_slot(cache, nu).density_nu, nu);
  }

  const Dof far = kFirst + StdjacCache::kSlots;
  stdjac(cache, far, 0.3);
  EXPECT_EQ(dof_slot(cache, kFirst).density_nu, far);
  EXPECT_EQ(dof_slot(cache, kFirst).quantile_nu, kFirst);  // not asked for yet

  constexpr Dof kLargest = (Dof{1} << 31) + 19;
  for (Dof nu : {kLargest - StdjacCache::kSlots, kLargest}) {
    EXPECT_EQ(stdinv(cache, nu, 0.5), 0.0);
    EXPECT_EQ(dof_slot(cache, nu).quantile_nu, nu);
  }
  EXPECT_EQ(dof_slot(cache, kLargest - StdjacCache::kSlots).quantile_nu, kLargest);
}

}  // namespace
}  // namespace mvtbox
