#pragma once
// One script (instrument line) of a watch: its key as given, the master identity once it
// is resolved, the last quote shown, the values the refresh derives and the option pricing
// inputs; and the master question records the plug-in hands the host.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/market_records.h"
#include "quotix/model/option_inputs.h"
#include "quotix/model/script_key.h"

namespace VRK::Quotix {

// The host's 1,232-byte security master record, as the plug-in holds its copies of them:
// the interface header's layout.
using MasterRecord = ::KorvuMasterRecord;

// A new row is all zero: numbers 0, texts empty, pointers null, Remark empty. The master
// pointers are not owned. Thread: the UI thread's (a grid owns its rows).
struct WatchRow {
    std::uint8_t Expired = 0;
    std::int32_t OrderQty = 0;
    std::int32_t ExpiredCount = 0;
    ScriptKey Key;  // the row's key as entered, loaded or resolved
    ScriptKey MasterKey;
    char SecurityType[17] = {};
    char Symbol[33] = {};
    char ExpiryDate[33] = {};
    char OptionType[17] = {};
    char StrikePrice[25] = {};
    char ScriptId[65] = {};
    const MasterRecord* Master = nullptr;
    std::int32_t RowIndex = 0;
    double PercentChange = 0;
    double Difference = 0;
    double OiChangePercent = 0;
    double ShownOiChangePercent = 0;
    double ShownPercentChange = 0;
    double ShownDifference = 0;
    double ImpliedVolatility = 0;
    double Vega = 0;
    double Theta = 0;
    double Gamma = 0;
    double Delta = 0;
    double BuyIv = 0;
    double SellIv = 0;
    double UnusedIv = 0;  // never set; handed to the spreadsheet link with its neighbours
    double CloseIv = 0;
    double IntervalAvgPrice = 0;
    double SyntheticPrice = 0;
    BroadCastRecord LastRecord;
    BroadCastRecord ReferenceRecord;
    std::int32_t NetQty = 0;
    void* GridRow = nullptr;  // the grid's row object, owned by the grid
    char RollOver = 0;        // 'M', 'W' or 0
    std::string Remark;
    const MasterRecord* UnderlyingMaster = nullptr;
    std::int64_t NextDteRefresh = 0;
    double DaysToExpiry = 0;
    double PricingDays = 0;
    const MasterRecord* CashMaster = nullptr;
    const MasterRecord* OwnFutureMaster = nullptr;
    const MasterRecord* SpreadLegMaster = nullptr;
    double DaysToNearExpiry = 0;
    double DaysBetweenExpiries = 0;
    double CashFutureYield = 0;
    double CashFutureSpread = 0;
    double FarFutureSpread = 0;
    double FarFutureYield = 0;
    OptionInputs Pricing;

    // Every field; the remark as text, the pointers shared.
    void CopyFrom(const WatchRow& other) { *this = other; }
    // Frees the remark.
    void Release() { std::string().swap(Remark); }
    // Master set; with a record, its key and its six identity texts copied over their full
    // width; without one, the key zeroed and the texts emptied. Key stays as it was.
    void SetMaster(const MasterRecord* master);
};

// A master question (GetMasterRequest, SymbolInfoMasterRequest): kind 0, no result and
// nine empty texts when new. Texts hold at most 63 characters; longer ones are cut.
struct MasterRequest : KorvuMasterRequest {
    MasterRequest() : KorvuMasterRequest{} {}
    // Back to a new request.
    void Release() { static_cast<KorvuMasterRequest&>(*this) = KorvuMasterRequest{}; }

    template <std::size_t N>
    static void SetText(char16_t (&field)[N], std::u16string_view text)
    {
        const std::size_t count = text.size() < N - 1 ? text.size() : N - 1;
        text.copy(field, count);
        field[count] = u'\0';
    }
    static std::u16string Text(const char16_t* field) { return std::u16string(field); }
};
// The symbol-information question: kind 3 asks for an index's constituents, with the
// exchange in Exchange and the index name in InstrumentType.
using SymbolInfoRequest = MasterRequest;
static_assert(sizeof(MasterRequest) == sizeof(KorvuMasterRequest));

// The master's price pattern ("RowText") applied to a price: only a single floating-point
// conversion is taken from the broker's text, anything else gives "%.2lf".
std::string FormatRowText(const MasterRecord& master, double price);

}  // namespace VRK::Quotix
