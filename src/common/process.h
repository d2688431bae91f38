// Room: src/common, the bottom layer (the standard library and the operating
// system's process id only).
//
// The id of the calling process, for state that outlives a call and must
// know whether it was made in this process or inherited through fork (the
// child of a fork gets a copy of the parent's memory but only the thread
// that forked). Windows has no fork: there every process answers 0.
#pragma once

#include <cstdint>

namespace mvtbox {

std::int64_t this_process();

}  // namespace mvtbox
