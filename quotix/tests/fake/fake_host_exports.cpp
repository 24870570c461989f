// The fake host's functions under the host's export names, for a test program that loads
// the real library: the library binds them by name from the program as it binds KORVU64R's.
#include <type_traits>

#include "fake_host.h"

// C linkage keeps each name unmangled, so a lookup by the plain text finds it. Default visibility
// keeps the symbol exportable even when the program is compiled with hidden visibility. An ELF
// executable must also be linked so that its symbols enter the dynamic table (as with -rdynamic),
// or a loaded library will not find them.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Looks the function up afresh at each call and keeps nothing, so a wrapper holds no state of its
// own and the function it reaches works on whichever host is current at that moment. It goes
// straight to FunctionNamed, so the missing set a unit test gives Resolver has no effect on these
// exports. FunctionNamed gives null for a name it lacks and the wrappers call the result directly,
// so each name used here must be one the fake has.
template <class Fn>
Fn Named(const char* name)
{
    // The cast from an object pointer to a function pointer is only conditionally supported by
    // C++, but POSIX systems rely on it for dlsym. It checks nothing: Fn must be the true type of
    // the function behind name.
    return reinterpret_cast<Fn>(VRK::Quotix::Testing::FakeHost::FunctionNamed(name));
}

}  // namespace

// The pattern for each export: the function name, the Fn type and the text given to Named must all
// speak of the same function. The library finds the first, the compiler checks the second, and the
// third is checked by nothing before the call runs.
FAKE_EXPORT std::int32_t GetMasterRequest(KorvuMasterRequest* a, KorvuTextSink* b, const std::int32_t* c)
{
    return Named<GetMasterRequestFn>("GetMasterRequest")(a, b, c);
}
// With C linkage the symbol carries no parameter types, so a wrapper that drifted from the API
// header would still be bound by name and then be called with the wrong arguments. This compares
// return type and parameters exactly, const on pointed-to types included, and turns such a drift
// into a compile error.
static_assert(std::is_same_v<decltype(&GetMasterRequest), GetMasterRequestFn>);
FAKE_EXPORT std::int32_t SymbolInfoMasterRequest(KorvuMasterRequest* a, KorvuTextSink* b)
{
    return Named<SymbolInfoMasterRequestFn>("SymbolInfoMasterRequest")(a, b);
}
static_assert(std::is_same_v<decltype(&SymbolInfoMasterRequest), SymbolInfoMasterRequestFn>);
// The record pointer is handed back as it came, with no copy made here, so how long it stays valid
// is settled by the function behind the name.
FAKE_EXPORT const KorvuUnderlyingRecord* UnderLineMasterRequest(const KorvuUnderlyingKey* a)
{
    return Named<UnderLineMasterRequestFn>("UnderLineMasterRequest")(a);
}
static_assert(std::is_same_v<decltype(&UnderLineMasterRequest), UnderLineMasterRequestFn>);
FAKE_EXPORT std::uint8_t GetWatch(const KorvuContractKey* a, KorvuBroadCastRecord* b)
{
    return Named<GetWatchFn>("GetWatch")(a, b);
}
static_assert(std::is_same_v<decltype(&GetWatch), GetWatchFn>);
// GetDepth and GetWatch have the same signature, so neither the assert nor the compiler would
// notice if one forwarded under the other's name. The text is the only thing that tells them
// apart.
FAKE_EXPORT std::uint8_t GetDepth(const KorvuContractKey* a, KorvuBroadCastRecord* b)
{
    return Named<GetDepthFn>("GetDepth")(a, b);
}
static_assert(std::is_same_v<decltype(&GetDepth), GetDepthFn>);
FAKE_EXPORT void SendWatchBroadCastRequest(KorvuWatchCallback a, const KorvuBroadCastRecord* b)
{
    Named<SendWatchBroadCastRequestFn>("SendWatchBroadCastRequest")(a, b);
}
static_assert(std::is_same_v<decltype(&SendWatchBroadCastRequest), SendWatchBroadCastRequestFn>);
// The three send functions take the same message pointer but return different widths: 8 bits here,
// 32 for PluginDataSend and 64 for SendToAccess. The assert therefore does catch a mix-up of their
// Fn types.
FAKE_EXPORT std::uint8_t SendToDataFeed(KorvuMessage* a) { return Named<SendToDataFeedFn>("SendToDataFeed")(a); }
static_assert(std::is_same_v<decltype(&SendToDataFeed), SendToDataFeedFn>);
FAKE_EXPORT std::int32_t PluginDataSend(KorvuMessage* a) { return Named<PluginDataSendFn>("PluginDataSend")(a); }
static_assert(std::is_same_v<decltype(&PluginDataSend), PluginDataSendFn>);
FAKE_EXPORT std::int64_t SendToAccess(KorvuMessage* a) { return Named<SendToAccessFn>("SendToAccess")(a); }
static_assert(std::is_same_v<decltype(&SendToAccess), SendToAccessFn>);
// The spelling "Defualt" is part of the exported name. Lookup is by exact text, so correcting it
// here alone would leave the library's lookup of this function without a match.
FAKE_EXPORT void GetDefualtPropertyCString(const char16_t* a, const char16_t* b, KorvuTextSink* c)
{
    Named<GetDefualtPropertyCStringFn>("GetDefualtPropertyCString")(a, b, c);
}
static_assert(std::is_same_v<decltype(&GetDefualtPropertyCString), GetDefualtPropertyCStringFn>);
FAKE_EXPORT void GetOrderLotQty(KorvuTextSink* a) { Named<GetOrderLotQtyFn>("GetOrderLotQty")(a); }
static_assert(std::is_same_v<decltype(&GetOrderLotQty), GetOrderLotQtyFn>);
FAKE_EXPORT std::uint8_t DefaultwatchShow(void) { return Named<DefaultwatchShowFn>("DefaultwatchShow")(); }
static_assert(std::is_same_v<decltype(&DefaultwatchShow), DefaultwatchShowFn>);
FAKE_EXPORT std::int32_t GetPluginBarID(const char16_t* a, const char16_t* b)
{
    return Named<GetPluginBarIDFn>("GetPluginBarID")(a, b);
}
static_assert(std::is_same_v<decltype(&GetPluginBarID), GetPluginBarIDFn>);
// The bar id comes in by pointer here and in PluginRemoveBarID, while GetPluginBarID returns it by
// value. The pointer is passed on without being read.
FAKE_EXPORT void SetPluginBarName(const std::int32_t* a, const char16_t* b, const char16_t* c)
{
    Named<SetPluginBarNameFn>("SetPluginBarName")(a, b, c);
}
static_assert(std::is_same_v<decltype(&SetPluginBarName), SetPluginBarNameFn>);
FAKE_EXPORT void PluginRemoveBarID(const std::int32_t* a, const char16_t* b)
{
    Named<PluginRemoveBarIDFn>("PluginRemoveBarID")(a, b);
}
static_assert(std::is_same_v<decltype(&PluginRemoveBarID), PluginRemoveBarIDFn>);
FAKE_EXPORT std::int64_t VRKGetTime(std::int64_t* a) { return Named<VRKGetTimeFn>("VRKGetTime")(a); }
static_assert(std::is_same_v<decltype(&VRKGetTime), VRKGetTimeFn>);
FAKE_EXPORT double GetExchangeInterestRate(const char* a, const char* b, double* c)
{
    return Named<GetExchangeInterestRateFn>("GetExchangeInterestRate")(a, b, c);
}
static_assert(std::is_same_v<decltype(&GetExchangeInterestRate), GetExchangeInterestRateFn>);
FAKE_EXPORT void GetDTEData(const KorvuMasterRecord* a, KorvuDTEEntry* b) { Named<GetDTEDataFn>("GetDTEData")(a, b); }
static_assert(std::is_same_v<decltype(&GetDTEData), GetDTEDataFn>);
// An extern "C" function has one plain symbol for the whole program, so a second C-linkage Log
// defined anywhere in the test program would clash at link time.
FAKE_EXPORT void Log(const char* a) { Named<LogFn>("Log")(a); }
static_assert(std::is_same_v<decltype(&Log), LogFn>);
FAKE_EXPORT void ApplicationFocus(KorvuWindow a, std::uint8_t b)
{
    Named<ApplicationFocusFn>("ApplicationFocus")(a, b);
}
static_assert(std::is_same_v<decltype(&ApplicationFocus), ApplicationFocusFn>);
FAKE_EXPORT KorvuHandleId KorvuRegisterCallback(const void* a)
{
    return Named<KorvuRegisterCallbackFn>("KorvuRegisterCallback")(a);
}
static_assert(std::is_same_v<decltype(&KorvuRegisterCallback), KorvuRegisterCallbackFn>);
FAKE_EXPORT KorvuHandleId KorvuRegisterWindow(KorvuWindow a)
{
    return Named<KorvuRegisterWindowFn>("KorvuRegisterWindow")(a);
}
static_assert(std::is_same_v<decltype(&KorvuRegisterWindow), KorvuRegisterWindowFn>);
// The assert sees only the wrapper's own parameter types, not the forwarded call. c and d are both
// 32-bit integers that convert to each other silently, so swapping them in the call would still
// compile.
FAKE_EXPORT int KorvuLogBinWriteMessage(KorvuHandleId a, const void* b, std::uint32_t c, std::int32_t d)
{
    return Named<KorvuLogBinWriteMessageFn>("KorvuLogBinWriteMessage")(a, b, c, d);
}
static_assert(std::is_same_v<decltype(&KorvuLogBinWriteMessage), KorvuLogBinWriteMessageFn>);
FAKE_EXPORT int KorvuLogBinWriteText(KorvuHandleId a, const char* b)
{
    return Named<KorvuLogBinWriteTextFn>("KorvuLogBinWriteText")(a, b);
}
static_assert(std::is_same_v<decltype(&KorvuLogBinWriteText), KorvuLogBinWriteTextFn>);
FAKE_EXPORT std::int32_t KorvuCopyMasterRecord(const KorvuMasterRecord* a, void* b, std::uint32_t c)
{
    return Named<KorvuCopyMasterRecordFn>("KorvuCopyMasterRecord")(a, b, c);
}
static_assert(std::is_same_v<decltype(&KorvuCopyMasterRecord), KorvuCopyMasterRecordFn>);
FAKE_EXPORT std::int32_t KorvuSettingsOpenKey(const char* a, std::uint32_t b)
{
    return Named<KorvuSettingsOpenKeyFn>("KorvuSettingsOpenKey")(a, b);
}
static_assert(std::is_same_v<decltype(&KorvuSettingsOpenKey), KorvuSettingsOpenKeyFn>);
// Read and KorvuSettingsWrite share their first four parameters. From the fifth on they part: Read
// delivers what it finds through a sink, Write takes a const pointer and an unsigned 32-bit
// number.
FAKE_EXPORT std::int32_t KorvuSettingsRead(const char* a, std::uint32_t b, const char* c, std::int32_t d,
                                           KorvuRecordSink* e)
{
    return Named<KorvuSettingsReadFn>("KorvuSettingsRead")(a, b, c, d, e);
}
static_assert(std::is_same_v<decltype(&KorvuSettingsRead), KorvuSettingsReadFn>);
FAKE_EXPORT std::int32_t KorvuSettingsWrite(const char* a, std::uint32_t b, const char* c, std::int32_t d,
                                            const void* e, std::uint32_t f)
{
    return Named<KorvuSettingsWriteFn>("KorvuSettingsWrite")(a, b, c, d, e, f);
}
static_assert(std::is_same_v<decltype(&KorvuSettingsWrite), KorvuSettingsWriteFn>);
FAKE_EXPORT std::int32_t KorvuSettingsListSubKeys(const char* a, std::uint32_t b, KorvuRecordSink* c)
{
    return Named<KorvuSettingsListSubKeysFn>("KorvuSettingsListSubKeys")(a, b, c);
}
static_assert(std::is_same_v<decltype(&KorvuSettingsListSubKeys), KorvuSettingsListSubKeysFn>);
FAKE_EXPORT std::int32_t KorvuSettingsDelete(const char* a, std::uint32_t b, const char* c)
{
    return Named<KorvuSettingsDeleteFn>("KorvuSettingsDelete")(a, b, c);
}
static_assert(std::is_same_v<decltype(&KorvuSettingsDelete), KorvuSettingsDeleteFn>);
FAKE_EXPORT std::int32_t KorvuCallReply(KorvuHandleId a, KorvuMessage* b)
{
    return Named<KorvuCallReplyFn>("KorvuCallReply")(a, b);
}
static_assert(std::is_same_v<decltype(&KorvuCallReply), KorvuCallReplyFn>);
// Four docking functions share this signature, an id in and a 32-bit result out: this one,
// KorvuRegisterDockingBar, KorvuMakeTabbedDocument and KorvuIsTabbedDocument. A wrong name among
// them compiles and passes its assert, so check the text with care when copying one.
FAKE_EXPORT std::int32_t KorvuCloseDockingBar(KorvuHandleId a)
{
    return Named<KorvuCloseDockingBarFn>("KorvuCloseDockingBar")(a);
}
static_assert(std::is_same_v<decltype(&KorvuCloseDockingBar), KorvuCloseDockingBarFn>);
// All three arguments are const char*, so two of them swapped in the call would go unnoticed by
// the compiler. Keep the order a, b, c.
FAKE_EXPORT void KorvuReportDamagedFile(const char* a, const char* b, const char* c)
{
    Named<KorvuReportDamagedFileFn>("KorvuReportDamagedFile")(a, b, c);
}
static_assert(std::is_same_v<decltype(&KorvuReportDamagedFile), KorvuReportDamagedFileFn>);
FAKE_EXPORT std::int32_t KorvuRegisterDockingBar(KorvuHandleId a)
{
    return Named<KorvuRegisterDockingBarFn>("KorvuRegisterDockingBar")(a);
}
static_assert(std::is_same_v<decltype(&KorvuRegisterDockingBar), KorvuRegisterDockingBarFn>);
FAKE_EXPORT std::int32_t KorvuMakeTabbedDocument(KorvuHandleId a)
{
    return Named<KorvuMakeTabbedDocumentFn>("KorvuMakeTabbedDocument")(a);
}
static_assert(std::is_same_v<decltype(&KorvuMakeTabbedDocument), KorvuMakeTabbedDocumentFn>);
FAKE_EXPORT std::int32_t KorvuSetTabbedDocumentTitle(KorvuHandleId a, const char16_t* b)
{
    return Named<KorvuSetTabbedDocumentTitleFn>("KorvuSetTabbedDocumentTitle")(a, b);
}
static_assert(std::is_same_v<decltype(&KorvuSetTabbedDocumentTitle), KorvuSetTabbedDocumentTitleFn>);
FAKE_EXPORT std::int32_t KorvuIsTabbedDocument(KorvuHandleId a)
{
    return Named<KorvuIsTabbedDocumentFn>("KorvuIsTabbedDocument")(a);
}
static_assert(std::is_same_v<decltype(&KorvuIsTabbedDocument), KorvuIsTabbedDocumentFn>);
// In the KorvuProperty functions the void* is the list a fill callback was handed, which for this
// host is the address of its Page. Being untyped, it takes any pointer without complaint.
FAKE_EXPORT std::int32_t KorvuPropertyClear(void* a) { return Named<KorvuPropertyClearFn>("KorvuPropertyClear")(a); }
static_assert(std::is_same_v<decltype(&KorvuPropertyClear), KorvuPropertyClearFn>);
FAKE_EXPORT std::int32_t KorvuPropertyAddGroup(void* a, const char16_t* b)
{
    return Named<KorvuPropertyAddGroupFn>("KorvuPropertyAddGroup")(a, b);
}
static_assert(std::is_same_v<decltype(&KorvuPropertyAddGroup), KorvuPropertyAddGroupFn>);
FAKE_EXPORT std::int32_t KorvuPropertyAddItem(void* a, const KorvuPropertyItem* b)
{
    return Named<KorvuPropertyAddItemFn>("KorvuPropertyAddItem")(a, b);
}
static_assert(std::is_same_v<decltype(&KorvuPropertyAddItem), KorvuPropertyAddItemFn>);
FAKE_EXPORT std::int32_t KorvuPropertySetValue(void* a, std::uint32_t b, const KorvuPropertyValue* c)
{
    return Named<KorvuPropertySetValueFn>("KorvuPropertySetValue")(a, b, c);
}
static_assert(std::is_same_v<decltype(&KorvuPropertySetValue), KorvuPropertySetValueFn>);
// Unlike KorvuPropertySetValue, which takes the id by value and a const value, this one takes both
// through writable pointers, so the function behind it can fill in the id as well as the value.
FAKE_EXPORT std::int32_t KorvuPropertyRead(void* a, std::uint32_t* b, KorvuPropertyValue* c)
{
    return Named<KorvuPropertyReadFn>("KorvuPropertyRead")(a, b, c);
}
static_assert(std::is_same_v<decltype(&KorvuPropertyRead), KorvuPropertyReadFn>);
