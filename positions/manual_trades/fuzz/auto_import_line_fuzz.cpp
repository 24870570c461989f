// Any bytes as a line of an auto-imported trade file: the builder never crashes, and a line
// it takes is a trade (a side, a quantity from 1 up, a price of 0 or more, a value a position
// holds, a trade time, terminated texts).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "positions/manual_trades/import_line.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/trade_limits.h"

using namespace VRK::KORV;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ImportColumns columns = [] {
        ImportColumns c;
        const int fields[] = {kFieldClientID, kFieldSide,       kFieldQuantity,   kFieldPrice,      kFieldExchange,
                              kFieldSymbol,   kFieldExchangeTradeTime, kFieldExpiryDate, kFieldOrderTime, kFieldFeature,
                              kFieldProductType, kFieldMultiplier, kFieldOrderType};
        for (int i = 0; i < static_cast<int>(sizeof fields / sizeof fields[0]); ++i)
            c.Column[static_cast<std::size_t>(fields[i])] = i;
        c.TimeFormat = {"yyyyMMdd-HH:mm:ss", "", "dd-MMM-yyyy"};
        return c;
    }();
    static ImportValues values = [] {
        ImportValues v;
        v.ExpiryFormat = "dd-MMM-yyyy";
        return v;
    }();
    const std::string line = ImportLineText(std::string_view(reinterpret_cast<const char*>(data), size));
    ImportLineContext context;
    context.Flavor = ImportFlavor::AutoImport;
    context.Columns = &columns;
    context.Values = &values;
    context.NowNs = 1'772'870'400'000'000'000;
    const ImportLineResult r = BuildImportLine(SplitPlainCsvLine(line), context);
    if (r.Result == ImportLineResult::Kind::Trade) {
        const TradeRecord& t = r.Trade;
        const double price = t.Price, multiplier = t.Multiplier;
        const double value = t.Quantity * price * multiplier;
        if ((t.Side != 1 && t.Side != 2) || t.Quantity <= 0 || !(price >= 0) || !(std::fabs(value) <= kLargestTradeValue) ||
            t.ExchangeTradeTime <= 0 || t.ClientID[20] != 0 || t.ExpiryDate[32] != 0 || t.Exchange[48] != 0)
            std::abort();
    } else if (r.Result == ImportLineResult::Kind::Refused && r.Reason.empty()) {
        std::abort();
    }
    return 0;
}
