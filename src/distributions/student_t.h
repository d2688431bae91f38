// Student t distribution function and reciprocal density for integer degrees
// of freedom, by the closed-form finite series (no iteration to a tolerance).
#pragma once

#include <cstdint>
#include <limits>

namespace mvtbox {

// DEPARTURE(mend): degrees of freedom are 64-bit so that nu + i - 1 never
// overflows for any 32-bit nu a host passes.
using Dof = std::int64_t;

// The part of Hill's quantile start (hill_quantile.h) that depends on nu
// alone, as the start computes it: a = 1/(nu - 1/2) with nu in single
// precision, b = 48/a^2, c and d of Algorithm 396 before any p enters, 2/nu
// (the power of the branch test), a + 0.05 (the branch bound), 0.089 d and
// 0.5/(nu + 4) (two terms of the far-tail formula), and the x = d 2p from
// which the branch test is known without its power (infinite when unknown).
struct HillCoefficients {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  double d = 0.0;
  double exponent = 0.0;
  double far_tail_bound = 0.0;
  double far_tail_d = 0.0;
  double far_tail_term = 0.0;
  double normal_threshold = std::numeric_limits<double>::infinity();
};

// What stdjac and stdinv keep for one nu >= 3. The two parts are filled
// separately, each when first asked for, so that a quantile that needs no
// correction step never pays for the density factor's product of nu/2 terms.
struct DofConstants {
  Dof quantile_nu = 0;  // the nu of `hill`, 0 while empty
  Dof density_nu = 0;   // the nu of `k`, 0 while empty
  // K = sqrt(nu pi) Gamma(nu/2) / Gamma((nu+1)/2), the density factor of stdjac.
  double k = 0.0;
  HillCoefficients hill;
};

// The quantities of stdjac and stdinv that depend only on the degrees of
// freedom, kept per nu so that they are built once, not on every call. The
// transformed integrand asks for nu, nu + 1, ..., nu + m - 1 (m <= 20) in
// turn; slot nu mod kSlots holds nu, so such a run of fewer than kSlots
// consecutive values never evicts itself. The slots carry their full nu as
// the key, so any nu is answered (a collision only refills the slot), and
// the values are those the same expressions give without the table, bit for
// bit. nu = 1, 2 (closed forms) and nu <= 0 neither read nor write it. A
// plain value: no allocation, cheap to copy, constant-initialisable.
struct StdjacCache {
  static constexpr int kSlots = 32;
  DofConstants slot[kSlots] = {};
};

// The slot of `cache` that belongs to nu.
inline DofConstants& dof_slot(StdjacCache& cache, Dof nu) {
  return cache.slot[static_cast<std::uint64_t>(nu) % StdjacCache::kSlots];
}

// P(T <= t) for T ~ t(nu). Infinite t, or a t whose square overflows, gives
// the limits 0 and 1.
double studnt(Dof nu, double t);

// fa = studnt(nu, a) and fb = studnt(nu, b), bit for bit, in about the time
// of one: the two series run side by side.
void studnt_pair(Dof nu, double a, double b, double& fa, double& fb);

// f[l] = studnt(nu, t[l]) for l = 0..3, bit for bit: four series side by side
// (both limits of two independent evaluations).
void studnt_quad(Dof nu, const double t[4], double f[4]);

// 1/f(t), f the t(nu) density; the derivative of the quantile function.
double stdjac(StdjacCache& cache, Dof nu, double t);

}  // namespace mvtbox
