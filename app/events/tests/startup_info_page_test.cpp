// The start-up page: steps added once, completed on the next tick, frames 0 to 17 and
// round again, the narrow cell, and reports that arrive after the page is gone.
#include "app/events/startup_info_page.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <thread>

#include "events_test_support.h"

using namespace VRK::KORV;
using namespace std::chrono_literals;
using VRK::KORV::Test::App;
using VRK::KORV::Test::Pump;
using VRK::KORV::Test::PumpUntil;

namespace {

// The grid is built with a one-hour timer interval, so frames and completions move only when a
// test calls OnTimer. Each status text the grid sends out is collected in status, in order.
class StartupPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before any widget is made, so this call comes before the
        // grid.
        App();
        grid = std::make_unique<CStartUpInfoPageGrid>(nullptr, 1h);  // ticks by hand
        grid->SetStatusText([this](const std::string& t) { status.push_back(t); });
    }
    QString Cell(int position, int column) const
    {
        // The row is looked up by position, not by id, and without a null check, so a test must
        // first know that the row exists.
        return grid->GetGridModel()->GetRow(position)->GetItem(column)->Text();
    }
    std::unique_ptr<CStartUpInfoPageGrid> grid;
    std::vector<std::string> status;
};

TEST_F(StartupPage, TheGridsColumns)
{
    EXPECT_EQ(grid->GetColumnCount(), 2);
    EXPECT_EQ(grid->GetColumnName(0), u"Message");
    EXPECT_EQ(grid->GetColumnName(1), u"Progress");
    EXPECT_EQ(grid->GetColumnWidth(0), 200);
    EXPECT_EQ(grid->GetColumnWidth(1), 120);
    // QTimer counts in milliseconds: the fixture's 1h becomes 3600 * 1000 = 3600000.
    EXPECT_EQ(grid->AnimationTimer().interval(), 3600000);
    CStartUpInfoPageGrid real;
    EXPECT_EQ(real.AnimationTimer().interval(), 100);
    EXPECT_TRUE(real.AnimationTimer().isActive());
}

TEST_F(StartupPage, Steps)
{
    struct Report {
        const char* started;
        const char* finished;
    };
    // (request, previous request), ("", step) when a load thread ends, ("", last) at the end.
    const Report reports[] = {
        {"Masters", ""},
        {"Symbols", "Masters"},
        {"Symbols", ""},           // started twice: one row
        {"Orders", "NeverShown"},  // finishing an unknown step changes nothing else
        {"", "Symbols"},           // only completes
        {"", ""},
    };
    // The six reports leave three rows. Masters and Symbols each add one, the repeated Symbols
    // adds none, Orders adds the third, and the two reports with an empty first name add nothing.
    for (const Report& r : reports)
        grid->AddStep(r.started, r.finished);
    // An assertion that ends the test, because Cell would otherwise read rows that are not there.
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("Masters"));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("Symbols"));
    EXPECT_EQ(Cell(2, 0), QStringLiteral("Orders"));
    EXPECT_EQ(status, (std::vector<std::string>{"Masters", "Symbols", "Orders"}));
    // Masters and Symbols have been reported finished by now, yet their cells still say so
    // nowhere: a completion is only noted by AddStep and shown by the next tick.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Cell(i, 1), QStringLiteral("Processing..."));

    grid->OnTimer(kStartupTimerId);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Completed"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("Completed"));
    EXPECT_EQ(Cell(2, 1), QStringLiteral("Processing..."));
    EXPECT_EQ(grid->RunningSteps(), std::vector<std::string>{"Orders"});
    // The tick both completes and animates: a completed item is back at -1, which means no frame,
    // while the running Orders goes from -1 to its first frame, 0.
    EXPECT_EQ(grid->ItemOfRow(grid->GetGridModel()->GetRow(0)->GetId())->FrameIndex(), -1);
    EXPECT_EQ(grid->ItemOfStep("Orders")->FrameIndex(), 0);
    // Another timer's tick does nothing here.
    grid->OnTimer(kStartupTimerId + 1);
    EXPECT_EQ(grid->ItemOfStep("Orders")->FrameIndex(), 0);
}

TEST_F(StartupPage, FramesRunZeroToSeventeenAndRoundAgain)
{
    grid->AddStep("Trades", "");
    CAnimationItem* item = grid->ItemOfStep("Trades");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ImageCount(), 18);
    EXPECT_EQ(item->FrameIndex(), -1);
    // A new item stands at -1, so tick 1 shows frame 0 and tick 18 shows frame 17; the nineteenth
    // tick below wraps to 0.
    for (int expected = 0; expected < 18; ++expected) {
        grid->OnTimer(kStartupTimerId);
        EXPECT_EQ(item->FrameIndex(), expected);
    }
    grid->OnTimer(kStartupTimerId);
    EXPECT_EQ(item->FrameIndex(), 0);
}

TEST(AnimationItem, ANarrowCellShowsOnlyTheImageCentred)
{
    App();
    CAnimationItem item(1);
    // Moves the item from no frame to frame 0; without a current frame the image rectangle is
    // empty, as the last check shows.
    item.NextFrame();
    QImage image(200, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    const QFontMetrics metrics = painter.fontMetrics();
    CAnimationItem::DrawContext context;
    // 16 + 2·2 reserved: a 30-pixel cell leaves 10 for text, below 11.
    const QRect narrow(0, 0, 30, 20);
    EXPECT_EQ(item.ImageRect(narrow, context, metrics).center(), narrow.center());
    const QRect wide(0, 0, 200, 20);
    // With room for the text, the image starts to the right of the value's measured width, so the
    // two do not overlap.
    EXPECT_GT(item.ImageRect(wide, context, metrics).left(), metrics.horizontalAdvance(item.Value()));
    item.OnDrawValue(painter, wide, context);  // draws without complaint
    item.StopAnimation();
    EXPECT_TRUE(item.ImageRect(wide, context, metrics).isEmpty());
}

TEST(StartupProgressPoster, ReportsFromWorkersReachTheGridAndLateOnesAreDropped)
{
    App();
    CStartupProgressPoster poster;
    auto page = std::make_unique<CDlgStartUpInfoPage>(nullptr, 1h);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Startup Process"));
    page->Grid()->SetStatusText(nullptr);
    poster.SetGrid(page->Grid());
    std::thread worker([&] {
        poster.StartupProgress("Masters", "");
        poster.StartupProgress("Symbols", "Masters");
    });
    // The join comes before any event is pumped, so both reports must return without waiting for
    // the UI thread.
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return page->Grid()->GetRowCount() == 2; }));
    // The page goes while a worker still reports.
    std::thread late([&] { poster.StartupProgress("Orders", "Symbols"); });
    // The order matters: the report is posted while the page still exists, the page is destroyed,
    // and only then are events pumped. The report for Orders therefore finds no grid and is
    // counted as the one dropped.
    late.join();
    page.reset();
    Pump();
    EXPECT_EQ(poster.Dropped(), 1);
}

}  // namespace
