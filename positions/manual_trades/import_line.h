#pragma once
// One line of a trade file into one trade record, for both imports: the trade book's
// interactive import and the auto-import worker. The line is taken whole or refused with a
// reason a user can act on; nothing here numbers ids or delivers. Thread: the caller's; the
// master lookup and the expiry marking must be callable from it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/records/trade_record.h"
#include "positions/manual_trades/format_set.h"

namespace VRK::KORV {

class IKnownClients;

// The two readings of a line differ in a few fields (see BuildImportLine).
enum class ImportFlavor { LocalTrade, AutoImport };

// Column of each field in the split line (-1: not mapped) and the formats of the three times.
struct ImportColumns {
    ImportColumns() { Column.fill(-1); }
    std::array<int, kImportFieldCount> Column;
    std::array<std::string, 3> TimeFormat;  // OrderTime, ExchangeOrderTime, ExchangeTradeTime
};

// The security master as the imports ask it: the security id of a contract by its texts
// (request kind 14), then the contract of an exchange and security id (kind 0). The program
// implements it over the session's masters (CSessionContractLookup), answering nothing once
// the session has shut down. Thread: the import's (a worker or the UI thread).
class IImportMaster {
public:
    virtual ~IImportMaster() = default;
    // Empty when the master knows no such contract.
    virtual std::string SecurityIdOf(std::string_view exchange, std::string_view type, std::string_view symbol,
                                     std::string_view expiry, std::string_view optionType,
                                     std::string_view strike) = 0;
    virtual const MasterRecord* Contract(std::string_view exchange, std::string_view securityId) = 0;
};

// The manual-trade store's expiry mark of a trade about to be stored. The store implements
// it. Thread: any (the store locks).
class ITradeExpiry {
public:
    virtual ~ITradeExpiry() = default;
    virtual void MarkIfExpired(TradeRecord& trade) = 0;
};

struct ImportLineContext {
    ImportFlavor Flavor = ImportFlavor::AutoImport;
    const ImportColumns* Columns = nullptr;
    const ImportValues* Values = nullptr;  // fallbacks, fixed values and the expiry format
    std::int64_t NowNs = 0;                // the current moment
    IImportMaster* Master = nullptr;       // none: contracts are not looked up
    ITradeExpiry* Expiry = nullptr;        // none: nothing is marked expired
    // Local trades: a client not among them holds the line back (none: every client is
    // known). Auto import: a client id taken from a line joins them (none: nothing joins).
    IKnownClients* Clients = nullptr;
    std::string LoginId;  // local trades: the UserID of a line without one
};

struct ImportLineResult {
    enum class Kind { Trade, Refused, HeldBack };
    Kind Result = Kind::Refused;
    TradeRecord Trade = MakeEmptyTrade();
    std::string Reason;    // Refused: why, naming the field and its text
    std::string ClientId;  // HeldBack: the unknown client
};

// Builds the trade of one split line. Refused: a quantity that is not a whole number from 1
// to the record's largest, a side that is not Buy, Sell, 1 or 2, a price that is not a
// number of 0 or more, a trade worth more than a position holds (trade_limits.h), no trade
// time, a time or expiry not in its format, a line too short for its quantity or side column. HeldBack (local trades): the line's client is
// not known; the trade is complete but for ids and the client's ManagerID and UserID.
ImportLineResult BuildImportLine(const std::vector<std::string>& fields, const ImportLineContext& context);

// "Line 7: Side "B" is not Buy, Sell, 1 or 2".
std::string RowErrorText(std::int64_t lineNumber, std::string_view reason);

}  // namespace VRK::KORV
