// The plug-in interface header against the host: its records lie as the host's do, and
// every host function resolves by name in a program linked like KORVU64R.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "base/plugin_api/korvu_plugin_api.h"
#include "base/records/trade_record.h"
#include "base/records/underlying_master_store.h"
#include "net/broadcast/market_records.h"
#include "plugins/plugin_host.h"
#include "ui/settings/log_font.h"

namespace {

using namespace VRK::Net;

// Compared at compile time, so a field added or moved on one side only stops the build here.
// Offsets are checked beside sizes because two fields of equal size can change places without
// changing sizeof.
static_assert(sizeof(KorvuContractKey) == sizeof(ContractKey) &&
              offsetof(KorvuContractKey, SecurityID) == offsetof(ContractKey, SecurityID));
static_assert(sizeof(KorvuBroadCastRecord) == sizeof(BroadCastRecord) &&
              offsetof(KorvuBroadCastRecord, Key) == offsetof(BroadCastRecord, Key));
static_assert(sizeof(KorvuIndexRecord) == sizeof(IndexRecord) &&
              offsetof(KorvuIndexRecord, Key) == offsetof(IndexRecord, Key) &&
              offsetof(KorvuIndexRecord, Values) == offsetof(IndexRecord, Values));
static_assert(sizeof(KorvuTerRecord) == sizeof(TerRecord) &&
              offsetof(KorvuTerRecord, Value40109) == offsetof(TerRecord, Value40109) &&
              offsetof(KorvuTerRecord, Value40110) == offsetof(TerRecord, Value40110));
static_assert(sizeof(KorvuBroadCastEventRecord) == sizeof(BroadCastEventRecord));
static_assert(sizeof(KorvuTradeRecord) == sizeof(VRK::KORV::TradeRecord));
// The plug-ins read the underlying master's records in place, as the host's store keeps them.
static_assert(sizeof(KorvuUnderlyingRecord) == sizeof(VRK::KORV::UnderlyingRecord) &&
              offsetof(KorvuUnderlyingRecord, Sequence) == offsetof(VRK::KORV::UnderlyingRecord, sequence) &&
              offsetof(KorvuUnderlyingRecord, Key) == offsetof(VRK::KORV::UnderlyingRecord, exchange) &&
              offsetof(KorvuUnderlyingRecord, Stamp) == offsetof(VRK::KORV::UnderlyingRecord, stamp) &&
              offsetof(KorvuUnderlyingRecord, Legs) == offsetof(VRK::KORV::UnderlyingRecord, legs) &&
              offsetof(KorvuUnderlyingRecord, Deleted) == offsetof(VRK::KORV::UnderlyingRecord, deleted));
// The match is by place and not by name: what the plug-ins call Expiry lies where the host's key
// keeps series.
static_assert(sizeof(KorvuUnderlyingKey) == sizeof(VRK::KORV::UnderlyingKey) &&
              offsetof(KorvuUnderlyingKey, InstrumentType) == offsetof(VRK::KORV::UnderlyingKey, instrumentType) &&
              offsetof(KorvuUnderlyingKey, Symbol) == offsetof(VRK::KORV::UnderlyingKey, symbol) &&
              offsetof(KorvuUnderlyingKey, Expiry) == offsetof(VRK::KORV::UnderlyingKey, series));
// An equal offset for the face name means that the fields before it take the same number of bytes
// on both sides.
static_assert(sizeof(KorvuLogFont) == sizeof(VRK::UI::LOGFONTW) &&
              offsetof(KorvuLogFont, lfFaceName) == offsetof(VRK::UI::LOGFONTW, lfFaceName));
// Sixteen bytes in all, which leaves no room for padding or a wider field among eight 16-bit
// values.
static_assert(sizeof(KorvuSystemTime) == 8 * sizeof(std::uint16_t));
// Text crosses the interface as char16_t, as in the u"" property name below; wchar_t would be four
// bytes on Linux.
static_assert(sizeof(char16_t) == 2);

// The 63 host functions and the four handle calls, by their exact names.
constexpr const char* kHostFunctions[] = {
    "GetDefualtPropertyBOOL",
    "GetDefualtPropertyBool",
    "GetDefualtPropertyColor",
    "GetDefualtPropertyFont",
    "GetDefualtPropertyInt",
    "GetDefualtPropertyCString",
    "GetDefualtPropertyDouble",
    "GetOrderLotQty",
    "DefaultwatchShow",
    "IsLocalTrade",
    "IsExpiryClose",
    "NetPositionExcelOpen",
    "VRKGetTime",
    "VRKGetLocalTime",
    "IsWorkingDay",
    "GetPreviousWorkingDay",
    "IsKORVULogin",
    "GetPreOpen",
    "GetOrderNo",
    "ModifyOrderQtyCheck",
    "PasswordVerification",
    "Log",
    "OnMessage",
    "GetWatch",
    "GetDepth",
    "GetSyncDepth",
    "SendWatchBroadCastRequest",
    "SendDepthBroadCastRequest",
    "SendIndexBroadCastRequest",
    "TERBCastRequest",
    "SendFilterBroadCastRequest",
    "PluginSubscribeBroadCastScript",
    "PluginSubscribeBroadCastfun",
    "SingleBroadCastRequest",
    "SendToDataFeed",
    "GetEventList",
    "GetMasterRequest",
    "SymbolInfoMasterRequest",
    "OptVolatilityRequest",
    "UnderLineMasterRequest",
    "BhavCopyReq",
    "GetUsermaster",
    "GetExchangeInterestRate",
    "GetDTEData",
    "GetNetPositions",
    "GetNetPositionsOA",
    "GetNetPositionCombo",
    "GetNetPositionClientID",
    "CheckUserEODPos",
    "OnTrade",
    "OnEOD",
    "GetLocalTrades",
    "SendToAccess",
    "GetPluginBarID",
    "SetPluginBarName",
    "PluginRemoveBarID",
    "InsertPluginID",
    "InsertStrategyName",
    "InsertClientDealer",
    "ApplicationFocus",
    "GetPrevFocus",
    "PluginDataSend",
    "OnManualTradeMessage",
};
// A name added or dropped fails the build until the count is changed with it. The four handle
// calls are not counted here; the first test looks them up in a loop of their own.
static_assert(std::size(kHostFunctions) == 63);

TEST(PluginInterface, EveryHostFunctionResolvesByName)
{
    // A null path gives a handle for the running program itself. dlsym then finds a function of
    // the program only if it was exported to the dynamic symbol table under its plain, unmangled
    // name, which is what a plug-in needs too.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(program, nullptr);
    // EXPECT and not ASSERT, so one run names every function that is missing.
    for (const char* name : kHostFunctions)
        EXPECT_NE(::dlsym(program, name), nullptr) << name;
    for (const char* name :
         {"KorvuRegisterCallback", "KorvuRegisterWindow", "KorvuLogBinWriteMessage", "KorvuLogBinWriteText"})
        EXPECT_NE(::dlsym(program, name), nullptr) << name;
}

// With no active host the exports must still answer: a caller's default comes back unchanged, and
// an exception leaving an export would fail the test.
TEST(PluginInterface, ExportsGiveDefaultsWithoutAHostAndNeverThrow)
{
    // Set explicitly, so a host left active by another test cannot answer in place of the
    // defaults.
    VRK::Plugins::SetActivePluginHost(nullptr);
    void* program = ::dlopen(nullptr, RTLD_NOW);
    // The signature comes from the interface header, so the call is made as a plug-in would make
    // it.
    auto interest = reinterpret_cast<GetExchangeInterestRateFn>(::dlsym(program, "GetExchangeInterestRate"));
    // The rate goes in as the default: 6.5 must be both the returned value and what the variable
    // still holds afterwards.
    double rate = 6.5;
    EXPECT_EQ(interest("NSE", "FUTIDX", &rate), 6.5);
    EXPECT_EQ(rate, 6.5);
    auto boolean = reinterpret_cast<GetDefualtPropertyBOOLFn>(::dlsym(program, "GetDefualtPropertyBOOL"));
    const std::int32_t yes = 1;
    EXPECT_EQ(boolean(u"Whole Row Select", &yes), 1);
    auto send = reinterpret_cast<::PluginDataSendFn>(::dlsym(program, "PluginDataSend"));
    EXPECT_EQ(send(nullptr), 1);
    auto registerCallback = reinterpret_cast<KorvuRegisterCallbackFn>(::dlsym(program, "KorvuRegisterCallback"));
    // The address of dlopen serves only as some valid code address; without a host the answer is
    // 0.
    EXPECT_EQ(registerCallback(reinterpret_cast<const void*>(&::dlopen)), 0u);
    auto time = reinterpret_cast<VRKGetTimeFn>(::dlsym(program, "VRKGetTime"));
    // The time is returned and also written through the pointer, and the two must agree.
    std::int64_t stored = 0;
    EXPECT_EQ(time(&stored), stored);
}

TEST(PluginInterface, VRKGetTimeAddsTheServerClockOffset)
{
    VRK::Plugins::CPluginHost host;
    VRK::Plugins::SetActivePluginHost(&host);
    auto time = reinterpret_cast<VRKGetTimeFn>(::dlsym(::dlopen(nullptr, RTLD_NOW), "VRKGetTime"));
    // A null pointer is allowed when only the returned value is wanted. This first reading makes
    // the difference below show the offset alone.
    const std::int64_t before = time(nullptr);
    host.SetServerClockOffset(3600);
    const std::int64_t after = time(nullptr);
    // The clock may tick between the two readings, so up to two seconds more are accepted: 1000
    // before and 4601 after differ by 3601, which passes.
    EXPECT_GE(after - before, 3600);
    EXPECT_LE(after - before, 3602);
    // The host lives on this test's stack, so it must stop being the active one before the
    // function returns.
    VRK::Plugins::SetActivePluginHost(nullptr);
}

}  // namespace
