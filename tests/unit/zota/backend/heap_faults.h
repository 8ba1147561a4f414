// The C++ heap made to fail on demand: the program that links
// heap_faults.cpp has operator new throw std::bad_alloc at the allocation
// the countdown names, in the arming thread only, as the counting
// allocator's fault simulation does (zota_alloc_fail_after).
#pragma once

namespace heap_faults {

void fail_after(long countdown, long repeat);
long off(); // how many allocations were failed

} // namespace heap_faults
