// Room: src/common. The process identity of process.h.
#include "common/process.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#endif

namespace mvtbox {

#if defined(_WIN32)

std::int64_t this_process() { return 0; }

#else

namespace {

std::atomic<std::int64_t> g_forks{0};

// Run by fork in the child, which has one thread: one atomic increment.
void count_fork_in_child() { g_forks.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

std::int64_t this_process() {
  // Installed before the first identity is handed out, so that no state can
  // hold one that a later fork leaves unchanged.
  static const bool watched = pthread_atfork(nullptr, nullptr, count_fork_in_child) == 0;
  return watched ? g_forks.load(std::memory_order_relaxed) : static_cast<std::int64_t>(::getpid());
}

#endif

}  // namespace mvtbox
