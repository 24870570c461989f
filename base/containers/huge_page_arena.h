#pragma once

// Memory on huge pages for the many small arrays a builder makes in one go (a load's chain
// index: tens of thousands of nodes, each with an array of its children). Taken one by one
// from the heap, those arrays are scattered over fresh small pages, each of which costs a
// fault, and the builders on several threads queue on the heap's lock. An arena hands out
// consecutive pieces of whole huge pages instead and gives them all back at once, when it
// goes; a piece given back earlier is not reused. Its blocks are kept blocks (kept_blocks.h):
// a load's arena takes the pages the last one left, already the process's, instead of
// fresh ones that fault and are zeroed again; they hold old bytes, which nothing reads
// before writing, as a container's memory.
//
// ArenaAwareAllocator takes its small blocks from the arena the thread has in scope (see
// HugePageArena::Scope), otherwise from the heap; either way, a block remembers where it came
// from, so containers that hold blocks of both kinds free each rightly. Blocks of a huge page
// or more (a load's name index, a wide node) are kept blocks, as an arena's are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "base/containers/huge_page_allocator.h"
#include "base/containers/kept_blocks.h"

namespace VRK::Base {

// Thread: one builder at a time takes from an arena; it may be handed to another owner
// afterwards, which keeps it as long as anything taken from it is in use.
class HugePageArena {
public:
    HugePageArena() = default;
    ~HugePageArena() { Release(); }
    HugePageArena(const HugePageArena&) = delete;
    HugePageArena& operator=(const HugePageArena&) = delete;
    HugePageArena(HugePageArena&& other) noexcept
        : m_Blocks(std::move(other.m_Blocks)), m_At(std::exchange(other.m_At, nullptr)),
          m_End(std::exchange(other.m_End, nullptr))
    {}
    HugePageArena& operator=(HugePageArena&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_Blocks = std::move(other.m_Blocks);
            m_At = std::exchange(other.m_At, nullptr);
            m_End = std::exchange(other.m_End, nullptr);
        }
        return *this;
    }

    // bytes at an alignment of align (a power of two, at most that of a huge page).
    void* Take(std::size_t bytes, std::size_t align)
    {
        auto at = (reinterpret_cast<std::uintptr_t>(m_At) + align - 1) & ~(std::uintptr_t{align} - 1);
        if (!m_At || at + bytes > reinterpret_cast<std::uintptr_t>(m_End)) {
            // Room for the block's entry first, so a failure leaves nothing behind.
            m_Blocks.reserve(m_Blocks.size() + 1);
            std::size_t size = 0;
            char* block = static_cast<char*>(TakeHugeBlock(std::max(bytes, kBlockBytes), &size));
            m_Blocks.push_back({block, size});
            m_At = block;
            m_End = block + size;
            at = reinterpret_cast<std::uintptr_t>(block);
        }
        m_At = reinterpret_cast<char*>(at + bytes);
        return reinterpret_cast<void*>(at);
    }
    // Whether p lies in memory the arena took.
    bool Owns(const void* p) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return std::any_of(m_Blocks.begin(), m_Blocks.end(), [at](const auto& block) {
            const auto first = reinterpret_cast<std::uintptr_t>(block.first);
            return at >= first && at - first < block.second;
        });
    }
    // Bytes of the huge pages taken.
    std::size_t Reserved() const
    {
        std::size_t bytes = 0;
        for (const auto& block : m_Blocks) {
            bytes += block.second;
        }
        return bytes;
    }

    // While it lives, the thread's ArenaAwareAllocator blocks come from the arena.
    class Scope {
    public:
        explicit Scope(HugePageArena& arena) noexcept : m_Previous(std::exchange(CurrentSlot(), &arena)) {}
        ~Scope() { CurrentSlot() = m_Previous; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        HugePageArena* m_Previous;
    };
    // The arena in scope on this thread, if any.
    static HugePageArena* Current() noexcept { return CurrentSlot(); }

    // A block of a few huge pages: a builder's arrays of a few megabytes fill one or two.
    static constexpr std::size_t kBlockBytes = 2 * kHugePageBytes;

private:

    static HugePageArena*& CurrentSlot() noexcept
    {
        thread_local HugePageArena* current = nullptr;
        return current;
    }
    void Release() noexcept
    {
        for (const auto& [block, size] : m_Blocks) {
            GiveBackHugeBlock(block, size);
        }
        m_Blocks.clear();
        m_At = m_End = nullptr;
    }

    std::vector<std::pair<char*, std::size_t>> m_Blocks;
    char* m_At = nullptr;
    char* m_End = nullptr;
};

template <typename T>
struct ArenaAwareAllocator {
    using value_type = T;

    ArenaAwareAllocator() = default;
    template <typename U>
    ArenaAwareAllocator(const ArenaAwareAllocator<U>&) noexcept
    {}

    T* allocate(std::size_t n)
    {
        if (Large(n)) {
            if (n > static_cast<std::size_t>(-1) / sizeof(T) - kHugePageBytes) {
                throw std::bad_alloc();
            }
            std::size_t size = 0;
            return static_cast<T*>(TakeHugeBlock(n * sizeof(T), &size));
        }
        const std::size_t bytes = kHeader + n * sizeof(T);
        HugePageArena* arena = HugePageArena::Current();
        char* block = static_cast<char*>(arena ? arena->Take(bytes, kHeader)
                                               : ::operator new (bytes, std::align_val_t{kHeader}));
        *reinterpret_cast<std::uintptr_t*>(block) = arena ? kFromArena : kFromHeap;
        return reinterpret_cast<T*>(block + kHeader);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (Large(n)) {
            // At least the length asked for; a longer kept block is kept as this long.
            GiveBackHugeBlock(p, (n * sizeof(T) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
            return;
        }
        char* block = reinterpret_cast<char*>(p) - kHeader;
        if (*reinterpret_cast<const std::uintptr_t*>(block) == kFromHeap) {
            ::operator delete (block, std::align_val_t{kHeader});
        }
        // A block from an arena goes back with the arena.
    }
    template <typename U>
    bool operator==(const ArenaAwareAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    // Where a small block came from is written just before it; the header keeps the
    // block's alignment.
    static constexpr std::size_t kHeader = std::max(alignof(T), alignof(std::max_align_t));
    static constexpr std::uintptr_t kFromHeap = 1;
    static constexpr std::uintptr_t kFromArena = 2;
    static bool Large(std::size_t n) { return n >= (kHugePageBytes + sizeof(T) - 1) / sizeof(T); }
};

}  // namespace VRK::Base
