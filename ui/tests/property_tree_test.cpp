/*
 * Drives a PropertyTree as a user would: open an item's editor, change it, commit, then look at
 * the item, its row and the signals. The fixture fills the tree's list with one group of eleven
 * items, and Open finds an item by id and asks the tree for its editor. A commit carries the
 * editor's content into the list, and an accepted change comes back as PropertyChanged, which the
 * fixture records in changed. Colour and font items take another path: their chooser runs inside
 * Open and no editor is returned. The last test stands apart and converts a font to Qt and back.
 */
#include "ui/settings/property_tree.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTimeEdit>

#include "ui_test_support.h"

using namespace VRK::UI;

namespace {

// The ids 1 to 11 given in SetUp are what the tests pass to Open and ValueOf, so renumbering an
// item means changing the tests that use it.
class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        CVRKPPropList& list = tree.GetList();
        auto* group = new CVRKPProp(u"Common", 0);
        group->AddSubItem(new CVRKPProp(u"Text", 1, CPropertyValue::String(u"abc"), u"A text"));
        group->AddSubItem(new CVRKPProp(u"Short", 2, CPropertyValue::Short(1), u""));
        group->AddSubItem(new CVRKPProp(u"Int", 3, CPropertyValue::Int(1), u""));
        group->AddSubItem(new CVRKPProp(u"Big", 4, CPropertyValue::Int64(1), u""));
        group->AddSubItem(new CVRKPProp(u"Double", 5, CPropertyValue::Double(1.0), u""));
        group->AddSubItem(new CVRKPProp(u"Flag", 6, CPropertyValue::Bool(false), u""));
        auto* options = new CVRKPProp(u"Options", 7, CPropertyValue::String(u"LTP"), u"");
        // The choices come first and typing is then switched off, which turns a plain text item
        // into one that takes nothing but its options.
        options->AddOption(u"LTP");
        options->AddOption(u"BID/ASK");
        options->AllowEdit(false);
        group->AddSubItem(options);
        group->AddSubItem(new CVRKColorProperty(u"Colour", 0xFF0000, u"", 8));
        LOGFONTW font;
        font.lfHeight = -15;
        group->AddSubItem(new CVRKPFontProp(u"Font", font, u"", 9));
        group->AddSubItem(new CVRKPTimeProp(u"Time", 10, 3600, u""));
        group->AddSubItem(new CVRKPPropPassword(u"Password", 11, u"secret", u""));
        list.AddProperty(group);
        // Connected after the list is filled, so whatever filling it emits cannot reach changed.
        QObject::connect(&tree, &PropertyTree::PropertyChanged, [this](CVRKPProp* item) { changed.push_back(item); });
    }

    // Gives null for an item that is edited through a chooser. The id has to exist, since the
    // lookup result is passed on unchecked. Tests cast the widget to the type they expect, and a
    // wrong type shows up as null.
    QWidget* Open(std::uint32_t id) { return tree.CreateInPlaceEdit(tree.GetList().FindItemByID(id)); }
    // The reference points into the item, so it must not be kept across a change that removes the
    // item from the list.
    const CPropertyValue& ValueOf(std::uint32_t id) { return tree.GetList().FindItemByID(id)->GetValue(); }

    // The application comes before any widget of the fixture.
    QApplication& app = VRK::UI::Test::App();
    PropertyTree tree;
    std::vector<CVRKPProp*> changed;
};

TEST_F(Tree, ShowsHeadersGroupsAndMaskedPassword)
{
    QTreeWidget* view = tree.GetTreeView();
    EXPECT_EQ(view->headerItem()->text(0), QStringLiteral("Property"));
    EXPECT_EQ(view->headerItem()->text(1), QStringLiteral("Value"));
    ASSERT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->childCount(), 11);
    // The password is "secret", six characters, hence six stars in the value column.
    EXPECT_EQ(tree.RowOf(tree.GetList().FindItemByID(11))->text(1), QStringLiteral("******"));
    EXPECT_EQ(tree.GetSearchBox()->placeholderText(), QStringLiteral("Search"));
}

TEST_F(Tree, SearchAndByNameView)
{
    // The group's own name, Common, also contains an "o", yet only the children that match are
    // shown: a hit on the group does not bring in the rest.
    tree.SetFilter(QStringLiteral("o"));
    QTreeWidget* view = tree.GetTreeView();
    ASSERT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->childCount(), 6);  // Short, Double, Options, Colour, Font, Password
    tree.SetFilter(QString());
    // Without groups the eleven items are top-level rows sorted by name, so Big comes first
    // although it was added fourth.
    tree.SetGroupView(false);
    EXPECT_EQ(view->topLevelItemCount(), 11);
    EXPECT_EQ(view->topLevelItem(0)->text(0), QStringLiteral("Big"));
}

TEST_F(Tree, EachLineEditorCommitsATypedValue)
{
    // The typed texts probe the types: -300 needs a sign, and 9000000000 does not fit in 32 bits,
    // so it would be spoiled by a detour through int.
    const struct {
        std::uint32_t id;
        QString typed;
        CPropertyValue expected;
    } cases[] = {
        {1, QStringLiteral("xyz"), CPropertyValue::String(u"xyz")},
        {2, QStringLiteral("-300"), CPropertyValue::Short(-300)},
        {3, QStringLiteral("14005"), CPropertyValue::Int(14005)},
        {4, QStringLiteral("9000000000"), CPropertyValue::Int64(9000000000LL)},
        {5, QStringLiteral("2.75"), CPropertyValue::Double(2.75)},
        {11, QStringLiteral("newpass"), CPropertyValue::String(u"newpass")},
    };
    for (const auto& c : cases) {
        auto* edit = qobject_cast<QLineEdit*>(Open(c.id));
        ASSERT_NE(edit, nullptr) << c.id;
        edit->setText(c.typed);
        EXPECT_TRUE(tree.CommitOpenEditor()) << c.id;
        EXPECT_TRUE(ValueOf(c.id) == c.expected) << c.id;
    }
    // One signal for each of the six commits, with none for merely opening an editor.
    EXPECT_EQ(changed.size(), 6u);
    EXPECT_TRUE(tree.GetList().FindItemByID(3)->IsValueChanged());
    // A changed item is shown by a bold value: 14005 differs from the 1 the item started with.
    EXPECT_TRUE(tree.RowOf(tree.GetList().FindItemByID(3))->font(1).bold());
}

TEST_F(Tree, NonNumberIsRefused)
{
    auto* edit = qobject_cast<QLineEdit*>(Open(3));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("abc"));
    // A text that is no number fails the commit as a whole: the old value 1 stays and no signal
    // goes out, where a lenient parse would have stored 0.
    EXPECT_FALSE(tree.CommitOpenEditor());
    EXPECT_EQ(ValueOf(3).GetInt(), 1);
    EXPECT_TRUE(changed.empty());
}

TEST_F(Tree, PasswordEditorMasksAndIsReadOnlyWhenDisabledForEditing)
{
    auto* edit = qobject_cast<QLineEdit*>(Open(11));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(edit->isReadOnly());
    // The first editor is closed so that the next Open makes one that sees the new AllowEdit
    // setting. The old pointer must not be used after this.
    tree.CloseOpenEditor();
    tree.GetList().FindItemByID(11)->AllowEdit(false);
    edit = qobject_cast<QLineEdit*>(Open(11));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
}

TEST_F(Tree, FlagOptionsAndTimeEditors)
{
    auto* flag = qobject_cast<QComboBox*>(Open(6));
    ASSERT_NE(flag, nullptr);
    // The first entry stands for true: the item starts as false, and choosing index 0 makes it
    // true.
    flag->setCurrentIndex(0);
    EXPECT_TRUE(tree.CommitOpenEditor());
    EXPECT_TRUE(ValueOf(6).GetBool());

    auto* options = qobject_cast<QComboBox*>(Open(7));
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->isEditable());
    EXPECT_EQ(options->count(), 2);
    options->setCurrentIndex(1);
    EXPECT_TRUE(tree.CommitOpenEditor());
    EXPECT_EQ(ValueOf(7).GetString(), u"BID/ASK");

    auto* time = qobject_cast<QTimeEdit*>(Open(10));
    ASSERT_NE(time, nullptr);
    time->setTime(QTime(9, 15, 30));
    EXPECT_TRUE(tree.CommitOpenEditor());
    // Times are held as seconds since midnight: 32400 + 900 + 30 = 33330, shown in the row as
    // 09:15:30.
    EXPECT_EQ(ValueOf(10).GetInt(), 9 * 3600 + 15 * 60 + 30);
    EXPECT_EQ(tree.RowOf(tree.GetList().FindItemByID(10))->text(1), QStringLiteral("09:15:30"));
}

TEST_F(Tree, OptionsOnlyItemRefusesFreeText)
{
    // Even an editable box cannot slip a text that is not a choice through the list.
    tree.GetList().FindItemByID(7)->AllowEdit(true);
    auto* options = qobject_cast<QComboBox*>(Open(7));
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isEditable());
    // Typing is withdrawn only after the box was made editable, so the free text really reaches
    // the commit and it is the list that has to refuse it.
    tree.GetList().FindItemByID(7)->AllowEdit(false);
    options->setEditText(QStringLiteral("Typed"));
    EXPECT_FALSE(tree.CommitOpenEditor());
    EXPECT_EQ(ValueOf(7).GetString(), u"LTP");
    EXPECT_TRUE(changed.empty());
}

TEST_F(Tree, ColourAndFontCommitThroughTheirChoosers)
{
    // These stand in for the dialogs, which would wait for a user. A chooser writes its pick
    // through the reference and returns true to accept it or false to cancel.
    tree.ChooseColor = [](std::uint32_t& color) {
        color = 0x00FF00;
        return true;
    };
    tree.ChooseFont = [](LOGFONTW& font) {
        font.lfHeight = -12;
        return true;
    };
    // The change is already committed when Open returns, so no CommitOpenEditor follows.
    EXPECT_EQ(Open(8), nullptr);
    EXPECT_EQ(ValueOf(8).GetColor(), 0x00FF00u);
    EXPECT_EQ(Open(9), nullptr);
    EXPECT_EQ(ValueOf(9).GetFont().lfHeight, -12);
    EXPECT_EQ(changed.size(), 2u);
    tree.ChooseColor = [](std::uint32_t&) { return false; };
    Open(8);
    // A cancelled chooser adds no signal; the count stays at the two from the accepted picks.
    EXPECT_EQ(changed.size(), 2u);
}

TEST_F(Tree, HandlerThatRefillsTheListLeavesNoDanglingRow)
{
    // This runs after the fixture's own handler, which has by then stored the item's pointer in
    // changed. RemoveAll takes that item out of the list, so the stored pointer must not be
    // followed here.
    QObject::connect(&tree, &PropertyTree::PropertyChanged, [this](CVRKPProp*) {
        tree.GetList().RemoveAll();
        tree.GetList().AddProperty(new CVRKPProp(u"Fresh", 0, CPropertyValue::Int(0), u""));
    });
    auto* edit = qobject_cast<QLineEdit*>(Open(3));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("5"));
    // The list is emptied while the commit is still under way, so the tree must not touch the old
    // item or its row once the signal has been sent.
    EXPECT_TRUE(tree.CommitOpenEditor());
    EXPECT_EQ(tree.GetTreeView()->topLevelItemCount(), 1);
    EXPECT_EQ(tree.GetTreeView()->topLevelItem(0)->text(0), QStringLiteral("Fresh"));
}

TEST(FontConversion, RoundTripKeepsFaceHeightAndWeight)
{
    VRK::UI::Test::App();
    LOGFONTW font;
    font.lfHeight = -15;
    font.lfWeight = 700;
    font.lfCharSet = 1;
    const std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), font.lfFaceName);
    // A QFont has no character set, so the 1 can come back only through the second argument, which
    // supplies what Qt does not carry.
    const LOGFONTW back = LogFontFromFont(FontFromLogFont(font), font);
    EXPECT_EQ(back.lfHeight, -15);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_EQ(back.lfCharSet, 1);
    EXPECT_EQ(std::u16string(back.lfFaceName), u"Tahoma");
}

}  // namespace
