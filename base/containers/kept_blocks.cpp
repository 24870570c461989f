#include "base/containers/kept_blocks.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>


namespace VRK::Base {

namespace {

struct KeptBlocks {
    std::mutex Lock;
    std::vector<std::pair<void*, std::size_t>> Blocks;
    std::size_t Bytes = 0;
    std::size_t FreshBytes = 0;
    // Blocks handed out longer than asked for, with their lengths: an owner that gives one
    // back knows only the length it asked for.
    std::vector<std::pair<void*, std::size_t>> Longer;
};

KeptBlocks& Kept()
{
    // Never destroyed: a store freed while the process ends may still give its blocks back.
    static auto* kept = new KeptBlocks;
    return *kept;
}

// TakeHugeBlock, telling whether the block is fresh.
void* TakeBlock(std::size_t bytes, std::size_t* size, bool* fresh)
{
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    *fresh = false;
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.Lock);
        std::size_t best = kept.Blocks.size();
        for (std::size_t i = 0; i < kept.Blocks.size(); ++i) {
            const std::size_t length = kept.Blocks[i].second;
            if (length >= rounded && length / 2 <= rounded &&
                (best == kept.Blocks.size() || length < kept.Blocks[best].second)) {
                best = i;
            }
        }
        if (best != kept.Blocks.size()) {
            const auto [block, length] = kept.Blocks[best];
            kept.Blocks[best] = kept.Blocks.back();
            kept.Blocks.pop_back();
            kept.Bytes -= length;
            if (length != rounded) {
                try {
                    kept.Longer.emplace_back(block, length);
                } catch (const std::bad_alloc&) {
                    // Not noted: given back, the block counts as long as was asked for.
                }
            }
            *size = length;
            return block;
        }
    }
    void* memory = std::aligned_alloc(kHugePageBytes, rounded);
    if (!memory) {
        throw std::bad_alloc();
    }
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.Lock);
        kept.FreshBytes += rounded;
    }
    *size = rounded;
    *fresh = true;
    return memory;
}

}  // namespace

void* TakeHugeBlock(std::size_t bytes, std::size_t* size)
{
    bool fresh = false;
    return TakeBlock(bytes, size, &fresh);
}

void PrepareHugeBlock(std::size_t bytes) noexcept
{
    // Arrays under a huge page come from the ordinary heap, never from a kept block: one
    // readied for them would only sit in the pool, resident.
    if (bytes < kHugePageBytes) {
        return;
    }
    std::size_t size = 0;
    bool fresh = false;
    void* block = nullptr;
    try {
        block = TakeBlock(bytes, &size, &fresh);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (fresh) {
        // One call for the whole block where the kernel can; else a write to every page.
        if (::madvise(block, size, MADV_POPULATE_WRITE) != 0) {
            constexpr std::size_t kPageBytes = 4096;
            volatile char* bytesOf = static_cast<char*>(block);
            for (std::size_t at = 0; at < size; at += kPageBytes) {
                bytesOf[at] = 0;
            }
        }
    }
    GiveBackHugeBlock(block, size);
}

void GiveBackHugeBlock(void* block, std::size_t size) noexcept
{
    if (!block) {
        return;
    }
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.Lock);
        for (auto& longer : kept.Longer) {
            if (longer.first == block) {
                size = longer.second;
                longer = kept.Longer.back();
                kept.Longer.pop_back();
                break;
            }
        }
        if (kept.Bytes + size <= kKeptBytesMost) {
            try {
                kept.Blocks.emplace_back(block, size);
                kept.Bytes += size;
                return;
            } catch (const std::bad_alloc&) {
                // No room to note it: the block goes back to the system.
            }
        }
    }
    std::free(block);
}

void FreeKeptBlocks() noexcept
{
    std::vector<std::pair<void*, std::size_t>> blocks;
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.Lock);
        blocks.swap(kept.Blocks);
        kept.Bytes = 0;
    }
    for (const auto& [block, size] : blocks) {
        std::free(block);
    }
}

std::size_t KeptBlockBytes() noexcept
{
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.Lock);
    return kept.Bytes;
}

std::size_t FreshBlockBytes() noexcept
{
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.Lock);
    return kept.FreshBytes;
}

}  // namespace VRK::Base
