// The one error the command reports for bad input: the argument it concerns
// and what was wrong with it. main() prints it on one line and exits with 2.
#pragma once

#include <stdexcept>
#include <string>

namespace mvtbox::cli {

class UsageError : public std::runtime_error {
 public:
  UsageError(const std::string& argument, const std::string& what)
      : std::runtime_error(argument + ": " + what) {}
};

}  // namespace mvtbox::cli
