/*
 * Runs an order through its tests without stopping at the first failure, joining the texts. The
 * user type picks the permission tests; types other than dealer and client get none, while the
 * order type and quantity tests do not depend on it.
 */
#include "net/api_server/order_validation.h"

#include <cmath>

#include "base/text_util.h"

namespace VRK::Net {

std::string ValidateApiOrder(const ApiOrderCheck& order)
{
    std::string error;
    const std::string segment = VRK::Util::TextAfterColonCopy(order.Exchange);
    if (order.UserType == kUserTypeDealer) {
        if (order.ClientEntryExchanges.empty()) {
            error += kApiExchangeNotValid;
        } else {
            bool found = false;
            for (const std::string& exchange : order.ClientEntryExchanges)
                found = found || exchange.substr(0, 48) == order.Exchange;
            if (!found)
                error += kApiClientNotValid;
        }
    } else if (order.UserType == kUserTypeClient) {
        if (order.ClientId != order.LoginId)
            error += kApiClientIdNotValid;
        if (!order.ClientExchangePermitted)
            error += kApiNoExchangePermission;
    }
    if (order.OrderTypes) {
        bool allowed = false;
        for (const std::string& part : VRK::Util::SplitString(*order.OrderTypes, ',')) {
            char* end = nullptr;
            // A part without digits leaves end at its start, so it cannot pass as type 0.
            const long value = std::strtol(part.c_str(), &end, 10);
            allowed = allowed || (end != part.c_str() && value == order.OrderType);
        }
        if (!allowed)
            error += kApiInvalidOrderType;
    }
    // A multiple of 0 or less would divide by nothing: it counts as 1.
    const double multiple = order.QtyMultiplier > 0.0 ? order.QtyMultiplier : 1.0;
    const double quantity = order.Quantity;
    // With a multiple of 25, a quantity of 60 becomes 50 and fails, while 75 stays 75. The second
    // test below refuses 0, which equals its own rounding.
    const double whole = std::trunc(std::trunc(quantity / multiple) * multiple);
    if (quantity != whole || multiple > quantity)
        error += kApiQtyMultiple;
    return error;
}

}  // namespace VRK::Net
