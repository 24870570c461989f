/*
 * Decides whether rows may move to another strategy name and builds the trade that a partial move
 * splits off. Ok checks the typed texts and writes the outcome into the shared request only when
 * all checks pass, while StepQuantity moves the quantity by lots without touching the request.
 * MakeSplitOffTrade works apart from both, on a copy of the trade it is given.
 */
#include "trades/strategy_conversion.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV {
namespace {

constexpr std::int32_t kFeatureLocal = 15;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Copies at most N - 1 characters and zeroes the rest, so the field is terminated and holds no old
// text.
template <std::size_t N>
void Put(char (&field)[N], std::string_view text)
{
    std::size_t i = 0;
    for (; i < text.size() && i + 1 < N; ++i)
        field[i] = text[i];
    for (; i < N; ++i)
        field[i] = '\0';
}

}  // namespace

// Skips leading space, takes one sign and stops at the first non-digit: " -12abc" gives -12 and
// "abc" gives 0.
std::int32_t LeadingInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 2'147'483'647)
            return negative ? -2'147'483'647 : 2'147'483'647;  // a quantity never gets this far
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

StrategyConversionRules::Verdict StrategyConversionRules::Ok(const std::string& typedQuantity,
                                                             const std::string& typedName)
{
    const std::int32_t a = LeadingInteger(m_request.StartingQuantity);
    const std::int32_t b = SeveralRows() ? 0 : LeadingInteger(typedQuantity);
    const bool renamed = typedName != m_request.OldStrategyName;
    Verdict verdict;
    // Comes first so that one message can cover both mistakes when the name is unchanged too.
    if (b > a) {
        verdict.Message = renamed ? kInvalidQuantity : kInvalidQuantityAndName;
        verdict.Select = Field::Quantity;
        return verdict;
    }
    if (b <= 0 && !SeveralRows()) {
        verdict.Message = kInvalidQuantity;
        verdict.Select = Field::Quantity;
        return verdict;
    }
    if (!renamed) {
        verdict.Message = kInvalidStrategyName;
        verdict.Select = Field::Name;
        return verdict;
    }
    const std::int32_t moved = SeveralRows() ? 0 : b;
    // What stays behind must be whole lots. Of 150 with a lot of 50, moving 60 leaves 90 and is
    // refused, while moving 100 leaves 50 and passes. Several rows give 0, which passes for any
    // lot.
    const std::int32_t remaining = SeveralRows() ? 0 : a - b;
    // A contract without a whole lot (or none known) is not held to lots.
    if (m_request.LotSize >= 1 && remaining % m_request.LotSize != 0) {
        verdict.Message = kInvalidQuantity;
        verdict.Select = Field::Quantity;
        return verdict;
    }
    m_request.NewStrategyName = typedName;
    m_request.Moved = moved;
    m_request.Remaining = remaining;
    m_request.Confirmed = true;
    verdict.Accepted = true;
    return verdict;
}

// Handled is set even when nothing changes, so the key is swallowed in either field.
StrategyConversionRules::Step StrategyConversionRules::StepQuantity(const std::string& current, bool up,
                                                                     bool inQuantity) const
{
    Step step;
    step.Handled = true;
    if (!m_request.HasMaster || !inQuantity)
        return step;
    const std::int64_t q = LeadingInteger(current);
    const std::int64_t lot = m_request.LotSize;
    // Rounds down to a whole lot before stepping: 130 with a lot of 50 becomes 100, so up gives
    // 150 and down gives 50. Down from 50 would give 0 and is refused.
    const std::int64_t base = lot > 0 ? q / lot * lot : q;
    const std::int64_t next = up ? base + lot : base - lot;
    if (next > 0)
        step.Text = std::to_string(next);
    else
        step.Message = kInvalidQuantity;
    return step;
}

// The original trade is not reduced here; that is left to the caller.
TradeRecord MakeSplitOffTrade(const TradeRecord& before, std::int32_t moved, const std::string& newName,
                              std::int64_t nowNs, std::int64_t utcOffsetSeconds)
{
    TradeRecord t = before;
    t.Quantity = moved;
    t.Volume = moved;
    if (t.Feature != 0)
        t.Feature = kFeatureLocal;
    t.OrderTime = nowNs;
    t.ExchangeOrderTime = nowNs + utcOffsetSeconds * kNsPerSecond;
    t.ExchangeTradeTime = t.ExchangeOrderTime;
    // Both exchange ids are the UTC time in nanoseconds, so they differ between trades only if
    // nowNs does.
    const std::string id = std::to_string(t.OrderTime);
    Put(t.ExchangeOrderID, id);
    Put(t.ExchangeTradeID, id);
    Put(t.StrategyName, std::string_view(newName).substr(0, 32));
    t.Deleted = 0;
    return t;
}

}  // namespace VRK::KORV
