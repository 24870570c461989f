#pragma once
// What the download sequence and the login reply need of the application shell, the
// manual-trade and error-report stores, the plug-in host and its
// update, the RTD server and the API order server. Those subsystems implement
// ISequenceServices; every call has a do-nothing default (a recording one for tests:
// net/tests/sequence_services_fakes.h).

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace VRK::Net {

// One file of the server's plug-in list (9214): name, version text and, when given, MD5.
struct PluginServerFile {
    std::string Name;
    std::string Version;
    std::array<std::uint8_t, 16> Checksum{};
    bool HasChecksum = false;
};

// Thread: the session's work-pool thread unless noted.
class ISequenceServices {
public:
    virtual ~ISequenceServices() = default;
    // Rolls the virtual-trade day; true when the trade-history wait flag was set by it.
    virtual bool RollVirtualTradeDay() { return false; }
    // User type 14: the error-report switch on, its store loaded, the received flag cleared.
    virtual void EnableErrorReports() {}
    // Request -> response pairs registered by plug-ins.
    virtual std::vector<std::pair<std::uint16_t, std::uint16_t>> PluginMessageCodes() { return {}; }
    // The main frame's log-in count of the run (1 to 4).
    virtual int LoginCount() { return 1; }
    // Each starts its server when none exists yet.
    virtual void StartRtdServer(int port) {}
    virtual void StartOrderServer(int port) {}
    // Plug-in inventory and self-update.
    virtual void RegisterPluginFile(const std::string& name, const std::string& path) {}
    virtual void ApplyPendingUpdate() {}
    virtual std::string OfferedPluginUpdates() { return {}; }
    virtual void ClearPluginUpdateData() {}
    // The inventory's check sum of a plug-in file; false when the file is not known.
    virtual bool FindPluginChecksum(const std::string& name, std::uint8_t checksum[16]) { return false; }
    virtual bool IsPluginUpdateIgnored(const std::string& name) { return false; }
    // The server's plug-in list after log-in (9214).
    virtual void OnPluginServerList(const std::vector<PluginServerFile>& files) {}
};

}  // namespace VRK::Net
