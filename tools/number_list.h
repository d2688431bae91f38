// Numbers as a user writes them: one number, or a comma-separated list, with
// `inf`, `+inf` and `-inf` for infinite limits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mvtbox::cli {

// Reads one number (surrounding blanks ignored). Returns false with `why` set
// for an empty field, trailing characters, NaN, a value outside the double
// range, or an infinity where `allow_infinite` is false.
bool parse_number(std::string_view text, bool allow_infinite, double& value, std::string& why);

// Splits `text` at commas and reads every item; a bad item raises UsageError
// naming `argument` and the item's position (from 1).
std::vector<double> parse_number_list(const std::string& argument, std::string_view text,
                                      bool allow_infinite);

// The shortest decimal form that reads back as the same double ("inf", "-inf").
std::string shortest(double x);

}  // namespace mvtbox::cli
