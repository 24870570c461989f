#pragma once
// Giving free memory back to the system. A log-in's download passes a few hundred MB through
// the heap (receive buffers, a master load's worker arrays); the allocator keeps those pages
// once they are free, spread over the threads' arenas, so without this each log-in leaves
// the process larger than the one before.

namespace VRK::Base {

// Keeps the process's heap in one arena. Each thread that allocates would otherwise get an
// arena of its own (up to eight per core), and the download's threads leave free pages
// scattered between the live ones in each, which no trim can give back: over eight log-ins
// resident memory grew by half with them, and stays level with one arena. Small blocks still
// come from each thread's own cache, so the threads seldom meet on the arena's lock.
// Call it first thing in main, before any thread starts.
void KeepHeapInOneArena();

// Returns the free pages of every heap arena to the system, and the large blocks kept for the
// next load (see base/containers/kept_blocks.h). Takes a few milliseconds and each
// arena's lock in turn: call it where nothing is in a hurry (a log-out), not on a hot path.
void ReturnFreeMemoryToSystem();

}  // namespace VRK::Base
