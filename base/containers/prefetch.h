#pragma once

// Starts loading the cache line of an address into the cache. GCC drops a
// __builtin_prefetch in a function it has found to have no other effect (a table's
// Prefetch helper, once inlined), so the prefetch is an assembler statement it keeps.

namespace VRK::Base {

inline void PrefetchLine(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

// The same, for a line about to be written: the stores that follow find it owned instead of
// waiting for it line by line.
inline void PrefetchForWrite(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

}  // namespace VRK::Base
