#pragma once
// The download sequence's view of the plug-in host: the request/response pairs plug-ins
// registered (30006), which the log-in sequence adds to its requests. Every other service
// of the sequence keeps its do-nothing default here.

#include "net/access/sequence_services.h"

namespace VRK::Plugins {

class CPluginHost;

// Thread: the session's work-pool thread reads; the host's table lock guards the pairs.
class CPluginSequenceServices : public VRK::Net::ISequenceServices {
public:
    explicit CPluginSequenceServices(const CPluginHost& host) : m_host(host) {}
    std::vector<std::pair<std::uint16_t, std::uint16_t>> PluginMessageCodes() override;

private:
    const CPluginHost& m_host;
};

}  // namespace VRK::Plugins
