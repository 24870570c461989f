// The four reference windows offscreen: the widgets forward keys, clicks and buttons to
// their rules and show what those decide. With KORVU_SHOTS set, each window is also
// saved there as a picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>

#include <cstdlib>
#include <filesystem>

#include "base/tests/packed_value.h"
#include "platform/tests/temp_folder.h"
#include "positions/error_report/error_report_dialog.h"
#include "positions/error_report/error_report_profile.h"
#include "positions/reference/currency_dialog.h"
#include "positions/reference/dte_dialog.h"
#include "positions/reference/interest_rate_dialog.h"
#include "positions/reference/profile_folder.h"
#include "positions/tests/position_notice_sink_fake.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using VRK::UI::CScriptedMessageBox;
using VRK::Test::CTempFolder;

void Key(QObject* target, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
}

void Shot(QWidget& widget, const char* name)
{
    const char* folder = std::getenv("KORVU_SHOTS");
    if (folder == nullptr)
        return;
    widget.show();
    VRK::UI::Test::Pump();
    widget.grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

QString CellText(VRK::UI::CVRKPGridCtrl& grid, int row, int column) { return grid.GetRow(row)->GetItem(column)->Text(); }

struct CurrencyWindow : ::testing::Test {
    void SetUp() override
    {
        VRK::UI::Test::App();
        ASSERT_TRUE(store.Load(folder.Path()));
    }
    // Types into the current cell of the grid and presses a key.
    void Type(CDlgCurrency& dialog, int row, int column, const QString& text, int key = Qt::Key_Tab)
    {
        dialog.Rules().Select(row, column);
        dialog.Grid().Refresh();
        Key(&dialog.Grid(), Qt::Key_F2);
        ASSERT_TRUE(dialog.Grid().Editor().IsOpen());
        dialog.Grid().Editor().Edit()->setText(text);
        Key(dialog.Grid().Editor().Edit(), key);
    }
    CTempFolder folder;
    CurrencyTable table;
    CCurrencyProfile store{table};
    CScriptedMessageBox box;
};

TEST_F(CurrencyWindow, SpecialCharactersInEitherColumn)
{
    CDlgCurrency dialog(table, store, box);
    dialog.Grid().OnAdd();
    Type(dialog, 0, kCurrencyColBase, "us$");
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Special character not allowed ");
    EXPECT_EQ(CellText(dialog.Grid(), 0, kCurrencyColBase), "us$");
    Type(dialog, 0, kCurrencyColSettle, "us$");
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(CellText(dialog.Grid(), 0, kCurrencyColSettle), "");
}

TEST_F(CurrencyWindow, TypedTextIsUpperCasedAndDuplicatesEmptyTheRow)
{
    CDlgCurrency dialog(table, store, box);
    dialog.Grid().OnAdd();
    Type(dialog, 0, kCurrencyColBase, "inr");
    EXPECT_EQ(CellText(dialog.Grid(), 0, kCurrencyColBase), "INR");
    EXPECT_EQ(dialog.Rules().Column(), kCurrencyColSettle);
    Type(dialog, 0, kCurrencyColSettle, "usd");
    Type(dialog, 0, kCurrencyColAmount, "0.012");
    EXPECT_EQ(dialog.Grid().GetRowCount(), 2);  // Tab on the last amount added a row
    Type(dialog, 1, kCurrencyColBase, "INR");
    Type(dialog, 1, kCurrencyColSettle, "USD", Qt::Key_Return);
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "This Currency has already been added.");
    EXPECT_EQ(CellText(dialog.Grid(), 1, kCurrencyColBase), "");
    EXPECT_EQ(CellText(dialog.Grid(), 1, kCurrencyColSettle), "");
    Shot(dialog, "currency.png");
}

TEST_F(CurrencyWindow, AFilteredRowIsSaved)
{
    ASSERT_TRUE(store.SaveAll({{0, 0, "USD", "INR", 83}, {0, 0, "EUR", "INR", 90}, {0, 0, "GBP", "USD", 1.27}}));
    CDlgCurrency dialog(table, store, box);
    ASSERT_EQ(dialog.Grid().GetRowCount(), 3);
    dialog.Grid().EnableFilterBar(true);
    dialog.Grid().SetFilterText(kCurrencyColBase, "USD");
    EXPECT_EQ(dialog.Grid().GetSortProxy()->rowCount(), 1);
    dialog.OnSave();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(std::filesystem::file_size(store.GetFullPath()), 237u);
    EXPECT_EQ(table.Count(), 3u);
}

TEST(InterestRateWindow, SaveTwiceIsRefusedTheSecondTime)
{
    VRK::UI::Test::App();
    CTempFolder folder;
    InterestRateTable table;
    CInterestRateProfile store(table);
    ASSERT_TRUE(store.Load(kInterestRateStoreName, folder.Path()));
    InterestRateState state{table, store};
    ReferenceMasterQuery query;
    query.HasSegment = [](const std::string& s) { return s == "NSEFO"; };
    query.Types = [](const std::string&, std::size_t) { return std::vector<std::string>{"FUTIDX", "OPTIDX"}; };
    CScriptedMessageBox box;
    CDLGInterestRate dialog(state, query, box);
    dialog.ExchangeEdit().setText("NSEFO");
    dialog.OnExchangeLeft();
    EXPECT_TRUE(dialog.SaveButton().isEnabled());
    ASSERT_EQ(dialog.Grid().GetRowCount(), 2);
    EXPECT_EQ(CellText(dialog.Grid(), 0, 1), "10.00");
    dialog.Grid().BeginRateEdit(0);
    dialog.Grid().Editor().Edit()->setText("7.5");
    Key(dialog.Grid().Editor().Edit(), Qt::Key_Return);
    EXPECT_EQ(CellText(dialog.Grid(), 0, 1), "7.50");
    Shot(dialog, "interest_rate.png");
    dialog.SaveButton().click();
    dialog.SaveButton().click();
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[0].text, "Data saved successfully.");
    EXPECT_EQ(box.Shown()[1].text, "This data is already saved. Please change the value.");
    EXPECT_EQ(table.GetExchangeInterestRate("NSEFO", "FUTIDX", 0), 7.5);
    dialog.ExchangeEdit().setText("BSEFO");
    dialog.OnExchangeLeft();
    EXPECT_FALSE(dialog.SaveButton().isEnabled());
}

TEST(DTEWindow, MCXShowsItsHoursAndSubmitStoresThePickerTexts)
{
    VRK::UI::Test::App();
    CTempFolder folder;
    DTETable table;
    CDTECalculationProfile store(table);
    ASSERT_TRUE(store.Load(kDTEStoreName, folder.Path()));
    CScriptedMessageBox box;
    ReferenceMasterQuery query;
    query.HasSegment = [](const std::string& s) { return s == "MCX"; };
    CDlgDTECalculation dialog(table, store, query, box);
    EXPECT_EQ(dialog.DaysEdit().text(), "1");
    dialog.SegmentEdit().setText("MCX");
    dialog.OnSegmentLeft();
    EXPECT_EQ(dialog.StartPicker().text(), "09:00 AM");
    EXPECT_EQ(dialog.StopPicker().text(), "11:30 PM");
    EXPECT_EQ(dialog.DaysEdit().text(), "1");
    EXPECT_EQ(dialog.IntervalEdit().text(), "60");
    Shot(dialog, "dte_calculation.png");
    dialog.SegmentEdit().setText("XYZ");
    Key(&dialog.SegmentEdit(), Qt::Key_Return);
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Invalid Exchange ");
    dialog.SegmentEdit().setText("MCX");
    std::vector<std::string> notices;
    dialog.SetNotify([&notices](const std::string& text) { notices.push_back(text); });
    dialog.OnSubmit();
    // Submit says what it stored.
    EXPECT_EQ(notices, (std::vector<std::string>{"DTE Calculation saved for MCX: 09:00 AM to 11:30 PM, 1 day(s), every 60 min."}));
    DTEEntry entry;
    ASSERT_TRUE(table.Find("MCX", entry));
    EXPECT_STREQ(entry.StartTime, "09:00:AM");
    EXPECT_STREQ(entry.StopTime, "11:30:PM");
    EXPECT_EQ(ByValue(entry.Interval), 60);
}

VRK::Net::ErrorReportRecord Report(std::int32_t rno, const char* dll)
{
    VRK::Net::ErrorReportRecord r;
    r.ReportNumber = rno;
    CopyFixedText(r.Status, sizeof r.Status, "Failed");
    CopyFixedText(r.Exchange, sizeof r.Exchange, "NSECM");
    CopyFixedText(r.PathOrName, sizeof r.PathOrName, dll);
    CopyFixedText(r.ImportType, sizeof r.ImportType, "Margin");
    CopyFixedText(r.MessageText, sizeof r.MessageText, "column count");
    CopyFixedText(r.Time, sizeof r.Time, "14-12-2026 09:3" + std::to_string(rno));
    return r;
}

TEST(ErrorReportWindow, SpaceAndClickToggleShowHideAndShowAll)
{
    VRK::UI::Test::App();
    CTempFolder folder;
    CErrorReportProfile profile;
    CErrorReportBook book(profile, folder.Path());
    book.EnableErrorReports();
    book.OnReportRecord(Report(1, "ELMMargin"));
    book.OnReportRecord(Report(2, "RMSFileImport"));
    book.OnDownloadEnded();
    Testing::CRecordingNoticeSink sink;
    CScriptedMessageBox box;
    CDlgErrorReport* window = nullptr;
    OpenErrorReportWindow(window, book, &sink, box);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(book.BadgeCount(), 0);
    CErrorReportGrid& grid = window->Grid();
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_TRUE(window->ShowAll().isChecked());
    // Newest first: the grid sorts by Time, descending.
    EXPECT_EQ(grid.GetSortProxy()->index(0, kColRNo).data().toString(), "2");
    Shot(*window, "error_report.png");

    // Enter on report 2 (RMSFileImport) sends 32111.
    const int row2 = *window->Rules().FindRow(2);
    grid.SetCurSel(grid.GetRow(row2)->GetId(), 2);
    Key(&grid, Qt::Key_Return);
    const auto notices = sink.Notices();
    ASSERT_EQ(notices.size(), 1u);
    VRK::Base::CTagValueReader reader(notices[0].data(), notices[0].size());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), kCodeOpenRmsImport);

    // Space hides report 2.
    Key(&grid, Qt::Key_Space, " ");
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_FALSE(window->ShowAll().isChecked());
    EXPECT_TRUE(profile.IsHidden(2));

    // "ShowAll" brings it back checked; a click on its box shows it for good.
    window->ShowAll().click();
    ASSERT_EQ(grid.GetRowCount(), 2);
    const int back = *window->Rules().FindRow(2);
    EXPECT_EQ(grid.GetRow(back)->GetItem(kColShowHide)->check, 1);
    window->show();
    VRK::UI::Test::Pump();
    const QRect cell = grid.visualRect(grid.GetSortProxy()->mapFromSource(grid.GetGridModel()->index(back, 0)));
    QMouseEvent press(QEvent::MouseButtonPress, cell.center(), grid.viewport()->mapToGlobal(cell.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &press);
    EXPECT_EQ(grid.GetRow(*window->Rules().FindRow(2))->GetItem(kColShowHide)->check, 0);
    EXPECT_FALSE(profile.IsHidden(2));
    EXPECT_TRUE(window->ShowAll().isChecked());

    // A report arriving while the window is open gets its row.
    book.OnReportRecord(Report(3, "Other"));
    EXPECT_EQ(grid.GetRowCount(), 3);
    delete window;
}

}  // namespace
}  // namespace VRK::KORV
