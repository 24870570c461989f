/*
 * Supplies the blank state a stored profile starts from, the comparison of two settings objects,
 * and the printf formats for the Greek columns. All of it works on plain values, and the field
 * lists are written out by hand, so a field added to WatchSettings has to be considered in each of
 * them.
 */
#include "quotix/model/watch_settings.h"

#include <algorithm>
#include <cstring>

namespace VRK::Quotix {

WatchSettings WatchSettings::StoredStart()
{
    // Starts from the header's defaults and then overrides them. Fields not assigned below keep
    // those defaults, such as HasFont false and DayCount 0, so a new field with a nonzero default
    // must be zeroed here as well.
    WatchSettings s;
    s.BuyColor = s.SellColor = s.SelectionBackColor = s.SelectionTextColor = s.BackColor = s.TextColor = 0;
    // 0 is black here, not "Default": the usual start value of these two is -1.
    s.CallColor = s.PutColor = 0;
    s.EnableColorBuy = s.EnableColorBuyQty = s.EnableColorSell = s.EnableColorSellQty = false;
    s.EnableColorLtp = s.EnableColorLtq = s.EnableColorSymbol = false;
    s.WholeRowSelect = s.ShowGridLines = 0;
    s.RollOver = s.AutoSave = s.AutoScrollOnPaste = false;
    s.FrozenColumns = 0;
    s.IvDecimals = s.DeltaDecimals = s.ThetaDecimals = s.VegaDecimals = s.GammaDecimals = 0;
    s.DeltaLotDecimals = s.ThetaLotDecimals = s.VegaLotDecimals = s.GammaLotDecimals = 0;
    // These repeat the header's defaults, so changing a default there does not change what a
    // stored profile starts with.
    s.DuplicateColor = 0x00FFFF;
    s.DuplicateHighlight = true;
    s.HighColor = 0xFACE87;
    s.LowColor = 0x7280FA;
    s.HighLowTimer = 20;
    return s;
}

bool WatchSettings::operator==(const WatchSettings& o) const
{
    // The font is compared as raw bytes, so anything left behind the end of its face name counts
    // as a difference. The other fields are compared one by one; a field missing from this list
    // could change without the two objects comparing unequal.
    return HasFont == o.HasFont && std::memcmp(&GridFont, &o.GridFont, sizeof GridFont) == 0 &&
           BuyColor == o.BuyColor && SellColor == o.SellColor && SelectionBackColor == o.SelectionBackColor &&
           SelectionTextColor == o.SelectionTextColor && BackColor == o.BackColor && TextColor == o.TextColor &&
           DuplicateColor == o.DuplicateColor && CallColor == o.CallColor && PutColor == o.PutColor &&
           EnableColorBuy == o.EnableColorBuy && EnableColorBuyQty == o.EnableColorBuyQty &&
           EnableColorSell == o.EnableColorSell && EnableColorSellQty == o.EnableColorSellQty &&
           EnableColorLtp == o.EnableColorLtp && EnableColorLtq == o.EnableColorLtq &&
           EnableColorSymbol == o.EnableColorSymbol && DuplicateHighlight == o.DuplicateHighlight &&
           WholeRowSelect == o.WholeRowSelect && ShowGridLines == o.ShowGridLines && RollOver == o.RollOver &&
           AutoSave == o.AutoSave && AutoScrollOnPaste == o.AutoScrollOnPaste && FrozenColumns == o.FrozenColumns &&
           HighLowTimer == o.HighLowTimer && HighColor == o.HighColor && LowColor == o.LowColor &&
           IvDecimals == o.IvDecimals && DeltaDecimals == o.DeltaDecimals && ThetaDecimals == o.ThetaDecimals &&
           VegaDecimals == o.VegaDecimals && GammaDecimals == o.GammaDecimals &&
           DeltaLotDecimals == o.DeltaLotDecimals && ThetaLotDecimals == o.ThetaLotDecimals &&
           VegaLotDecimals == o.VegaLotDecimals && GammaLotDecimals == o.GammaLotDecimals &&
           DayCountEnabled == o.DayCountEnabled && DayCount == o.DayCount && SpareFlag == o.SpareFlag;
}

GreeksFormats MakeGreeksFormats(const WatchSettings& s)
{
    // Clamping keeps the format valid and its output short: 12 gives "%.10lf", and -3 gives
    // "%.0lf" where the raw number would produce the malformed "%.-3lf".
    auto format = [](std::int32_t decimals) { return "%." + std::to_string(std::clamp(decimals, 0, 10)) + "lf"; };
    // Readers pick a format by its position, so this order has to stay as the header gives it: the
    // five per-unit values first, then the four lot values.
    return {format(s.IvDecimals),       format(s.DeltaDecimals),   format(s.ThetaDecimals),
            format(s.VegaDecimals),     format(s.GammaDecimals),   format(s.DeltaLotDecimals),
            format(s.ThetaLotDecimals), format(s.VegaLotDecimals), format(s.GammaLotDecimals)};
}

}  // namespace VRK::Quotix
