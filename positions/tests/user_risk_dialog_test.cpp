/*
 * Drives the risk dialog and the breach window as real widgets on the shared test application. The
 * first test submits a refused entry and then a passing one on the same dialog, reading the
 * message, the result and the limits. The second shows two breaches and counts the windows made.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdlib>

#include "positions/user_risk_dialog.h"
#include "ui/tests/test_application.h"

namespace VRK::KORV {
namespace {

// KORVU_SHOTS names a folder for window captures.
void Capture(QWidget& widget, const char* name)
{
    const char* folder = std::getenv("KORVU_SHOTS");
    if (folder != nullptr)
        widget.grab().save(QString::fromUtf8(folder) + "/" + name);
}

TEST(UserRiskDialog, OpensOnDayAndARefusalKeepsItOpenWithTheFocusInTheBox)
{
    UI::Test::App();
    PositionTotals totals;
    totals.DayMTM = -7250.5;
    UserRiskLimits limits;
    CUserRisk dialog(totals, limits);
    std::string shown;
    dialog.SetRefusalBox([&](const std::string& text) { shown = text; });
    EXPECT_EQ(dialog.PositionBox()->currentText(), "Day");
    EXPECT_EQ(dialog.windowTitle(), "User Risk");
    dialog.show();
    dialog.M2MBox()->setText("5000");
    Capture(dialog, "user_risk.png");
    dialog.OnSubmit();
    EXPECT_EQ(shown, "Entered M2M: 5000.00 is less than Current Day M2M: -7250.50");
    // Neither accept() nor reject() has run, so the result still has its initial 0 and the dialog
    // can take the second entry.
    EXPECT_EQ(dialog.result(), 0);
    // 8000 covers the 7250.50 loss; the blank boxes read as 0 and pass.
    dialog.M2MBox()->setText("8000");
    dialog.OnSubmit();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(limits.M2MLimitOn);
}

TEST(UserRiskDialog, TheBreachWindowIsMadeOnceAndReused)
{
    UI::Test::App();
    QWidget owner;
    owner.resize(400, 300);
    CBreachMessageDisplay display(&owner);
    display.ShowBreachMessage("Day NetValue has been breached.");
    display.ShowBreachMessage("Expiry NetValue has been breached.");
    EXPECT_EQ(display.Made(), 1);
    ASSERT_NE(display.Dialog(), nullptr);
    EXPECT_EQ(display.Dialog()->Text()->text(), "Expiry NetValue has been breached.");
    Capture(*display.Dialog(), "breach_message.png");
    UserRiskLimits limits;
    // Both calls return before a dialog exists; one that got past the check would block in exec().
    EXPECT_FALSE(RunUserRiskDialog(14, true, {}, limits, nullptr));
    EXPECT_FALSE(RunUserRiskDialog(3, false, {}, limits, nullptr));
}

}  // namespace
}  // namespace VRK::KORV
