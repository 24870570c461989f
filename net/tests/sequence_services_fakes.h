#pragma once
// Recording sequence services (net/access/sequence_services.h) for tests and the loopback tools.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/access/sequence_services.h"

namespace VRK::Net {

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
    void OnPluginServerList(const std::vector<PluginServerFile>& files) override
    {
        for (const auto& file : files)
            Note("PluginServerList:" + file.Name + "=" + file.Version + (file.HasChecksum ? "+sum" : ""));
    }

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
