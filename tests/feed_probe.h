#pragma once
// Whether the broadcast client of a session logged in to the loopback broadcast server and
// a quote sent on its feed reaches the queues. Kept apart from the session headers, whose
// gateway-state names the broadcast client's header also defines.

#include <string>

namespace VRK::Net {
class SessionHub;
}
namespace VRK::Loopback {
class CBroadcastServer;
}

namespace VRK::Testing {

// Empty when the quote went through; otherwise what failed.
std::string ProbeQuoteFeed(VRK::Net::SessionHub& net, VRK::Loopback::CBroadcastServer& server);

}  // namespace VRK::Testing
