#pragma once

// An allocator for the large arrays of a load (hundreds of thousands of entries): blocks of
// 2 MB and more are taken whole huge pages at a time and marked for huge pages, so filling
// one faults once per 2 MB instead of once per 4 KB page. Page faults, not the work on the
// entries, were most of the time spent filling fresh arrays. Those blocks, once freed, are
// kept for the next array of about their size (see kept_blocks.h): a load's working arrays
// live only while it runs, and the next load finds their pages already the process's
// instead of paying for fresh ones again. A block taken may so hold an earlier array's bytes
// (std::vector constructs every element it hands out). Smaller blocks come from the ordinary
// heap. Stateless: any thread may allocate and free.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/containers/kept_blocks.h"

namespace VRK::Base {

template <typename T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {}

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T) - kHugePageBytes) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePageBytes) {
            return static_cast<T*>(::operator new (bytes, std::align_val_t{alignof(T)}));
        }
        std::size_t size = 0;
        return static_cast<T*>(TakeHugeBlock(bytes, &size));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kHugePageBytes) {
            ::operator delete (p, std::align_val_t{alignof(T)});
        } else {
            GiveBackHugeBlock(p, (n * sizeof(T) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
        }
    }
    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;

// Arrays this size or smaller stay on small pages when filled one entry at a time.
inline constexpr std::size_t kSmallGrowthBytes = 64 * 1024;

// Makes room for `more` entries in an array filled a few at a time (a download's records).
// One that outgrows kSmallGrowthBytes moves at once to a whole huge page, and doubles from
// there, instead of passing through ever larger arrays of fresh small pages, each page of
// which costs a fault; a small one grows as any vector does.
template <typename T>
void GrowOntoHugePages(HugePageVector<T>& entries, std::size_t more)
{
    // At least a huge page's bytes, so the allocator takes huge pages for them.
    constexpr std::size_t kHugeEntries = (kHugePageBytes + sizeof(T) - 1) / sizeof(T);
    const std::size_t needed = entries.size() + more;
    if (needed > entries.capacity() && needed * sizeof(T) > kSmallGrowthBytes && entries.capacity() < kHugeEntries) {
        entries.reserve(std::max(needed, kHugeEntries));
    }
}

}  // namespace VRK::Base
