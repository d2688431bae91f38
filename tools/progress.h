// Progress of a long batch on standard error, only when that is a terminal:
// a pipe or a file never receives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace mvtbox::cli {

class Progress {
 public:
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` results (a problem by one method) are known.
  void update(std::size_t done);
  // Clears the line; nothing is drawn after.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

// "about 2 min 5 s left" from the time spent on `done` of `total` results,
// assuming the rest take as long each; empty before the first result.
std::string time_left(double elapsed_seconds, std::size_t done, std::size_t total);

}  // namespace mvtbox::cli
