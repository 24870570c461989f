#pragma once
// The display and behaviour settings of one watch, and the layout of one of its columns:
// plain values, with their defaults, as the grid keeps them and the watch file carries
// them.

#include <array>
#include <cstdint>
#include <string>

#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::Quotix {

// The most columns a watch freezes.
inline constexpr int kMaxFrozenColumns = 10;

// Colours are 0x00BBGGRR values; -1 is a colour property's "Default" (the cell's normal
// colour). Plain data on the UI thread.
struct WatchSettings {
    static constexpr std::int32_t kDefaultColor = -1;

    // The grid keeps the font it was made with until one is stored or chosen.
    bool HasFont = false;
    KorvuLogFont GridFont{};
    std::int32_t BuyColor = 0xFF0000;
    std::int32_t SellColor = 0x0000FF;
    std::int32_t SelectionBackColor = 0x707040;
    std::int32_t SelectionTextColor = 0xFFFFFF;
    std::int32_t BackColor = 0x000000;
    std::int32_t TextColor = 0xFFFFFF;
    std::int32_t DuplicateColor = 0x00FFFF;
    std::int32_t CallColor = kDefaultColor;
    std::int32_t PutColor = kDefaultColor;
    bool EnableColorBuy = true;
    bool EnableColorBuyQty = true;
    bool EnableColorSell = true;
    bool EnableColorSellQty = true;
    bool EnableColorLtp = true;
    bool EnableColorLtq = true;
    bool EnableColorSymbol = false;
    bool DuplicateHighlight = true;
    std::int32_t WholeRowSelect = 1;  // 0 or 1
    std::int32_t ShowGridLines = 0;   // 0 or 1
    bool RollOver = true;
    bool AutoSave = true;
    bool AutoScrollOnPaste = true;
    std::int32_t FrozenColumns = 0;  // 0 to 10
    std::int32_t HighLowTimer = 20;  // seconds; -1 no highlight, 0 no limit
    std::int32_t HighColor = 0xFACE87;
    std::int32_t LowColor = 0x7280FA;
    std::int32_t IvDecimals = 2;
    std::int32_t DeltaDecimals = 2;
    std::int32_t ThetaDecimals = 2;
    std::int32_t VegaDecimals = 2;
    std::int32_t GammaDecimals = 4;
    std::int32_t DeltaLotDecimals = 0;
    std::int32_t ThetaLotDecimals = 0;
    std::int32_t VegaLotDecimals = 0;
    // Gamma times a lot is mostly a fraction (0.0005 x 75): whole numbers show it as 0.
    std::int32_t GammaLotDecimals = 4;
    // Carried by the file and copied with the rest; nothing acts on them.
    std::uint8_t DayCountEnabled = 0;
    std::int32_t DayCount = 0;
    std::uint8_t SpareFlag = 0;

    // The copy a watch profile holds before its file's settings record is read: every
    // field 0 but the duplicate and high/low values.
    static WatchSettings StoredStart();

    bool operator==(const WatchSettings& other) const;
};

// The number formats of the nine Greek columns, in the order IV, Delta, Theta, Vega,
// Gamma, DeltaLot, ThetaLot, VegaLot, GammaLot: "%.<decimals>lf". A stored decimals
// value outside 0..10 (only a damaged file holds one) is clamped into that range.
using GreeksFormats = std::array<std::string, 9>;
GreeksFormats MakeGreeksFormats(const WatchSettings& settings);

// One column's layout as the watch file keeps it.
struct ColumnLayout {
    std::string Key;
    std::string Header;
    std::uint8_t MultipleSort = 0;
    std::int32_t Width = 0;
    std::uint8_t Visible = 1;
    std::int32_t Align = 0;
    std::int32_t Sort = 0;
    std::uint8_t Locked = 0;
    std::int32_t Order = 0;
    std::int32_t Group = 0;

    bool operator==(const ColumnLayout& other) const = default;
};

}  // namespace VRK::Quotix
