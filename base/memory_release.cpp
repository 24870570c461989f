#include "base/memory_release.h"

#include <malloc.h>

#include "base/containers/kept_blocks.h"

namespace VRK::Base {

void KeepHeapInOneArena() { ::mallopt(M_ARENA_MAX, 1); }

void ReturnFreeMemoryToSystem()
{
    FreeKeptBlocks();
    ::malloc_trim(0);
}

}  // namespace VRK::Base
