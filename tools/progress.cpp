// A single self-overwriting status line, shown once a batch has run for a
// while and redrawn a few times a second.
#include "progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace mvtbox::cli {

namespace {

// Batches that finish within this time show nothing at all.
constexpr auto kQuietStart = std::chrono::milliseconds(300);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string time_left(double elapsed_seconds, std::size_t done, std::size_t total) {
  if (done == 0 || done >= total) return "";
  const double left = elapsed_seconds / static_cast<double>(done) *
                      static_cast<double>(total - done);
  // Rounded up: "0 s left" would read as finished.
  const auto seconds = static_cast<long long>(std::ceil(left));
  char text[64];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "about %lld s left", seconds);
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "about %lld min %lld s left", seconds / 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "about %lld h %lld min left", seconds / 3600,
                  seconds % 3600 / 60);
  return text;
}

Progress::Progress(std::size_t total)
    : total_(total), enabled_(total > 1 && isatty(STDERR_FILENO) == 1),
      start_(Clock::now()), last_(start_) {}

Progress::~Progress() { finish(); }

void Progress::finish() {
  if (shown_) std::fputs("\r\033[K", stderr);
  shown_ = false;
  enabled_ = false;
}

void Progress::update(std::size_t done) {
  if (!enabled_ || done >= total_) return;
  const auto now = Clock::now();
  if (now - start_ < kQuietStart || (shown_ && now - last_ < kRedrawInterval)) return;
  last_ = now;
  shown_ = true;
  const std::chrono::duration<double> elapsed = now - start_;
  const std::string left = time_left(elapsed.count(), done, total_);
  std::fprintf(stderr, "\r\033[Kmvtbox: %zu of %zu results (%.0f%%)%s%s", done, total_,
               100.0 * static_cast<double>(done) / static_cast<double>(total_),
               left.empty() ? "" : ", ", left.c_str());
  std::fflush(stderr);
}

}  // namespace mvtbox::cli
