// Room: src/common. The process id of process.h.
#include "common/process.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace mvtbox {

std::int64_t this_process() {
#if defined(_WIN32)
  return 0;
#else
  return static_cast<std::int64_t>(::getpid());
#endif
}

}  // namespace mvtbox
