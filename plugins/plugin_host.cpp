#include "plugins/plugin_host.h"

#include <atomic>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_codes.h"

namespace VRK::Plugins {

namespace {

// Process-wide because the exports and the log's forward hook are plain C functions called
// with no context of ours: the session's root owns the host and installs it here.
std::atomic<CPluginHost*> g_activeHost{nullptr};

// A host made without the program (a test's or a benchmark's): no session to name, no frame
// to reach, no shortcut saved, no password check passed.
class CDetachedHostServices final : public IPluginHostServices {
public:
    std::vector<std::string> EnabledExchanges() override { return {}; }
    std::vector<std::string> TradableExchanges() override { return {}; }
    std::string LoginId() override { return {}; }
    std::string TypedUserId() override { return {}; }
    std::int32_t UserType() override { return 0; }
    void EnableChat() override {}
    std::vector<AcceleratorRow> FrameAccelerators() override { return {}; }
    bool HasKeyboardManager() override { return false; }
    void UpdateAcceleratorTable(const std::vector<AcceleratorRow>&) override {}
    void KillTimer(int) override {}
    bool HasSavedShortcuts() override { return false; }
    bool FindSavedShortcuts(const std::string&, std::vector<ShortcutBytes>&) override { return false; }
    bool VerifyPassword() override { return false; }
};

}  // namespace

CPluginHost::CPluginHost(IPluginHostServices* services)
    : m_detachedServices(services == nullptr ? std::make_unique<CDetachedHostServices>() : nullptr),
      m_services(services != nullptr ? services : m_detachedServices.get())
{}

CPluginHost::~CPluginHost()
{
    CPluginHost* self = this;
    g_activeHost.compare_exchange_strong(self, nullptr);
    // The process's log outlives the host: it must not forward to a host that is gone.
    if (m_forwardsLog)
        Util::CVRKLogBin::Instance().SetForwardCallback(nullptr, 0);
}

void CPluginHost::LoadPlugins(const std::string& pluginFolder)
{
    Util::CVRKLogBin::Instance().SetForwardCallback(&CPluginHost::ForwardLogRecord,
                                                    reinterpret_cast<std::uintptr_t>(this));
    m_forwardsLog = true;
    m_loader.LoadPlugins(pluginFolder);
}

void CPluginHost::ForwardLogRecord(std::uint32_t length, const std::uint8_t* data, std::uint64_t user)
{
    // A handler that writes to the binary log would be forwarded its own entry, and so on.
    static thread_local bool forwarding = false;
    CPluginHost* host = user != 0 ? reinterpret_cast<CPluginHost*>(user) : ActivePluginHost();
    if (forwarding || host == nullptr || data == nullptr || length > Base::kTagValueMaxBodyLength)
        return;
    Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeLogRecord);
    if (!message.AddBytes(Tag::Data, data, static_cast<std::uint16_t>(length)))
        return;
    Base::CTagValueReader reader(message);
    forwarding = true;
    try {
        host->m_dispatcher.Offer(reader);
    } catch (...) {
        // The log's writer must never be unwound by a plug-in's handler.
    }
    forwarding = false;
}

void CPluginHost::KillPluginTimers()
{
    for (const int id : m_registry.TimerIds())
        m_services->KillTimer(id);
}

bool CPluginHost::IsPluginRequestCode(std::uint16_t code) const { return m_registry.IsRequestCode(code); }

std::map<std::uint16_t, std::uint16_t>& CPluginHost::GetPluginMessageCodes(
    std::map<std::uint16_t, std::uint16_t>& codes) const
{
    codes = m_registry.ResponseCodes();
    return codes;
}

bool CPluginHost::IsCallbackEnabled(HandleId callback) const { return m_registry.IsEnabled(callback); }

std::string CPluginHost::PluginName(ModuleId module) const { return m_registry.PluginName(module); }

// ---- what the program asks of the tables

std::map<ModuleId, std::map<std::u16string, std::vector<PluginMenuEntry>>> CPluginHost::CopyMenuCommands() const
{
    return m_registry.CopyMenuCommands();
}

void CPluginHost::AddMenuCommands(ModuleId module, const std::u16string& menu, std::vector<PluginMenuEntry> entries)
{
    m_registry.AddMenuCommands(module, menu, std::move(entries));
}

HostMenuMap CPluginHost::CopyHostMenuItems() const { return m_registry.CopyHostMenuItems(); }

std::size_t CPluginHost::LoadedModuleCount() const { return m_registry.LoadedModuleCount(); }

// ---- the fan-out's interfaces

void CPluginHost::DispatchDepthRecord(Net::BroadCastRecord* record) { m_fanout.DispatchDepthRecord(record); }
void CPluginHost::DispatchIndexRecord(Net::IndexRecord* record) { m_fanout.DispatchIndexRecord(record); }
void CPluginHost::DispatchWatchRecord(Net::BroadCastRecord* record) { m_fanout.DispatchWatchRecord(record); }
void CPluginHost::DispatchTerRecord(Net::TerRecord* record) { m_fanout.DispatchTerRecord(record); }

void CPluginHost::LookUpDepthBite(const Net::BroadCastRecord* records, std::size_t count, Net::CallbackBite& bite)
{
    m_fanout.LookUpDepthBite(records, count, bite);
}

void CPluginHost::LookUpWatchBite(const Net::BroadCastRecord* records, std::size_t count, Net::CallbackBite& bite)
{
    m_fanout.LookUpWatchBite(records, count, bite);
}

void CPluginHost::DispatchDepthInBite(Net::BroadCastRecord* record, const Net::CallbackBite& bite, std::size_t at)
{
    m_fanout.DispatchDepthRecord(record, &bite, at);
}

void CPluginHost::DispatchWatchInBite(Net::BroadCastRecord* record, const Net::CallbackBite& bite, std::size_t at)
{
    m_fanout.DispatchWatchRecord(record, &bite, at);
}
void CPluginHost::DispatchBroadCastRecord(const Net::ContractKey* key) { m_fanout.DispatchBroadCastRecord(key); }
void CPluginHost::DispatchBroadCastRecords(const Net::ContractKey* const* keys, const std::size_t* hashes,
                                           std::size_t count)
{
    m_fanout.DispatchBroadCastRecords(keys, hashes, count);
}

void CPluginHost::DispatchEventRecord(const Net::ContractKey* key, const Net::BroadCastEventRecord* record)
{
    m_fanout.DispatchEventRecord(key, record);
}

std::uint16_t CPluginHost::CallMessageCallbacks(Base::CTagValueReader& reader, std::uint16_t savedPosition)
{
    return m_fanout.CallMessageCallbacks(reader, savedPosition);
}

bool CPluginHost::DispatchServerMessage(Base::CTagValueReader& reader, std::uint16_t position)
{
    return m_fanout.DispatchServerMessage(reader, position);
}

void CPluginHost::CallReply(std::uint64_t callback, Base::CTagValueMessage& message)
{
    m_fanout.CallReply(callback, message);
}

bool CPluginHost::FirstNotice(std::string_view key)
{
    std::lock_guard guard(m_noticeLock);
    return m_notices.emplace(key).second;
}

CPluginHost* ActivePluginHost() { return g_activeHost.load(std::memory_order_acquire); }
void SetActivePluginHost(CPluginHost* host) { g_activeHost.store(host, std::memory_order_release); }

}  // namespace VRK::Plugins
