#include "base/containers/kept_blocks.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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
    // Lengths of the blocks asked to be readied ahead and not yet started, oldest first, and
    // of those the readiers are faulting in now.
    std::deque<std::size_t> Queued;
    std::vector<std::size_t> Readying;
    std::condition_variable WorkArrived;
    std::condition_variable BlockReadied;
    std::size_t Readiers = 0;
};

constexpr std::size_t kReadiers = 2;

// Process-wide: the blocks of one store freed serve the next store made anywhere in the
// process, and a store may give its blocks back after every owning object has gone.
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
    for (;;) {
        KeptBlocks& kept = Kept();
        std::unique_lock<std::mutex> lock(kept.Lock);
        std::size_t best = kept.Blocks.size();
        for (std::size_t i = 0; i < kept.Blocks.size(); ++i) {
            const std::size_t length = kept.Blocks[i].second;
            if (length >= rounded && length / 2 <= rounded &&
                (best == kept.Blocks.size() || length < kept.Blocks[best].second)) {
                best = i;
            }
        }
        // Short of a kept block of just this length, one asked to be readied is the owner's
        // that asked: one not yet started is taken over (made here, now, instead), one being
        // readied is waited for; a longer kept block, readied for another owner, stays his.
        if (best == kept.Blocks.size() || kept.Blocks[best].second != rounded) {
            const auto queued = std::find(kept.Queued.begin(), kept.Queued.end(), rounded);
            if (queued != kept.Queued.end()) {
                kept.Queued.erase(queued);
                break;
            }
            if (std::find(kept.Readying.begin(), kept.Readying.end(), rounded) != kept.Readying.end()) {
                kept.BlockReadied.wait(lock);
                continue;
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
        break;
    }
    void* memory = AllocateHugePages(rounded);
    if (!memory) {
        throw std::bad_alloc();
    }
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.Lock);
        kept.FreshBytes += rounded;
    }
    *size = rounded;
    *fresh = true;
    return memory;
}

// A block readier: faults in the blocks asked for, oldest first, and keeps them. It ends
// once nothing has been asked for a while (a download's asks come milliseconds apart), so
// a log-out leaves no thread behind; the next ask starts readiers again.
void ReadyBlocks()
{
    pthread_setname_np(pthread_self(), "block-readier");
    constexpr auto kIdleEnd = std::chrono::milliseconds(200);
    KeptBlocks& kept = Kept();
    std::unique_lock<std::mutex> lock(kept.Lock);
    for (;;) {
        if (!kept.WorkArrived.wait_for(lock, kIdleEnd, [&kept] { return !kept.Queued.empty(); })) {
            --kept.Readiers;
            return;
        }
        const std::size_t size = kept.Queued.front();
        kept.Queued.pop_front();
        kept.Readying.push_back(size);
        lock.unlock();
        void* block = AllocateHugePages(size);
        if (block) {
            FaultIn(block, size);
        }
        lock.lock();
        kept.Readying.erase(std::find(kept.Readying.begin(), kept.Readying.end(), size));
        bool keep = false;
        if (block) {
            kept.FreshBytes += size;
            if (kept.Bytes + size <= kKeptBytesMost) {
                try {
                    kept.Blocks.emplace_back(block, size);
                    kept.Bytes += size;
                    keep = true;
                } catch (const std::bad_alloc&) {
                    // No room to note it: the block goes back to the system.
                }
            }
        }
        kept.BlockReadied.notify_all();
        if (block && !keep) {
            lock.unlock();
            std::free(block);
            lock.lock();
        }
    }
}

}  // namespace

void ReadyHugeBlocksAhead(std::size_t bytes, std::size_t count) noexcept
{
    if (bytes < kHugePageBytes || count == 0) {
        return;
    }
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.Lock);
    // Kept blocks of the length count as ready: a process that has had such memory before (a
    // reload) makes none afresh. (A longer one is left to the owner it was readied for.)
    const auto ready = static_cast<std::size_t>(
        std::count_if(kept.Blocks.begin(), kept.Blocks.end(),
                      [rounded](const std::pair<void*, std::size_t>& block) { return block.second == rounded; }));
    if (ready >= count) {
        return;
    }
    count -= ready;
    try {
        for (; kept.Readiers < kReadiers; ++kept.Readiers) {
            std::thread(ReadyBlocks).detach();
        }
    } catch (const std::system_error&) {
        // No thread to spare: the readiers there are do the work, or, with none, each block
        // is made when it is needed.
    }
    if (kept.Readiers == 0) {
        return;
    }
    try {
        for (std::size_t i = 0; i < count; ++i) {
            kept.Queued.push_back(rounded);
        }
    } catch (const std::bad_alloc&) {
        // Those not noted are made when they are needed.
    }
    kept.WorkArrived.notify_all();
}

// Makes the system supply and zero every page of a block now: a write to each page, where
// a huge page takes one fault. Not MADV_POPULATE_WRITE: that holds the process's address-space
// lock for the whole block, so every thread that maps or unmaps memory meanwhile (a new
// thread's stack, a large allocation freed) waits until the block's last page is zeroed,
// milliseconds on a guest whose host backs fresh memory slowly. A fault holds only the
// block's own mapping.
void FaultIn(void* block, std::size_t size) noexcept
{
    constexpr std::size_t kPageBytes = 4096;
    volatile char* bytesOf = static_cast<char*>(block);
    for (std::size_t at = 0; at < size; at += kPageBytes) {
        bytesOf[at] = 0;
    }
}

void* AllocateHugePages(std::size_t bytes) noexcept
{
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* memory = std::aligned_alloc(kHugePageBytes, rounded);
    if (memory) {
        ::madvise(memory, rounded, MADV_HUGEPAGE);
    }
    return memory;
}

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
        FaultIn(block, size);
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
        // Blocks asked to be readied go unmade; those being readied are waited for and freed
        // with the rest, so none is kept after this returns.
        KeptBlocks& kept = Kept();
        std::unique_lock<std::mutex> lock(kept.Lock);
        kept.Queued.clear();
        kept.BlockReadied.wait(lock, [&kept] { return kept.Readying.empty(); });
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
