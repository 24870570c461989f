// The settings sheet: its two pages' controls as the user sees them, the restart notices,
// OK, Cancel and Escape, and the focus history.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QValidator>

#include "settings/settings_sheet.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::Settings {
namespace {

enum Kind { Check, Radio, Edit, List };

// The forms as the user must see them: id, kind, caption or label, group box, list items
// as shown (a sorted list shows them sorted), digits only.
struct Expected {
    int id;
    Kind kind;
    const char* text;
    const char* group;
    std::vector<const char*> items = {};
    bool digitsOnly = false;
};

const std::vector<const char*> kBook{"ALL", "Selected Script"};

const std::vector<Expected> kCommonPage{
    {1213, Check, "LTPM2M", ""},
    {35008, Check, "HideBarOnLogout", ""},
    {1190, List, "Depth Window Header :", "", {"Hide", "Show"}},
    {1273, Check, "API Order", ""},
    {1087, Edit, "API Port :", ""},
    {1296, Check, "Greek Values", "Option"},
    {1381, Check, "StartAllEnable", "Option"},
    {1718, Check, "DeltaHedge", "Option"},
    {1719, Check, "VolDiffSingleLeg", "Option"},
    {1726, Check, "SpreadEntryVisible", "Option"},
    {1727, Check, "Watch Dlg Visible", "Option"},
    {1728, Check, "Add To AutoDelta", "Option"},
    {1274, Check, "Auto Scroll", "TOD"},
    {1276, Check, "Opposite price order on Limit", "TOD"},
    {1317, Check, "Market Button Enable", "TOD"},
    {1089, Edit, "MAX. Quantity :", "TOD", {}, true},
    {1226, Check, "Verbose", "Log Level"},
    {1225, Check, "Detailed", "Log Level"},
    {1187, Check, "Trace", "Log Level"},
    {1272, Check, "OrderLogHide", "Log Level"},
    {1191, List, "OrderBookOpenWith :", "", kBook},
    {1192, List, "PendingBookOpenWith :", "", kBook},
    {1193, List, "TradeBookOpenWith :", "", kBook},
    {1194, List, "NetPositonOpenWith :", "", kBook},
    {1088, Edit, "AlgoDigit  :", ""},
    {1278, Check, "Negative Price Allow", ""},
    {1275, Check, "Show Filter", ""},
    {1277, Check, "Previous NetPosition", ""},
    {1348, Check, "Disable SquareUp All in Netposition", ""},
    {1231, Check, "CancelOrderConfig", ""},
    {1704, Check, "NetPosition Expiry", ""},
    {1729, Check, "InsertDynamicValue", ""},
    {1730, Check, "SpinDeapthTabView", ""},
    {1847, Check, "TODFrame", ""},
    {1865, Check, "Filter At First Position", ""},
    {1936, Check, "Focus On SecurityID(Quotix)", ""},
    {1705, Check, "Exchange", "NetPosition Key"},
    {1706, Check, "SecurityID", "NetPosition Key"},
    {1707, Check, "ClientID", "NetPosition Key"},
    {1708, Check, "ManagerID", "NetPosition Key"},
    {1709, Check, "MemberID", "NetPosition Key"},
    {1710, Check, "ProductType", "NetPosition Key"},
    {1711, Check, "OpenClose", "NetPosition Key"},
    {1712, Check, "ApplicationName", "NetPosition Key"},
    {1713, Check, "Refence Text", "NetPosition Key"},
};

const std::vector<Expected> kWorkStationPage{
    {1900, Check, "Retain", ""},
    {1203, Check, "Auto Lock", ""},
    {1204, Check, "ShowHideTime", ""},
    {1202, Edit, "Lock WorkSpace :", "", {}, true},
    {1205, List, "On Close Save Worksapce Alert :", "", {}},
    {1406, Check, "Show/Hide Time", "Time"},
    {1407, Radio, "Local Time", "Time"},
    {1408, Radio, "Exchange Time", "Time"},
    {1409, List, "Select Exchange :", "Time", {}},
    {1206, Edit, "Order Timer :", "Time", {}, true},
};

QString GroupOf(const QWidget* widget)
{
    for (const QWidget* at = widget->parentWidget(); at != nullptr; at = at->parentWidget())
        if (const auto* box = qobject_cast<const QGroupBox*>(at))
            return box->title();
    return {};
}

void ExpectPage(const SettingsSheetPage& page, const std::vector<Expected>& table)
{
    for (const Expected& e : table) {
        SCOPED_TRACE(e.id);
        QWidget* control = page.Control(e.id);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->isHidden());
        EXPECT_EQ(GroupOf(control), QString::fromUtf8(e.group));
        switch (e.kind) {
        case Check: {
            auto* box = qobject_cast<QCheckBox*>(control);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), e.text);
            EXPECT_FALSE(box->isChecked());
            break;
        }
        case Radio: {
            auto* radio = qobject_cast<QRadioButton*>(control);
            ASSERT_NE(radio, nullptr);
            EXPECT_EQ(radio->text(), e.text);
            EXPECT_FALSE(radio->isChecked());
            break;
        }
        case Edit: {
            auto* edit = qobject_cast<QLineEdit*>(control);
            ASSERT_NE(edit, nullptr);
            ASSERT_NE(page.LabelOf(e.id), nullptr);
            EXPECT_EQ(page.LabelOf(e.id)->text(), e.text);
            EXPECT_TRUE(edit->text().isEmpty());
            QString typed = QStringLiteral("12a");
            int at = 0;
            const bool refused =
                edit->validator() != nullptr && edit->validator()->validate(typed, at) == QValidator::Invalid;
            EXPECT_EQ(refused, e.digitsOnly);
            break;
        }
        case List: {
            auto* list = qobject_cast<QComboBox*>(control);
            ASSERT_NE(list, nullptr);
            ASSERT_NE(page.LabelOf(e.id), nullptr);
            EXPECT_EQ(page.LabelOf(e.id)->text(), e.text);
            QStringList shown;
            for (int i = 0; i < list->count(); ++i)
                shown.push_back(list->itemText(i));
            QStringList expected;
            for (const char* item : e.items)
                expected.push_back(QString::fromUtf8(item));
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(list->currentIndex(), -1);  // nothing chosen
            break;
        }
        }
    }
}

// Counts the writes; the focus history is not looked at.
struct CountingSheetHost final : ISettingsSheetHost {
    void SaveSettings() override { ++saves; }
    void FocusPush(void*) override {}
    void FocusRemove(void*) override {}
    int saves = 0;
};

struct SheetFixture : ::testing::Test, ISettingsSheetHost {
    SheetFixture() { VRK::UI::Test::App(); }

    void SaveSettings() override { ++saves; }
    void FocusPush(void* sheet) override { pushed.push_back(sheet); }
    void FocusRemove(void* sheet) override { removed.push_back(sheet); }
    SettingsSheetServices Services() { return {&box, this}; }

    VRK::UI::CScriptedMessageBox box;
    int saves = 0;
    std::vector<void*> pushed;
    std::vector<void*> removed;
};

TEST_F(SheetFixture, BothPagesShowEveryControlAsTheFormHasIt)
{
    SettingsPropSheet sheet(Services());
    EXPECT_EQ(sheet.windowTitle(), "Settings");
    ASSERT_EQ(sheet.PageIcons()->count(), 2);
    EXPECT_EQ(sheet.PageIcons()->item(0)->text(), "setting");
    EXPECT_EQ(sheet.PageIcons()->item(1)->text(), "WorkStation");
    EXPECT_FALSE(sheet.PageIcons()->item(0)->icon().isNull());
    EXPECT_FALSE(sheet.PageIcons()->item(1)->icon().isNull());
    EXPECT_EQ(sheet.PageIcons()->width(), 100);
    EXPECT_EQ(sheet.Pages()->currentWidget(), sheet.CommonPage());
    ExpectPage(*sheet.CommonPage(), kCommonPage);
    ExpectPage(*sheet.WorkSpacePage(), kWorkStationPage);
    EXPECT_EQ(sheet.WorkSpacePage()->UnitOf(1202)->text(), "Minutes");

    // The template's hidden controls are there and stay out of sight.
    for (const auto& [page, id] : std::vector<std::pair<SettingsSheetPage*, int>>{{sheet.CommonPage(), 1215},
                                                                                  {sheet.CommonPage(), 1715},
                                                                                  {sheet.CommonPage(), 1676},
                                                                                  {sheet.WorkSpacePage(), 1249},
                                                                                  {sheet.WorkSpacePage(), 1250}}) {
        SCOPED_TRACE(id);
        ASSERT_NE(page->Control(id), nullptr);
        EXPECT_TRUE(page->Control(id)->isHidden());
    }
    EXPECT_EQ(GroupOf(sheet.CommonPage()->Control(1715)), "NetPosition Key");
    EXPECT_TRUE(sheet.WorkSpacePage()->LabelOf(1249)->isHidden());
    EXPECT_EQ(sheet.WorkSpacePage()->LabelOf(1250)->text(), "Sell Trd Sound :");

    sheet.SetActivePage(1);
    EXPECT_EQ(sheet.Pages()->currentWidget(), sheet.WorkSpacePage());
}

TEST_F(SheetFixture, ThreeBoxesShowTheirRestartNoticeOnEveryClick)
{
    SettingsPropSheet sheet(Services());
    const auto click = [&](int id) { qobject_cast<QCheckBox*>(sheet.CommonPage()->Control(id))->click(); };
    click(1847);
    click(1847);  // clears it again: the notice all the same
    click(1730);
    click(1727);
    click(1213);  // no notice of its own
    click(1705);
    const std::vector<std::string> texts{
        "Application must be restart for apply TODFrame setting.",
        "Application must be restart for apply TODFrame setting.",
        "Application must be restart for apply SpinDepth setting.",
        "Application must be restart for apply Watch Dlg Visible setting.",
    };
    ASSERT_EQ(box.Shown().size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(box.Shown()[i].caption, "KORVU");
        EXPECT_EQ(box.Shown()[i].text, texts[i]);
        EXPECT_EQ(box.Shown()[i].buttonKind, VRK::UI::MB_KIND_OK);
        EXPECT_EQ(box.Shown()[i].iconKind, VRK::UI::MB_ICON_KIND_OWN);
    }
    EXPECT_EQ(saves, 0);
}

// How the sheet is left, and what that writes.
TEST_F(SheetFixture, OkWritesTheSettingsOnceCancelAndEscapeNever)
{
    enum class Leave { Ok, Cancel, Escape, CloseBox };
    struct Case {
        const char* name;
        Leave leave;
        int result;
        int saves;
        bool removedByEscape;
    };
    const Case cases[] = {
        {"OK", Leave::Ok, QDialog::Accepted, 1, false},
        {"Cancel", Leave::Cancel, QDialog::Rejected, 0, false},
        {"Escape", Leave::Escape, QDialog::Rejected, 0, true},
        {"close box", Leave::CloseBox, QDialog::Rejected, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saves = 0;
        removed.clear();
        auto sheet = std::make_unique<SettingsPropSheet>(Services());
        void* const address = sheet.get();
        QTimer::singleShot(0, sheet.get(), [&] {
            switch (c.leave) {
            case Leave::Ok:
                sheet->OkButton()->click();
                break;
            case Leave::Cancel:
                sheet->CancelButton()->click();
                break;
            case Leave::Escape: {
                QWidget* focus = sheet->focusWidget() != nullptr ? sheet->focusWidget() : sheet.get();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(focus, &press);
                break;
            }
            case Leave::CloseBox:
                sheet->close();
                break;
            }
        });
        QTimer::singleShot(2000, sheet.get(), [&] { sheet->done(-1); });
        EXPECT_EQ(sheet->exec(), c.result);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(!removed.empty(), c.removedByEscape);
        sheet.reset();
        // Destroyed: the sheet leaves the focus history.
        ASSERT_FALSE(removed.empty());
        EXPECT_EQ(removed.back(), address);
    }
}

TEST_F(SheetFixture, ABoxTickedInOneRunIsClearInTheNext)
{
    {
        SettingsPropSheet first(Services());
        auto* box1213 = qobject_cast<QCheckBox*>(first.CommonPage()->Control(1213));
        box1213->click();
        qobject_cast<QLineEdit*>(first.WorkSpacePage()->Control(1202))->setText(QStringLiteral("5"));
        qobject_cast<QComboBox*>(first.CommonPage()->Control(1190))->setCurrentIndex(1);
        ASSERT_TRUE(box1213->isChecked());
        first.OnBnClickedOk();
        EXPECT_EQ(first.result(), QDialog::Accepted);
    }
    SettingsPropSheet second(Services());
    EXPECT_FALSE(qobject_cast<QCheckBox*>(second.CommonPage()->Control(1213))->isChecked());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(second.WorkSpacePage()->Control(1202))->text().isEmpty());
    EXPECT_EQ(qobject_cast<QComboBox*>(second.CommonPage()->Control(1190))->currentIndex(), -1);
    EXPECT_EQ(saves, 1);
}

TEST_F(SheetFixture, ActivationPushesTheSheetOnTheFocusHistory)
{
    auto sheet = std::make_unique<SettingsPropSheet>(Services());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(sheet.get(), &activate);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0], sheet.get());
    EXPECT_TRUE(removed.empty());
    void* const address = sheet.get();
    sheet.reset();
    EXPECT_EQ(removed, std::vector<void*>{address});
}

// OK's order: every page applies in page order; a page that refuses keeps the sheet open
// and nothing is written.
TEST(SettingsSheetModel, APageThatRefusesToApplyKeepsTheSheetOpenAndWritesNothing)
{
    struct Case {
        const char* name;
        std::vector<bool> applies;
        bool closes;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {"both apply", {true, true}, true, {0, 1}},
        {"first refuses", {false, true}, false, {0}},
        {"second refuses", {true, false}, false, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingSheetHost host;
        const int& saves = host.saves;
        SettingsSheetModel model({nullptr, &host});
        std::vector<int> asked;
        std::vector<std::function<bool()>> applies;
        for (std::size_t i = 0; i < c.applies.size(); ++i)
            applies.push_back([&, i] {
                asked.push_back(static_cast<int>(i));
                return static_cast<bool>(c.applies[i]);
            });
        EXPECT_EQ(model.OnOk(applies), c.closes);
        EXPECT_EQ(saves, c.closes ? 1 : 0);
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace VRK::Settings
