/*
 * Looks up each of the user's exchanges in the gateway state table and stops at the first in
 * pre-open; an exchange without an entry counts as not pre-open.
 */
#include "app/exports/host_states.h"

#include "base/session_codes/gateway_states.h"

namespace VRK::KORV::Exports {

bool PreOpenAvailable(const std::map<std::string, std::int32_t>& accessGatewayStates,
                      const std::vector<std::string>& userExchanges)
{
    for (const std::string& exchange : userExchanges) {
        const auto state = accessGatewayStates.find(exchange);
        if (state != accessGatewayStates.end() && state->second == VRK::Net::kGatewayPreOpen)
            return true;
    }
    return false;
}

}  // namespace VRK::KORV::Exports
