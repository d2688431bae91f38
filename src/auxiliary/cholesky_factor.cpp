// Cholesky factorisation of a packed symmetric matrix, column by column
// (the Cholesky-Crout order), in place.
#include <cmath>

#include "auxiliary/auxiliary.h"

namespace mvtbox {

void cholsk(std::int32_t n, double* cov) {
  for (std::int64_t i = 1; i <= n; ++i) {
    double d = 0.0;
    for (std::int64_t j = i; j <= n; ++j) {
      double s = cov[lower_index_from_one(j, i)];
      for (std::int64_t k = 1; k < i; ++k) {
        s = s - cov[lower_index_from_one(i, k)] * cov[lower_index_from_one(j, k)];
      }
      if (j == i) {
        // A negative pivot (a matrix not positive semi-definite, or rounding
        // of a singular one) is taken as 0 rather than a NaN square root.
        d = s < 0.0 ? 0.0 : std::sqrt(s);
        cov[lower_index_from_one(i, i)] = d;
      } else {
        cov[lower_index_from_one(j, i)] = s / d;
      }
    }
  }
}

}  // namespace mvtbox
