#pragma once
// What the library does when it is loaded, before any entry point runs, and how it reads
// the host's greeting.

#include "quotix/shell/shell_floor.h"

#include <cstdint>

#include "base/plugin_api/korvu_plugin_api.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {

class CWatchDataHub;

// Binds the table through the resolver and makes the host's logs and settings the plug-in's.
void BindHost(UI::CHostApiTable& table, const UI::HostApiResolver& resolve);
// The same for the library's own table, from the main program's exports.
void BindHostAtLoad();

// The host's start-up greeting (30026).
struct HostGreeting {
    KorvuHandleId LogHandle = 0;  // tag 30002
    std::int32_t LoadValue = 0;   // tag 20128
    std::int32_t UserType = 0;    // tag 20169
};
// Reads a greeting; false (and logged) for a message that does not frame or is not one.
bool ReadHostGreeting(const KorvuMessageView& message, HostGreeting& greeting);

// The library's OnMessage: the greeting names the host's binary log; the broadcast
// session's connect notice (10) asks the hub to request its snapshots again, and quote
// answers (5158) go into the hub; other codes are not taken yet. Never throws.
int OnHostMessage(CWatchDataHub& hub, KorvuMessageView* message);

}  // namespace VRK::Quotix
