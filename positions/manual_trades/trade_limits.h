#pragma once
// What one imported trade may hold, and the reason a line that asks for more is refused. The
// trade record keeps a quantity in 32 bits; the position engine adds each trade's quantity x
// price x multiplier into double amounts, which the position file writes to four decimals. A
// double holds every such amount only up to 2^53 ten-thousandths, so a trade worth more
// would enter its position already rounded. Plain functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VRK::KORV {

inline constexpr std::int64_t kLargestTradeQuantity = 2'147'483'647;
inline constexpr double kLargestTradeValue = 9'007'199'254'740'992.0 / 10'000.0;  // 900,719,925,474.0992

// A quantity text read whole: a positive whole number the record holds, or the reason it is
// not ("Quantity "-500" is negative").
struct TradeQuantity {
    std::int32_t Value = 0;
    std::string Refusal;  // empty: Value is the quantity
};
TradeQuantity ReadTradeQuantity(std::string_view text);

// A price text read whole: a number of 0 or more, or the reason it is not.
struct TradePrice {
    double Value = 0;
    std::string Refusal;
};
TradePrice ReadTradePrice(std::string_view text);

// Why a trade's quantity and price do not make a trade, also when they came from the format
// set rather than the file: empty when they do.
std::string TradeQuantityRefusal(std::int64_t quantity);
std::string TradePriceRefusal(double price);
// Why quantity x price x multiplier is past what a position holds: empty when it is not.
std::string TradeValueRefusal(std::int64_t quantity, double price, double multiplier);

}  // namespace VRK::KORV
