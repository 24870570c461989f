#pragma once

// Large blocks of memory kept, once freed, for the next owner that needs as much. A master's
// records fill a few hundred megabytes of fresh pages, and the system zeroes every page on its
// first touch: that zeroing was most of a load's time. Freed memory of that size goes straight
// back to the system, so a second load in the same process (a reload, the next log-in's) paid
// it all again. Kept here instead, the memory is reused as it is: its pages are already the
// process's and hold whatever the last owner wrote, so whoever takes a block must write every
// byte it reads.
//
// Besides a store's records, the large arrays of HugePageAllocator come and go here: a load's
// working arrays, an index's tables. At most kKeptBytesMost are kept, about one large
// master's records, indexes and load's working arrays; FreeKeptBlocks gives them all back (a
// log-out does, with the rest of the process's free memory).
//
// The blocks are those of std::aligned_alloc at the alignment of a huge page, whole huge pages
// long, marked for huge pages. Thread: any.

#include <cstddef>

namespace VRK::Base {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

inline constexpr std::size_t kKeptBytesMost = std::size_t{480} << 20;

// A block of whole huge pages, at least `bytes` long: a kept one when one fits (the smallest
// that does, at most twice as long, so a small store does not hold on to a large block), else
// a fresh one. Its length goes into *size. Kept memory holds old bytes; fresh memory is zero.
// Throws std::bad_alloc.
void* TakeHugeBlock(std::size_t bytes, std::size_t* size);

// Gives back a block of TakeHugeBlock (or of std::aligned_alloc at huge-page alignment): kept
// while the kept blocks stay within kKeptBytesMost, freed otherwise.
void GiveBackHugeBlock(void* block, std::size_t size) noexcept;

// Readies a block for the next owner that needs about `bytes`: a fresh one is faulted in now,
// on the caller's thread, and kept (a kept one already is). For a thread that would otherwise
// wait, such as a load's worker done before the others: an array made later on the load's way
// finds its pages the process's instead of faulting them in then. Does nothing for less than
// a huge page (such arrays never take a block) or when no memory can be had.
void PrepareHugeBlock(std::size_t bytes) noexcept;

// As PrepareHugeBlock for `count` blocks, done on the process's block readiers (two
// long-lived threads) while the caller goes on: for an owner that grows by blocks of a known
// size and knows it will soon take more (a download's records, a table about to outgrow its
// small pages), so the system zeroes their pages off its thread. Kept blocks of that length
// count among them, so only the rest is made. An owner that asks for a block of that
// size before one is ready waits for the one being readied, or takes over one not yet
// started, and so never makes the system zero a second block for the same need.
void ReadyHugeBlocksAhead(std::size_t bytes, std::size_t count) noexcept;

// Frees every kept block, those being readied once they are; those asked to be readied and
// not yet started are not made.
void FreeKeptBlocks() noexcept;

// Bytes of the blocks kept now.
std::size_t KeptBlockBytes() noexcept;

// Bytes of the fresh blocks TakeHugeBlock has taken from the system so far.
std::size_t FreshBlockBytes() noexcept;

// Fresh memory of whole huge pages, at least `bytes` long, at the alignment of a huge page and
// marked for huge pages, not kept here: freed with std::free. Null when none can be had.
void* AllocateHugePages(std::size_t bytes) noexcept;

// Makes the system supply and zero every page of the memory now, on the caller's thread.
void FaultIn(void* block, std::size_t size) noexcept;

}  // namespace VRK::Base
