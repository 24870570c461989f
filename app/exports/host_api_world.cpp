#include "app/exports/host_api_world.h"

#include <atomic>
#include <chrono>

namespace VRK::KORV::Exports {

namespace {
std::atomic<HostApiWorld*> g_world{nullptr};
}

HostApiWorld* ActiveHostApiWorld() { return g_world.load(std::memory_order_acquire); }

void SetActiveHostApiWorld(HostApiWorld* world) { g_world.store(world, std::memory_order_release); }

std::int64_t HostNow()
{
    const HostApiWorld* world = ActiveHostApiWorld();
    if (world != nullptr && world->Now)
        return world->Now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace VRK::KORV::Exports
