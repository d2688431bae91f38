// Method names and the library's status codes in words.
#include "methods.h"

#include <algorithm>

#include "mvtbox/mvtbox.h"
#include "usage_error.h"

namespace mvtbox::cli {

const std::array<Method, 4> kMethods = {{
    {"montecarlo", "mc", "randomized antithetic Monte Carlo", _dllranmvt},
    {"lattice", "lat", "randomized Korobov lattice rules", _dllkromvt},
    {"adaptive", "ad", "subregion adaptive cubature", _dllsadmvt},
    {"spherical", "sph", "randomized spherical-radial rules", _dllsphmvt},
}};

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::vector<int> parse_methods(const std::string& argument, std::string_view text) {
  std::vector<int> chosen;
  const auto choose = [&](int m) {
    if (std::find(chosen.begin(), chosen.end(), m) == chosen.end()) chosen.push_back(m);
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view typed =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::string name = lower_case(typed);
    if (name == "all") {
      for (int m = 0; m < static_cast<int>(kMethods.size()); ++m) choose(m);
    } else {
      const auto it = std::find_if(kMethods.begin(), kMethods.end(), [&](const Method& m) {
        return name == m.name || name == m.short_name;
      });
      if (it == kMethods.end())
        throw UsageError(argument, "unknown method '" + std::string(typed) +
                                       "' (montecarlo|mc, lattice|lat, adaptive|ad, "
                                       "spherical|sph or all)");
      choose(static_cast<int>(it - kMethods.begin()));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return chosen;
}

std::string_view status_text(int status) {
  switch (status) {
    case 0: return "tolerance met";
    case 1: return "budget spent";
    case 2: return "refused";
    default: return "unknown status";
  }
}

}  // namespace mvtbox::cli
