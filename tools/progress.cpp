// A single self-overwriting status line, shown once a batch has run for a
// while and redrawn a few times a second.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace mvtbox::cli {

namespace {

// Batches that finish within this time show nothing at all.
constexpr auto kQuietStart = std::chrono::milliseconds(300);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::size_t total)
    : total_(total), enabled_(total > 1 && isatty(STDERR_FILENO) == 1),
      start_(Clock::now()), last_(start_) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::advance() {
  ++done_;
  if (!enabled_ || done_ == total_) return;
  const auto now = Clock::now();
  if (now - start_ < kQuietStart || (shown_ && now - last_ < kRedrawInterval)) return;
  last_ = now;
  shown_ = true;
  std::fprintf(stderr, "\r\033[Kmvtbox: %zu of %zu results (%.0f%%)", done_, total_,
               100.0 * static_cast<double>(done_) / static_cast<double>(total_));
  std::fflush(stderr);
}

}  // namespace mvtbox::cli
