// Random correlation matrices: an equicorrelation matrix, or the Gram matrix
// L L^T of random unit rows (the rows of a random lower-triangular L).
#include <cmath>

#include "auxiliary/auxiliary.h"

namespace mvtbox {

void rancov(UniformState& uniform, std::int32_t n, double* cov, std::int32_t mode) {
  if (mode == 0) {
    const double rho = uni(uniform);
    for (std::int64_t i = 1; i <= n; ++i) {
      for (std::int64_t j = 1; j < i; ++j) cov[lower_index_from_one(i, j)] = rho;
      cov[lower_index_from_one(i, i)] = 1.0;
    }
    return;
  }
  for (std::int64_t i = 1; i <= n; ++i) {
    double s;
    // DEPARTURE(mend): a row whose draws are all zero (each uniform exactly 1/2)
    // has no direction and would divide 0 by 0, so it is drawn again.
    do {
      s = 0.0;
      for (std::int64_t j = 1; j <= i; ++j) {
        const double v = 2.0 * uni(uniform) - 1.0;
        cov[lower_index_from_one(i, j)] = v;
        s = s + v * v;
      }
    } while (s == 0.0);
    const double sign = cov[lower_index_from_one(i, i)] < 0.0 ? -1.0 : 1.0;
    const double norm = std::sqrt(s);
    for (std::int64_t j = 1; j <= i; ++j) {
      cov[lower_index_from_one(i, j)] = cov[lower_index_from_one(i, j)] * sign / norm;
    }
  }
  cholpd(n, cov);
}

}  // namespace mvtbox
