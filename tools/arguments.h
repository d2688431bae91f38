// Reading the values of options that both the probability command and
// `mvtbox quantile` take: one syntax and one set of messages for each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report.h"

namespace mvtbox::cli {

// The seed of the random streams when --seed is not given.
inline constexpr std::uint64_t kDefaultSeed = 1;
inline constexpr double kMaxThreads = 1024.0;

// A whole number from 1 to 2^31 - 1 (budgets are at most that).
double whole_number(const std::string& argument, const std::string& text);
// --nu: a whole number from 1 to MVTBOX_MAX_NU.
int degrees_of_freedom(const std::string& text);
// nu for the general methods: a real number > 0, or inf (the normal law).
double general_degrees_of_freedom(const std::string& text);
double non_negative(const std::string& argument, const std::string& text);
// --seed: a whole number from 0 to 2^64 - 1.
std::uint64_t parse_seed(const std::string& text);
// --threads: 1 to kMaxThreads; not given, the machine's cores.
int thread_count(const std::optional<std::string>& text);
// --format: table, csv, json or jsonl, in any case.
Format parse_format(const std::string& text);

}  // namespace mvtbox::cli
