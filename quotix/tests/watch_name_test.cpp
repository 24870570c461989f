// The watch name: the check's table, and the dialog by Enter and by OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <cstdlib>

#include "quotix/shell/watch_name.h"
#include "quotix/shell/watch_name_dialog.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix {
namespace {

// Before each call the output holds "before", so an accepted row proves the name was written, and
// a refused row with text proves the output was emptied instead of left alone.
TEST(WatchName, AcceptsLettersDigitsDotAndDashOnly)
{
    // The predicate reports which names are already open. "Open1" consists of permitted
    // characters, so this answer alone gets it refused, with a message of its own.
    const CWatchNameCheck check([](const std::u16string& name) { return name == u"Open1"; });
    struct Case {
        std::u16string text;
        bool accepted;
        const char16_t* message;
        // Whether the caller should empty its edit. In this table that goes with refused
        // characters; an empty name or one already open is refused with the edit left as it is.
        bool cleared;
    };
    // "." and ".." use permitted characters and are still refused, with the same message as a
    // space or an underscore.
    const std::vector<Case> cases = {
        {u"Nifty-50.v2", true, u"", false},
        {u"a", true, u"", false},
        {u"", false, kWatchNameEmptyText, false},
        {u"my watch", false, kWatchNameCharactersText, true},
        {u"my_watch", false, kWatchNameCharactersText, true},
        {u"~Nifty", false, kWatchNameCharactersText, true},
        {u"caf\u00e9", false, kWatchNameCharactersText, true},
        {u"a/b", false, kWatchNameCharactersText, true},
        {u".", false, kWatchNameCharactersText, true},
        {u"..", false, kWatchNameCharactersText, true},
        {u"Open1", false, kWatchNameOpenText, false},
    };
    for (const Case& c : cases) {
        std::u16string chosen = u"before";
        const WatchNameDecision decision = check.Check(c.text, chosen);
        // Each UTF-16 unit is narrowed to one char, which is good enough to label a failed row but
        // not to compare names.
        const std::string shown(c.text.begin(), c.text.end());
        EXPECT_EQ(decision.Accepted, c.accepted) << shown;
        EXPECT_EQ(decision.Message, c.message) << shown;
        EXPECT_EQ(decision.ClearEdit, c.cleared) << shown;
        if (c.accepted) {
            EXPECT_EQ(chosen, c.text);
        } else if (!c.text.empty()) {
            // The empty name is left out here, so this table does not settle what the output holds
            // after it.
            EXPECT_TRUE(chosen.empty()) << shown;
        }
    }
}

// sendEvent delivers straight to the widget and returns after handling, so the checks that follow
// need no event loop and no keyboard focus.
void PressEnter(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(widget, &release);
}

// The first dialog is carried through two refusals and then an acceptance, so each step relies on
// the state the one before it left.
TEST(WatchNameDialog, EnterAndOkRunTheSameCheck)
{
    // Qt needs its application object before a widget is built, so this comes before the dialog.
    UI::Test::App();
    const CWatchNameCheck check;
    std::u16string chosen;
    CWatchNameDialog dialog(check, chosen, u"");
    dialog.show();
    EXPECT_TRUE(dialog.MessageLabel()->isHidden());
    EXPECT_EQ(dialog.NameEdit()->placeholderText(), QStringLiteral("Select Name"));

    // Enter on an empty edit: the message, and the dialog stays open.
    PressEnter(dialog.NameEdit());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.MessageLabel()->isHidden());
    EXPECT_EQ(dialog.MessageLabel()->text(), QStringLiteral("Please Select Name."));

    // A refused character: the edit is emptied.
    dialog.NameEdit()->insert(QStringLiteral("my watch"));
    // insert() adds at the cursor, so the edit holds exactly "my watch" only because it was empty
    // before.
    dialog.OkButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.NameEdit()->text().isEmpty());
    EXPECT_EQ(dialog.MessageLabel()->text(), QStringLiteral("Allow Spacial character only \".-\""));
    if (const char* shot = std::getenv("KORVU_SHOT_DIR"))
        dialog.grab().save(QString::fromUtf8(shot) + QStringLiteral("/watch_name_refused.png"));

    // Accepted by Enter.
    dialog.NameEdit()->insert(QStringLiteral("Nifty-50"));
    // If the refusal had not emptied the edit, the name checked here would still contain "my
    // watch" and the space would refuse it again.
    PressEnter(dialog.NameEdit());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(chosen, u"Nifty-50");

    // Accepted by OK, the initial text shown selected.
    std::u16string chosen2;
    // A separate output string keeps the first dialog's result from satisfying the last check.
    CWatchNameDialog second(check, chosen2, u"Bank.1");
    second.show();
    // With the whole initial text selected, typing replaces it; OK without typing returns it
    // unchanged.
    EXPECT_EQ(second.NameEdit()->selectedText(), QStringLiteral("Bank.1"));
    if (const char* shot = std::getenv("KORVU_SHOT_DIR"))
        second.grab().save(QString::fromUtf8(shot) + QStringLiteral("/watch_name_initial.png"));
    second.OkButton()->click();
    EXPECT_EQ(second.result(), QDialog::Accepted);
    EXPECT_EQ(chosen2, u"Bank.1");
}

}  // namespace
}  // namespace VRK::Quotix
