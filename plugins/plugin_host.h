#pragma once
// CPluginHost: the registry of its plug-ins (plugins/plugin_registry.h), the loader that
// fills it, the fan-out of events to the callbacks it holds and the dispatcher of the
// plug-ins' messages. Callers outside the host use its methods; none sees a table or takes
// the registry's lock.
//
// Thread: loading and registration run on the UI thread; exports and dispatchers read and
// add on their callers' threads. Callbacks are copied under the lock and called with no
// host lock held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "net/access/access_dispatch.h"
#include "net/broadcast/callback_registry.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/session/session_seams.h"
#include "plugins/handle_registry.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_dispatch_services.h"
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
    void SetIgnoreRule(std::function<bool(const std::string& fileName)> rule) { m_loader.SetIgnoreRule(std::move(rule)); }
    void SetFileRegistrar(std::function<void(const std::string& fileName, const std::string& path)> registrar)
    {
        m_loader.SetFileRegistrar(std::move(registrar));
    }
    void SetNotLoadedView(std::function<void(const std::map<std::string, std::string>& notLoaded)> view)
    {
        m_loader.SetNotLoadedView(std::move(view));
    }
    void RegisterCommands() { m_loader.RegisterCommands(); }
    void UpdateAccelerators() { m_loader.UpdateAccelerators(); }
    // The module an address lies in (CPluginLoader::GetCallerPluginModule); any thread.
    ModuleId GetCallerPluginModule(const void* address) const { return m_loader.GetCallerPluginModule(address); }
    static constexpr ModuleId kNoModule = CPluginLoader::kNoModule;

    // ---- the table's own services
    // The binary log's forward hook: each message entry as 32039 to the plug-ins.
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
    // Offers the message to the callbacks registered for its code (30007) and returns 0 when
    // one took it: the dispatcher's last step, and the binary log's forward of 32039.
    int OfferPluginMessage(VRK::Base::CTagValueReader& reader);

    // ---- event fan-out, through CPluginFanout (plugins/plugin_fanout.h): threads as each
    // interface says
    void DispatchDepthRecord(VRK::Net::BroadCastRecord* record) override;
    void DispatchIndexRecord(VRK::Net::IndexRecord* record) override;
    void DispatchWatchRecord(VRK::Net::WatchRecord* record) override;
    void DispatchTerRecord(VRK::Net::TerRecord* record) override;
    void DispatchBroadCastRecord(const VRK::Net::ContractKey* key) override;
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

    // ---- the message dispatcher (plugin_dispatch.cpp)
    // Where served codes reach the session and the frame; null: the defaults. Set before
    // plug-ins load.
    void SetDispatchServices(IPluginDispatchServices* services);
    IPluginDispatchServices& DispatchServices() { return *m_dispatch; }
    // A plug-in's message (PluginDataSend): finished in place, served, then offered to the
    // handlers of its code until one returns 0. 0 when a handler took it, else 1. Runs on
    // the caller's thread; exceptions of handlers and served codes go to the caller.
    int HandlePluginData(KorvuMessage* message);
    // A message the host built: finished and dispatched the same way.
    int HandlePluginData(VRK::Base::CTagValueMessage& message);
    // A framed reader over a message that stays valid during the call.
    int HandlePluginData(VRK::Base::CTagValueReader& reader);
    // Notice 32074 for a changed setting, with its value by caption.
    void SendPropertyChanged(const std::u16string& caption);
    // Notice 32087 once the post-login downloads are complete.
    void SendHostEvent();
    // Notice 30025, the user-risk dialog when asked for, then the load-complete entries.
    void SendUserRiskRequest();
    // 32088: the staged expense tables committed to the client's rules, then emptied.
    void OnRequest32088(VRK::Base::CTagValueReader& reader);
    // The positions' and reference windows' notices (32076, 32100, 32110-32112).
    int SendNotice(VRK::Base::CTagValueMessage& message) override;
    // A copy of the staged request tables (tests, the status window).
    PluginRequestTables CopyRequestTables() const;

private:
    int ServeCode(std::uint16_t code, VRK::Base::CTagValueReader& reader);
    void ServeOnUiThread(std::uint16_t code, VRK::Base::CTagValueReader& reader);
    void ServeWindowCode(std::uint16_t code, VRK::Base::CTagValueReader& reader);
    void ServeRoutedWindow(VRK::Base::CTagValueReader& reader);
    void ServeReleaseSubscription(VRK::Base::CTagValueReader& reader);
    void ServeNewVirtualTrade(VRK::Base::CTagValueReader& reader);
    void ServeModifyVirtualTrade(VRK::Base::CTagValueReader& reader);
    void ServeHostMenuItems(VRK::Base::CTagValueReader& reader);
    void ServeExchangeList(VRK::Base::CTagValueReader& reader);
    void SendEmpty(std::uint16_t code);
    const void* ResolveAddress(HandleId id, HandleKind kind) const;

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
    bool m_forwardsLog = false;  // this host is the binary log's forward hook

    // ---- dispatcher state
    IPluginDispatchServices m_defaultDispatch;
    IPluginDispatchServices* m_dispatch = &m_defaultDispatch;
    mutable std::mutex m_requestLock;  // guards m_requestTables
    PluginRequestTables m_requestTables;
};

// The host the exports serve (installed by its owner; null: the exports give defaults).
CPluginHost* ActivePluginHost();
void SetActivePluginHost(CPluginHost* host);

}  // namespace VRK::Plugins
