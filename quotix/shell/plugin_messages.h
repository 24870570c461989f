#pragma once
// The plug-in's side of the conversation with the host after loading: the server,
// broadcast and greeting messages (OnMessage), the plug-in messages and host notices
// (OnPluginMessage), live quotes (OnWatchRecord), the once-a-second timer, the property
// pane's callbacks, and the start-up that starts the worker.

#include "quotix/shell/shell_floor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/market_records.h"
#include "quotix/shell/watch_commands_port.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base
namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

class CWatchDataHub;
class CWatchWorker;

inline constexpr std::uint16_t kCodeDerivativeChain = 7009;
inline constexpr std::uint16_t kCodeMasterRecord = 7010;
inline constexpr std::uint16_t kCodeMasterEnd = 7011;
inline constexpr std::uint16_t kCodeSetTimer = 32005;
inline constexpr std::uint16_t kCodeSelectedScriptRequest = 32022;
inline constexpr std::uint16_t kCodeSelectedScriptReply = 32023;
inline constexpr std::uint16_t kCodeRowUpdate = 32024;
inline constexpr std::uint16_t kCodeAddScripts = 32033;
inline constexpr std::uint16_t kCodeListWatches = 32034;
inline constexpr std::uint16_t kCodeWatchList = 32035;
inline constexpr std::uint16_t kCodeWatchScripts = 32036;
inline constexpr std::uint16_t kCodeWatchScriptsEnd = 32038;
inline constexpr std::uint16_t kCodeSelectedBlock = 32056;
inline constexpr std::uint16_t kCodeSelectedBlockEnd = 32058;
inline constexpr std::uint16_t kCodePropertyChanged = 32074;
inline constexpr std::uint16_t kCodePositionNotice = 32076;
inline constexpr std::uint16_t kCodeScriptValue = 32080;
inline constexpr std::uint16_t kCodeRowUpdateNotice = 32136;
inline constexpr std::uint16_t kCodeThemeChanged = 30019;
inline constexpr std::uint16_t kCodeLoadSettings = 30020;
inline constexpr std::uint16_t kCodeSaveSettings = 30021;
inline constexpr std::uint16_t kCodeQueryClose = 30024;
inline constexpr std::uint16_t kCodeStartup = 30025;
inline constexpr std::int32_t kTimerPeriodMs = 1000;
// A watch name in the list answer: the 8-bit name, its terminator and zero padding.
inline constexpr std::uint16_t kWatchNameBytes = 261;
// The sibling plug-in whose presence offers the grid's command 254.
inline constexpr const char* kSiblingModule = "Velmoth64R.so";

// The library's own functions the host calls back, by address (registered for ids).
struct PluginCallbacks {
    KorvuMessageCallback OnMessage = nullptr;
    KorvuMessageCallback OnPluginMessage = nullptr;
    KorvuTimerCallback OnDataHubTimer = nullptr;
    KorvuWatchCallback OnWatchRecord = nullptr;
    KorvuPropertyFillCallback FillPropertySheet = nullptr;
    KorvuPropertyChangeCallback PropertyChanged = nullptr;
};

// What the messages need beyond the host, the hub and the watches, which the plug-in's root
// object gives: a way to run work on the UI thread later, and whether a module is loaded in
// the process. Thread: any (PostToUiThread is called on the session's thread).
class IPluginEnvironment {
public:
    virtual ~IPluginEnvironment() = default;
    // Runs the work on the UI thread after the caller returns (at once where no UI thread runs).
    virtual void PostToUiThread(std::function<void()> work) = 0;
    virtual bool ModuleLoaded(const char* module) = 0;
};

// Thread: each entry runs on the thread its message arrives on (see the header's notes):
// 10 and 5158 on the broadcast receive thread, 257 and 9101 on the session's work thread,
// the rest on the UI thread. watchLock guards the watches' quote fan-out and pending
// records; the hub guards its own tables.
class CPluginMessages {
public:
    CPluginMessages(const UI::CHostApiTable& host, CWatchDataHub& hub, IWatchCommands& watches,
                    std::recursive_mutex& watchLock, CWatchWorker& worker, PluginCallbacks callbacks,
                    IPluginEnvironment& environment);

    // Each catches and logs whatever goes wrong and answers its default.
    int OnMessage(const KorvuMessageView* message);
    int OnPluginMessage(const KorvuMessageView* message);
    void OnWatchRecord(const KorvuBroadCastRecord* record);
    int OnDataHubTimer(unsigned timerId);
    void FillPropertySheet(void* propertyList, void* context);
    void PropertyChanged(void* property, void* context);

    // Nothing in the system calls these three.
    void OnListSavedWatchesCommand();
    // The caller holds WatchLock.
    void OnBroadCastRecord(const void* unused, const BroadCastRecord& record);
    // targets: the saved-watch names by number, as the grid's menu keeps them.
    void OpenSavedWatchZero(const std::map<int, std::string>& targets);

    // The 32022 question about a bar, by its window id; the answer (32023) sets the
    // selected script before this returns.
    void SendSelectedScriptRequest(KorvuHandleId bar);
    // The script the last 32023 answer named (empty key: none), and its master when the host
    // has it.
    const ScriptKey& SelectedKey() const { return m_selectedKey; }
    const MasterRecord* SelectedMaster() const { return m_selectedMaster; }
    void ClearSelectedScript()
    {
        m_selectedKey = ScriptKey();
        m_selectedMaster = nullptr;
    }
    // Tag 20128 of the host's greeting.
    std::int32_t HostLoadValue() const { return m_hostLoadValue; }
    // The derivative chain's masters from the host, once per run (7009).
    void RequestDerivativeChainOnce();
    // Hands a reply to a callback by its id. False when the host has no such callback.
    bool Reply(KorvuHandleId callback, Base::CTagValueMessage& reply) const;
    KorvuHandleId PluginMessageId() const;
    KorvuHandleId WatchRecordId() const;

private:
    int Dispatch(Base::CTagValueReader& reader);
    void OnHostStartupInfo(Base::CTagValueReader& reader);
    void RestoreWorkspace();
    void OnTradeMessage(Base::CTagValueReader& reader);
    void OnMasterChanged(Base::CTagValueReader& reader);
    void OnQuoteAnswer(Base::CTagValueReader& reader);
    void OnStartup();
    void OnExchangeList(Base::CTagValueReader& reader);
    void OnSelectedScriptRequest(Base::CTagValueReader& reader);
    void OnSelectedScriptReply(Base::CTagValueReader& reader);
    void OnRowUpdate(Base::CTagValueReader& reader);
    void OnAddScripts(Base::CTagValueReader& reader);
    void OnListWatches(Base::CTagValueReader& reader);
    void OnWatchScripts(Base::CTagValueReader& reader);
    void OnSelectedBlock(Base::CTagValueReader& reader);
    void OnPositionNotice(Base::CTagValueReader& reader);
    void OnScriptValue(Base::CTagValueReader& reader);
    void OnChainMaster(Base::CTagValueReader& reader);
    void ReadExpiryDifference();
    void SendEnd(KorvuHandleId callback, std::uint16_t code) const;

    const UI::CHostApiTable& m_host;
    CWatchDataHub& m_hub;
    IWatchCommands& m_watches;
    std::recursive_mutex& m_watchLock;
    CWatchWorker& m_worker;
    PluginCallbacks m_callbacks;
    IPluginEnvironment& m_environment;
    bool m_timerSet = false;
    // The default watch is made once a run: every log-in starts the plug-in again.
    bool m_defaultWatchShown = false;
    bool m_chainRequestSent = false;
    std::int32_t m_hostLoadValue = 0;
    ScriptKey m_selectedKey;
    const MasterRecord* m_selectedMaster = nullptr;
};

// A key half of a message: at most 48 characters.
std::string ReadKeyText(Base::CTagValueReader& reader);

}  // namespace VRK::Quotix
