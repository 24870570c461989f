// Any bytes as a line of a local-trade file: the splitter never crashes nor makes more fields
// than the line has commas and one, and the builder takes only whole trades (a side, a
// quantity from 1 up, a price of 0 or more, a trade time).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "positions/manual_trades/import_line.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "trades/local_trade_import.h"

using namespace VRK::KORV;

namespace {

// Clients of even-length ids are known, so both the taken and the held-back road are walked.
class CEvenClients final : public IKnownClients {
public:
    bool Contains(const std::string& id) const override { return id.size() % 2 == 0; }
    bool Add(const std::string&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ImportColumns columns = [] {
        ImportColumns c;
        const int fields[] = {kFieldClientID, kFieldSide,     kFieldQuantity,   kFieldPrice,  kFieldExchange,
                              kFieldSymbol,   kFieldExchangeTradeTime, kFieldExpiryDate, kFieldKORVOrderID, kFieldOrderID,
                              kFieldStrikePrice, kFieldSecurityType, kFieldOpenClose};
        for (int i = 0; i < static_cast<int>(sizeof fields / sizeof fields[0]); ++i)
            c.Column[static_cast<std::size_t>(fields[i])] = i;
        c.TimeFormat = {"", "", "yyyyMMdd-HH:mm:ss"};
        return c;
    }();
    static ImportValues values = [] {
        ImportValues v;
        v.ExpiryFormat = "ddMMMyyyy";
        v.Default.KORVTradeID = v.Default.KORVOrderID = v.Default.OrderID = -1;
        v.Fixed.KORVTradeID = v.Fixed.KORVOrderID = v.Fixed.OrderID = -1;
        return v;
    }();
    const std::string line = ImportLineText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<std::string> fields = SplitCsvLine(line);
    const auto commas = static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
    if (fields.size() > commas + 1)
        std::abort();
    ImportLineContext context;
    context.Flavor = ImportFlavor::LocalTrade;
    context.Columns = &columns;
    context.Values = &values;
    context.NowNs = 1'772'870'400'000'000'000;
    static CEvenClients clients;
    context.Clients = &clients;
    const ImportLineResult r = BuildImportLine(fields, context);
    const double price = r.Trade.Price;
    if (r.Result != ImportLineResult::Kind::Refused &&
        ((r.Trade.Side != 1 && r.Trade.Side != 2) || r.Trade.Quantity <= 0 || !(price >= 0) ||
         r.Trade.ExchangeTradeTime <= 0))
        std::abort();
    if (r.Result == ImportLineResult::Kind::HeldBack && r.ClientId.empty())
        std::abort();
    return 0;
}
