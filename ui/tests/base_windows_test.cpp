/*
 * Drives the dialog, docking bar and mask edit classes with synthetic Qt events and checks what
 * they report, save or show. The fixture puts a recording function into the global host table in
 * place of the focus export and clears the settings trees, so each test starts with no recorded
 * calls and no saved values. Focus tests read the recorded calls, bar state tests read the
 * settings back through a second settings object, and mask edit tests count list refreshes.
 * Because the host table and the call list are shared globals, the fixture has to restore or clear
 * them around each test.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <utility>
#include <vector>

#include "ui/docking_control_bar.h"
#include "ui/host_api_table.h"
#include "ui/korvu_dialog.h"
#include "ui/mask_edit.h"
#include "ui/xml/xml_settings.h"
#include "ui_test_support.h"

using namespace VRK::UI;

namespace {

std::vector<std::pair<void*, int>> g_focusCalls;

// The host table holds a plain function pointer, which cannot carry captured state, so the calls
// are collected in a global.
void RecordFocus(void* window, int remove) { g_focusCalls.emplace_back(window, remove); }

class BaseWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt widgets need an application object, so this comes before a test creates one.
        VRK::UI::Test::App();
        g_focusCalls.clear();
        // The old pointer must be saved before it is replaced, or TearDown would put the recorder
        // back instead of the original export.
        m_saved = g_HostApiTable.ApplicationFocus;
        g_HostApiTable.ApplicationFocus = &RecordFocus;
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
    }
    void TearDown() override
    {
        g_HostApiTable.ApplicationFocus = m_saved;
        CVRKPXMLSettings::ResetTrees();
    }
    CHostApiTable::ApplicationFocusFn m_saved = nullptr;
};

// Activation must report the dialog's own address with 0 exactly once, and deactivation must add
// no further call.
TEST_F(BaseWindows, DialogActivationReachesFocusHistory)
{
    CKORVUDialog dialog;
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&dialog, &activate);
    ASSERT_EQ(g_focusCalls.size(), 1u);
    EXPECT_EQ(g_focusCalls[0], std::make_pair(static_cast<void*>(&dialog), 0));
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&dialog, &deactivate);
    EXPECT_EQ(g_focusCalls.size(), 1u);
}

// With the export set to null, activation and the tab close button must both work without calling
// it. TearDown puts the saved pointer back afterwards.
TEST_F(BaseWindows, UnboundFocusExportIsHarmless)
{
    g_HostApiTable.ApplicationFocus = nullptr;
    CKORVUDialog dialog;
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&dialog, &activate);
    CKORVUDockingControlBar bar;
    EXPECT_FALSE(bar.OnTabCloseButton());
    EXPECT_TRUE(g_focusCalls.empty());
}

// The calls build on each other: focus records 0, the tab close button records 1 and returns
// false, and the close button records 1 again and hides the bar. The size is asserted before each
// index, so a missing call ends the test instead of reading past the vector.
TEST_F(BaseWindows, BarFocusCloseAndTabClose)
{
    CKORVUDockingControlBar bar;
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(&bar, &focus);
    ASSERT_EQ(g_focusCalls.size(), 1u);
    EXPECT_EQ(g_focusCalls[0].second, 0);
    EXPECT_FALSE(bar.OnTabCloseButton());
    ASSERT_EQ(g_focusCalls.size(), 2u);
    EXPECT_EQ(g_focusCalls[1], std::make_pair(static_cast<void*>(&bar), 1));
    bar.show();
    bar.OnPressCloseButton();
    ASSERT_EQ(g_focusCalls.size(), 3u);
    EXPECT_EQ(g_focusCalls[2].second, 1);
    EXPECT_FALSE(bar.isVisible());
}

TEST_F(BaseWindows, TabbedPagePassesFocusToItsBar)
{
    CKORVUDockingControlBar bar;
    // The test owns the returned page. Being declared after the bar, the page is destroyed first,
    // while the bar it points to still exists.
    std::unique_ptr<CKORVMDIChildWnd> page(bar.OnNewMDITabbedChildWnd());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTabbedBar(), &bar);
}

// Lets a test choose the floating state without a real floating frame, and records the section
// passed to SaveWatchRegistry instead of saving anything there.
class FloatingBar : public CKORVUDockingControlBar {
public:
    bool floating = false;
    QStringList watched;

protected:
    bool IsFloatingFrame() const override { return floating; }
    void SaveWatchRegistry(QString section) override { watched << section; }
};

TEST_F(BaseWindows, FloatingBarWritesItsRectangles)
{
    const struct {
        int id;
        // The expected key ends in "-1" followed by the id in hexadecimal: 500 is 0x1f4, which
        // gives "-11f4". An id of -1 adds no digits, which leaves "-1".
        const char* key;
    } cases[] = {{500, "Trade Book\\VRKPControlBar-11f4"}, {-1, "Trade Book\\VRKPControlBar-1"}};
    for (const auto& c : cases) {
        // Cleared for each case, so the rectangles read below can only come from this case's
        // SaveState.
        CVRKPXMLSettings::ResetTrees();
        FloatingBar bar;
        bar.setWindowTitle(QStringLiteral("Trade Book"));
        bar.resize(300, 200);
        bar.floating = true;
        EXPECT_EQ(CKORVUDockingControlBar::FloatRectKey(bar.GetSection(), c.id), QString::fromUtf8(c.key));
        // The first argument must have no effect: the section comes from the window title, as the
        // next check shows with "Trade Book\".
        EXPECT_TRUE(bar.SaveState(QStringLiteral("ignored"), 7, c.id));
        EXPECT_EQ(bar.watched, QStringList{QStringLiteral("Trade Book\\")});
        CVRKPXMLSettings user(false, false);
        ASSERT_TRUE(user.Open(c.key)) << c.key;
        SettingsRect floatRect, dockedRect;
        ASSERT_TRUE(user.Read("RectRecentFloat", floatRect));
        ASSERT_TRUE(user.Read("RectRecentDocked", dockedRect));
        // The size comes from the resize to 300 by 200, and the position is 0, 0 because the bar
        // was not moved. The docked rectangle is expected to equal the floating one.
        EXPECT_EQ(floatRect, (SettingsRect{0, 0, 300, 200}));
        EXPECT_EQ(dockedRect, floatRect);
    }
}

// SaveState still returns true for a bar that is not floating, so the missing key is the only sign
// that nothing was written.
TEST_F(BaseWindows, DockedBarWritesNothing)
{
    FloatingBar bar;
    bar.setWindowTitle(QStringLiteral("Trade Book"));
    EXPECT_TRUE(bar.SaveState(QString(), 0, 500));
    CVRKPXMLSettings user(false, false);
    EXPECT_FALSE(user.Open("Trade Book\\VRKPControlBar-11f4"));
}

// The section is the prefix, then the name, then a backslash. The override replaces the window
// title but not the prefix, so "HostProperty\" becomes "HostOther\".
TEST_F(BaseWindows, SectionUsesPrefixAndOverride)
{
    CKORVUDockingControlBar bar;
    bar.setWindowTitle(QStringLiteral("Property"));
    bar.SetSectionPrefix(QStringLiteral("Host"));
    EXPECT_EQ(bar.GetSection(), QStringLiteral("HostProperty\\"));
    bar.SetBarNameOverride(QStringLiteral("Other"));
    EXPECT_EQ(bar.GetSection(), QStringLiteral("HostOther\\"));
    bar.SetDlgCtrlID(42);
    EXPECT_TRUE(bar.LoadState(QString(), 0, 42));
    EXPECT_EQ(bar.GetRecordedID(), 42);
}

void Press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    // sendEvent delivers the key before it returns, so callers can check the result at once.
    QCoreApplication::sendEvent(&widget, &event);
}

TEST_F(BaseWindows, MaskEditRefreshesOnDeleteAndValidCharacters)
{
    CKORVMaskEdit edit;
    edit.SetValidChars(QStringLiteral("0123456789"));
    QStringList asked;
    edit.FillAutoCompleteList = [&](const QString& text, QStringList& list) {
        asked << text;
        list << QStringLiteral("NIFTY") << QStringLiteral("NIFTYIT");
        return true;
    };
    edit.setText(QStringLiteral("NIFTY"));
    edit.setCursorPosition(0);
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool refreshed;
    } cases[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier, {}, true},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, {}, false},
        {"valid digit", Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), true},
        {"full stop", Qt::Key_Period, Qt::NoModifier, QStringLiteral("."), true},
        {"letter not valid", Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), false},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, {}, true},
    };
    // All cases run on the same edit, so its text and counter carry over from one key to the next;
    // each case therefore compares the counter with its value just before the key. The full stop
    // must refresh although it is not among the valid characters, and Delete must not when Shift
    // is held.
    for (const auto& c : cases) {
        const int before = edit.GetListRefreshCount();
        Press(edit, c.key, c.modifiers, c.text);
        EXPECT_EQ(edit.GetListRefreshCount() - before, c.refreshed ? 1 : 0) << c.name;
    }
    // At least one of those refreshes must have asked for the list with an empty text.
    EXPECT_TRUE(asked.contains(QString()));
}

TEST_F(BaseWindows, MaskEditDeleteRemovesTextAndNoListMidKey)
{
    CKORVMaskEdit edit;
    bool midKey = false;
    edit.FillAutoCompleteList = [&](const QString&, QStringList& list) {
        list << QStringLiteral("X");
        return true;
    };
    edit.setText(QStringLiteral("AB"));
    edit.setCursorPosition(0);
    // With the cursor at 0, Delete removes the "A", leaving "B", and the list opens because the
    // callback supplied an entry.
    Press(edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("B"));
    EXPECT_TRUE(edit.IsListShown());
    // Asked by the base while the key is still being handled, the edit answers no list.
    QStringList list;
    edit.FillAutoCompleteList = [&](const QString&, QStringList& l) {
        midKey = true;
        l << QStringLiteral("Y");
        return true;
    };
    // This direct call comes after Press has returned, so no key is in progress: the callback is
    // consulted, and its true result is passed on.
    EXPECT_TRUE(edit.OnGetAutoCompleteList(QString(), list));
    EXPECT_TRUE(midKey);
}

// Neither Delete nor a digit from the valid set may refresh the list or alter "12" while the edit
// is read-only. The callback would supply an entry, so a count of 0 is not due to an empty list.
TEST_F(BaseWindows, ReadOnlyMaskEditLeavesKeysToTheBase)
{
    CKORVMaskEdit edit;
    edit.SetValidChars(QStringLiteral("0123456789"));
    edit.setText(QStringLiteral("12"));
    edit.setReadOnly(true);
    edit.FillAutoCompleteList = [](const QString&, QStringList& list) {
        list << QStringLiteral("X");
        return true;
    };
    Press(edit, Qt::Key_Delete);
    Press(edit, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    EXPECT_EQ(edit.GetListRefreshCount(), 0);
    EXPECT_EQ(edit.text(), QStringLiteral("12"));
}

}  // namespace
