#pragma once
// Host states the exports answer from the session's tables.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VRK::KORV::Exports {

// The pre-open session is available to the user: the access gateway of one of the user's
// exchanges is in its pre-open state. An empty exchange list means the user's exchanges are
// not known yet (before the log-in): nothing is available then.
bool PreOpenAvailable(const std::map<std::string, std::int32_t>& accessGatewayStates,
                      const std::vector<std::string>& userExchanges);

}  // namespace VRK::KORV::Exports
