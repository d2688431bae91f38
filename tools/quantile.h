// `mvtbox quantile`: critical values (equicoordinate quantiles), the c with
//   both:  P(-c <= T_i <= c for all i) = p,
//   lower: P(T_i <= c for all i) = p,
//   upper: P(T_i >= c for all i) = p.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "arguments.h"

namespace mvtbox::cli {

// As typed; read after parsing, like the probability command's options.
struct QuantileOptions {
  std::optional<std::string> p;
  std::string tail = "both";
  std::optional<std::string> nu;
  std::optional<std::string> n;
  std::optional<std::string> corr;
  std::optional<std::string> rho;
  std::optional<std::string> cov;
  std::optional<std::string> method;
  std::string max_points = default_max_points();  // the library's defaults
  std::string abs_tol = default_abs_tol();
  std::string rel_tol = default_rel_tol();
  std::string format = "table";
  std::optional<std::string> seed;
  std::optional<std::string> threads;
};

// Adds the subcommand and its options to `app`.
CLI::App* add_quantile_command(CLI::App& app, QuantileOptions& o);

// Computes and writes the critical values; returns the exit status (0, or 1
// when the library refused one). Bad input raises UsageError.
int run_quantile(const QuantileOptions& o);

}  // namespace mvtbox::cli
