#include "net/api_server/server_support.h"

#include "base/tags.h"
#include "net/access_globals.h"
#include "net/api_server/server_seams.h"

namespace VRK::Net {

bool CServerBoxGate::Show(const std::string& caption, const std::string& text)
{
    if (m_notices == nullptr)
        return false;
    std::shared_ptr<std::atomic<bool>> open = m_notices->BoxOpen();
    if (open->exchange(true))
        return false;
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
    if (text.size() > max)
        text.resize(max);
    return text;
}

std::string_view CutText(std::string_view text, std::size_t max) { return text.substr(0, std::min(text.size(), max)); }

bool SendServerMessage(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection,
                       VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    return server.Send(connection, message.GetData(), message.GetSize());
}

bool SendServerCode(VRK::Platform::CTcpPullServer& server, VRK::Platform::ConnectionId connection, std::uint16_t code)
{
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    return SendServerMessage(server, connection, message);
}

std::string ServerListenAddress(const std::string& configured, const char* serverName)
{
    if (configured.empty() || configured == kServerLoopbackAddress)
        return kServerLoopbackAddress;
    const std::string warning = std::string("Warning: ") + serverName + " listens on " + configured +
                                " (ServerBindAddress), not on 127.0.0.1 alone";
    AccessLog(warning.c_str(), 0, "ServerListenAddress", __LINE__);
    return configured;
}

}  // namespace VRK::Net
