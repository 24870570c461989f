/*
 * Carries a chosen format set into the trade book's settings, dropping the old mapping first so no
 * row of an earlier set survives.
 */
#include "trades/trade_import_settings.h"

namespace VRK::KORV {

void ChooseFormatSet(const FormatSet& set, TradeImportSettings& settings)
{
    settings.Header = set.Settings.Header;
    settings.Mapping.clear();
    for (std::size_t row = 0; row < set.Rows.size(); ++row) {
        const FormatSetRow& r = set.Rows[row];
        // With a header, a row without a column is left out even if it has a default.
        if (!r.Column.empty() || (!set.Settings.Header && !r.Default.empty()))
            settings.Mapping[static_cast<int>(row)] = {r.Column, r.Format, r.Default};
    }
    settings.Values = BuildImportValues(set, true);
}

}  // namespace VRK::KORV
