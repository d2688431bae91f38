// The one error the command reports for bad input: the argument it concerns
// and what was wrong with it. main() prints it on one line and exits with 2.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mvtbox::cli {

// Control bytes as \xHH: a NUL would cut the message short (what() is a C
// string), a newline or escape sequence would break the one line.
inline std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class UsageError : public std::runtime_error {
 public:
  UsageError(const std::string& argument, const std::string& what)
      : std::runtime_error(printable(argument + ": " + what)) {}
};

}  // namespace mvtbox::cli
