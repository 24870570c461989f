#pragma once
// The table of the host's exported functions as the windows of both the host and the
// quote-watch plug-in reach them. Each pointer stays null until its export exists; every
// caller checks it and uses its own default when it is null. BindExports finds the exports
// in their plug-in interface forms (base/plugin_api/korvu_plugin_api.h) and fills each slot with an
// adapter to the form below.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "ui/message_box.h"

class QWidget;

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base
namespace VRK::KORV {
struct TradeRecord;
}

namespace VRK::UI {

struct LOGFONTW;

// The host's exports a plug-in binds, in binding order, by exact spelling. The host exports
// every one but M2MDisplay.
#define KORVU_HOST_API_EXPORTS(X)                                                                       \
    X(GetMasterRequest) X(SymbolInfoMasterRequest) X(BhavCopyReq) X(OptVolatilityRequest) X(SendToAccess) \
    X(PluginDataSend) X(SendToDataFeed) X(UnderLineMasterRequest) X(SendDepthBroadCastRequest)          \
    X(SendWatchBroadCastRequest) X(SendIndexBroadCastRequest) X(GetOrderNo) X(GetDepth) X(GetWatch)     \
    X(SingleBroadCastRequest) X(ApplicationFocus) X(GetPrevFocus) X(OnMessage) X(IsKORVULogin)          \
    X(GetPluginBarID) X(SetPluginBarName) X(PluginRemoveBarID) X(TERBCastRequest) X(PasswordVerification) \
    X(ModifyOrderQtyCheck) X(M2MDisplay) X(VRKGetTime) X(GetPreviousWorkingDay) X(IsWorkingDay)         \
    X(IsLocalTrade) X(GetDefualtPropertyInt) X(GetDefualtPropertyFont) X(GetDefualtPropertyBool)        \
    X(GetDefualtPropertyColor) X(GetDefualtPropertyCString) X(GetPreOpen) X(SendFilterBroadCastRequest) \
    X(PluginSubscribeBroadCastfun) X(PluginSubscribeBroadCastScript) X(GetOrderLotQty) X(IsExpiryClose) \
    X(Log) X(GetNetPositions) X(GetNetPositionsOA) X(GetNetPositionCombo) X(InsertClientDealer)         \
    X(InsertStrategyName) X(InsertPluginID) X(NetPositionExcelOpen) X(GetDefualtPropertyDouble)         \
    X(GetExchangeInterestRate) X(GetLocalTrades) X(GetNetPositionClientID) X(DefaultwatchShow)          \
    X(GetUsermaster) X(GetEventList) X(CheckUserEODPos) X(GetDTEData)

// The interface header's own host functions: handles for messages, the binary log, the
// master copy, the settings trees, the docking of a plug-in's bars and the damaged files.
#define KORVU_HOST_API_FUNCTIONS(X)                                                                  \
    X(KorvuRegisterCallback) X(KorvuRegisterWindow) X(KorvuLogBinWriteMessage) X(KorvuLogBinWriteText) \
    X(KorvuCopyMasterRecord) X(KorvuSettingsOpenKey) X(KorvuSettingsRead) X(KorvuSettingsWrite)       \
    X(KorvuSettingsListSubKeys) X(KorvuSettingsDelete) X(KorvuCallReply) X(KorvuCloseDockingBar)      \
    X(KorvuRegisterDockingBar) X(KorvuMakeTabbedDocument) X(KorvuSetTabbedDocumentTitle)               \
    X(KorvuIsTabbedDocument)                                                                        \
    X(KorvuPropertyClear) X(KorvuPropertyAddGroup) X(KorvuPropertyAddItem) X(KorvuPropertySetValue) \
    X(KorvuPropertyRead) X(KorvuReportDamagedFile)

// Every bound function in its plug-in interface form; null while its export is missing.
struct HostApiFunctions {
#define KORVU_HOST_API_MEMBER(name) ::name##Fn name = nullptr;
    KORVU_HOST_API_EXPORTS(KORVU_HOST_API_MEMBER)
    KORVU_HOST_API_FUNCTIONS(KORVU_HOST_API_MEMBER)
#undef KORVU_HOST_API_MEMBER
};

#define KORVU_HOST_API_NAME(name) #name,
inline constexpr std::array kHostApiExportNames{KORVU_HOST_API_EXPORTS(KORVU_HOST_API_NAME)};
inline constexpr std::array kHostApiFunctionNames{KORVU_HOST_API_FUNCTIONS(KORVU_HOST_API_NAME)};
#undef KORVU_HOST_API_NAME
static_assert(kHostApiExportNames.size() == 58);

// Finds a host function by name: dlsym on the main program in the running plug-in and the
// program, a table of a fake host in tests. Null for a name it does not have.
using HostApiResolver = std::function<void*(const char* name)>;

// The host API client: the host's functions bound by name, and wrappers that give a fixed
// default when their function is missing, so the plug-in runs, with less, in a host that
// lacks one. The slots below the wrappers are the host windows' own forms of a few exports.
// Thread: bound once before any caller runs (at the library's load, or the program's
// start-up), read-only afterwards (any thread may call).
class CHostApiTable {
public:
    virtual ~CHostApiTable() = default;

    using SendToAccessFn = int (*)(VRK::Base::CTagValueMessage* message);
    using PluginDataSendFn = int (*)(VRK::Base::CTagValueMessage* message);
    using ApplicationFocusFn = void (*)(void* window, int remove);
    using DefaultwatchShowFn = int (*)();
    using GetOrderLotQtyFn = std::u16string (*)();
    using GetDefualtPropertyBoolFn = int (*)(const char16_t* caption, int defaultValue);
    using GetDefualtPropertyIntFn = std::int32_t (*)(const char16_t* caption, std::int32_t defaultValue);
    using GetDefualtPropertyColorFn = std::uint32_t (*)(const char16_t* caption, std::uint32_t defaultValue);
    // The font record is the plug-in interface's; opaque here.
    using GetDefualtPropertyFontFn = void (*)(const char16_t* caption, const void* defaultFont, void* font);
    using GetDefualtPropertyDoubleFn = double (*)(const char16_t* caption, double defaultValue);
    using GetDefualtPropertyCStringFn = std::u16string (*)(const char16_t* caption, const std::u16string& defaultValue);
    // The window focused before this one (null: the latest), opaque as ApplicationFocus's.
    using GetPrevFocusFn = void* (*)(void* window);
    // The master questions in their plug-in interface forms.
    using GetMasterRequestFn = std::int32_t (*)(KorvuMasterRequest* request, KorvuTextSink* list,
                                                const std::int32_t* limit);
    using SymbolInfoMasterRequestFn = std::int32_t (*)(KorvuMasterRequest* request, KorvuTextSink* list);
    using OptVolatilityRequestFn = std::int32_t (*)(KorvuMasterRequest* request, KorvuTextSink* list);
    using UnderLineMasterRequestFn = const KorvuUnderlyingRecord* (*)(const KorvuUnderlyingKey* key);
    using BhavCopyReqFn = std::int32_t (*)(KorvuBhavCopyRequest* request, KorvuTextSink* list);

    SendToAccessFn SendToAccess = nullptr;
    PluginDataSendFn PluginDataSend = nullptr;
    ApplicationFocusFn ApplicationFocus = nullptr;
    DefaultwatchShowFn DefaultwatchShow = nullptr;
    GetOrderLotQtyFn GetOrderLotQty = nullptr;
    GetDefualtPropertyBoolFn GetDefualtPropertyBool = nullptr;
    GetDefualtPropertyIntFn GetDefualtPropertyInt = nullptr;
    GetDefualtPropertyColorFn GetDefualtPropertyColor = nullptr;
    GetDefualtPropertyFontFn GetDefualtPropertyFont = nullptr;
    GetDefualtPropertyDoubleFn GetDefualtPropertyDouble = nullptr;
    GetDefualtPropertyCStringFn GetDefualtPropertyCString = nullptr;
    GetPrevFocusFn GetPrevFocus = nullptr;
    GetMasterRequestFn GetMasterRequest = nullptr;
    SymbolInfoMasterRequestFn SymbolInfoMasterRequest = nullptr;
    OptVolatilityRequestFn OptVolatilityRequest = nullptr;
    UnderLineMasterRequestFn UnderLineMasterRequest = nullptr;
    BhavCopyReqFn BhavCopyReq = nullptr;

    // Binds every export found by name in the running program (missing ones stay null).
    void BindExports();
    // Binds every function through the resolver, each missing one logged once by name; the
    // slots above follow.
    void Bind(const HostApiResolver& resolve);
    const HostApiFunctions& Functions() const { return m_functions; }

    // --- wrappers: the host's answer, or the default when the function is missing --------
    // GetMasterRequest: the host's result (the request's Result set by the host); 1 and the
    // request untouched when missing. List texts go to list (may be null).
    std::int32_t CallGetMasterRequest(KorvuMasterRequest& request, std::vector<std::u16string>* list,
                                      std::int32_t limit) const;
    // SymbolInfoMasterRequest: fills list; nothing happens when missing.
    void CallSymbolInfoMasterRequest(KorvuMasterRequest& request, std::vector<std::u16string>& list) const;
    // The host's live underlying record (never freed), or null.
    const KorvuUnderlyingRecord* CallUnderLineMasterRequest(const KorvuUnderlyingKey& key) const;
    // A consistent copy of a master record the host handed out: false (out untouched) when
    // the function is missing or the record null.
    bool CopyMasterRecord(const KorvuMasterRecord* record, void* out, std::uint32_t size) const;
    // The message is finished in place by the host; nothing is sent when missing (0).
    std::int32_t CallPluginDataSend(VRK::Base::CTagValueMessage& message) const;
    std::int32_t SendToDataFeed(VRK::Base::CTagValueMessage& message) const;
    // Asks for the contract's watch records (the callback then runs on the host's UI thread
    // with each); 0 when missing, else 1.
    int SendWatchBroadCastRequest(KorvuWatchCallback callback, const KorvuContractKey& key) const;
    // The host's cached record copied under the cache's lock: true, or false (out untouched)
    // when there is none or the function is missing. The key is copied first.
    bool GetDepth(const KorvuContractKey& key, KorvuBroadCastRecord& out) const;
    bool GetWatch(const KorvuContractKey& key, KorvuBroadCastRecord& out) const;
    // 0 when missing (the caller gives up the bar).
    std::int32_t GetPluginBarID(const std::u16string& owner, const std::u16string& bar) const;
    int SetPluginBarName(const std::int32_t* id, const std::u16string& owner, const std::u16string& bar) const;
    int PluginRemoveBarID(const std::int32_t* id, const std::u16string& owner) const;
    // The host's server-corrected clock (also written to time); 0 and time untouched when missing.
    std::int64_t VRKGetTime(std::int64_t* time) const;
    std::u16string CallGetDefualtPropertyCString(const std::u16string& caption,
                                                 const std::u16string& defaultText) const;
    void Log(const char* text) const;
    // A damaged file for the host's notice; nothing without the host's function.
    void ReportDamagedFile(const std::string& file, const std::string& keptAs, const std::string& what) const;
    bool CallDefaultwatchShow() const;
    // "Qty" when missing.
    std::u16string CallGetOrderLotQty() const;
    // The host's success flag with the rate written; rate untouched (and 0) when missing.
    int GetExchangeInterestRate(const std::string& exchange, const std::string& instrument, double* rate) const;
    // The host's days-to-expiry entry; 0 (entry untouched) when missing.
    int GetDTEData(const KorvuMasterRecord* record, KorvuDTEEntry& entry) const;
    // An id for a callback or a window that messages carry; 0 when missing.
    KorvuHandleId RegisterCallback(const void* callback) const;
    KorvuHandleId RegisterWindow(KorvuWindow window) const;

    // --- message boxes -----------------------------------------------------------------
    // Button set 0-7 (7: the two custom captions below, ids 1000 and 1001), icon 0-6,
    // extra style bits; with askAgain the box carries the " Don't Ask Again" check box and
    // its state is written there. The pressed id; 0 without a box installed.
    virtual int ShowMessageBox(void* owner, const std::u16string& caption, const std::u16string& text,
                               int buttonKind, int iconKind, std::uint32_t extraStyle, bool* askAgain = nullptr);
    void SetCustomButtons(std::string first, std::string second);

    // --- conversions ---------------------------------------------------------------------
    static std::string ToStdString(const std::u16string& text);  // UTF-8
    static int ToInt(const std::u16string& text);                // 0 unless it starts with a number
    static std::u16string ToCString(const std::string& text);
    static std::u16string IntToCString(int value);
    static std::u16string DoubleToCString(double value);  // "%.2lf", C locale
    static std::string ToUpper(const std::string& text);  // ASCII letters only
    // Decodes a trade message (9101), read from the reader's position, into the trade record.
    static void ParseTradeRecord(VRK::Base::CTagValueReader& reader, VRK::KORV::TradeRecord& record);
    // The dock, else the dialog, else the tool bar that holds window, below the main window.
    static QWidget* FindHostBar(QWidget* window);
    // The default font: the host's settings font.
    static void GetDefaultFont(LOGFONTW& font);

    // The box the shared message-box call runs; the program installs its Qt box.
    void SetMessageBox(IMessageBox* box) { m_messageBox = box; }
    IMessageBox* GetMessageBox() const { return m_messageBox; }

    // Runs the message box modally (with the owner when one is given) and gives the id of
    // the pressed button; 0 when no box is installed. UI thread.
    virtual int ShowMessageBoxXML(void* owner, const std::u16string& caption, const std::u16string& text,
                                  int buttonKind, int iconKind, std::uint32_t extraStyle,
                                  const std::string& customFirst = {}, const std::string& customSecond = {}) const;

private:
    IMessageBox* m_messageBox = nullptr;
    HostApiFunctions m_functions;
    // The two custom buttons' captions (button set 7); fixed so the table stays constant-initialised.
    char m_customFirst[32] = "Yes";
    char m_customSecond[32] = "No";
};

// The table of the module it is built into (the program's, or the plug-in's own), constant-
// initialised so a binding at the library's load never precedes its construction.
extern CHostApiTable g_HostApiTable;

}  // namespace VRK::UI
