// The date-time cell and the M2M label: the cell's text with TZ pinned, its editor's parts,
// editing through a grid, the label's size and enabled drawing, and both made by name.

#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QToolBar>

#include "theme_test_support.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/theme/date_time_item.h"
#include "ui/theme/m2m_label.h"

namespace VRK::UI {
namespace {

// 1 January 2020 09:15:00 local time as an OLE date: days since 30 December 1899.
constexpr double kNewYear2020At0915 = 43831.0 + (9 * 3600 + 15 * 60) / 86400.0;

struct FormatCase {
    double value;
    const char* text;
};

// An OLE date holds local time without a zone, while the conversion goes through seconds since
// 1970 in UTC. The expected texts therefore hold only in a zone 5 hours 30 minutes ahead of UTC.
TEST(DateTimeItem, TheCellsTextWithTheTimeZonePinned)
{
    // The zone has to be set before the program starts. The test stops here otherwise, since the
    // texts below would fail for that reason alone; an unset variable fails the check too.
    ASSERT_STREQ(std::getenv("TZ"), "Asia/Kolkata");
    // Day 25569 is 1 January 1970. Its local midnight is 19800 seconds before the epoch, so it is
    // raised to 0 and reads 05:30:00. A quarter of a day later is 06:00 local, or 1800 seconds
    // after the epoch, and is shown as it stands. The last row is one second short of midnight,
    // where rounding up would change the day and the year.
    const FormatCase cases[] = {
        {kNewYear2020At0915, "01/01/2020 09:15:00"},
        {0.0, "01/01/1970 05:30:00"},      // 30 December 1899: the epoch in local time
        {-5.0, "01/01/1970 05:30:00"},     // before 1970: the epoch
        {25569.0, "01/01/1970 05:30:00"},  // local midnight of 1 January 1970 is before the epoch
        {25569.25, "01/01/1970 06:00:00"},
        {45657.999988425926, "31/12/2024 23:59:59"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(CVRKDateTimeItem::FormatItem(c.value).toStdString(), c.text) << c.value;
    // NaN compares false with everything, so a plain test for values below the epoch would not
    // catch it. It must still end at the epoch.
    EXPECT_EQ(CVRKDateTimeItem::FormatItem(std::nan("")).toStdString(), "01/01/1970 05:30:00");
    EXPECT_DOUBLE_EQ(CVRKDateTimeItem::SecondsToOleDate(CVRKDateTimeItem::OleDateToSeconds(kNewYear2020At0915)),
                     kNewYear2020At0915);
}

TEST(DateTimeItem, TheEditorsParts)
{
    // Qt needs its application object before the first widget is constructed.
    VRK::UI::Test::App();
    QWidget parent;
    QDateTimeEdit* edit = CVRKDateTimeItem::CreateInPlaceEdit(&parent);
    EXPECT_TRUE(edit->calendarPopup());
    EXPECT_EQ(edit->displayFormat(), "dd/MM/yyyy HH:mm:ss");
    EXPECT_EQ(edit->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_TRUE(edit->displayedSections().testFlag(QDateTimeEdit::SecondSection));
    EXPECT_TRUE(edit->displayedSections().testFlag(QDateTimeEdit::HourSection));
    // The format uses HH, the 24-hour form, so there must be no AM/PM section to edit.
    EXPECT_FALSE(edit->displayedSections().testFlag(QDateTimeEdit::AmPmSection));
    EXPECT_TRUE(edit->displayedSections().testFlag(QDateTimeEdit::DaySection));
}

TEST(DateTimeItem, EditingACellThroughTheGrid)
{
    VRK::UI::Test::App();
    CKORVUGridCtrl grid;
    grid.InsertColumn(0, u"When", 160, -1);
    grid.resize(300, 200);
    QObject* made = CreateObjectByName("CVRKDateTimeItem", &grid);
    auto* delegate = qobject_cast<CVRKDateTimeItemDelegate*>(made);
    ASSERT_NE(delegate, nullptr);
    // The view does not take ownership of a column delegate. The grid was passed as parent when
    // the delegate was made by name.
    grid.setItemDelegateForColumn(0, delegate);
    CVRKPGridRow* row = grid.AddRow();
    row->EnsureColumns(1);
    CVRKDateTimeItem::SetItemValue(*row->GetItem(0), kNewYear2020At0915);
    row->GetItem(0)->editable = true;
    // The value and the editable mark were written straight into the cell, so the grid has to be
    // told that the row changed.
    grid.RowChanged(row);
    const QModelIndex index = grid.model()->index(0, 0);
    EXPECT_EQ(grid.model()->data(index).toString(), "01/01/2020 09:15:00");

    grid.setCurrentIndex(index);
    grid.edit(index);
    // Qt creates the editor somewhere below the grid, and a search through its children finds it.
    // The null check also proves that the cell could be edited.
    auto* editor = grid.findChild<QDateTimeEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->dateTime(), QDateTime(QDate(2020, 1, 1), QTime(9, 15, 0)));
    editor->setDateTime(QDateTime(QDate(2021, 3, 4), QTime(17, 45, 30)));
    // Committing through the delegate directly avoids depending on focus changes or key events to
    // close the editor. The chosen date, 4 March, also shows that the day is written before the
    // month.
    delegate->setModelData(editor, grid.model(), index);
    EXPECT_EQ(row->GetItem(0)->Text(), "04/03/2021 17:45:30");
    EXPECT_EQ(grid.model()->data(index).toString(), "04/03/2021 17:45:30");
}

TEST(M2MLabel, KeepsItsSizeAndNoImage)
{
    VRK::UI::Test::App();
    CM2MLabel label;
    EXPECT_EQ(label.OnCalculateSize(), QSize(0, 0));
    label.SetSize(QSize(120, 22));
    // The size given to the label is what both the size calculation and the layout hint report;
    // its text plays no part.
    EXPECT_EQ(label.OnCalculateSize(), QSize(120, 22));
    EXPECT_EQ(label.sizeHint(), QSize(120, 22));
    EXPECT_EQ(label.GetImage(), -1);
    EXPECT_EQ(label.GetCommandId(), 0);
    EXPECT_TRUE(label.IsTextShown());
}

TEST(M2MLabel, ADisabledLabelDrawsAsEnabled)
{
    VRK::UI::Test::App();
    QToolBar bar;
    auto* label = qobject_cast<CM2MLabel*>(CreateObjectByName("CM2MLabel", &bar));
    ASSERT_NE(label, nullptr);
    label->SetSize(QSize(140, 24));
    label->setText(QStringLiteral("M2M : 12,345.50"));
    QPalette palette = label->palette();
    // Red for the disabled state against black for the other two makes a switch to the disabled
    // colours visible in the pixels. Active and inactive are both set because a label that is not
    // in an active window may use either.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::red);
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->resize(140, 24);
    // Grabbing renders the label without showing it. Both pictures are taken at the same size, so
    // only the drawing can differ.
    const QImage enabled = label->grab().toImage();
    label->setEnabled(false);
    const QImage disabled = label->grab().toImage();
    EXPECT_EQ(enabled, disabled);
    // A plain label would have changed colour.
    QLabel plain(QStringLiteral("M2M : 12,345.50"));
    // The plain label is the counter-check: with the same palette, text and size its picture does
    // change. Without it, equal pictures above could simply mean that the palette had no effect.
    plain.setPalette(palette);
    plain.resize(140, 24);
    const QImage plainEnabled = plain.grab().toImage();
    plain.setEnabled(false);
    EXPECT_NE(plainEnabled, plain.grab().toImage());
}

// Being skipped depends on the kind of widget, and a null pointer counts as not skipped. A name
// the factory does not know gives null, so callers must check what they get.
TEST(M2MLabel, TheToolBarPersistenceSkipsIt)
{
    VRK::UI::Test::App();
    CM2MLabel label;
    QLabel other;
    EXPECT_TRUE(IsSkippedByToolbarPersistence(&label));
    EXPECT_FALSE(IsSkippedByToolbarPersistence(&other));
    EXPECT_FALSE(IsSkippedByToolbarPersistence(nullptr));
    EXPECT_EQ(CreateObjectByName("CUnknown", nullptr), nullptr);
}

}  // namespace
}  // namespace VRK::UI
