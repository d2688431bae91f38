// Constants shared by the closed forms, each written once, to 17 digits.
#pragma once

#include <limits>

namespace mvtbox::closed_form {

inline constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kSqrtTwoPi = 2.5066282746310002;     // sqrt(2 pi)
inline constexpr double kLogTwo = 0.6931471805599453;        // log 2
inline constexpr double kLogTwoPi = 1.8378770664093453;      // log(2 pi)
inline constexpr double kLogSqrtTwoPi = 0.9189385332046728;  // log sqrt(2 pi)

}  // namespace mvtbox::closed_form
