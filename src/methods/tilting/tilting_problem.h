// The ordered, factored form the tilting method works on, and the tilting
// parameters found for it.
//
//   lower_k rho <= Z_k + sum_(j<k) L_kj Z_j + offset_k <= upper_k rho,  k = 0..n-1,
//
// Z_k independent standard normal; rho = R / sqrt(nu) with R ~ chi(nu)
// independent of Z for the t law, rho = 1 for the normal law (nu infinite).
// This is the separation-of-variables form of Genz and Bretz (2009, section
// 4.1) with every row divided by its diagonal entry of the Cholesky factor;
// offset carries a noncentrality (zero for the central and shifted laws,
// whose shift is in the limits).
//
// DEPARTURE(choice): singular problems add two kinds of restriction, exact
// in the sampler and left out of the saddle point (the estimator stays
// unbiased; only its variance feels them): a bound lower_coef rho - offset <= Z_row <=
// upper_coef rho - offset on one row's own variable, and a constraint row
// lower rho <= sum_j coef_j Z_j + offset <= upper rho over all variables.
//
// Room: src/methods/tilting. Built from the factored problem
// (factored/factored_problem.h).
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "factored/factored_problem.h"

namespace mvtbox::tilting {

struct Bound {
  int row = 0;
  double lower_coef = -std::numeric_limits<double>::infinity();
  double upper_coef = std::numeric_limits<double>::infinity();
  double offset = 0.0;
};

struct Constraint {
  std::vector<double> coef;  // n values
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
  double offset = 0.0;
};

struct TiltingProblem {
  int n = 0;
  double nu = std::numeric_limits<double>::infinity();
  // Row-major n x n; only the strictly lower part (j < k) is read.
  std::vector<double> factor;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> offset;
  std::vector<Bound> bounds;  // sorted by row
  std::vector<Constraint> constraints;

  double at(int k, int j) const { return factor[static_cast<std::size_t>(k) * n + j]; }
  bool radial() const { return nu != std::numeric_limits<double>::infinity(); }
};

// The factored form of a general problem: its independent rows, with its
// single-row bounds and constraint rows. False when the box is empty.
bool from_factored(const general::FactoredProblem& factored, TiltingProblem& problem);

// The saddle point of the log-likelihood ratio psi (Botev 2017, section 3;
// for the radial variable Botev and L'Ecuyer 2015): x and mu for rows
// 0..n-2 (mu of the last row is 0), and for the t law r and eta, the
// proposal of R being N(eta, 1) restricted to r > 0.
struct TiltingParameters {
  std::vector<double> x;
  std::vector<double> mu;
  double r = 0.0;
  double eta = 0.0;
  // log of the chi(nu) density's constant times sqrt(2 pi), the fixed part of
  // the radial likelihood ratio (set by the solver for the t law).
  double log_chi = 0.0;
  // When positive, R is drawn as radial_scale times a chi(radial_dof)
  // variable instead of from N(eta, 1) (tilting.cpp).
  double radial_scale = 0.0;
  double radial_dof = 0.0;
  double psi = 0.0;  // psi at the saddle point (for a saddle inside the box, log of an upper bound of P)
  int iterations = 0;
  double residual = 0.0;  // largest gradient component at the end
};

}  // namespace mvtbox::tilting
