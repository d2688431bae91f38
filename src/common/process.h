// Room: src/common, the bottom layer (the standard library and the operating
// system's fork handlers only).
//
// Which process the caller is in, for state that outlives a call and must
// know whether it was made here or inherited through fork (the child of a
// fork gets a copy of the parent's memory but only the thread that forked).
#pragma once

#include <cstdint>

namespace mvtbox {

// The same value for every call in one process, and a different one in the
// child of a fork than in its parent: the number of forks between the
// process that loaded the library and this one (a handler that fork runs in
// the child counts them), or the process id where that handler cannot be
// installed. A count, not the id, because it costs a load instead of a
// system call (it is read on every call) and cannot be reused as ids are.
// Windows has no fork: there it is always 0.
std::int64_t this_process();

}  // namespace mvtbox
