/*
 * Helpers for running a local server: choosing its listen address, setting the kit's limits,
 * sending messages, reading client texts, gating message boxes and wording log lines. The address
 * choice comes first, because its result also decides which peers the kit lets in. Apart from the
 * box gate, whose flag belongs to the shared notices, the functions keep no state of their own.
 */
#include "net/api_server/server_support.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "base/tags.h"
#include "net/access/access_globals.h"
#include "net/api_server/server_seams.h"

namespace VRK::Net {

bool CServerBoxGate::Show(const std::string& caption, const std::string& text)
{
    if (m_notices == nullptr)
        return false;
    // The close callback holds its own copy of this pointer, so the flag stays valid even if the
    // gate is gone when the box closes.
    std::shared_ptr<std::atomic<bool>> open = m_notices->BoxOpen();
    // Tests and sets in one atomic step: when two threads arrive together, only one sees false and
    // goes on to post.
    if (open->exchange(true))
        return false;
    // When posting fails the flag is cleared again below; otherwise it would stay set with no box
    // on screen and block later ones.
    if (m_notices->PostBox(caption, text, [open] { *open = false; }))
        return true;
    *open = false;
    return false;
}

std::string ReadClientText(VRK::Base::CTagValueReader& reader, std::size_t max)
{
    std::string text;
    if (!reader.GetStdString(text))
        return {};
    // The cut counts bytes, so a multi-byte character at the limit can be split.
    if (text.size() > max)
        text.resize(max);
    return text;
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view CutText(std::string_view text, std::size_t max) { return text.substr(0, std::min(text.size(), max)); }

bool SendServerMessage(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection,
                       VRK::Base::CTagValueMessage& message)
{
    // Must come before the pointer and size are taken, so that both describe the completed
    // message.
    message.Finish();
    return server.Send(connection, message.GetData(), message.GetSize());
}

bool SendServerCode(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection, std::uint16_t code)
{
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    return SendServerMessage(server, connection, message);
}

// Parses numeric forms only and looks nothing up, so a host name such as "localhost" yields false,
// as does an empty string.
bool IsLoopbackAddress(const std::string& address)
{
    unsigned char bytes[16] = {};
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1)
        return bytes[0] == 127;
    if (::inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return false;
    static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, kLoopback6, 16) == 0 || (std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127);
}

ServerListenPlace ServerListenAddress(const std::string& configured, bool openToNetwork, const char* serverName)
{
    // Empty needs its own test because it does not parse as an address. A configured loopback such
    // as ::1 is kept as written, whatever openToNetwork says.
    if (configured.empty() || IsLoopbackAddress(configured))
        return {configured.empty() ? kServerLoopbackAddress : configured, false};
    // A refused address does not stop the server: it falls back to loopback and reports itself as
    // not open.
    if (!openToNetwork) {
        const std::string refused = std::string(serverName) + ": ServerBindAddress " + configured +
                                    " refused, it would open the port to the network (set ServerOpenToNetwork=1 "
                                    "to mean it); listening on 127.0.0.1";
        AccessLog(refused.c_str(), 0, "ServerListenAddress", __LINE__);
        return {kServerLoopbackAddress, false};
    }
    const std::string warning = std::string("Warning: ") + serverName + " port is open to the network: it listens on " +
                                configured + " (ServerBindAddress, ServerOpenToNetwork=1), not on 127.0.0.1 alone";
    AccessLog(warning.c_str(), 0, "ServerListenAddress", __LINE__);
    return {configured, true};
}

std::size_t ServerConnectionsPerPeer(std::size_t maxConnections, std::size_t configured)
{
    // An explicit value is used as it is, even when it exceeds maxConnections.
    if (configured != 0)
        return configured;
    // A maximum of 64 gives 32 per peer. A maximum of 1 halves to 0 in integer division, so the
    // floor raises it to 1.
    return std::max<std::size_t>(maxConnections / 2, 1);
}

void LimitServerKit(VRK::Platform::CTcpPullServer& server, const ServerListenPlace& place,
                    const ServerKitLimits& limits)
{
    // Takes the flag from the chosen place, not from the setting, so a server on loopback keeps
    // the strict peer check even when the user has allowed network access.
    server.SetSameUserPeersOnly(true, place.OpenToNetwork);
    server.SetMaxConnections(limits.MaxConnections);
    server.SetMaxConnectionsPerPeer(ServerConnectionsPerPeer(limits.MaxConnections, limits.MaxConnectionsPerPeer));
    server.SetMaxQueuedTotal(limits.MaxQueuedBytes);
    server.SetConnectionTimeouts(limits.Timeouts);
}

std::string ServerRefusalText(const char* serverName, const std::string& peer, VRK::Platform::RefuseReason reason)
{
    const char* why = "";
    // There is no default label, so a compiler can warn when a new reason lacks a case; its line
    // would end after "refused: ".
    switch (reason) {
    case VRK::Platform::RefuseReason::OtherUser:
        why = "its process belongs to another user";
        break;
    case VRK::Platform::RefuseReason::UnknownPeer:
        why = "it is no process of this user on this machine";
        break;
    case VRK::Platform::RefuseReason::TooManyConnections:
        why = "the server holds its most connections (ServerMaxConnections)";
        break;
    case VRK::Platform::RefuseReason::TooManyFromPeer:
        why = "its address holds its most connections (half of ServerMaxConnections)";
        break;
    }
    return std::string(serverName) + " connection from " + peer + " refused: " + why;
}

std::string ServerCloseReason(int errorCode)
{
    switch (errorCode) {
    case VRK::Platform::KIT_SEND_QUEUE_FULL:
        return "it does not read what it is sent";
    case VRK::Platform::KIT_SERVER_QUEUE_FULL:
        return "the server's queued bytes are at their limit";
    case VRK::Platform::KIT_LOGIN_TIMEOUT:
        return "it did not log in in time";
    case VRK::Platform::KIT_IDLE_TIMEOUT:
        return "nothing moved on it for too long while it was served nothing";
    // A kit code added without its own case lands here and looks like an ordinary close.
    default:
        return {};
    }
}

}  // namespace VRK::Net
