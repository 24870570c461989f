// The program's sequence services hand a Branch user's log-in to the error reports.
#include <gtest/gtest.h>

#include "app/reference_services.h"
#include "app/settings/app_settings.h"
#include "positions/error_report/error_reports.h"

namespace VRK::KORV {
namespace {

class CountingReports final : public IErrorReports {
public:
    void EnableErrorReports() override { ++enabled; }
    void OnReportRecord(const VRK::Net::ErrorReportRecord&) override {}
    void OnDownloadEnded() override {}
    void OnWindowOpened() override {}
    int BadgeCount() const override { return 0; }
    int enabled = 0;
};

class RecordingShell final : public ISequenceShell {
public:
    void ClearErrorReportReceived() override { cleared = true; }
    bool RollVirtualTradeDay() override { return false; }
    bool cleared = false;
};

TEST(ProgramSequenceServices, EnableErrorReportsLoadsTheProfileAndClearsTheFlag)
{
    CountingReports reports;
    RecordingShell shell;
    AppSettings settings;
    CProgramSequenceServices services(reports, &shell, settings);
    VRK::Net::ISequenceServices& asSequence = services;
    asSequence.EnableErrorReports();
    EXPECT_EQ(reports.enabled, 1);
    EXPECT_TRUE(shell.cleared);
}

}  // namespace
}  // namespace VRK::KORV
