// The quasi-Monte Carlo room: the Richtmyer generating vector (kronecker.h).
#include "qmc/kronecker.h"

#include <cmath>

namespace mvtbox {
namespace qmc {

std::vector<double> kronecker_vector(int dimension) {
  std::vector<double> alpha;
  alpha.reserve(dimension > 0 ? dimension : 0);
  for (long candidate = 2; static_cast<int>(alpha.size()) < dimension; ++candidate) {
    bool prime = true;
    for (long d = 2; d * d <= candidate; ++d) {
      if (candidate % d == 0) {
        prime = false;
        break;
      }
    }
    if (!prime) continue;
    const double r = std::sqrt(static_cast<double>(candidate));
    alpha.push_back(r - std::floor(r));
  }
  return alpha;
}

}  // namespace qmc
}  // namespace mvtbox
