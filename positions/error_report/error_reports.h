#pragma once
// What the main frame's event handling calls for the server's import error reports
// (WM_ERROR_REPORT_RECORD and the Notification window); CErrorReportBook implements it.

#include <cstdint>

namespace VRK::Net {
struct ErrorReportRecord;
}

namespace VRK::KORV {

// Thread: the UI thread, except EnableErrorReports (the session's thread, at log-in).
class IErrorReports {
public:
    virtual ~IErrorReports() = default;
    // A Branch user logged in: today's profile loaded before any report arrives.
    virtual void EnableErrorReports() = 0;
    // One report of WM_ERROR_REPORT_RECORD: a "Failed" one is kept and, when its number is
    // above the last one counted, counted on the badge.
    virtual void OnReportRecord(const VRK::Net::ErrorReportRecord& record) = 0;
    // WM_ERROR_REPORT_RECORD without a record: the download ended; an open grid refills.
    virtual void OnDownloadEnded() = 0;
    // The Notification window opens: the badge goes back to 0 and slot 0 keeps the last
    // report number.
    virtual void OnWindowOpened() = 0;
    // The count the badge of command 35077 shows.
    virtual int BadgeCount() const = 0;
};

}  // namespace VRK::KORV
