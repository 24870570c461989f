#pragma once
// What the download sequence asks of the shell for the error reports: at a Branch user's
// log-in, today's error-report profile is loaded and the received flag cleared.

#include <atomic>
#include <memory>
#include <mutex>

#include "net/access/sequence_services.h"

namespace VRK::KORV {

class IErrorReports;
class CLocalServers;
class AppSettings;
class CSessionRoot;
class CUiThreadCall;
class CVirtualTradeDay;

// What the sequence's services ask of the shell beyond the error reports: the session's
// flag of a received report, and the virtual-trade day. Thread: the session's work-pool.
class ISequenceShell {
public:
    virtual ~ISequenceShell() = default;
    // Today's error-report profile is loaded: the session's received flag starts over.
    virtual void ClearErrorReportReceived() = 0;
    // The virtual-trade day's roll; false: nothing rolled.
    virtual bool RollVirtualTradeDay() = 0;
};

// The program's shell part: the flag on the sessions' root while it stands, the roll run
// on the UI thread (answered false once the UI calls are closed). The owners outlive it.
class CProgramSequenceShell final : public ISequenceShell {
public:
    struct Owners {
        const std::unique_ptr<CSessionRoot>& sessions;
        CUiThreadCall& uiCalls;
        const std::unique_ptr<CVirtualTradeDay>& virtualDay;
    };
    explicit CProgramSequenceShell(Owners owners) : m_owners(owners) {}

    void ClearErrorReportReceived() override;
    bool RollVirtualTradeDay() override;

private:
    Owners m_owners;
};

// Thread: called on the session's work-pool thread; holds no state of its own.
class CProgramSequenceServices final : public VRK::Net::ISequenceServices {
public:
    // shell: null where there is none (nothing is cleared or rolled); settings: the terms
    // count read at each log-in.
    CProgramSequenceServices(IErrorReports& reports, ISequenceShell* shell, const AppSettings& settings)
        : m_reports(reports), m_shell(shell), m_settings(settings)
    {}
    void EnableErrorReports() override;
    // How many log-in attempts passed the terms page, across runs.
    int LoginCount() override;
    bool RollVirtualTradeDay() override { return m_shell != nullptr && m_shell->RollVirtualTradeDay(); }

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
    ISequenceShell* m_shell;
    const AppSettings& m_settings;
};

}  // namespace VRK::KORV
