#pragma once
// The net-position import: a CSV of net positions, one a line, each booked as one local
// trade of its net quantity at its net average price. The whole file is read and every line
// checked first; any line that cannot be booked (too few fields, a number that is not a
// number, a contract not in the security master) books nothing, since a partial position
// book is worse than none. Thread: the UI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records/trade_record.h"

namespace VRK::Platform {
class IMessageTarget;
}

namespace VRK::KORV {

struct TradeImportSettings;
class ITradeExpiry;

inline constexpr std::size_t kNetPositionFields = 22;  // ReferenceText (23rd) is optional

// The fields of one line, as the net-position export writes them.
struct NetPositionLine {
    std::string Exchange, SecurityID, ClientID, Symbol, ExpiryDate;
    std::int32_t BuyQty = 0;
    double BuyAvg = 0, BuyAmount = 0;
    std::int32_t SellQty = 0;
    double SellAvg = 0, SellAmount = 0;
    std::string SecurityType, OptionType;
    double StrikePrice = 0, MTM = 0, LTP = 0, Multiplier = 0;
    std::int64_t DateTime = 0;
    std::string UserID, ManagerID, MemberID;
    std::uint8_t OpenClose = 0;
    std::string ReferenceText;
};

// The names and formats of the 23 fields, as the "Format" list shows them.
struct NetPositionField {
    const char* Name;
    const char* Format;
};
extern const NetPositionField kNetPositionFormat[23];

enum class NetLineKind { Position, Skipped, Refused };
// A heading line (first field "Exchange") and an empty line are skipped; a line with too few
// fields, a number that is not a number, a negative BuyQty or SellQty, or a net amount past
// what one trade is worth (trade_limits.h) is refused with its reason.
NetLineKind ReadNetPositionLine(std::string_view line, NetPositionLine& position, std::string& reason);

// The trade that books a position: none for a flat position. Price = (SellAmount -
// BuyAmount) / (-q x Multiplier), signed, a Multiplier of 0 or less counting as 1. Ids are
// not numbered here; times are now, each in its field's convention.
std::optional<TradeRecord> PositionTrade(const NetPositionLine& position, const MasterRecord& contract,
                                         std::int64_t nowNs);

// The program's side of a net-position import: the positions' contracts, and what follows a
// booked file. The program implements it over the session's masters and the plug-in host
// (CNetPositionImportHost). UI thread.
class INetPositionImportHost {
public:
    virtual ~INetPositionImportHost() = default;
    // The contract of a position by its name in the exchange's master (none while it loads).
    virtual const MasterRecord* FindContract(const NetPositionLine& position) = 0;
    // The file was read to its end: the trade book's layout, then 32100 to the plug-ins.
    virtual void AdjustLayout() = 0;
    virtual void PositionsChanged() = 0;
    // "File Imported Successfully" when every position was saved.
    virtual void Popup(const std::string& text) = 0;
};

struct NetPositionImportServices {
    VRK::Platform::IMessageTarget* Frame = nullptr;
    INetPositionImportHost* Host = nullptr;  // none: no contract is found, so nothing is booked
    ITradeExpiry* Expiry = nullptr;          // none: nothing is marked expired
    std::function<std::int64_t()> NowNs;     // none: the system clock
};

struct NetPositionImportResult {
    bool Opened = false;
    std::vector<std::string> Errors;  // "Line n: reason"; any error: nothing was booked
    std::int32_t Booked = 0;
    std::int32_t Flat = 0;
    // Not empty: a position could not be saved in the trade file; it and the ones after it
    // were not imported (the text says so, for the user).
    std::string NotSaved;
};

// Reads and books the file (ids from the trade book's counter, only when every line is good).
NetPositionImportResult ImportNetPositions(const std::string& path, TradeImportSettings& settings,
                                           const NetPositionImportServices& services);

}  // namespace VRK::KORV
