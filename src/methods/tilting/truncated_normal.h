// The standard normal law on an interval [a, b], in the far tails too: the log
// of its mass, the mean and variance of the truncated law, and sampling by
// inversion. These are the one-variable pieces of minimax exponential tilting
// (Z. I. Botev, The normal law under linear restrictions: simulation and
// estimation via minimax tilting, J. R. Stat. Soc. B 79, 2017, section 4 and
// appendix): every quantity is formed from log Q(x) = log P(Z > x) and the
// Mills ratio, never from 1 - Phi, so that intervals at 40 or 10^100 standard
// deviations keep their relative accuracy.
//
// Room: src/methods/tilting (the tilting method). Uses distributions (the
// normal quantile), common, and Boost.Math's Gauss-Legendre nodes.
#pragma once

namespace mvtbox::tilting {

// log P(Z > x) for every x (-inf at x = +inf, 0 at x = -inf).
double log_upper_tail(double x);

// log(Phi(b) - Phi(a)); -inf when the interval is empty or has no width.
double log_normal_mass(double a, double b);

// The truncated law N(0, 1) restricted to [a, b], a < b.
struct TruncatedMoments {
  double log_mass = 0.0;   // log(Phi(b) - Phi(a))
  double mean = 0.0;       // E[Y]
  double above_lower = 0.0;  // E[Y] - a, without cancellation for a far out; E[Y] when a is -inf
  double variance = 1.0;   // Var[Y]
  double curvature = 0.0;  // 1 - Var[Y]: minus the second derivative of the log mass in a shift
  double density_a = 0.0;  // phi(a) / (Phi(b) - Phi(a)); 0 when a is -inf
  double density_b = 0.0;  // phi(b) / (Phi(b) - Phi(a)); 0 when b is +inf
};
TruncatedMoments truncated_moments(double a, double b);

// log R(x) for x >= 0, R(x) = Q(x)/phi(x) the Mills ratio.
double log_mills_ratio(double x);

// y - a for the u-quantile y of N(0, 1) restricted to [a, inf): exact also
// where y and a agree in all their digits (a of 10^100 gives y - a of about
// -log(1 - u)/a).
double upper_tail_quantile_offset(double a, double u);

// The u-quantile (0 < u < 1) of N(0, 1) restricted to [a, b], a < b, and the
// log of the interval's mass in *log_mass. The value lies in [a, b].
double truncated_normal_quantile(double a, double b, double u, double* log_mass);

}  // namespace mvtbox::tilting
