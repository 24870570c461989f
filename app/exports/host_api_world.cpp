#include "app/exports/host_api_world.h"

#include <atomic>
#include <chrono>

namespace VRK::KORV::Exports {

namespace {
// Process-wide because the exports are plain C functions a plug-in calls with no context of
// ours: this is their one way to the program's root (which owns the world and installs it).
std::atomic<HostApiWorld*> g_world{nullptr};
}  // namespace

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
