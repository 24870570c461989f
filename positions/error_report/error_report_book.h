#pragma once
// The received reports of this run and their count on the badge: the one implementation
// of IErrorReports, over the day's CErrorReportProfile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/session_codes/exchange_tables.h"
#include "positions/error_report/error_reports.h"

namespace VRK::KORV {

class CErrorReportProfile;

// The open Notification window, as the book tells it of reports. Thread: the UI thread.
class IErrorReportView {
public:
    virtual ~IErrorReportView() = default;
    virtual void OnReportReceived(const VRK::Net::ErrorReportRecord& record) = 0;
    virtual void FillGrid() = 0;
};

using ErrorReportMap = std::map<std::int32_t, VRK::Net::ErrorReportRecord>;

// The Status that makes a report count, compared with its terminator.
bool IsFailedReport(const VRK::Net::ErrorReportRecord& record);

// Thread: the UI thread, except EnableErrorReports (the session's thread at log-in,
// before any report arrives: it touches only the profile, which locks itself).
class CErrorReportBook final : public IErrorReports {
public:
    // rootFolder: where "Data" lies (empty: the application folder).
    CErrorReportBook(CErrorReportProfile& profile, std::string rootFolder = {});

    void EnableErrorReports() override;
    void OnReportRecord(const VRK::Net::ErrorReportRecord& record) override;
    void OnDownloadEnded() override;
    void OnWindowOpened() override;
    int BadgeCount() const override { return m_badge; }

    bool DownloadEnded() const { return m_downloadEnded; }
    const ErrorReportMap& Received() const { return m_received; }
    const VRK::Net::ErrorReportRecord* Find(std::int32_t rno) const;
    CErrorReportProfile& Profile() { return m_profile; }

    // The open window (null when none).
    void SetView(IErrorReportView* view) { m_view = view; }
    // Shows the count on the badge (the frame's command 35077).
    void SetBadgeHook(std::function<void(int)> hook) { m_badgeHook = std::move(hook); }

private:
    void ShowBadge();

    CErrorReportProfile& m_profile;
    std::string m_root;
    ErrorReportMap m_received;
    int m_badge = 0;
    bool m_downloadEnded = false;
    IErrorReportView* m_view = nullptr;
    std::function<void(int)> m_badgeHook;
};

}  // namespace VRK::KORV
