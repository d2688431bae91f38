// The adaptive method's region heap: a binary max-heap of region numbers
// keyed on the regions' error estimates.
#pragma once

namespace mvtbox {

// Places region number `region` (numbered from 1) into `heap`, whose
// positions 1..heap_size (heap[0..heap_size-1]) hold region numbers as
// doubles. If the root holds `region`, its key has changed and it sifts down;
// otherwise `region` is new at position heap_size and sifts up. An entry moves
// only past a strictly smaller key; of two equal children the left is taken.
void trestr(int region, int heap_size, double* heap, const double* region_error);

}  // namespace mvtbox
