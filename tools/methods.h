// The four integration methods as the command names them, and the library
// entry point behind each.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mvtbox::cli {

using EntryPoint = int (*)(const double*, const double*, const double*, const double*,
                           const double*, const double*, const double*, const double*,
                           const double*, const double*, double*, double*, double*);

struct Method {
  std::string_view name;
  std::string_view short_name;
  std::string_view description;
  EntryPoint entry_point;
};

extern const std::array<Method, 4> kMethods;

// ASCII letters in lower case, for names matched regardless of case.
std::string lower_case(std::string_view text);

// Indices into kMethods from a comma-separated list of names, short names or
// `all`, in any case, in the order given and without repeats; anything else
// raises UsageError naming `argument`.
std::vector<int> parse_methods(const std::string& argument, std::string_view text);

// What the library's status code means, in words.
std::string_view status_text(int status);

}  // namespace mvtbox::cli
