#include "ui/host_api_table.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log/vrk_log.h"
#include "base/records/trade_store.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "ui/settings/log_font.h"
#include "ui/window_helpers.h"

namespace VRK::UI {

// Process-wide: the module's export adapters below are plain C functions reached through
// the plug-in interface's pointers, which carry no context to find a table by.
constinit CHostApiTable g_HostApiTable;

namespace {

// The exports in their plug-in interface forms behind the slots the windows call (the
// adapters below): those of the table bound last in this module.
HostApiFunctions g_exports;

template <class Fn>
void BindOne(const HostApiResolver& resolve, const char* name, Fn& pointer, std::vector<const char*>& missing)
{
    void* symbol = resolve ? resolve(name) : nullptr;
    pointer = reinterpret_cast<Fn>(symbol);
    // M2MDisplay is bound by name but no host exports it.
    if (symbol == nullptr && std::strcmp(name, "M2MDisplay") != 0)
        missing.push_back(name);
}

void AppendUtf16(void* context, const char16_t* text, std::uint32_t length)
{
    static_cast<std::u16string*>(context)->append(text, length);
}

int SendToAccessSlot(Base::CTagValueMessage* message)
{
    KorvuMessage plain{};
    if (message == nullptr)
        return 0;
    // The plug-in form carries plain bytes: hand over the builder's own.
    plain.bytes = const_cast<std::uint8_t*>(message->GetPlainData());
    plain.length = message->GetPlainSize();
    return static_cast<int>(g_exports.SendToAccess(&plain));
}

int PluginDataSendSlot(Base::CTagValueMessage* message)
{
    KorvuMessage plain{};
    if (message == nullptr)
        return 1;
    plain.bytes = const_cast<std::uint8_t*>(message->GetPlainData());
    plain.length = message->GetPlainSize();
    return g_exports.PluginDataSend(&plain);
}

void ApplicationFocusSlot(void* window, int remove)
{
    g_exports.ApplicationFocus(static_cast<KorvuWindow>(window), static_cast<std::uint8_t>(remove != 0));
}

void* GetPrevFocusSlot(void* window)
{
    return static_cast<void*>(g_exports.GetPrevFocus(static_cast<KorvuWindow>(window)));
}

int DefaultwatchShowSlot() { return g_exports.DefaultwatchShow(); }

std::u16string GetOrderLotQtySlot()
{
    std::u16string text;
    KorvuTextSink sink{&text, &AppendUtf16};
    g_exports.GetOrderLotQty(&sink);
    return text;
}

int BoolSlot(const char16_t* caption, int defaultValue)
{
    const std::uint8_t value = defaultValue != 0 ? 1 : 0;
    return g_exports.GetDefualtPropertyBool(caption, &value);
}

std::int32_t IntSlot(const char16_t* caption, std::int32_t defaultValue)
{
    return g_exports.GetDefualtPropertyInt(caption, &defaultValue);
}

std::uint32_t ColorSlot(const char16_t* caption, std::uint32_t defaultValue)
{
    const auto value = static_cast<std::int32_t>(defaultValue);
    return static_cast<std::uint32_t>(g_exports.GetDefualtPropertyColor(caption, &value));
}

void FontSlot(const char16_t* caption, const void* defaultFont, void* font)
{
    if (font == nullptr)
        return;
    KorvuLogFont fallback{};
    if (defaultFont != nullptr)
        std::memcpy(&fallback, defaultFont, sizeof fallback);
    const KorvuLogFont result = g_exports.GetDefualtPropertyFont(caption, &fallback);
    std::memcpy(font, &result, sizeof result);
}

double DoubleSlot(const char16_t* caption, double defaultValue)
{
    return g_exports.GetDefualtPropertyDouble(caption, &defaultValue);
}

std::u16string CStringSlot(const char16_t* caption, const std::u16string& defaultValue)
{
    std::u16string text;
    KorvuTextSink sink{&text, &AppendUtf16};
    g_exports.GetDefualtPropertyCString(caption, defaultValue.c_str(), &sink);
    return text;
}

template <class Export, class Slot>
void Adapt(Export exported, Slot& slot, Slot adapter)
{
    slot = exported != nullptr ? adapter : nullptr;
}

}  // namespace

void CHostApiTable::BindExports()
{
    void* program = ::dlopen(nullptr, RTLD_NOW);
    Bind([program](const char* name) -> void* { return program != nullptr ? ::dlsym(program, name) : nullptr; });
    // The main program stays loaded for the process; this only drops the extra reference.
    if (program != nullptr)
        ::dlclose(program);
}

void CHostApiTable::Bind(const HostApiResolver& resolve)
{
    std::vector<const char*> missing;
#define KORVU_BIND_ONE(name) BindOne(resolve, #name, m_functions.name, missing);
    KORVU_HOST_API_EXPORTS(KORVU_BIND_ONE)
    KORVU_HOST_API_FUNCTIONS(KORVU_BIND_ONE)
#undef KORVU_BIND_ONE
    // Told once every function is bound, so a log that goes through the host's Log has it.
    for (const char* name : missing)
        Util::CVRKLog::Log((std::string("Host function not found: ") + name).c_str(), 0, "VRK::UI::CHostApiTable::Bind",
                           __LINE__);
    g_exports = m_functions;
    // The master questions keep their plug-in interface forms.
    GetMasterRequest = m_functions.GetMasterRequest;
    SymbolInfoMasterRequest = m_functions.SymbolInfoMasterRequest;
    OptVolatilityRequest = m_functions.OptVolatilityRequest;
    UnderLineMasterRequest = m_functions.UnderLineMasterRequest;
    BhavCopyReq = m_functions.BhavCopyReq;
    Adapt(g_exports.SendToAccess, SendToAccess, &SendToAccessSlot);
    Adapt(g_exports.PluginDataSend, PluginDataSend, &PluginDataSendSlot);
    Adapt(g_exports.ApplicationFocus, ApplicationFocus, &ApplicationFocusSlot);
    Adapt(g_exports.GetPrevFocus, GetPrevFocus, &GetPrevFocusSlot);
    Adapt(g_exports.DefaultwatchShow, DefaultwatchShow, &DefaultwatchShowSlot);
    Adapt(g_exports.GetOrderLotQty, GetOrderLotQty, &GetOrderLotQtySlot);
    Adapt(g_exports.GetDefualtPropertyBool, GetDefualtPropertyBool, &BoolSlot);
    Adapt(g_exports.GetDefualtPropertyInt, GetDefualtPropertyInt, &IntSlot);
    Adapt(g_exports.GetDefualtPropertyColor, GetDefualtPropertyColor, &ColorSlot);
    Adapt(g_exports.GetDefualtPropertyFont, GetDefualtPropertyFont, &FontSlot);
    Adapt(g_exports.GetDefualtPropertyDouble, GetDefualtPropertyDouble, &DoubleSlot);
    Adapt(g_exports.GetDefualtPropertyCString, GetDefualtPropertyCString, &CStringSlot);
}

// --- wrappers ------------------------------------------------------------------------------

namespace {

KorvuMessage PlainOf(Base::CTagValueMessage& message)
{
    KorvuMessage plain{};
    plain.bytes = const_cast<std::uint8_t*>(message.GetPlainData());
    plain.length = message.GetPlainSize();
    return plain;
}

// A key copied first: the host reads the caller's bytes only through a copy of its own.
KorvuContractKey CopyKey(const KorvuContractKey& key)
{
    KorvuContractKey copy;
    std::memcpy(&copy, &key, sizeof copy);
    return copy;
}

void AppendToList(void* context, const char16_t* text, std::uint32_t length)
{
    static_cast<std::vector<std::u16string>*>(context)->emplace_back(text, length);
}

}  // namespace

std::int32_t CHostApiTable::CallGetMasterRequest(KorvuMasterRequest& request, std::vector<std::u16string>* list,
                                                 std::int32_t limit) const
{
    if (m_functions.GetMasterRequest == nullptr)
        return 1;
    KorvuTextSink sink{list, &AppendToList};
    return m_functions.GetMasterRequest(&request, list != nullptr ? &sink : nullptr, &limit);
}

void CHostApiTable::CallSymbolInfoMasterRequest(KorvuMasterRequest& request, std::vector<std::u16string>& list) const
{
    if (m_functions.SymbolInfoMasterRequest == nullptr)
        return;
    KorvuTextSink sink{&list, &AppendToList};
    m_functions.SymbolInfoMasterRequest(&request, &sink);
}

const KorvuUnderlyingRecord* CHostApiTable::CallUnderLineMasterRequest(const KorvuUnderlyingKey& key) const
{
    return m_functions.UnderLineMasterRequest != nullptr ? m_functions.UnderLineMasterRequest(&key) : nullptr;
}

bool CHostApiTable::CopyMasterRecord(const KorvuMasterRecord* record, void* out, std::uint32_t size) const
{
    return m_functions.KorvuCopyMasterRecord != nullptr && record != nullptr &&
           m_functions.KorvuCopyMasterRecord(record, out, size) == 1;
}

std::int32_t CHostApiTable::CallPluginDataSend(Base::CTagValueMessage& message) const
{
    if (m_functions.PluginDataSend == nullptr)
        return 0;
    KorvuMessage plain = PlainOf(message);
    return m_functions.PluginDataSend(&plain);
}

std::int32_t CHostApiTable::SendToDataFeed(Base::CTagValueMessage& message) const
{
    if (m_functions.SendToDataFeed == nullptr)
        return 0;
    KorvuMessage plain = PlainOf(message);
    return m_functions.SendToDataFeed(&plain);
}

int CHostApiTable::SendWatchBroadCastRequest(KorvuWatchCallback callback, const KorvuContractKey& key) const
{
    if (m_functions.SendWatchBroadCastRequest == nullptr)
        return 0;
    // The host reads the key where a record carries it.
    KorvuBroadCastRecord record{};
    record.Key = CopyKey(key);
    m_functions.SendWatchBroadCastRequest(callback, &record);
    return 1;
}

bool CHostApiTable::GetDepth(const KorvuContractKey& key, KorvuBroadCastRecord& out) const
{
    if (m_functions.GetDepth == nullptr)
        return false;
    const KorvuContractKey copy = CopyKey(key);
    return m_functions.GetDepth(&copy, &out) == 1;
}

bool CHostApiTable::GetWatch(const KorvuContractKey& key, KorvuBroadCastRecord& out) const
{
    if (m_functions.GetWatch == nullptr)
        return false;
    const KorvuContractKey copy = CopyKey(key);
    return m_functions.GetWatch(&copy, &out) == 1;
}

std::int32_t CHostApiTable::GetPluginBarID(const std::u16string& owner, const std::u16string& bar) const
{
    return m_functions.GetPluginBarID != nullptr ? m_functions.GetPluginBarID(owner.c_str(), bar.c_str()) : 0;
}

int CHostApiTable::SetPluginBarName(const std::int32_t* id, const std::u16string& owner,
                                    const std::u16string& bar) const
{
    if (m_functions.SetPluginBarName == nullptr || id == nullptr)
        return 0;
    m_functions.SetPluginBarName(id, owner.c_str(), bar.c_str());
    return 1;
}

int CHostApiTable::PluginRemoveBarID(const std::int32_t* id, const std::u16string& owner) const
{
    if (m_functions.PluginRemoveBarID == nullptr || id == nullptr)
        return 0;
    m_functions.PluginRemoveBarID(id, owner.c_str());
    return 1;
}

std::int64_t CHostApiTable::VRKGetTime(std::int64_t* time) const
{
    return m_functions.VRKGetTime != nullptr ? m_functions.VRKGetTime(time) : 0;
}

std::u16string CHostApiTable::CallGetDefualtPropertyCString(const std::u16string& caption,
                                                            const std::u16string& defaultText) const
{
    if (m_functions.GetDefualtPropertyCString == nullptr)
        return defaultText;
    std::u16string text;
    KorvuTextSink sink{&text, &AppendUtf16};
    m_functions.GetDefualtPropertyCString(caption.c_str(), defaultText.c_str(), &sink);
    return text;
}

void CHostApiTable::ReportDamagedFile(const std::string& file, const std::string& keptAs, const std::string& what) const
{
    if (m_functions.KorvuReportDamagedFile != nullptr)
        m_functions.KorvuReportDamagedFile(file.c_str(), keptAs.c_str(), what.c_str());
}

void CHostApiTable::Log(const char* text) const
{
    if (m_functions.Log != nullptr && text != nullptr)
        m_functions.Log(text);
}

bool CHostApiTable::CallDefaultwatchShow() const
{
    return m_functions.DefaultwatchShow != nullptr && m_functions.DefaultwatchShow() != 0;
}

std::u16string CHostApiTable::CallGetOrderLotQty() const
{
    if (m_functions.GetOrderLotQty == nullptr)
        return u"Qty";
    std::u16string text;
    KorvuTextSink sink{&text, &AppendUtf16};
    m_functions.GetOrderLotQty(&sink);
    return text;
}

int CHostApiTable::GetExchangeInterestRate(const std::string& exchange, const std::string& instrument,
                                           double* rate) const
{
    if (m_functions.GetExchangeInterestRate == nullptr || rate == nullptr)
        return 0;
    const double before = *rate;
    m_functions.GetExchangeInterestRate(exchange.c_str(), instrument.c_str(), rate);
    return *rate != before ? 1 : 0;
}

int CHostApiTable::GetDTEData(const KorvuMasterRecord* record, KorvuDTEEntry& entry) const
{
    if (m_functions.GetDTEData == nullptr)
        return 0;
    m_functions.GetDTEData(record, &entry);
    return entry.Valid;
}

KorvuHandleId CHostApiTable::RegisterCallback(const void* callback) const
{
    return m_functions.KorvuRegisterCallback != nullptr ? m_functions.KorvuRegisterCallback(callback) : 0;
}

KorvuHandleId CHostApiTable::RegisterWindow(KorvuWindow window) const
{
    return m_functions.KorvuRegisterWindow != nullptr ? m_functions.KorvuRegisterWindow(window) : 0;
}

// --- message boxes -------------------------------------------------------------------------

void CHostApiTable::SetCustomButtons(std::string first, std::string second)
{
    std::snprintf(m_customFirst, sizeof m_customFirst, "%s", first.c_str());
    std::snprintf(m_customSecond, sizeof m_customSecond, "%s", second.c_str());
}

int CHostApiTable::ShowMessageBox(void* owner, const std::u16string& caption, const std::u16string& text,
                                  int buttonKind, int iconKind, std::uint32_t extraStyle, bool* askAgain)
{
    if (m_messageBox == nullptr)
        return 0;
    MessageBoxRequest request;
    request.caption = Util::Utf16ToUtf8(caption);
    request.text = Util::Utf16ToUtf8(text);
    request.buttonKind = buttonKind;
    request.iconKind = iconKind;
    request.extraStyle = extraStyle;
    request.customFirst = m_customFirst;
    request.customSecond = m_customSecond;
    if (askAgain != nullptr) {
        request.checkBoxText = " Don't Ask Again";
        request.checkBoxState = askAgain;
    }
    return m_messageBox->Show(owner, request);
}

// --- conversions ---------------------------------------------------------------------------

std::string CHostApiTable::ToStdString(const std::u16string& text) { return Util::Utf16ToUtf8(text); }

int CHostApiTable::ToInt(const std::u16string& text)
{
    const std::string narrow = Util::Utf16ToUtf8(text);
    return static_cast<int>(std::strtol(narrow.c_str(), nullptr, 10));
}

std::u16string CHostApiTable::ToCString(const std::string& text) { return Util::Utf8ToUtf16(text); }

std::u16string CHostApiTable::IntToCString(int value) { return Util::Utf8ToUtf16(std::to_string(value)); }

std::u16string CHostApiTable::DoubleToCString(double value)
{
    // The user's locale may write a decimal comma; the text here is always "100.00".
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return Util::Utf8ToUtf16(std::string(text, result.ec == std::errc{} ? result.ptr : text));
}

std::string CHostApiTable::ToUpper(const std::string& text)
{
    std::string out(text.c_str());
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void CHostApiTable::ParseTradeRecord(Base::CTagValueReader& reader, KORV::TradeRecord& record)
{
    KORV::CVRKTradeImpl reader9101;
    reader9101.DecodeTrade(reader, record);
}

QWidget* CHostApiTable::FindHostBar(QWidget* window) { return FindHostContainer(window); }

void CHostApiTable::GetDefaultFont(LOGFONTW& font) { font = DefaultSettingsFont(); }

int CHostApiTable::ShowMessageBoxXML(void* owner, const std::u16string& caption, const std::u16string& text,
                                     int buttonKind, int iconKind, std::uint32_t extraStyle,
                                     const std::string& customFirst, const std::string& customSecond) const
{
    if (m_messageBox == nullptr)
        return 0;
    MessageBoxRequest request;
    request.caption = Util::Utf16ToUtf8(caption);
    request.text = Util::Utf16ToUtf8(text);
    request.buttonKind = buttonKind;
    request.iconKind = iconKind;
    request.extraStyle = extraStyle;
    request.customFirst = customFirst;
    request.customSecond = customSecond;
    return m_messageBox->Show(owner, request);
}

}  // namespace VRK::UI
