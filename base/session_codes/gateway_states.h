#pragma once
// Gateway states of the session-state code table that the access session's handlers and
// the broadcast session test for and store in the gateway tables.

#include <cstdint>

namespace VRK::Net {

inline constexpr std::int32_t kGatewayDisconnect = 0;
inline constexpr std::int32_t kGatewayExchangeLogin = 2;
inline constexpr std::int32_t kGatewayPreOpen = 3;
inline constexpr std::int32_t kGatewayOpen = 4;
inline constexpr std::int32_t kGatewayPostOpen = 5;
inline constexpr std::int32_t kGatewayClose = 6;

}  // namespace VRK::Net
