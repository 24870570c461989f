#pragma once

// The record of one trade. Plug-ins hand trades to the host and receive them as these
// 1,128 bytes, so the layout is a format: packed, little-endian, every offset pinned.
// The trade proper is the first 1,100 bytes; the tail behind it belongs to the
// manual-trade store alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/master/master_record.h"

namespace VRK::KORV {

inline constexpr std::size_t kTradeRecordSize = 1128;
inline constexpr std::size_t kTradeProperSize = 1100;

// Message codes of the trade message: the server's trade and the record file's slot,
// and trades sent to outside programs.
inline constexpr std::uint16_t kTradeMessageCode = 9101;
inline constexpr std::uint16_t kTradeExportCode = 8111;

#pragma pack(push, 1)
struct TradeRecord {
    char UserID[21];
    char ManagerID[21];
    std::int32_t KORVTradeID;  // also the trade's slot in the record file
    std::int32_t KORVOrderID;
    std::uint8_t Reserved50[4];
    char ExchangeTradeID[51];
    std::int64_t ExchangeTradeTime;  // seconds (server) or nanoseconds (local stamp)
    std::int32_t OrderID;
    std::int64_t OrderTime;
    char ExchangeOrderID[51];
    std::int64_t ExchangeOrderTime;
    char Exchange[49];
    char SecurityID[49];
    char SecurityType[17];
    char Symbol[33];
    char ExpiryDate[33];
    char OptionType[17];
    double StrikePrice;
    char ScriptName[49];      // 55107
    char UnderlyingName[17];  // 55320
    std::uint8_t Side;        // 1 buy, 2 sell
    std::uint8_t OrderType;
    std::int32_t Quantity;
    std::int32_t PendingQuantity;
    std::int32_t Volume;  // 20036
    double Price;
    double Field40155;
    std::int32_t ProductType;  // 3 intraday, 2 carry forward
    std::uint8_t OpenClose;
    char ClientID[21];
    char MemberID[21];
    char CTCLID[21];
    char ReferenceText[65];
    char Field55191[97];
    std::int32_t Sequence;
    std::int32_t Field20068;
    char StrategyName[33];
    char PluginID[33];
    std::int32_t Field20081;
    std::int32_t Field20082;
    double Multiplier;
    const MasterRecord* Master;  // the contract in the security master; memory only
    std::int32_t Feature;
    char TerminalInfo[25];
    char Pancard[17];
    char Field55328[17];
    std::uint16_t Field11115;
    char Field55329[17];
    std::uint8_t PriceDecimals;
    char ScriptID[65];  // 55392
    char Field55443[65];
    double Field40210;
    double QtyMultiplier;
    double TickSize;
    char SecondSymbol[49];  // 55307
    // ---- manual-trade store's tail ----
    std::uint8_t Deleted;
    std::uint8_t Field5029;
    std::uint8_t Field5002;
    std::uint8_t Reserved1103;
    double SettelmentRate;  // computed, not stored
    double BhavCopy;        // computed, not stored
    std::int32_t TradeState;  // 20179
    std::uint8_t Reserved1124[4];
};
#pragma pack(pop)

static_assert(sizeof(const MasterRecord*) == 8, "the master link is an 8-byte reference in the plug-in record");
static_assert(sizeof(TradeRecord) == kTradeRecordSize);
static_assert(offsetof(TradeRecord, UserID) == 0);
static_assert(offsetof(TradeRecord, ManagerID) == 21);
static_assert(offsetof(TradeRecord, KORVTradeID) == 42);
static_assert(offsetof(TradeRecord, KORVOrderID) == 46);
static_assert(offsetof(TradeRecord, Reserved50) == 50);
static_assert(offsetof(TradeRecord, ExchangeTradeID) == 54);
static_assert(offsetof(TradeRecord, ExchangeTradeTime) == 105);
static_assert(offsetof(TradeRecord, OrderID) == 113);
static_assert(offsetof(TradeRecord, OrderTime) == 117);
static_assert(offsetof(TradeRecord, ExchangeOrderID) == 125);
static_assert(offsetof(TradeRecord, ExchangeOrderTime) == 176);
static_assert(offsetof(TradeRecord, Exchange) == 184);
static_assert(offsetof(TradeRecord, SecurityID) == 233);
static_assert(offsetof(TradeRecord, SecurityType) == 282);
static_assert(offsetof(TradeRecord, Symbol) == 299);
static_assert(offsetof(TradeRecord, ExpiryDate) == 332);
static_assert(offsetof(TradeRecord, OptionType) == 365);
static_assert(offsetof(TradeRecord, StrikePrice) == 382);
static_assert(offsetof(TradeRecord, ScriptName) == 390);
static_assert(offsetof(TradeRecord, UnderlyingName) == 439);
static_assert(offsetof(TradeRecord, Side) == 456);
static_assert(offsetof(TradeRecord, OrderType) == 457);
static_assert(offsetof(TradeRecord, Quantity) == 458);
static_assert(offsetof(TradeRecord, PendingQuantity) == 462);
static_assert(offsetof(TradeRecord, Volume) == 466);
static_assert(offsetof(TradeRecord, Price) == 470);
static_assert(offsetof(TradeRecord, Field40155) == 478);
static_assert(offsetof(TradeRecord, ProductType) == 486);
static_assert(offsetof(TradeRecord, OpenClose) == 490);
static_assert(offsetof(TradeRecord, ClientID) == 491);
static_assert(offsetof(TradeRecord, MemberID) == 512);
static_assert(offsetof(TradeRecord, CTCLID) == 533);
static_assert(offsetof(TradeRecord, ReferenceText) == 554);
static_assert(offsetof(TradeRecord, Field55191) == 619);
static_assert(offsetof(TradeRecord, Sequence) == 716);
static_assert(offsetof(TradeRecord, Field20068) == 720);
static_assert(offsetof(TradeRecord, StrategyName) == 724);
static_assert(offsetof(TradeRecord, PluginID) == 757);
static_assert(offsetof(TradeRecord, Field20081) == 790);
static_assert(offsetof(TradeRecord, Field20082) == 794);
static_assert(offsetof(TradeRecord, Multiplier) == 798);
static_assert(offsetof(TradeRecord, Master) == 806);
static_assert(offsetof(TradeRecord, Feature) == 814);
static_assert(offsetof(TradeRecord, TerminalInfo) == 818);
static_assert(offsetof(TradeRecord, Pancard) == 843);
static_assert(offsetof(TradeRecord, Field55328) == 860);
static_assert(offsetof(TradeRecord, Field11115) == 877);
static_assert(offsetof(TradeRecord, Field55329) == 879);
static_assert(offsetof(TradeRecord, PriceDecimals) == 896);
static_assert(offsetof(TradeRecord, ScriptID) == 897);
static_assert(offsetof(TradeRecord, Field55443) == 962);
static_assert(offsetof(TradeRecord, Field40210) == 1027);
static_assert(offsetof(TradeRecord, QtyMultiplier) == 1035);
static_assert(offsetof(TradeRecord, TickSize) == 1043);
static_assert(offsetof(TradeRecord, SecondSymbol) == 1051);
static_assert(offsetof(TradeRecord, Deleted) == kTradeProperSize);
static_assert(offsetof(TradeRecord, Field5029) == 1101);
static_assert(offsetof(TradeRecord, Field5002) == 1102);
static_assert(offsetof(TradeRecord, Reserved1103) == 1103);
static_assert(offsetof(TradeRecord, SettelmentRate) == 1104);
static_assert(offsetof(TradeRecord, BhavCopy) == 1112);
static_assert(offsetof(TradeRecord, TradeState) == 1120);
static_assert(offsetof(TradeRecord, Reserved1124) == 1124);

// A zero-filled record: no texts, no numbers, no master link.
TradeRecord MakeEmptyTrade();

// Copies the trade proper (bytes 0 to 1,099) of src over dst; dst's tail stays.
void CopyTradeProper(TradeRecord& dst, const TradeRecord& src);

// The security master as the trade and order stores see it: the contract of an
// exchange and security id, or none. Tests use a table of their own.
// Thread: any (the session's work pool, the UI thread); the implementation guards its master.
class IContractLookup {
public:
    virtual ~IContractLookup() = default;
    virtual const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const = 0;
};

class CVRKMasterImpl;
class MasterStoreMap;

// The lookup over one segment's master store or over every segment of the store map.
// Thread: any; the masters lock themselves.
class CMasterContractLookup : public IContractLookup {
public:
    explicit CMasterContractLookup(const CVRKMasterImpl& master) : m_master(&master) {}
    explicit CMasterContractLookup(const MasterStoreMap& masters) : m_masters(&masters) {}
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override;

private:
    const CVRKMasterImpl* m_master = nullptr;
    const MasterStoreMap* m_masters = nullptr;
};

}  // namespace VRK::KORV
