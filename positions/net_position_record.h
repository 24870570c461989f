#pragma once
// The net-position row. Plug-ins receive positions as copies of these 1,061 bytes and hand
// end-of-day positions in in the same layout, so the record is a format: packed,
// little-endian, every offset pinned. The arithmetic every position shares (the expense
// amounts, the M2M with expense, adding one row into another) lives beside it.

#include <cstddef>
#include <cstdint>

#include "base/master/master_record.h"

namespace VRK::KORV {

inline constexpr std::size_t kNetPositionRecordSize = 1061;

#pragma pack(push, 1)
struct NetPositionRecord {
    std::int32_t RecordNo;  // server's position number; key of the pending end-of-day queue
    std::uint8_t Deleted;   // non-zero: removed (end-of-day) or subtracted (totals)
    char Exchange[49];
    char SecurityID[49];  // a first '~' marks a contract the security master does not hold
    char SecurityType[17];
    std::int32_t InstrumentClass;
    char Symbol[33];
    char ExpiryDate[33];
    char OptionType[17];
    double StrikePrice;
    std::uint8_t PriceDecimals;
    char UserID[21];
    char MemberID[21];
    char ManagerID[21];
    char ClientID[21];
    std::int32_t BuyQty;
    double BuyAvg;
    double BuyAmount;
    std::int32_t SellQty;
    double SellAvg;
    double SellAmount;
    std::int32_t NetQty;
    double NetAvg;
    double NetAmount;
    double LTP;
    double MTM;
    double BuyExpenseFactor;
    double SellExpenseFactor;
    double FactoredBuyAmount;
    double FactoredSellAmount;
    double FactoredNetAmount;
    double M2MWithExpense;
    double TM2MWithExpense;
    double Multiplier;
    double TradingUnitFactor;
    std::int64_t DateTime;  // seconds since 1970 of the last trade
    std::uint8_t Reserved456[25];
    double SettleMTM;
    std::int32_t ProductType;
    std::uint8_t OpenClose;
    char BaseCurrency[17];
    char SettleCurrency[17];
    std::uint8_t Reserved528[16];
    std::int32_t TQty;
    std::int32_t PreQty;
    double PrevNetAmount;
    std::uint8_t Reserved560[32];
    double TM2M;
    double PreNetAvg;
    double TNetAmount;
    double TNetAvg;
    const MasterRecord* Master;  // the contract in the security master, or null; memory only
    char ReferenceText[65];
    std::uint8_t NotDayView;
    char StrategyName[33];
    char PluginID[33];
    std::uint8_t Reserved764[34];
    std::int32_t Feature;
    std::int32_t ServerValue1;
    std::int32_t ServerValue2;
    std::int32_t ServerValue3;
    double PrevBuyAmount;
    double PrevSellAmount;
    double FactoredPrevBuyAmount;
    double FactoredPrevSellAmount;
    double FactoredPrevNetAmount;
    double FactoredTotalNetAmount;
    std::int32_t BuyExpenseKind;
    std::int32_t SellExpenseKind;
    std::uint8_t Reserved870[4];
    char ScriptID[64];
    std::uint8_t Reserved938[66];
    double MasterValue;  // the master's tick size
    char AltSymbol[49];

    // Factored amounts from the expense factors; a kind 2 or 3 side keeps its amounts.
    static void UpdateExpenseAmounts(NetPositionRecord& record, bool mergeExpiry);
    // M2M with expense (and its merged form) at the record's LTP.
    static void UpdateExpenseM2M(NetPositionRecord& record, bool mergeExpiry);
    // Adds source into target: the union of both positions, identity of the target.
    static void AddTo(const NetPositionRecord& source, NetPositionRecord& target, bool mergeExpiry);
};
#pragma pack(pop)

static_assert(sizeof(const MasterRecord*) == 8, "the master link is an 8-byte reference in the plug-in record");
static_assert(sizeof(NetPositionRecord) == kNetPositionRecordSize);
static_assert(offsetof(NetPositionRecord, RecordNo) == 0);
static_assert(offsetof(NetPositionRecord, Deleted) == 4);
static_assert(offsetof(NetPositionRecord, Exchange) == 5);
static_assert(offsetof(NetPositionRecord, SecurityID) == 54);
static_assert(offsetof(NetPositionRecord, SecurityType) == 103);
static_assert(offsetof(NetPositionRecord, InstrumentClass) == 120);
static_assert(offsetof(NetPositionRecord, Symbol) == 124);
static_assert(offsetof(NetPositionRecord, ExpiryDate) == 157);
static_assert(offsetof(NetPositionRecord, OptionType) == 190);
static_assert(offsetof(NetPositionRecord, StrikePrice) == 207);
static_assert(offsetof(NetPositionRecord, PriceDecimals) == 215);
static_assert(offsetof(NetPositionRecord, UserID) == 216);
static_assert(offsetof(NetPositionRecord, MemberID) == 237);
static_assert(offsetof(NetPositionRecord, ManagerID) == 258);
static_assert(offsetof(NetPositionRecord, ClientID) == 279);
static_assert(offsetof(NetPositionRecord, BuyQty) == 300);
static_assert(offsetof(NetPositionRecord, BuyAvg) == 304);
static_assert(offsetof(NetPositionRecord, BuyAmount) == 312);
static_assert(offsetof(NetPositionRecord, SellQty) == 320);
static_assert(offsetof(NetPositionRecord, SellAvg) == 324);
static_assert(offsetof(NetPositionRecord, SellAmount) == 332);
static_assert(offsetof(NetPositionRecord, NetQty) == 340);
static_assert(offsetof(NetPositionRecord, NetAvg) == 344);
static_assert(offsetof(NetPositionRecord, NetAmount) == 352);
static_assert(offsetof(NetPositionRecord, LTP) == 360);
static_assert(offsetof(NetPositionRecord, MTM) == 368);
static_assert(offsetof(NetPositionRecord, BuyExpenseFactor) == 376);
static_assert(offsetof(NetPositionRecord, SellExpenseFactor) == 384);
static_assert(offsetof(NetPositionRecord, FactoredBuyAmount) == 392);
static_assert(offsetof(NetPositionRecord, FactoredSellAmount) == 400);
static_assert(offsetof(NetPositionRecord, FactoredNetAmount) == 408);
static_assert(offsetof(NetPositionRecord, M2MWithExpense) == 416);
static_assert(offsetof(NetPositionRecord, TM2MWithExpense) == 424);
static_assert(offsetof(NetPositionRecord, Multiplier) == 432);
static_assert(offsetof(NetPositionRecord, TradingUnitFactor) == 440);
static_assert(offsetof(NetPositionRecord, DateTime) == 448);
static_assert(offsetof(NetPositionRecord, Reserved456) == 456);
static_assert(offsetof(NetPositionRecord, SettleMTM) == 481);
static_assert(offsetof(NetPositionRecord, ProductType) == 489);
static_assert(offsetof(NetPositionRecord, OpenClose) == 493);
static_assert(offsetof(NetPositionRecord, BaseCurrency) == 494);
static_assert(offsetof(NetPositionRecord, SettleCurrency) == 511);
static_assert(offsetof(NetPositionRecord, Reserved528) == 528);
static_assert(offsetof(NetPositionRecord, TQty) == 544);
static_assert(offsetof(NetPositionRecord, PreQty) == 548);
static_assert(offsetof(NetPositionRecord, PrevNetAmount) == 552);
static_assert(offsetof(NetPositionRecord, Reserved560) == 560);
static_assert(offsetof(NetPositionRecord, TM2M) == 592);
static_assert(offsetof(NetPositionRecord, PreNetAvg) == 600);
static_assert(offsetof(NetPositionRecord, TNetAmount) == 608);
static_assert(offsetof(NetPositionRecord, TNetAvg) == 616);
static_assert(offsetof(NetPositionRecord, Master) == 624);
static_assert(offsetof(NetPositionRecord, ReferenceText) == 632);
static_assert(offsetof(NetPositionRecord, NotDayView) == 697);
static_assert(offsetof(NetPositionRecord, StrategyName) == 698);
static_assert(offsetof(NetPositionRecord, PluginID) == 731);
static_assert(offsetof(NetPositionRecord, Reserved764) == 764);
static_assert(offsetof(NetPositionRecord, Feature) == 798);
static_assert(offsetof(NetPositionRecord, ServerValue1) == 802);
static_assert(offsetof(NetPositionRecord, ServerValue2) == 806);
static_assert(offsetof(NetPositionRecord, ServerValue3) == 810);
static_assert(offsetof(NetPositionRecord, PrevBuyAmount) == 814);
static_assert(offsetof(NetPositionRecord, PrevSellAmount) == 822);
static_assert(offsetof(NetPositionRecord, FactoredPrevBuyAmount) == 830);
static_assert(offsetof(NetPositionRecord, FactoredPrevSellAmount) == 838);
static_assert(offsetof(NetPositionRecord, FactoredPrevNetAmount) == 846);
static_assert(offsetof(NetPositionRecord, FactoredTotalNetAmount) == 854);
static_assert(offsetof(NetPositionRecord, BuyExpenseKind) == 862);
static_assert(offsetof(NetPositionRecord, SellExpenseKind) == 866);
static_assert(offsetof(NetPositionRecord, Reserved870) == 870);
static_assert(offsetof(NetPositionRecord, ScriptID) == 874);
static_assert(offsetof(NetPositionRecord, Reserved938) == 938);
static_assert(offsetof(NetPositionRecord, MasterValue) == 1004);
static_assert(offsetof(NetPositionRecord, AltSymbol) == 1012);

// An all-zero record.
NetPositionRecord MakeEmptyPosition();

// Approximate zero and equality within tolerance, as every position figure compares.
inline constexpr double kPositionEpsilon = 1e-8;
bool IsApproxZero(double value);
bool ApproxEqual(double a, double b);

// amount / (quantity x multiplier), 0 when that divisor is 0 (or the quotient would not be
// a finite number), so no average is ever NaN or infinite.
double PositionAverage(double amount, double quantity, double multiplier);

}  // namespace VRK::KORV
