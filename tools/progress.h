// Progress of a long batch on standard error, only when that is a terminal:
// a pipe or a file never receives it.
#pragma once

#include <chrono>
#include <cstddef>

namespace mvtbox::cli {

class Progress {
 public:
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void advance();  // one more result (a problem by one method) done

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  std::size_t done_ = 0;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace mvtbox::cli
