/*
 * Checks the quantity, price and value of a trade and words the reason for a refusal; an empty
 * text means accepted. The two Read functions start from a text and the Refusal functions from
 * numbers, with the same bounds for both. The value check weighs only the product, so a zero or
 * negative quantity is for the other checks to catch.
 */
#include "positions/manual_trades/trade_limits.h"

#include <charconv>
#include <cmath>

#include "positions/manual_trades/import_text.h"

namespace VRK::KORV {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The shortest text that reads back as the value.
std::string Number(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("?");
}

}  // namespace

std::string TradeQuantityRefusal(std::int64_t quantity)
{
    if (quantity == 0)
        return "Quantity is 0";
    if (quantity < 0)
        return "Quantity " + std::to_string(quantity) + " is negative";
    if (quantity > kLargestTradeQuantity)
        return "Quantity " + std::to_string(quantity) + " is more than " + std::to_string(kLargestTradeQuantity) +
               ", the largest a trade holds";
    return {};
}

TradeQuantity ReadTradeQuantity(std::string_view text)
{
    TradeQuantity quantity;
    const std::optional<double> value = StrictDecimal(text);
    // The whole-number test comes before the range tests: 2.5 truncates to 2, differs and is
    // refused here, so the cast below drops no fraction.
    if (!value || std::trunc(*value) != *value) {
        quantity.Refusal = "Quantity " + Quoted(text) + " is not a whole number";
    } else if (*value == 0) {
        quantity.Refusal = "Quantity is 0";
    } else if (*value < 0) {
        quantity.Refusal = "Quantity " + Quoted(text) + " is negative";
    } else if (*value > static_cast<double>(kLargestTradeQuantity)) {
        quantity.Refusal = "Quantity " + Quoted(text) + " is more than " + std::to_string(kLargestTradeQuantity) +
                           ", the largest a trade holds";
    } else {
        // The value is now a whole number from 1 to kLargestTradeQuantity, which the 32-bit cast
        // can take.
        quantity.Value = static_cast<std::int32_t>(*value);
    }
    return quantity;
}

std::string TradePriceRefusal(double price)
{
    // Comes first because a NaN is not below 0 and would pass the next test.
    if (!std::isfinite(price))
        return "Price is not a number";
    if (price < 0)
        return "Price " + Number(price) + " is negative";
    return {};
}

TradePrice ReadTradePrice(std::string_view text)
{
    TradePrice price;
    // Thousands separators are not read: "1,234.50" would otherwise have been taken as 1.
    const std::optional<double> value = StrictDecimal(text);
    if (!value)
        price.Refusal = "Price " + Quoted(text) + " is not a number";
    else if (*value < 0)
        price.Refusal = "Price " + Quoted(text) + " is negative";
    else
        price.Value = *value == 0 ? 0.0 : *value;  // -0 is 0
    return price;
}

std::string TradeValueRefusal(std::int64_t quantity, double price, double multiplier)
{
    const double value = static_cast<double>(quantity) * price * multiplier;
    // Written as an accept test so that a NaN product is refused. 2,000,000 x 500,000 x 1 is 10^12
    // and is refused; half that price gives 5 x 10^11 and passes.
    if (std::fabs(value) <= kLargestTradeValue)
        return {};
    // The limit is shown without its fraction, as 900719925474.
    return "Quantity " + std::to_string(quantity) + " x Price " + Number(price) + " x Multiplier " + Number(multiplier) +
           " is worth more than " + Number(std::floor(kLargestTradeValue)) + ", the largest trade value";
}

}  // namespace VRK::KORV
