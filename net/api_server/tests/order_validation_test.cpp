/*
 * Runs ValidateApiOrder over a table of orders and compares the whole returned text, so the order
 * of the failure texts is pinned as well as their choice. One test body copies a row into an
 * ApiOrderCheck and fixes the login id and the exchange itself, so rows pick their client ids and
 * entry lists relative to C100 and NSE:FO. Rows of user type 1 carry a client id and a permission
 * that fail for type 3, yet expect no text about them.
 */
#include <gtest/gtest.h>

#include "net/api_server/order_validation.h"

namespace VRK::Net {
namespace {

struct ValidationCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::int32_t userType;
    const char* clientId;
    // Matters to the rows of type 2: no entries gives kApiExchangeNotValid, entries for other
    // exchanges only give kApiClientNotValid, and one entry for NSE:FO among others is enough to
    // pass.
    std::vector<std::string> entries;
    bool permitted;
    // With nullopt the order type is not checked. A list restricts it: "1,2,4" lets type 4
    // through, while "1,2" refuses type 3.
    std::optional<std::string> orderTypes;
    std::uint8_t orderType;
    std::int32_t quantity;
    // The quantity must be a whole, nonzero number of these: 75 of 25 passes, 80 leaves 5 over and
    // fails, and 10 is below one multiple. Zero or a negative value counts as 1, so a quantity of
    // 7 passes.
    double multiple;
    std::string expected;
};

class ValidateApiOrderTest : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateApiOrderTest, GivesTheFailedTestsTextsInOrder)
{
    const ValidationCase& c = GetParam();
    ApiOrderCheck check;
    check.UserType = c.userType;
    // Rows of type 3 are compared with this id exactly, so both C101 and c100 are refused.
    check.LoginId = "C100";
    check.ClientId = c.clientId;
    check.Exchange = "NSE:FO";
    check.ClientEntryExchanges = c.entries;
    check.ClientExchangePermitted = c.permitted;
    check.OrderTypes = c.orderTypes;
    check.OrderType = c.orderType;
    check.Quantity = c.quantity;
    check.QtyMultiplier = c.multiple;
    EXPECT_EQ(ValidateApiOrder(check), c.expected);
}

const std::string kQty = kApiQtyMultiple;

// Failure texts are joined without a separator, in the order client, exchange permission, order
// type, quantity. The last row fails four checks at once and so fixes that whole order; a new
// check needs its place in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateApiOrderTest,
    testing::Values(
        ValidationCase{"AnyUser75Of25Passes", 1, "X", {}, false, std::nullopt, 2, 75, 25.0, ""},
        ValidationCase{"AnyUser80Of25Fails", 1, "X", {}, false, std::nullopt, 2, 80, 25.0, kQty},
        ValidationCase{"QuantityZeroFails", 1, "X", {}, false, std::nullopt, 2, 0, 25.0, kQty},
        ValidationCase{"MultipleZeroCountsAsOne", 1, "X", {}, false, std::nullopt, 2, 7, 0.0, ""},
        ValidationCase{"NegativeMultipleCountsAsOne", 1, "X", {}, false, std::nullopt, 2, 7, -5.0, ""},
        ValidationCase{"MultipleAboveQuantityFails", 1, "X", {}, false, std::nullopt, 2, 10, 25.0, kQty},
        ValidationCase{"DealerWithoutEntries", 2, "X", {}, false, std::nullopt, 2, 25, 25.0, kApiExchangeNotValid},
        ValidationCase{
            "DealerEntriesElsewhere", 2, "X", {"BSE:CM"}, false, std::nullopt, 2, 25, 25.0, kApiClientNotValid},
        ValidationCase{"DealerEntryForTheExchange", 2, "X", {"BSE:CM", "NSE:FO"}, false, std::nullopt, 2, 25, 25.0, ""},
        ValidationCase{"DealerTwoFailuresRunTogether",
                       2,
                       "X",
                       {"BSE:CM"},
                       false,
                       std::nullopt,
                       2,
                       80,
                       25.0,
                       std::string(kApiClientNotValid) + kQty},
        ValidationCase{"ClientOwnIdPermitted", 3, "C100", {}, true, std::nullopt, 2, 25, 25.0, ""},
        ValidationCase{"ClientOtherId", 3, "C101", {}, true, std::nullopt, 2, 25, 25.0, kApiClientIdNotValid},
        ValidationCase{
            "ClientIdComparedCaseSensitively", 3, "c100", {}, true, std::nullopt, 2, 25, 25.0, kApiClientIdNotValid},
        ValidationCase{"ClientNotPermitted", 3, "C100", {}, false, std::nullopt, 2, 25, 25.0, kApiNoExchangePermission},
        ValidationCase{"ClientBothFail",
                       3,
                       "C9",
                       {},
                       false,
                       std::nullopt,
                       2,
                       25,
                       25.0,
                       std::string(kApiClientIdNotValid) + kApiNoExchangePermission},
        ValidationCase{"OrderTypeListed", 1, "X", {}, false, std::string("1,2,4"), 4, 25, 25.0, ""},
        ValidationCase{"OrderTypeNotListed", 1, "X", {}, false, std::string("1,2"), 3, 25, 25.0, kApiInvalidOrderType},
        ValidationCase{
            "EmptyOrderTypeListAllowsNothing", 1, "X", {}, false, std::string(""), 1, 25, 25.0, kApiInvalidOrderType},
        ValidationCase{"EveryFailureInOrder",
                       3,
                       "C9",
                       {},
                       false,
                       std::string("1"),
                       3,
                       80,
                       25.0,
                       std::string(kApiClientIdNotValid) + kApiNoExchangePermission + kApiInvalidOrderType + kQty}),
    [](const testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace VRK::Net
