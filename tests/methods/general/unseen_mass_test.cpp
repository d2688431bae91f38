// The radial mass the general method's points cannot have seen
// (general_method.h, unseen_radial_mass): what it rests on, and bounds that
// hold against the exact mass of problems whose probability given the radius
// is known, p(S) = prod_i (Phi(b_i S - d_i) - Phi(a_i S - d_i)) for one
// variable or independent ones.
//
// References: unseen_mass_reference.py beside this file (mpmath quadrature
// over S); the rows below are its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "factored/factored_problem.h"
#include "methods/general/general_method.h"
#include "qmc/lattice.h"
#include "qmc/randomized_qmc.h"

namespace {

namespace g = mvtbox::general;

constexpr double kInf = INFINITY;

// Each shift's smallest radial coordinate is uniform on [0, 1/N] only when
// the coordinate's generator is odd (the N points of a shift are then the
// full grid i / N): the radius is the first coordinate, or the last of any
// dimension, so every component must be.
TEST(UnseenMass, EveryLatticeComponentIsOdd) {
  const std::uint32_t* z = mvtbox::qmc::lattice_vector();
  for (int j = 0; j < mvtbox::qmc::kLatticeDimension; ++j) EXPECT_EQ(z[j] % 2u, 1u) << j;
}

// The share t is the engine's level over its shifts: every shift's smallest
// coordinate is above t with probability (1 - t N)^q = 1 - level.
TEST(UnseenMass, TheShareIsTheEnginesLevelOverItsShifts) {
  for (const std::int64_t evaluations :
       {std::int64_t{4096}, std::int64_t{16384}, std::int64_t{1048576}, std::int64_t{1} << 30}) {
    const double t = g::unseen_radius_fraction(evaluations);
    const double per_shift = static_cast<double>(evaluations) / mvtbox::qmc::kShifts;
    EXPECT_NEAR(std::pow(1.0 - t * per_shift, mvtbox::qmc::kShifts), 1.0 - mvtbox::qmc::kLevel,
                1e-12)
        << evaluations;
  }
}

// The normal law has no radius: nothing is unseen.
TEST(UnseenMass, TheNormalLawHasNone) {
  const double lower[] = {3.0, 3.0}, upper[] = {kInf, kInf}, rho[] = {0.5};
  g::GeneralInput in;
  in.n = 2;
  in.nu = kInf;
  in.lower = lower;
  in.upper = upper;
  in.matrix = rho;
  g::FactoredProblem f;
  g::factor_problem(in, f);
  const g::UnseenMass m = g::unseen_radial_mass(f, 4096, 1e-3);
  EXPECT_EQ(m.below, 0.0);
  EXPECT_EQ(m.above, 0.0);
}

// The bounds against the exact unseen mass at each end (the mass between
// the integrand and the integrand clamped at the radius of share t), given
// P itself as the seen share; and not so loose as to say nothing (within
// kSlack of the exact mass, or of t P where that is below it, where the
// exact mass is small).
TEST(UnseenMass, BoundsHoldAgainstTheExactMass) {
  constexpr double kSlack = 50.0;
  struct Row {
    const char* what;
    double nu;
    std::int64_t evaluations;
    double probability, below, above;
    // Whether the bound is within kSlack: not for a limit of 1000, whose
    // conditional probability reaches the cone's 1/2 only at radii far
    // below s0 (the bound there is t / 2: all that a box can hide).
    bool tight = true;
  };
  struct Limits {
    std::vector<double> lower, upper, delta;
  };
  const Row rows[] = {
      {"nu 3, lower limit 2", 3.0, 4096, 0.069662984279421588, 2.4133995207015374e-5, 1.6806345797195613e-9},
      {"nu 3, lower limit 2", 3.0, 1048576, 0.069662984279421588, 1.4947518901736505e-8, 2.1953255553359259e-15},
      {"nu 2.5, lower limit 1000", 2.5, 32768, 2.2747463948307452e-8, 2.2747463948307452e-8, 0.0,
       false},
      {"nu 10, interval +-0.5", 10.0, 4096, 0.37210639425702706, 1.9607932296582286e-5, 2.5039848719462049e-5},
      {"nu 1, interval 0.5 to 1", 1.0, 65536, 0.10241638234956673, 7.7187174818222277e-10, 4.1339419020103483e-7},
      {"nu 4.5, limits 1 and 3", 4.5, 16384, 0.0053342625516722465, 5.1883864732776524e-6, 4.4395933822246594e-17},
      {"nu 30, upper limit -4", 30.0, 4096, 0.00019092281804187842, 3.4058410728738556e-6, 6.5247330921151617e-12},
      {"nu 5, noncentral 1, upper limit 0.5", 5.0, 8192, 0.30212586193611357, 2.5904229669069852e-6, 1.2978371408272514e-5},
  };
  const Limits limits[] = {
      {{2.0}, {kInf}, {}},        {{2.0}, {kInf}, {}},     {{1000.0}, {kInf}, {}},
      {{-0.5}, {0.5}, {}},        {{0.5}, {1.0}, {}},      {{1.0, 3.0}, {kInf, kInf}, {}},
      {{-kInf}, {-4.0}, {}},      {{-kInf}, {0.5}, {1.0}},
  };
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    const Row& row = rows[k];
    const Limits& l = limits[k];
    SCOPED_TRACE(testing::Message() << row.what << ", " << row.evaluations << " evaluations");
    const double rho[] = {0.0};
    g::GeneralInput in;
    in.n = static_cast<int>(l.lower.size());
    in.nu = row.nu;
    in.lower = l.lower.data();
    in.upper = l.upper.data();
    in.matrix = rho;
    in.delta = l.delta.empty() ? nullptr : l.delta.data();
    g::FactoredProblem f;
    g::factor_problem(in, f);
    const g::UnseenMass m = g::unseen_radial_mass(f, row.evaluations, row.probability);
    EXPECT_GE(m.below, row.below * (1.0 - 1e-9));
    EXPECT_GE(m.above, row.above * (1.0 - 1e-9));
    const double t = g::unseen_radius_fraction(row.evaluations);
    if (!row.tight) {
      EXPECT_LE(m.below, 0.5 * t * (1.0 + 1e-12));
      continue;
    }
    EXPECT_LE(m.below, kSlack * std::max(row.below, t * row.probability));
    EXPECT_LE(m.above, kSlack * std::max(row.above, t * row.probability));
  }
}

}  // namespace
