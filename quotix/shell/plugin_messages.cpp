#include "quotix/shell/plugin_messages.h"

#include <cstring>
#include <exception>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/field_table.h"
#include "base/wire/master_record_codec.h"
#include "base/wire/tag_value.h"
#include "quotix/shell/host_log.h"
#include "quotix/shell/plugin_registration.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_worker.h"
#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

namespace VRK::Quotix {

namespace {

constexpr int kKindByKey = 0;

// The fields of a trade message (code 9101) the watches take: its contract.
constexpr KORV::FieldSpec kTradeKeyFields[] = {
    KORVU_TEXT_IN_PLACE(KorvuContractKey, Exchange, Tag::Exchange),
    KORVU_TEXT_IN_PLACE(KorvuContractKey, SecurityID, Tag::SecurityID),
};
constexpr int kKindInstruments = 4;

void Log(const std::string& text, const char* where, int line) { Util::CVRKLog::Log(text.c_str(), 0, where, line); }

// The message of a view from its first byte; false (logged) when it does not frame.
bool Frame(const KorvuMessageView* message, Base::CTagValueReader& reader, const char* where)
{
    if (message == nullptr || message->bytes == nullptr) {
        Log("Quotix: an empty message was ignored", where, __LINE__);
        return false;
    }
    reader.Init(message->bytes, message->length);
    if (!reader.Frame()) {
        Log("Quotix: a message that does not frame was ignored", where, __LINE__);
        return false;
    }
    return true;
}

KorvuHandleId ReadHandleField(Base::CTagValueReader& reader)
{
    std::uint64_t value = 0;
    reader.Get(value);
    return value;
}

template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// A settings key as the trees name it: without the closing separator.
std::string KeyPath(std::string key)
{
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return key;
}

Base::CTagValueMessage NewMessage(std::uint16_t code)
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, code);
    return message;
}

}  // namespace

std::string ReadKeyText(Base::CTagValueReader& reader)
{
    char text[kKeyTextChars + 1] = {};
    reader.GetString(text, kKeyTextChars);
    return std::string(text, strnlen(text, kKeyTextChars));
}

CPluginMessages::CPluginMessages(const UI::CHostApiTable& host, CWatchDataHub& hub, IWatchCommands& watches,
                                 std::recursive_mutex& watchLock, CWatchWorker& worker, PluginCallbacks callbacks,
                                 IPluginEnvironment& environment)
    : m_host(host),
      m_hub(hub),
      m_watches(watches),
      m_watchLock(watchLock),
      m_worker(worker),
      m_callbacks(callbacks),
      m_environment(environment)
{}

KorvuHandleId CPluginMessages::PluginMessageId() const
{
    return m_host.RegisterCallback(reinterpret_cast<const void*>(m_callbacks.OnPluginMessage));
}

KorvuHandleId CPluginMessages::WatchRecordId() const
{
    return m_host.RegisterCallback(reinterpret_cast<const void*>(m_callbacks.OnWatchRecord));
}

bool CPluginMessages::Reply(KorvuHandleId callback, Base::CTagValueMessage& reply) const
{
    const auto call = m_host.Functions().KorvuCallReply;
    if (call == nullptr || callback == 0)
        return false;
    reply.Finish();
    KorvuMessage plain{const_cast<std::uint8_t*>(reply.GetData()), reply.GetSize(), 0};
    return call(callback, &plain) != 0;
}

void CPluginMessages::SendEnd(KorvuHandleId callback, std::uint16_t code) const
{
    Base::CTagValueMessage end = NewMessage(code);
    Reply(callback, end);
}

// ---- OnMessage -------------------------------------------------------------------------

int CPluginMessages::OnMessage(const KorvuMessageView* message)
{
    try {
        Base::CTagValueReader reader;
        if (!Frame(message, reader, "VRK::Quotix::OnMessage"))
            return 1;
        switch (reader.GetCode()) {
        case kCodeBroadcastConnected:
            // The market-data session is back: every snapshot asked for is asked again.
            m_hub.ResendQuoteRequests();
            break;
        case kCodeMasterChanged:
            OnMasterChanged(reader);
            break;
        case kCodeQuoteAnswer:
            OnQuoteAnswer(reader);
            break;
        case kCodeTrade:
            OnTradeMessage(reader);
            break;
        case KORVU_CODE_HOST_INIT:
            OnHostStartupInfo(reader);
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        Log(std::string("exception: ") + error.what(), "VRK::Quotix::OnMessage", __LINE__);
    } catch (...) {
        Log("exception", "VRK::Quotix::OnMessage", __LINE__);
    }
    return 1;
}

void CPluginMessages::OnMasterChanged(Base::CTagValueReader& reader)
{
    // Decoded here, on the session's thread; only the UI thread touches the watches.
    MasterRecord record{};
    KORV::DecodeMasterRecord(reader, record);
    if (record.Exchange[0] == '\0' || record.SecurityID[0] == '\0') {
        Log("Quotix: a master record (257) without its key was skipped", "VRK::Quotix::OnMessage", __LINE__);
        return;
    }
    m_environment.PostToUiThread([this, record] { m_watches.OnMasterRecord(record); });
}

void CPluginMessages::OnQuoteAnswer(Base::CTagValueReader& reader)
{
    while (reader.NextTag()) {
        if (reader.GetTag() != Tag::Data)
            continue;
        BroadCastRecord record;
        std::uint16_t size = sizeof(KorvuBroadCastRecord);
        if (!reader.GetBytes(static_cast<KorvuBroadCastRecord*>(&record), size))
            continue;
        if (size < sizeof(KorvuBroadCastRecord)) {
            Log("Quotix: a quote record of " + std::to_string(size) + " bytes was skipped", "VRK::Quotix::OnMessage",
                __LINE__);
            continue;
        }
        m_hub.StoreBroadCastRecord(record);
        std::lock_guard guard(m_watchLock);
        m_watches.QueueRecord(record);
    }
}

void CPluginMessages::OnTradeMessage(Base::CTagValueReader& reader)
{
    // Only the trade's contract matters here: its two texts, read as the host's trade store
    // reads them (over what was there, one zero behind).
    KorvuContractKey contract{};
    KORV::ReadFields(reader, kTradeKeyFields, &contract);
    const ScriptKey key(FieldText(contract.Exchange), FieldText(contract.SecurityID));
    if (key.IsEmpty()) {
        Log("Quotix: a trade without its contract was skipped", "VRK::Quotix::OnTradeMessage", __LINE__);
        return;
    }
    m_hub.QueuePositionUpdate(key, 0, 0, 1);
}

// ---- the greeting ------------------------------------------------------------------------

void CPluginMessages::OnHostStartupInfo(Base::CTagValueReader& reader)
{
    KorvuHandleId logHandle = 0;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::PluginLogHandle:
            reader.Get(Tag::PluginLogHandle, logHandle);
            break;
        case Tag::PluginLoadValue:
            reader.Get(Tag::PluginLoadValue, m_hostLoadValue);
            break;
        case Tag::UserType: {
            std::int32_t kind = m_hub.UserKind();
            reader.Get(Tag::UserType, kind);
            m_hub.SetUserKind(kind);
            break;
        }
        default:
            break;
        }
    }
    SetHostLogHandle(logHandle);
    Util::CVRKLogBin::Instance().WriteFormat("Ci", "Quotix: host greeting, user type ", m_hub.UserKind());

    RestoreWorkspace();
    m_watches.ReportWatchFocus(-1);
    m_watches.LoadRecentFiles();

    Base::CTagValueMessage exchanges = NewMessage(KORVU_CODE_EXCHANGE_LIST_REQUEST);
    // The host answers to the callback carried as the window.
    exchanges.Add(Tag::PluginWindow, static_cast<std::int64_t>(PluginMessageId()));
    m_host.CallPluginDataSend(exchanges);
    Log("Quotix: loaded", "VRK::Quotix::OnHostStartupInfo", __LINE__);
}

void CPluginMessages::RestoreWorkspace()
{
    {
        UI::CVRKPRegistrySP holder;
        UI::CVRKPRegistry& registry = holder.Create(false, true);
        std::vector<std::string> watches;
        if (registry.Open(KeyPath(CWatchDataHub::ProfileKey())) && registry.ReadSubKeys(watches)) {
            for (const std::string& name : watches) {
                const std::string key = CWatchDataHub::ProfileKey() + name + "\\";
                UI::CVRKPRegistrySP sub;
                if (sub.Create(false, true).Open(KeyPath(key)))
                    m_watches.RestoreWatches(key);
            }
        }
    }
    UI::CVRKPRegistrySP holder;
    UI::CVRKPRegistry& registry = holder.Create(false, true);
    const bool open = registry.Open(KeyPath(CWatchDataHub::GlobalPropertyKey()));
    auto read = [&](const char* name, std::int32_t fallback) {
        std::int32_t value = fallback;
        if (open && !registry.Read(name, value))
            value = fallback;
        return value;
    };
    GlobalWatchOptions& options = m_hub.Options();
    options.MultipleAllow = read(GlobalWatchOptions::kMultipleAllowKey, 0) == 1;
    if (read(GlobalWatchOptions::kInsertBeforeKey, 1) == 0)
        options.SetInsertBefore(false);
    options.SetIvSetting(UI::CHostApiTable::ToStdString(m_host.CallGetDefualtPropertyCString(
        GlobalWatchOptions::kIvDisplayProperty, UI::CHostApiTable::ToCString(GlobalWatchOptions::kIvDisplayDefault))));
    options.SecurityIdEditable = read(GlobalWatchOptions::kSecurityIdEditableKey, 0) == 1;
    options.ZeroLtp = read(GlobalWatchOptions::kZeroLtpKey, 0) == 1;
    options.Spread = read(GlobalWatchOptions::kSpreadKey, 0) == 1;
}

void CPluginMessages::ReadExpiryDifference()
{
    m_hub.Options().SetExpiryDifference(UI::CHostApiTable::ToStdString(m_host.CallGetDefualtPropertyCString(
        GlobalWatchOptions::kExpiryDifferenceProperty,
        UI::CHostApiTable::ToCString(GlobalWatchOptions::kExpiryDifferenceDefault))));
}

// ---- OnPluginMessage ---------------------------------------------------------------------

int CPluginMessages::OnPluginMessage(const KorvuMessageView* message)
{
    try {
        Base::CTagValueReader reader;
        if (Frame(message, reader, "VRK::Quotix::OnPluginMessage"))
            Dispatch(reader);
    } catch (const std::exception& error) {
        Log(std::string("exception: ") + error.what(), "VRK::Quotix::OnPluginMessage", __LINE__);
    } catch (...) {
        Log("exception", "VRK::Quotix::OnPluginMessage", __LINE__);
    }
    // Never a refusal: the host's close must not wait on the plug-in.
    return 1;
}

int CPluginMessages::Dispatch(Base::CTagValueReader& reader)
{
    switch (reader.GetCode()) {
    case kCodeMasterRecord:
        OnChainMaster(reader);
        break;
    case KORVU_CODE_EXCHANGE_LIST:
        OnExchangeList(reader);
        break;
    case kCodeThemeChanged:
        m_watches.ApplyColorThemes();
        break;
    case kCodeLoadSettings:
        ReadExpiryDifference();
        m_watches.LoadRecentFiles();
        m_watches.OnLayoutLoaded();
        break;
    case kCodeSaveSettings:
        m_watches.SaveGlobalSettings();
        break;
    case kCodeQueryClose:
        m_watches.SaveAllWatches();
        break;
    case kCodeStartup:
        OnStartup();
        break;
    case kCodeSelectedScriptRequest:
        OnSelectedScriptRequest(reader);
        break;
    case kCodeSelectedScriptReply:
        OnSelectedScriptReply(reader);
        break;
    case kCodeRowUpdate:
        OnRowUpdate(reader);
        break;
    case kCodeAddScripts:
        OnAddScripts(reader);
        break;
    case kCodeListWatches:
        OnListWatches(reader);
        break;
    case kCodeWatchScripts:
        OnWatchScripts(reader);
        break;
    case kCodeSelectedBlock:
        OnSelectedBlock(reader);
        break;
    case kCodePositionNotice:
        OnPositionNotice(reader);
        break;
    case kCodeScriptValue:
        OnScriptValue(reader);
        break;
    case kCodePropertyChanged:
        while (reader.NextTag()) {
        }
        break;
    default:
        break;
    }
    return 1;
}

void CPluginMessages::OnChainMaster(Base::CTagValueReader& reader)
{
    MasterRecord record{};
    KORV::DecodeMasterRecord(reader, record);
    if (record.Exchange[0] == '\0' || record.SecurityID[0] == '\0') {
        Log("Quotix: a chain master record (7010) without its key was skipped", "VRK::Quotix::OnPluginMessage",
            __LINE__);
        return;
    }
    m_hub.StoreChainMaster(record);
}

void CPluginMessages::OnExchangeList(Base::CTagValueReader& reader)
{
    std::vector<std::string> exchanges;
    while (reader.NextTag())
        if (reader.GetTag() == Tag::ExchangeNameList) {
            std::string name = ReadKeyText(reader);
            if (!name.empty())
                exchanges.push_back(std::move(name));
        }
    for (const std::string& exchange : exchanges) {
        MasterRequest request;
        request.Kind = kKindInstruments;
        MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(exchange));
        std::vector<std::u16string> instruments;
        m_hub.RequestMaster(request, &instruments);
        for (const std::u16string& instrument : instruments)
            m_hub.LoadInterestRate(exchange, Util::Utf16ToUtf8(instrument));
    }
}

void CPluginMessages::OnSelectedScriptRequest(Base::CTagValueReader& reader)
{
    KorvuHandleId callback = 0, window = 0;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::ReplyCallback)
            callback = ReadHandleField(reader);
        else if (reader.GetTag() == Tag::PluginWindow)
            window = ReadHandleField(reader);
    }
    if (callback == 0 || window == 0)
        return;
    Base::CTagValueMessage reply = NewMessage(kCodeSelectedScriptReply);
    // A window that is not an open watch gets the empty answer.
    if (IWatchGridCommands* grid = m_watches.FindWatchByWindow(window))
        grid->FillSelectedScriptReply(reply);
    Reply(callback, reply);
}

void CPluginMessages::OnSelectedScriptReply(Base::CTagValueReader& reader)
{
    std::string exchange, securityId;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::Exchange)
            exchange = ReadKeyText(reader);
        else if (reader.GetTag() == Tag::SecurityID)
            securityId = ReadKeyText(reader);
    }
    m_selectedKey = ScriptKey(exchange, securityId);
    MasterRequest request;
    request.Kind = kKindByKey;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(exchange));
    MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(securityId));
    const MasterRecord* master = nullptr;
    if (!m_selectedKey.IsEmpty()) {
        m_hub.RequestMaster(request, nullptr);
        MasterRecord copy;
        if (request.Result != nullptr) {
            // A consistent copy kept for the run when the host offers one.
            master = m_host.CopyMasterRecord(request.Result, &copy, sizeof copy)
                         ? m_hub.StoreMaster(copy)
                         : reinterpret_cast<const MasterRecord*>(request.Result);
        }
    }
    m_selectedMaster = master;
}

void CPluginMessages::OnRowUpdate(Base::CTagValueReader& reader)
{
    while (reader.NextTag()) {
    }
    IWatchGridCommands* grid = m_watches.CurrentWatch();
    if (grid == nullptr)
        return;
    Base::CTagValueMessage notice = NewMessage(kCodeRowUpdateNotice);
    grid->FillSelectedScriptReply(notice);
    m_host.CallPluginDataSend(notice);
}

void CPluginMessages::OnAddScripts(Base::CTagValueReader& reader)
{
    IWatchGridCommands* grid = m_watches.CurrentWatch();
    if (grid == nullptr)
        return;
    const bool chain = m_watches.IsDerivativeChain(grid);
    const int selection = grid->SelectedPosition();
    int position = selection;
    std::uint8_t select = 1, afterOnly = 0;
    std::string exchange;
    auto added = [&] {
        if (select == 0)
            return;
        grid->RedrawRows();
        grid->RewriteExcelWhenOn();
        grid->SelectRow(position);
    };
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::AddScriptsSelect:
            reader.Get(Tag::AddScriptsSelect, select);
            break;
        case Tag::AddScriptsAfterOnly:
            reader.Get(Tag::AddScriptsAfterOnly, afterOnly);
            break;
        case Tag::AddScriptsEmptyRow:
            grid->MarkChanged();
            grid->InsertEmptyRow(position, afterOnly != 0);
            added();
            break;
        case Tag::Exchange:
            exchange = ReadKeyText(reader);
            break;
        case Tag::SecurityID: {
            const ScriptKey key(exchange, ReadKeyText(reader));
            if (key.IsEmpty() || chain || (!m_hub.Options().MultipleAllow && grid->HasScript(key)))
                break;
            grid->MarkChanged();
            WatchRow row;
            row.Key = key;
            grid->InsertScriptRow(row, position, afterOnly != 0);
            added();
            break;
        }
        default:
            break;
        }
    }
    if (select == 0) {
        grid->SelectRow(selection);
        grid->RewriteExcelWhenOn();
    }
}

void CPluginMessages::OnListWatches(Base::CTagValueReader& reader)
{
    KorvuHandleId callback = 0;
    while (reader.NextTag())
        if (reader.GetTag() == Tag::ReplyCallback)
            callback = ReadHandleField(reader);
    if (callback == 0)
        return;
    Base::CTagValueMessage list = NewMessage(kCodeWatchList);
    for (const std::string& name : m_watches.WatchNames()) {
        char field[kWatchNameBytes] = {};
        std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
        list.AddString(Tag::WatchName, field, sizeof field, true);
    }
    Reply(callback, list);
}

void CPluginMessages::OnWatchScripts(Base::CTagValueReader& reader)
{
    KorvuHandleId callback = 0;
    std::string name;
    bool named = false;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::ReplyCallback) {
            callback = ReadHandleField(reader);
        } else if (reader.GetTag() == Tag::WatchName) {
            reader.GetStdString(name);
            named = true;
        }
    }
    if (callback == 0)
        return;
    if (named) {
        if (IWatchGridCommands* grid = m_watches.FindWatchByName(name))
            grid->SendScriptsTo(callback);
    } else {
        for (const std::string& each : m_watches.WatchNames())
            if (IWatchGridCommands* grid = m_watches.FindWatchByName(each))
                grid->SendScriptsTo(callback);
    }
    SendEnd(callback, kCodeWatchScriptsEnd);
}

void CPluginMessages::OnSelectedBlock(Base::CTagValueReader& reader)
{
    KorvuHandleId callback = 0, window = 0;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::ReplyCallback)
            callback = ReadHandleField(reader);
        else if (reader.GetTag() == Tag::PluginWindow)
            window = ReadHandleField(reader);
    }
    if (callback == 0)
        return;
    if (window != 0)
        if (IWatchGridCommands* grid = m_watches.FindWatchByWindow(window))
            grid->SendSelectedBlock(callback);
    SendEnd(callback, kCodeSelectedBlockEnd);
}

void CPluginMessages::OnPositionNotice(Base::CTagValueReader& reader)
{
    std::int32_t quantity = 0, show = 0;
    std::string exchange, securityId;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::NetQuantity:
            reader.Get(Tag::NetQuantity, quantity);
            break;
        case Tag::PositionShow:
            reader.Get(Tag::PositionShow, show);
            break;
        case Tag::Exchange:
            exchange = ReadKeyText(reader);
            break;
        case Tag::SecurityID:
            securityId = ReadKeyText(reader);
            break;
        default:
            break;
        }
    }
    m_hub.QueuePositionUpdate(ScriptKey(exchange, securityId), quantity, show, 0);
}

void CPluginMessages::OnScriptValue(Base::CTagValueReader& reader)
{
    std::string exchange, securityId;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::Exchange)
            exchange = ReadKeyText(reader);
        else if (reader.GetTag() == Tag::SecurityID)
            securityId = ReadKeyText(reader);
    }
    m_watches.SendScriptValue(ScriptKey(exchange, securityId));
}

// ---- start-up ------------------------------------------------------------------------------

void CPluginMessages::OnStartup()
{
    if (!m_timerSet) {
        // The host numbers the timer itself and calls back once a period on its UI thread.
        Base::CTagValueMessage timer = NewMessage(kCodeSetTimer);
        timer.Add(Tag::ReplyCallback, static_cast<std::uint64_t>(m_host.RegisterCallback(
                                          reinterpret_cast<const void*>(m_callbacks.OnDataHubTimer))));
        const std::int32_t period = kTimerPeriodMs;
        timer.AddBytes(Tag::PluginTimerPeriod, &period, sizeof period);
        m_host.CallPluginDataSend(timer);
        m_timerSet = true;
    }
    // A start-up that found none of its contracts (no master yet) leaves it to the next one.
    if (!m_defaultWatchShown && m_host.CallDefaultwatchShow())
        m_defaultWatchShown = m_hub.BuildDefaultWatch() > 0;
    ReadExpiryDifference();
    m_hub.Options().SiblingPresent = m_environment.ModuleLoaded(kSiblingModule);
    m_watches.ApplyColorThemes();
    m_watches.CheckRollOvers();
    m_worker.Start();
}

void CPluginMessages::RequestDerivativeChainOnce()
{
    if (m_chainRequestSent)
        return;
    Base::CTagValueMessage chain = NewMessage(kCodeDerivativeChain);
    m_chainRequestSent = true;
    m_host.CallPluginDataSend(chain);
}

void CPluginMessages::SendSelectedScriptRequest(KorvuHandleId bar)
{
    if (bar == 0)
        return;
    Base::CTagValueMessage request = NewMessage(kCodeSelectedScriptRequest);
    request.Add(Tag::ReplyCallback, static_cast<std::uint64_t>(PluginMessageId()));
    request.Add(Tag::PluginWindow, static_cast<std::int64_t>(bar));
    m_host.CallPluginDataSend(request);
}

// ---- quotes, the timer and the pane --------------------------------------------------------

void CPluginMessages::OnWatchRecord(const KorvuBroadCastRecord* record)
{
    if (record == nullptr)
        return;
    try {
        const BroadCastRecord quote(*record);
        std::lock_guard guard(m_watchLock);
        m_watches.OnBroadCast(quote);
    } catch (...) {
        Log("exception", "VRK::Quotix::OnWatchRecord", __LINE__);
    }
}

int CPluginMessages::OnDataHubTimer(unsigned)
{
    try {
        m_hub.DrainPositionQueue();
        return m_watches.UpdateHighlights();
    } catch (...) {
        Log("exception", "VRK::Quotix::OnDataHubTimer", __LINE__);
    }
    return 0;
}

void CPluginMessages::FillPropertySheet(void* propertyList, void* context)
{
    try {
        // The context is the bar's window id the 32003 request carried.
        const auto window = static_cast<KorvuHandleId>(reinterpret_cast<std::uintptr_t>(context));
        if (propertyList == nullptr || window == 0)
            return;
        if (IWatchGridCommands* grid = m_watches.FindWatchByWindow(window))
            grid->FillPropertyList(propertyList);
    } catch (...) {
        Log("exception", "VRK::Quotix::FillPropertySheetCallback", __LINE__);
    }
}

void CPluginMessages::PropertyChanged(void* property, void* context)
{
    try {
        const auto window = static_cast<KorvuHandleId>(reinterpret_cast<std::uintptr_t>(context));
        if (property == nullptr || window == 0)
            return;
        if (IWatchGridCommands* grid = m_watches.FindWatchByWindow(window))
            grid->ApplyProperty(property);
    } catch (...) {
        Log("exception", "VRK::Quotix::PropertyChangedCallback", __LINE__);
    }
}

// ---- the three routines nothing calls --------------------------------------------------------

void CPluginMessages::OnListSavedWatchesCommand() { m_watches.ListSavedWatches(); }

void CPluginMessages::OnBroadCastRecord(const void*, const BroadCastRecord& record) { m_watches.OnBroadCast(record); }

void CPluginMessages::OpenSavedWatchZero(const std::map<int, std::string>& targets)
{
    const auto found = targets.find(0);
    if (found == targets.end())
        return;
    m_watches.OpenSavedWatch(found->second);
}

}  // namespace VRK::Quotix
