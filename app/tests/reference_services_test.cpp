// The program's sequence services hand a Branch user's log-in to the error reports.
#include <gtest/gtest.h>

#include "app/reference_services.h"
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

TEST(ProgramSequenceServices, EnableErrorReportsLoadsTheProfileAndClearsTheFlag)
{
    CountingReports reports;
    bool cleared = false;
    CProgramSequenceServices services(reports, [&cleared] { cleared = true; });
    VRK::Net::ISequenceServices& asSequence = services;
    asSequence.EnableErrorReports();
    EXPECT_EQ(reports.enabled, 1);
    EXPECT_TRUE(cleared);
}

// The roll waits for the history only when one was asked; with no seams there is no roll.
TEST(ProgramSequenceServices, RollVirtualTradeDayWaitsOnlyForAnAskedHistory)
{
    CountingReports reports;
    CProgramSequenceServices services(reports, {});
    VRK::Net::ISequenceServices& asSequence = services;
    EXPECT_FALSE(asSequence.RollVirtualTradeDay());

    std::atomic<std::int64_t> day{100 * kVirtualTradeDaySeconds};
    int asked = 0, backups = 0;
    VirtualTradeDaySeams seams;
    seams.Now = [] { return 110 * kVirtualTradeDaySeconds + 5; };
    seams.StoredDay = &day;
    seams.Backup = [&backups] { ++backups; };
    seams.RequestHistory = [&asked](std::int64_t, std::int64_t) { return ++asked > 0; };
    services.SetVirtualTradeDay(std::move(seams));
    EXPECT_TRUE(asSequence.RollVirtualTradeDay());
    EXPECT_FALSE(asSequence.RollVirtualTradeDay());  // the day moved to yesterday
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(day.load(), 109 * kVirtualTradeDaySeconds);
}

}  // namespace
}  // namespace VRK::KORV
