#pragma once
// What the download sequence and the login reply need of the application shell, the
// manual-trade and error-report stores, the plug-in host and its
// update, the RTD server and the API order server. Those subsystems implement
// ISequenceServices; every call has a do-nothing default, and CRecordingSequenceServices
// records the calls for tests.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace VRK::Net {

// Called on the session's work-pool thread unless noted.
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
};

// Keeps one line per call ("Name" or "Name:argument"); any thread.
class CRecordingSequenceServices : public ISequenceServices {
public:
    bool RollVirtualTradeDay() override
    {
        Note("RollVirtualTradeDay");
        std::lock_guard guard(m_mutex);
        return std::exchange(m_waitForHistory, false);
    }
    void EnableErrorReports() override { Note("EnableErrorReports"); }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> PluginMessageCodes() override
    {
        std::lock_guard guard(m_mutex);
        return m_pluginCodes;
    }
    int LoginCount() override
    {
        std::lock_guard guard(m_mutex);
        return m_loginCount;
    }
    void StartRtdServer(int port) override { Note("StartRtdServer:" + std::to_string(port)); }
    void StartOrderServer(int port) override { Note("StartOrderServer:" + std::to_string(port)); }
    void RegisterPluginFile(const std::string& name, const std::string& path) override
    {
        Note("RegisterPluginFile:" + name);
    }
    void ApplyPendingUpdate() override { Note("ApplyPendingUpdate"); }
    void ClearPluginUpdateData() override { Note("ClearPluginUpdateData"); }

    // The next roll sets the trade-history wait flag.
    void SetRollWaits(bool on)
    {
        std::lock_guard guard(m_mutex);
        m_waitForHistory = on;
    }
    void SetPluginCodes(std::vector<std::pair<std::uint16_t, std::uint16_t>> codes)
    {
        std::lock_guard guard(m_mutex);
        m_pluginCodes = std::move(codes);
    }
    void SetLoginCount(int count)
    {
        std::lock_guard guard(m_mutex);
        m_loginCount = count;
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    std::size_t Count(const std::string& call) const
    {
        std::lock_guard guard(m_mutex);
        std::size_t n = 0;
        for (const auto& c : m_calls)
            n += c == call;
        return n;
    }

private:
    void Note(std::string call)
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> m_pluginCodes;
    bool m_waitForHistory = false;
    int m_loginCount = 1;
};

}  // namespace VRK::Net
