// Problem set-up: limit standardisation, variable ordering and the pivoted
// Cholesky factor that the transformed integrand works with.
#pragma once

#include <cstdint>

#include "common/stop.h"
#include "distributions/student_t.h"
#include "setup/transform_state.h"

namespace mvtbox {

struct SetupResult {
  std::int32_t infinite_count = 0;
  double lower_probability = 0.0;
  double upper_probability = 1.0;
};

// (d, e) = (F(a), F(b)) with F the t(nu) distribution function; an infinite
// limit (by its code) gives 0 or 1. Limits are not compared.
void mvtlms(Dof nu, double a, double b, std::int32_t kind, double& d, double& e);

// mvtlms for two evaluations with the same limit kind: (d[l], e[l]) are the
// bits of mvtlms(nu, a[l], b[l], kind, ...), the series of both run together.
void mvtlms_pair(Dof nu, const double a[2], const double b[2], std::int32_t kind, double d[2],
                 double e[2]);

// Exchanges variables p and q (1 <= p < q <= n, numbered from 1) in the three
// arrays and, as rows and columns, in the packed lower triangle with diagonal.
void rcswap(int p, int q, double* scaled_lower, double* scaled_upper, std::int32_t* ordered_kind,
            int n, double* packed);

// The first steps of both set-ups. Copies limits and codes into the working
// arrays (a limit its code declares infinite reads as 0; a variable with both
// limits infinite keeps whatever its entries held) and builds the packed
// correlation matrix with unit diagonal from the host's strictly lower
// triangle. Returns the number of variables with both limits infinite.
int copy_problem(int n, const double* lower, const double* upper, const double* correlation,
                 const std::int32_t* limit_kind, double* scaled_lower, double* scaled_upper,
                 std::int32_t* ordered_kind, double* packed);

// Moves the variables with both limits infinite behind the r others: each
// variable with a finite limit found from the tail trades places with the
// lowest position that holds an infinite one.
void move_unbounded_last(int n, int r, double* scaled_lower, double* scaled_upper,
                         std::int32_t* ordered_kind, double* packed);

// Prepares a problem (1 <= n <= 20) into `state`. `correlation` is the host's
// strictly lower triangle, packed row by row. When every variable is infinite
// the two probabilities of `out` are left as given. The ordering evaluates
// the t distribution function about n^2 times, each O(nu): at n = 20 and
// nu = 10^6 most of a second. With a stop check, a request abandons it
// between candidates, leaving `state` unusable (the caller sees
// stop->requested()).
void mvtsrt(int n, Dof nu, const double* lower, const double* upper, const double* correlation,
            const std::int32_t* limit_kind, TransformState& state, SetupResult& out,
            const StopCheck* stop = nullptr);

// mvtsrt, then records nu and the two probabilities in `state`. Returns 0.
double mvtnit(TransformState& state, int n, Dof nu, const double* correlation, const double* lower,
              const double* upper, const std::int32_t* limit_kind, SetupResult& out,
              const StopCheck* stop = nullptr);

}  // namespace mvtbox
