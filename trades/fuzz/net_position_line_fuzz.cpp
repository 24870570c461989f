// Any bytes as a line of a net-position file: the reader never crashes, and a position it
// reads books a trade with a side, a positive quantity and a finite price.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "positions/manual_trades/import_text.h"
#include "trades/net_position_import.h"

using namespace VRK::KORV;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line = ImportLineText(std::string_view(reinterpret_cast<const char*>(data), size));
    NetPositionLine position;
    std::string reason;
    const NetLineKind kind = ReadNetPositionLine(line, position, reason);
    if (kind == NetLineKind::Refused && reason.empty())
        std::abort();
    if (kind != NetLineKind::Position)
        return 0;
    static MasterRecord contract{};
    contract.Multiplier = static_cast<double>(size % 3);
    const std::optional<TradeRecord> trade = PositionTrade(position, contract, 1'772'870'400'000'000'000);
    if (!trade)
        return position.BuyQty == position.SellQty ? 0 : (std::abort(), 0);
    if ((trade->Side != 1 && trade->Side != 2) || trade->Quantity <= 0 || !std::isfinite(trade->Price))
        std::abort();
    return 0;
}
