/*
 * Computes the derived figures of a net-position row: averages, mark-to-market and their
 * expense-adjusted forms. Net amounts are sell minus buy, so a pure purchase has a negative net
 * amount until its market value is added. AddTo sums quantities and amounts, derives the averages
 * and M2M from those sums, and finishes with UpdateExpenseM2M. That step reads the factored
 * amounts, so UpdateExpenseAmounts has to run before it when amounts or factors have changed.
 */
#include "positions/net_position_record.h"

#include <cmath>
#include <cstring>

namespace VRK::KORV {

namespace {

// Kinds 2 and 3 carry a fixed value as the factor; the computations they stop are the
// ones below, which is all that defines them.
bool StopsFactoring(std::int32_t kind) { return kind == 2 || kind == 3; }

}  // namespace

NetPositionRecord MakeEmptyPosition()
{
    NetPositionRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

bool IsApproxZero(double value) { return std::fabs(value) <= kPositionEpsilon; }

bool ApproxEqual(double a, double b)
{
    const double difference = std::fabs(a - b);
    const double larger = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    // The absolute test serves values near zero, the relative one large values: 1000000000 and
    // 1000000005 differ by 5, within the allowed 10, and count as equal.
    return difference <= kPositionEpsilon || difference <= larger * kPositionEpsilon;
}

double PositionAverage(double amount, double quantity, double multiplier)
{
    const double divisor = quantity * multiplier;
    if (divisor == 0.0)
        return 0.0;
    const double average = amount / divisor;
    return std::isfinite(average) ? average : 0.0;
}

void NetPositionRecord::UpdateExpenseAmounts(NetPositionRecord& r, bool mergeExpiry)
{
    // A zero factor leaves the side's factored amounts as they were, just as a stopping kind does;
    // they are not reset to 0.
    if (r.BuyExpenseFactor != 0.0 && !StopsFactoring(r.BuyExpenseKind)) {
        r.FactoredBuyAmount = r.BuyExpenseFactor * r.BuyAmount;
        if (mergeExpiry)
            r.FactoredPrevBuyAmount = r.BuyExpenseFactor * r.PrevBuyAmount;
    }
    if (r.SellExpenseFactor != 0.0 && !StopsFactoring(r.SellExpenseKind)) {
        r.FactoredSellAmount = r.SellExpenseFactor * r.SellAmount;
        if (mergeExpiry)
            r.FactoredPrevSellAmount = r.SellExpenseFactor * r.PrevSellAmount;
    }
    r.FactoredNetAmount = r.FactoredSellAmount - r.FactoredBuyAmount;
    if (mergeExpiry)
        r.FactoredTotalNetAmount = r.FactoredPrevSellAmount - r.FactoredPrevBuyAmount + r.FactoredNetAmount;
}

void NetPositionRecord::UpdateExpenseM2M(NetPositionRecord& r, bool mergeExpiry)
{
    r.FactoredNetAmount = r.FactoredSellAmount - r.FactoredBuyAmount;
    if (r.NetQty == 0) {
        r.M2MWithExpense = r.FactoredNetAmount;
    } else if (r.NetQty > 0) {
        // An open long is valued with the sell factor and a short with the buy factor, the side
        // that would close it. With NetQty 6, LTP 105, Multiplier 1, sell factor 0.999 and
        // factored net -561, the result is 629.37 - 561 = 68.37.
        if (!StopsFactoring(r.BuyExpenseKind))
            r.M2MWithExpense = r.NetQty * r.LTP * r.Multiplier * r.SellExpenseFactor + r.FactoredNetAmount;
    } else if (!StopsFactoring(r.SellExpenseKind)) {
        r.M2MWithExpense = r.NetQty * r.LTP * r.Multiplier * r.BuyExpenseFactor + r.FactoredNetAmount;
    }
    if (!mergeExpiry)
        return;
    r.FactoredPrevNetAmount = r.FactoredPrevSellAmount - r.FactoredPrevBuyAmount;
    r.FactoredTotalNetAmount = r.FactoredPrevNetAmount + r.FactoredNetAmount;
    if (r.TQty == 0) {
        r.TM2MWithExpense = r.FactoredTotalNetAmount;
    } else if (r.TQty > 0) {
        if (!StopsFactoring(r.BuyExpenseKind))
            r.TM2MWithExpense = r.TQty * r.LTP * r.Multiplier * r.SellExpenseFactor + r.FactoredTotalNetAmount;
    } else if (!StopsFactoring(r.SellExpenseKind)) {
        r.TM2MWithExpense = r.TQty * r.LTP * r.Multiplier * r.BuyExpenseFactor + r.FactoredTotalNetAmount;
    }
}

void NetPositionRecord::AddTo(const NetPositionRecord& s, NetPositionRecord& t, bool mergeExpiry)
{
    t.BuyQty += s.BuyQty;
    t.BuyAmount += s.BuyAmount;
    // Uses the target's own Multiplier, which is not taken from the source; it must be set
    // beforehand, as a 0 there makes the averages 0.
    t.BuyAvg = t.BuyQty == 0 ? 0.0 : PositionAverage(t.BuyAmount, t.BuyQty, t.Multiplier);
    t.SellQty += s.SellQty;
    t.SellAmount += s.SellAmount;
    t.SellAvg = t.SellQty == 0 ? 0.0 : PositionAverage(t.SellAmount, t.SellQty, t.Multiplier);
    // The source's price only fills a gap; a target that already has an LTP keeps it.
    if (IsApproxZero(t.LTP) && !IsApproxZero(s.LTP))
        t.LTP = s.LTP;
    t.NetQty = t.BuyQty - t.SellQty;
    t.NetAmount = t.SellAmount - t.BuyAmount;
    if (t.NetQty == 0) {
        t.NetAvg = 0.0;
        t.MTM = t.NetAmount;
    } else {
        // The quantity is negated to match the sell-minus-buy sign. Buying 10 at 100 and selling 4
        // at 110 leaves NetQty 6 and NetAmount -560, so the average is 93.33 and, at LTP 105, MTM
        // is 630 - 560 = 70.
        t.NetAvg = PositionAverage(t.NetAmount, -static_cast<double>(t.NetQty), t.Multiplier);
        t.MTM = t.NetQty * t.LTP * t.Multiplier + t.NetAmount;
    }
    t.PreQty += s.PreQty;
    t.PrevNetAmount += s.PrevNetAmount;
    t.PreNetAvg = t.PreQty == 0 ? 0.0 : PositionAverage(t.PrevNetAmount, -static_cast<double>(t.PreQty), t.Multiplier);
    t.FactoredBuyAmount += s.FactoredBuyAmount;
    t.FactoredSellAmount += s.FactoredSellAmount;
    t.FactoredPrevBuyAmount += s.FactoredPrevBuyAmount;
    t.FactoredPrevSellAmount += s.FactoredPrevSellAmount;
    // Factors are rates, so they are replaced rather than summed; the last row added decides them.
    t.BuyExpenseFactor = s.BuyExpenseFactor;
    t.SellExpenseFactor = s.SellExpenseFactor;
    if (mergeExpiry) {
        t.TQty = t.PreQty + t.NetQty;
        t.TNetAmount = t.PrevNetAmount + t.NetAmount;
        if (t.TQty == 0) {
            t.TNetAvg = 0.0;
            t.TM2M = t.TNetAmount;
        } else {
            t.TNetAvg = PositionAverage(t.TNetAmount, -static_cast<double>(t.TQty), t.Multiplier);
            t.TM2M = t.TQty * t.LTP * t.Multiplier + t.TNetAmount;
        }
    }
    // Must stay last: it needs the summed factored amounts and the new NetQty, TQty and LTP, and
    // it rebuilds FactoredNetAmount, which is why that field is not summed above.
    UpdateExpenseM2M(t, mergeExpiry);
}

}  // namespace VRK::KORV
