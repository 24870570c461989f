#pragma once
// CPluginHost: owns what the program knows of its plug-ins and wires the parts that work on
// it: the registry (plugins/plugin_registry.h), the subscriptions by contract, the handle
// ids, the loader that fills them (plugins/plugin_loader.h), the fan-out of events to the
// callbacks they hold (plugins/plugin_fanout.h) and the dispatcher of the plug-ins'
// messages (plugins/plugin_dispatcher.h). The program reaches all of them through the host:
// it is the broadcast client's and the session's plug-in interface and the one entry of
// every plug-in message (HandlePluginData). None outside sees a table or takes a lock.
//
// Thread: as each part says: loading and registration on the UI thread; the exports, the
// fan-out and the dispatcher on their callers' threads. Callbacks are copied under the
// locks and called with no lock held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "net/access/access_dispatch.h"
#include "net/access/session_seams.h"
#include "net/broadcast/callback_registry.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "plugins/handle_registry.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_dispatch_services.h"
#include "plugins/plugin_dispatcher.h"
#include "plugins/plugin_fanout.h"
#include "plugins/plugin_host_services.h"
#include "plugins/plugin_loader.h"
#include "plugins/plugin_records.h"
#include "plugins/plugin_registry.h"
#include "plugins/quote_subscriptions.h"
#include "positions/position_notice_sink.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
struct CrashContext;
}  // namespace VRK::Base

namespace VRK::Plugins {

class CPluginHost final : public VRK::Net::IPluginDispatch,
                          public VRK::Net::IServerMessagePlugins,
                          public VRK::Net::IPluginReplyPath,
                          public VRK::KORV::IPositionNoticeSink {
    // The tests' view of the tables (plugins/tests/plugin_host_access.h).
    friend struct PluginHostAccess;

public:
    using CallbackModules = PluginTables::CallbackModules;
    using CallbackSet = PluginTables::CallbackSet;
    using ContractKey = PluginTables::ContractKey;
    using KeyLess = PluginTables::KeyLess;

    explicit CPluginHost(IPluginHostServices* services = nullptr);
    ~CPluginHost() override;
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    CHandleRegistry& Handles() { return m_handles; }
    IPluginHostServices& Services() { return *m_services; }

    // ---- what the program asks of the tables (any thread unless said)
    // Whether loading is done; the session root marks it once LoadPlugins returned (UI thread).
    bool IsLoaded() const { return m_loaded; }
    void MarkLoaded() { m_loaded = true; }
    // Seconds the server's clock is ahead of this machine's.
    std::int64_t ServerClockOffsetSeconds() const { return m_serverClockOffset.load(); }
    void SetServerClockOffset(std::int64_t seconds) { m_serverClockOffset.store(seconds); }
    // The plug-ins' menu commands by module and menu name, copied under the lock.
    std::map<ModuleId, std::map<std::u16string, std::vector<PluginMenuEntry>>> CopyMenuCommands() const;
    // Adds a module's commands under a menu name, as its registration does.
    void AddMenuCommands(ModuleId module, const std::u16string& menu, std::vector<PluginMenuEntry> entries);
    // The items plug-ins added to the host's menus, copied under the lock.
    HostMenuMap CopyHostMenuItems() const;
    std::size_t LoadedModuleCount() const;

    // ---- subscriptions by contract: the exports subscribe, the fan-out finds (any thread)
    CQuoteSubscriptions& Subscriptions() { return m_subscriptions; }
    const CQuoteSubscriptions& Subscriptions() const { return m_subscriptions; }

    // ---- loading, through the loader (UI thread; see plugins/plugin_loader.h)
    // Makes this host the binary log's forward hook, then loads the folder.
    void LoadPlugins(const std::string& pluginFolder);
    bool LoadPlugin(const std::string& folder, const std::string& fileName, int loadValue)
    {
        return m_loader.LoadPlugin(folder, fileName, loadValue);
    }
    const std::map<std::string, std::string>& NotLoaded() const { return m_loader.NotLoaded(); }
    void SetFileInventory(IPluginFileInventory& inventory) { m_loader.SetFileInventory(inventory); }
    void RegisterCommands() { m_loader.RegisterCommands(); }
    void UpdateAccelerators() { m_loader.UpdateAccelerators(); }
    // The module an address lies in (CPluginLoader::GetCallerPluginModule); any thread.
    ModuleId GetCallerPluginModule(const void* address) const { return m_loader.GetCallerPluginModule(address); }
    static constexpr ModuleId kNoModule = CPluginLoader::kNoModule;

    // ---- the table's own services
    // The binary log's forward hook: each message entry as 32039 to the plug-ins' handlers.
    static void ForwardLogRecord(std::uint32_t length, const std::uint8_t* data, std::uint64_t user);
    void KillPluginTimers();
    bool IsPluginRequestCode(std::uint16_t code) const;
    std::map<std::uint16_t, std::uint16_t>& GetPluginMessageCodes(std::map<std::uint16_t, std::uint16_t>& codes) const;

    // Whether a callback may still be called (not switched off).
    bool IsCallbackEnabled(HandleId callback) const;
    // The plug-in's name, or "" for the host and unknown modules.
    std::string PluginName(ModuleId module) const;
    // Where "Crash" is written (the application folder); set before any plug-in loads.
    static void SetCrashFilePath(const std::string& path) { CPluginLoader::SetCrashFilePath(path); }
    // The binary log's handle in greetings (30002).
    HandleId LogBinHandle() { return m_loader.LogBinHandle(); }

    // ---- event fan-out, through CPluginFanout (plugins/plugin_fanout.h): threads as each
    // interface says
    void DispatchDepthRecord(VRK::Net::BroadCastRecord* record) override;
    void DispatchIndexRecord(VRK::Net::IndexRecord* record) override;
    void DispatchWatchRecord(VRK::Net::BroadCastRecord* record) override;
    void LookUpDepthBite(const VRK::Net::BroadCastRecord* records, std::size_t count,
                         VRK::Net::CallbackBite& bite) override;
    void LookUpWatchBite(const VRK::Net::BroadCastRecord* records, std::size_t count, VRK::Net::CallbackBite& bite) override;
    void DispatchDepthInBite(VRK::Net::BroadCastRecord* record, const VRK::Net::CallbackBite& bite,
                             std::size_t at) override;
    void DispatchWatchInBite(VRK::Net::BroadCastRecord* record, const VRK::Net::CallbackBite& bite, std::size_t at) override;
    void DispatchTerRecord(VRK::Net::TerRecord* record) override;
    void DispatchBroadCastRecord(const VRK::Net::ContractKey* key) override;
    void DispatchBroadCastRecords(const VRK::Net::ContractKey* const* keys, const std::size_t* hashes,
                                  std::size_t count) override;
    void DispatchEventRecord(const VRK::Net::ContractKey* key, const VRK::Net::BroadCastEventRecord* record) override;
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t savedPosition) override;
    bool DispatchServerMessage(VRK::Base::CTagValueReader& reader, std::uint16_t position) override;
    void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message) override;
    void OnPluginTimer(int timerId) { m_fanout.OnPluginTimer(timerId); }
    int OnPluginCommand(std::uint16_t commandId) { return m_fanout.OnPluginCommand(commandId); }
    void SetQuoteRegistries(VRK::Net::CallbackRegistry* watch, VRK::Net::CallbackRegistry* depth)
    {
        m_fanout.SetQuoteRegistries(watch, depth);
    }
    void SetClosing(bool closing) { m_fanout.SetClosing(closing); }

    // ---- the message dispatcher, through CPluginDispatcher (plugins/plugin_dispatcher.h)
    void SetDispatchServices(IPluginDispatchServices* services) { m_dispatcher.SetServices(services); }
    IPluginDispatchServices& DispatchServices() { return m_dispatcher.Services(); }
    // Every plug-in message (PluginDataSend) and every notice the host builds enters here:
    // served by its code, then offered to the plug-ins' handlers. 0 when a handler took it,
    // else 1. The caller's thread; exceptions of handlers and served codes go to the caller.
    int HandlePluginData(KorvuMessage* message) { return m_dispatcher.Dispatch(message); }
    int HandlePluginData(VRK::Base::CTagValueMessage& message) { return m_dispatcher.Dispatch(message); }
    int HandlePluginData(VRK::Base::CTagValueReader& reader) { return m_dispatcher.Dispatch(reader); }
    void SendPropertyChanged(const std::u16string& caption) { m_dispatcher.SendPropertyChanged(caption); }
    void SendHostEvent() { m_dispatcher.SendHostEvent(); }
    void SendUserRiskRequest() { m_dispatcher.SendUserRiskRequest(); }
    // The post-login downloads are complete: the plug-ins hear 32087 and 30025 before the
    // user's own risk dialog shows (it is modal), and the load-complete entries come last.
    void SendLoginCompleted()
    {
        SendHostEvent();
        SendUserRiskRequest();
    }
    // The positions' and reference windows' notices (32076, 32100, 32110-32112).
    int SendNotice(VRK::Base::CTagValueMessage& message) override { return m_dispatcher.Dispatch(message); }
    PluginRequestTables CopyRequestTables() const { return m_dispatcher.CopyRequestTables(); }

    // ---- what the exports tell the log once for the plug-ins' whole stay (a service this
    // build lacks, a call from the wrong thread): true only the first time the key is noted.
    // Any thread.
    bool FirstNotice(std::string_view key);

private:
    bool m_loaded = false;
    std::atomic<std::int64_t> m_serverClockOffset{0};
    CPluginRegistry m_registry;
    // Made only when the host is made without the program's services.
    std::unique_ptr<IPluginHostServices> m_detachedServices;
    IPluginHostServices* m_services;
    CHandleRegistry m_handles;
    CQuoteSubscriptions m_subscriptions;
    CPluginLoader m_loader{m_registry, m_handles, *m_services};
    CPluginFanout m_fanout{m_registry, m_handles, m_subscriptions, m_loader};
    CPluginDispatcher m_dispatcher{m_registry, m_handles, m_subscriptions, *m_services, m_loader, m_fanout};
    bool m_forwardsLog = false;  // this host is the binary log's forward hook
    std::mutex m_noticeLock;
    std::set<std::string, std::less<>> m_notices;
};

// The host the exports serve (installed by its owner; null: the exports give defaults).
CPluginHost* ActivePluginHost();
void SetActivePluginHost(CPluginHost* host);

}  // namespace VRK::Plugins
