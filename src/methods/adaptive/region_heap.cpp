// Binary max-heap insertion and root re-placement (sift-up and sift-down as
// in heapsort) on the regions' error estimates.
#include "methods/adaptive/region_heap.h"

#include "common/numeric.h"

namespace mvtbox {

void trestr(int region, int heap_size, double* heap, const double* region_error) {
  // Heap positions and region numbers both count from 1.
  auto key_at = [&](int position) { return region_error[to_int32(heap[position - 1]) - 1]; };
  const double key = region_error[region - 1];
  int p;
  // The comparisons below are made exactly as written: they decide NaN keys
  // (a NaN root stays at the root, a new NaN region rises to it).
  if (heap[0] == static_cast<double>(region)) {
    p = 1;
    for (;;) {
      int c = 2 * p;
      if (c > heap_size) break;
      if (c != heap_size && key_at(c + 1) > key_at(c)) c = c + 1;
      if (!(key_at(c) > key)) break;
      heap[p - 1] = heap[c - 1];
      p = c;
    }
  } else {
    p = heap_size;
    for (;;) {
      const int u = p / 2;
      if (u < 1) break;
      if (key_at(u) >= key) break;
      heap[p - 1] = heap[u - 1];
      p = u;
    }
  }
  heap[p - 1] = static_cast<double>(region);
}

}  // namespace mvtbox
