#pragma once
// CPluginInventoryServices: the plug-in inventory as the download sequence sees it. It
// stands in front of the program's own sequence services (every call it does not answer is
// passed on), keeps the server's plug-in list of the log-in and decides the update offer:
// each listed file that is installed, not ignored, newer on the server and different in
// check sum. A non-empty offer is announced once per list.
//
// Thread: made and initialised on the UI thread; the sequence calls arrive on the session's
// work-pool thread. m_lock guards the server list; the profile has its own lock.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/access/sequence_services.h"
#include "plugins/dll_update_rules.h"
#include "plugins/plugin_profile.h"

namespace VRK::Plugins {

class CPluginHost;

class CPluginInventoryServices final : public VRK::Net::ISequenceServices {
public:
    // inner: the program's services (may be null); host: the plug-ins' request pairs (may be null).
    CPluginInventoryServices(VRK::Net::ISequenceServices* inner, const CPluginHost* host);

    // The inventory of the application folder: the program, "Updates/korvudep", "Plugin/*.so".
    void Initialize(const std::string& appFolder, const std::string& programPath);
    // The host whose pairs are added; set on the UI thread before any session runs.
    void SetHost(const CPluginHost* host) { m_host = host; }
    CPluginProfile& Profile() { return m_profile; }

    // Told (on the session's thread) when a server list brings a non-empty offer.
    std::function<void()> OnOffer;

    // The offer's names, in the list's order (SelectOfferedRows).
    std::vector<std::string> Offer() const;
    // What the update list shows of each inventory entry.
    std::map<std::string, CDllUpdateListRows::Entry> ListEntries() const;
    std::vector<std::pair<std::string, CDllUpdateListRows::Entry>> StatusEntries() const;

    // ---- ISequenceServices
    bool RollVirtualTradeDay() override;
    void EnableErrorReports() override;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> PluginMessageCodes() override;
    int LoginCount() override;
    void StartRtdServer(int port) override;
    void StartOrderServer(int port) override;
    void RegisterPluginFile(const std::string& name, const std::string& path) override;
    void ApplyPendingUpdate() override;
    std::string OfferedPluginUpdates() override { return {}; }
    void ClearPluginUpdateData() override;
    bool FindPluginChecksum(const std::string& name, std::uint8_t checksum[16]) override;
    bool IsPluginUpdateIgnored(const std::string& name) override;
    void OnPluginServerList(const std::vector<VRK::Net::PluginServerFile>& files) override;

private:
    VRK::Net::ISequenceServices* m_inner;
    const CPluginHost* m_host;
    CPluginProfile m_profile;
    mutable std::mutex m_lock;
    std::map<std::string, OfferedFile> m_serverList;  // m_lock
};

// Whether the update list is shown before asking ([COMMON] "DOIT" of config.ini is "TRUE");
// otherwise every offered file is requested at once.
bool ShowUpdateListFirst(const std::string& doitValue);

}  // namespace VRK::Plugins
