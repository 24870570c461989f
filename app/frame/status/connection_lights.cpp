#include "app/frame/status/connection_lights.h"

#include "base/session_codes/gateway_states.h"
#include "net/session/exchange_tables.h"
#include "net/session/session_hub.h"

namespace VRK::KORV {

std::map<std::string, VRK::UI::ConnectionLights> CSessionConnectionLights::Lights() const
{
    const auto access = m_tables.AccessGatewayStates();
    const auto broadcast = m_broadcastSegments.Copy();
    std::map<std::string, VRK::UI::ConnectionLights> lights;
    for (const auto& [exchange, segment] : m_tables.ExchangeSegments()) {
        const auto a = access.find(segment);
        const auto b = broadcast.find(segment);
        lights[exchange] = VRK::UI::ConnectionLights{a != access.end() && a->second == VRK::Net::kGatewayOpen,
                                                     b != broadcast.end() && b->second == VRK::Net::kGatewayOpen};
    }
    return lights;
}

}  // namespace VRK::KORV
