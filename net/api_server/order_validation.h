#pragma once
// The tests an API client's new order must pass before it is placed, as one plain
// function: every failed test adds its text, in a fixed order, without separators.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VRK::Net {

inline constexpr const char* kApiExchangeNotValid = "API Exchange not Valid.";
inline constexpr const char* kApiClientNotValid = "API Client not Valid.";
inline constexpr const char* kApiClientIdNotValid = "API ClientID not Valid.";
inline constexpr const char* kApiNoExchangePermission = "API Client have not permission to Trade this Exchange";
inline constexpr const char* kApiInvalidOrderType = "API Order - Invalide Order Type.";
inline constexpr const char* kApiQtyMultiple = "Qty should be in QtyMultiplier";

inline constexpr std::int32_t kUserTypeDealer = 2;
inline constexpr std::int32_t kUserTypeClient = 3;

struct ApiOrderCheck {
    std::int32_t UserType = 0;
    std::string LoginId;   // the logged-in user
    std::string ClientId;  // of the order
    std::string Exchange;  // of the order, at most 48 characters
    // Dealer: the exchanges of the client's permission entries (empty: no entry at all).
    std::vector<std::string> ClientEntryExchanges;
    // Client: the exchange after its ':' is one the client may trade.
    bool ClientExchangePermitted = false;
    // The exchange's allowed order types ("1,2,4"); none: every type is allowed.
    std::optional<std::string> OrderTypes;
    std::uint8_t OrderType = 0;
    std::int32_t Quantity = 0;
    double QtyMultiplier = 0.0;  // 0 or less counts as 1
};

// The error text; empty when the order passes.
std::string ValidateApiOrder(const ApiOrderCheck& order);

}  // namespace VRK::Net
