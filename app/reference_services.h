#pragma once
// What the download sequence asks of the shell for the error reports: at a Branch user's
// log-in, today's error-report profile is loaded and the received flag cleared.

#include <atomic>
#include <functional>
#include <mutex>

#include "net/access/sequence_services.h"

namespace VRK::KORV {

class IErrorReports;
class CLocalServers;
class AppSettings;

// Thread: called on the session's work-pool thread; holds no state of its own.
class CProgramSequenceServices final : public VRK::Net::ISequenceServices {
public:
    // settings: the terms count read at each log-in.
    CProgramSequenceServices(IErrorReports& reports, std::function<void()> clearReceived, const AppSettings& settings)
        : m_reports(reports), m_clearReceived(std::move(clearReceived)), m_settings(settings)
    {}
    void EnableErrorReports() override;
    // How many log-in attempts passed the terms page, across runs.
    int LoginCount() override;
    // The virtual-trade day's roll, when the shell gives one (else nothing rolls).
    void SetRollVirtualTradeDay(std::function<bool()> roll) { m_rollVirtualTradeDay = std::move(roll); }
    bool RollVirtualTradeDay() override { return m_rollVirtualTradeDay ? m_rollVirtualTradeDay() : false; }

    // ---- the local API order and RTD servers, made by the start calls (UI thread sets it).
    // Waits for a start in progress: once it has returned with null, the servers the
    // caller held may be destroyed, as no start runs in them any more.
    void SetLocalServers(CLocalServers* servers)
    {
        std::lock_guard guard(m_localServersLock);
        m_localServers = servers;
    }
    void StartRtdServer(int port) override;
    void StartOrderServer(int port) override;

private:
    // Held through each start, so the servers are not destroyed under one.
    std::mutex m_localServersLock;
    CLocalServers* m_localServers = nullptr;
    IErrorReports& m_reports;
    std::function<void()> m_clearReceived;
    const AppSettings& m_settings;
    std::function<bool()> m_rollVirtualTradeDay;
};

}  // namespace VRK::KORV
