// Compares the results dll_host printed on two platforms (here the native
// build and the Windows DLL under Wine): the same results in the same order,
// identical statuses, identical bits wherever a result involves no elementary
// function (and for every refusal), and elsewhere values that differ by no
// more than the larger of the two error estimates. Prints how many results
// were bit-identical.
//
// Usage: dll_compare REFERENCE OTHER   (exit 0 when they agree)
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
  std::string key;  // case, method, problem
  bool exact = false;
  double status = 0, value = 0, error = 0;
};

bool read_results(const char* path, std::vector<Result>& results) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "dll_compare: cannot read " << path << "\n";
    return false;
  }
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows runtime's text mode
    std::istringstream fields(line);
    std::string name, method, problem, bits[3];
    int exact = -1;
    fields >> name >> method >> problem >> exact >> bits[0] >> bits[1] >> bits[2];
    std::string rest;
    if (!fields || (fields >> rest) || (exact != 0 && exact != 1)) {
      std::cerr << "dll_compare: " << path << " line " << line_number << ": '" << line << "'\n";
      return false;
    }
    double numbers[3];
    for (int i = 0; i < 3; ++i) {
      if (bits[i].size() != 16 || bits[i].find_first_not_of("0123456789abcdef") != std::string::npos) {
        std::cerr << "dll_compare: " << path << " line " << line_number << ": bad bits '"
                  << bits[i] << "'\n";
        return false;
      }
      numbers[i] = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(bits[i], nullptr, 16)));
    }
    results.push_back({name + " " + method + " " + problem, exact == 1, numbers[0], numbers[1],
                       numbers[2]});
  }
  if (results.empty()) {
    std::cerr << "dll_compare: " << path << " holds no result\n";
    return false;
  }
  return true;
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Units in the last place between two finite doubles of one sign (else -1).
long long ulps(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || std::signbit(a) != std::signbit(b)) {
    return same_bits(a, b) ? 0 : -1;
  }
  const auto x = static_cast<long long>(std::bit_cast<std::uint64_t>(a));
  const auto y = static_cast<long long>(std::bit_cast<std::uint64_t>(b));
  return x > y ? x - y : y - x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: dll_compare REFERENCE OTHER\n";
    return 2;
  }
  std::vector<Result> reference, other;
  if (!read_results(argv[1], reference) || !read_results(argv[2], other)) return 1;
  if (reference.size() != other.size()) {
    std::cerr << "dll_compare: " << reference.size() << " results against " << other.size()
              << "\n";
    return 1;
  }

  int failures = 0, identical = 0, exact_count = 0;
  double worst_ratio = 0;  // largest |difference| / error estimate among the others
  long long worst_value_ulps = 0, worst_error_ulps = 0;
  double worst_error_change = 0;  // largest relative difference of the error estimates
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const Result& a = reference[i];
    const Result& b = other[i];
    if (a.key != b.key || a.exact != b.exact) {
      std::cerr << "dll_compare: result " << i << " is '" << a.key << "' against '" << b.key
                << "'\n";
      return 1;
    }
    const bool bits = same_bits(a.value, b.value) && same_bits(a.error, b.error);
    identical += bits;
    const bool must_match = a.exact || a.status == 2.0;
    exact_count += must_match;
    std::string fault;
    if (!same_bits(a.status, b.status)) {
      fault = "statuses differ";
    } else if (must_match && !bits) {
      fault = "not bit-identical";
    } else if (!bits) {
      const double difference = std::fabs(a.value - b.value);
      const double bound = std::fmax(a.error, b.error);
      if (!(difference <= bound)) fault = "differs beyond the error estimates";
      if (bound > 0) {
        worst_ratio = std::fmax(worst_ratio, difference / bound);
        worst_error_change = std::fmax(worst_error_change, std::fabs(a.error - b.error) / bound);
      }
    }
    if (!fault.empty() || !bits) {
      const long long value_ulps = ulps(a.value, b.value), error_ulps = ulps(a.error, b.error);
      if (value_ulps < 0 || error_ulps < 0) {
        worst_value_ulps = worst_error_ulps = -1;
      } else if (worst_value_ulps >= 0) {
        worst_value_ulps = std::max(worst_value_ulps, value_ulps);
        worst_error_ulps = std::max(worst_error_ulps, error_ulps);
      }
      std::printf("%-7s %s: status %g/%g value %.17g/%.17g (%lld ulps) error %.17g/%.17g (%lld ulps)\n",
                  fault.empty() ? "differs" : "FAULT", a.key.c_str(), a.status, b.status,
                  a.value, b.value, value_ulps, a.error, b.error, error_ulps);
      if (!fault.empty()) {
        std::printf("          %s\n", fault.c_str());
        ++failures;
      }
    }
  }
  std::printf(
      "dll_compare: %zu results, %d bit-identical in value and error (%d had to be), %zu "
      "differing (values by at most %lld ulps, %.3g of the error estimate; error estimates by "
      "at most %lld ulps, relative %.3g); %s\n",
      reference.size(), identical, exact_count, reference.size() - identical, worst_value_ulps,
      worst_ratio, worst_error_ulps, worst_error_change,
      failures == 0 ? "statuses identical, differences within the error estimates" : "FAILED");
  return failures == 0 ? 0 : 1;
}
