// The update list's widget offscreen: the ALL rules, Space and typing, and a capture.
#include "plugins/dll_update_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableWidget>
#include <cstdlib>

#include "ui/tests/test_application.h"

namespace VRK::Plugins {
namespace {

// Delivers the key straight to the widget through sendEvent, which returns only after the event
// has been handled, so the checks can follow at once. sendEvent takes no ownership, which is why
// the event may live on the stack.
void Press(QWidget* widget, int key, const QString& text)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &event);
}

const std::map<std::string, CDllUpdateListRows::Entry> kEntries = {
    {"Chart.so", {"1.0.0", "1.0.2", false}}, {"Quote.so", {"2.1", "2.3", false}}, {"Qux.so", {"1.0", "1.1", false}}};

// The buttons' requests, recorded.
struct RecordingActions final : IDllUpdateActions {
    void RequestUpdates(const std::string& selection) override { Selection = selection; }
    void SaveIgnoreFlags() override {}
    void CancelUpdate() override {}
    void ExportCsv() override {}
    std::string Selection;
};

TEST(CDlgDLLUpdate, TheAllBoxAndTheRows)
{
    UI::Test::App();
    CDlgDLLUpdate dialog;
    dialog.Rows().FillUpdate({"Chart.so", "Quote.so", "Qux.so"}, kEntries);
    // Filling the rows changes only the model, so Refill has to come before the grid is read.
    dialog.Refill();
    QTableWidget* grid = dialog.Grid();
    EXPECT_FALSE(grid->isColumnHidden(CDllUpdateListRows::colUpdate));
    EXPECT_TRUE(grid->isColumnHidden(CDllUpdateListRows::colIgnore));
    // Row 0 is ALL, so grid row 2 is Quote.so. Clearing it must clear ALL, and checking ALL again
    // must check Quote.so too, which is why the request below names three plug-ins.
    grid->item(2, CDllUpdateListRows::colUpdate)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(grid->item(0, CDllUpdateListRows::colUpdate)->checkState(), Qt::Unchecked);
    grid->item(0, CDllUpdateListRows::colUpdate)->setCheckState(Qt::Checked);
    RecordingActions actions;
    dialog.SetActions(actions);
    dialog.RequestUpdates();
    EXPECT_EQ(actions.Selection, "Chart.so,Quote.so,Qux.so");
}

TEST(CDlgDLLUpdate, SpaceAndTyping)
{
    UI::Test::App();
    CDlgDLLUpdate dialog;
    std::int64_t now = 1000;
    // The clock reads the local by reference, so adding to now moves the dialog's time without
    // waiting.
    dialog.NowMs = [&] { return now; };
    dialog.Rows().FillStatus({{"Chart.so", kEntries.at("Chart.so")},
                              {"QUOTE.so", kEntries.at("Quote.so")},
                              {"QUX.so", kEntries.at("Qux.so")}});
    dialog.Refill();
    dialog.show();
    QTableWidget* grid = dialog.Grid();
    grid->setCurrentCell(1, CDllUpdateListRows::colName);
    Press(grid, Qt::Key_Space, " ");
    EXPECT_TRUE(dialog.Rows().Rows()[1].Ignore);
    EXPECT_EQ(grid->item(1, CDllUpdateListRows::colIgnore)->checkState(), Qt::Checked);
    // q at 1000, u at 1100 and x at 1200 are close enough to build one search text. QU stops at
    // row 2, QUOTE.so, the first of two matches, and QUX moves on to row 3.
    Press(grid, Qt::Key_Q, "q");
    now += 100;
    Press(grid, Qt::Key_U, "u");
    EXPECT_EQ(grid->currentRow(), 2);
    now += 100;
    Press(grid, Qt::Key_X, "x");
    EXPECT_EQ(grid->currentRow(), 3);
    // The pictures are made only when the variable is set; the checks above run either way.
    if (const char* capture = std::getenv("KORVU_CAPTURE_DIR")) {
        dialog.Rows().FillFailed(
            {{"Chart.so", "Corruped dll"}, {"Qux.so", "libQt5Widgets.so.5 is not match with KORVU"}},
            {{"Chart.so", kEntries.at("Chart.so")}, {"Qux.so", kEntries.at("Qux.so")}});
        dialog.setWindowTitle("These Dll(s) has not been loaded");
        dialog.Refill();
        dialog.grab().save(QString(capture) + "/failed_load_list.png");
        dialog.setWindowTitle("DLL Update List");
        dialog.Rows().FillUpdate({"Chart.so", "Quote.so"}, kEntries);
        dialog.Refill();
        dialog.grab().save(QString(capture) + "/update_list.png");
    }
}

}  // namespace
}  // namespace VRK::Plugins
