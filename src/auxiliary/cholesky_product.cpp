// L L^T of a packed lower-triangular L, formed in place.
#include "auxiliary/auxiliary.h"

namespace mvtbox {

void cholpd(std::int32_t n, double* cov) {
  // Element (j, i) of the product needs rows i and j of L up to column i only.
  // Working from the last column back, and within a column from the last row
  // up, every entry read is still an entry of L, so no second array is needed.
  for (std::int64_t i = n; i >= 1; --i) {
    for (std::int64_t j = n; j >= i; --j) {
      double s = 0.0;
      for (std::int64_t k = 1; k <= i; ++k) {
        s = s + cov[lower_index_from_one(i, k)] * cov[lower_index_from_one(j, k)];
      }
      cov[lower_index_from_one(j, i)] = s;
    }
  }
}

}  // namespace mvtbox
