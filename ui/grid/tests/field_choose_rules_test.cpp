/*
 * Drives CFieldChooseRules without a window: a fake grid holds a CColumnProfile, profile files go
 * to a temporary folder and a scripted message box supplies the answers. A typical test builds a
 * grid, passes it to the rules, calls OnInitDialog, then selects a row or types a name, and then
 * acts. Results are read back from the rules' lists, the grid's display order and the files on
 * disk, which have to agree. The default profile has two names: Default in the edit, ColumnProfile
 * in the profile object and on disk. An answer must be scripted before the call that asks the
 * question.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text_util.h"
#include "platform/tests/temp_folder.h"
#include "ui/grid/field_choose_rules.h"
#include "ui/grid/tests/fake_grid_columns.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;
using VRK::UiTesting::FakeColumns;
using VRK::Test::CTempFolder;

namespace {

// Columns that keep locked ones in front, as the grid control does.
class PinningColumns final : public FakeColumns {
public:
    void SetColumnDisplayPosition(int position, int column) override
    {
        // The base class makes the move first and the partition then corrects it. The partition is
        // stable, so columns keep their order within the locked and unlocked groups: with column 0
        // locked, 1, 0, 2, 3, 4 becomes 0, 1, 2, 3, 4.
        FakeColumns::SetColumnDisplayPosition(position, column);
        std::stable_partition(display.begin(), display.end(), [this](int c) { return columns[c].locked; });
    }
};

// A grid with five profile columns; "Hidden" is hidden for good by its descriptor.
class FakeChooseGrid final : public IFieldChooseGrid {
public:
    FakeChooseGrid(const std::string& folder, bool hosted) : profile(columns, folder)
    {
        // The tests expect IsHosted() to be true with this host set and false when it is left
        // alone. It decides whether saving, loading and deleting work with a typed profile name.
        if (hosted)
            columns.host = 7;
        profile.SetGridName("G");
        profile.LoadColumnProfile();
        profile.LoadMultipleSort(1);
        const char16_t* headers[] = {u"Symbol", u"Price", u"Qty", u"Side", u"Hidden"};
        // The last argument is true for column 4 alone and marks it as hidden for good, so it must
        // turn up in neither of the dialog's lists.
        for (int i = 0; i < 5; ++i)
            profile.InsertProfileColumn("col" + std::to_string(i), i, headers[i], 60 + i, 0, 1, 0, 0, -1, i == 4);
        profile.ApplyColumnOrder();
    }
    IGridColumns& Columns() override { return columns; }
    CColumnProfile& Profile() override { return profile; }
    std::vector<int> GetColumnOrderArray() const override { return columns.display; }
    void SetColumnOrderArray(const std::vector<int>& order) override { columns.display = order; }
    void AdjustLayout() override { ++layouts; }
    void OnSaveColumnProfile() override
    {
        // Column settings and the sort go to the profile first, and SaveColumnProfile comes last.
        // The column key ties each setting to its descriptor, whatever the current display order.
        ++saves;
        for (const auto& [number, descriptor] : profile.GetDescriptors())
            profile.SaveColumnSettings(descriptor.columnKey, &descriptor.columnIndex);
        profile.SaveMultipleSort();
        profile.SaveColumnProfile();
    }
    int GetGridKind() const override { return kind; }

    // Visible column titles in display order.
    std::vector<std::u16string> Shown() const
    {
        // The display array holds column indexes, so its order gives the order of the titles. With
        // 3, 0, 1, 2, 4 and columns 1 and 4 hidden, the result is Side, Symbol, Qty.
        std::vector<std::u16string> names;
        for (const int column : columns.display)
            if (columns.columns[column].visible)
                names.push_back(columns.columns[column].title);
        return names;
    }

    // Must stay declared before the profile: members are constructed in declaration order, and the
    // profile's constructor is given these columns.
    PinningColumns columns;
    CColumnProfile profile;
    int layouts = 0;
    int saves = 0;
    int kind = -1;
};

std::vector<std::u16string> Texts(const std::vector<FieldChooseItem>& items)
{
    // Drops the tick state so that a list can be compared with plain titles; tests that care about
    // ticks look at the items themselves.
    std::vector<std::u16string> texts;
    for (const FieldChooseItem& item : items)
        texts.push_back(item.text);
    return texts;
}

std::string ReadFile(const std::string& path)
{
    // A missing file gives an empty string, just as an empty file does, so a caller who needs to
    // tell them apart has to test for existence first.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

using Names = std::vector<std::u16string>;

class FieldChooseRulesTest : public ::testing::Test {
protected:
    // Resetting on both sides of a test keeps settings trees from one temporary folder from
    // reaching a test that uses another.
    void SetUp() override { CVRKPXMLSettings::ResetTrees(); }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }

    // The name includes its extension, and "G" has to match the grid name set in FakeChooseGrid.
    std::string ProfileFile(const std::string& name) const { return folder.Path() + "/ColumnProfile/G/" + name; }

    // Saves a named profile in which "Qty" is hidden.
    void SaveProfileWithoutQty(const std::u16string& name)
    {
        // The writer is a separate grid on the same folder and is gone when this returns, so later
        // grids meet the profile through what was saved. The name is set before saving because it
        // decides which file is written.
        FakeChooseGrid writer(folder.Path(), false);
        writer.columns.columns[2].visible = false;
        writer.profile.SetProfileName(name);
        writer.OnSaveColumnProfile();
    }

    CTempFolder folder;
    CScriptedMessageBox box;
};

}  // namespace

TEST_F(FieldChooseRulesTest, ListsShowVisibleColumnsInOrderAndHiddenOnesUnticked)
{
    FakeChooseGrid grid(folder.Path(), true);
    // Hiding column 1 takes out Price, and putting column 3 at position 0 brings Side to the
    // front, which leaves Side, Symbol, Qty.
    grid.columns.SetColumnVisible(1, false);
    grid.columns.SetColumnDisplayPosition(0, 3);
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    EXPECT_EQ(Texts(rules.VisibleList()), (Names{u"Side", u"Symbol", u"Qty"}));
    for (const FieldChooseItem& item : rules.VisibleList())
        EXPECT_TRUE(item.checked);
    // "Hidden" is hidden for good by its profile: in neither list.
    EXPECT_EQ(Texts(rules.HiddenList()), (Names{u"Price"}));
    EXPECT_FALSE(rules.HiddenList()[0].checked);
    // Positions count from zero, so three visible columns give 2.
    EXPECT_EQ(rules.GetLastVisiblePosition(), 2);
    // The saved order covers the whole display array, hidden columns included, and is what Cancel
    // later puts back.
    EXPECT_EQ(rules.GetSavedOrder(), grid.columns.display);
    EXPECT_EQ(rules.GetEditText(), u"Default");
    EXPECT_TRUE(rules.IsHosted());
}

TEST_F(FieldChooseRulesTest, TitleNamesTheGridKind)
{
    // The cases test both edges: kinds 0 and 49 have a name, while -1 and 50 lie just outside and
    // leave the part before the dash empty. The title is read without OnInitDialog.
    const struct {
        int kind;
        std::u16string title;
    } cases[] = {{-1, u" - FieldChoose"},
                 {0, u"Alert - FieldChoose"},
                 {41, u"Trade - FieldChoose"},
                 {49, u"NetPosExpiry - FieldChoose"},
                 {50, u" - FieldChoose"}};
    FakeChooseGrid grid(folder.Path(), false);
    for (const auto& c : cases) {
        grid.kind = c.kind;
        EXPECT_EQ(CFieldChooseRules(grid, &box).GetTitle(), c.title) << c.kind;
    }
}

TEST_F(FieldChooseRulesTest, MoveUpAndDown)
{
    // The selection follows the moved column: Qty in row 2 moves down past Side and stays selected
    // in row 3. At either end, or with no selection (-1), neither the order nor the selection
    // changes.
    const struct {
        int selection;
        bool up;
        Names order;
        int selected;
    } cases[] = {
        {1, true, {u"Price", u"Symbol", u"Qty", u"Side"}, 0},
        {0, true, {u"Symbol", u"Price", u"Qty", u"Side"}, 0},  // the first stays
        {2, false, {u"Symbol", u"Price", u"Side", u"Qty"}, 3},
        {3, false, {u"Symbol", u"Price", u"Qty", u"Side"}, 3},  // the last stays
        {-1, true, {u"Symbol", u"Price", u"Qty", u"Side"}, -1},
        {-1, false, {u"Symbol", u"Price", u"Qty", u"Side"}, -1},
    };
    for (const auto& c : cases) {
        // A move changes the grid at once, so each case needs a new one to start from Symbol,
        // Price, Qty, Side.
        FakeChooseGrid grid(folder.Path(), false);
        CFieldChooseRules rules(grid, &box);
        rules.OnInitDialog();
        rules.SelectVisible(c.selection);
        c.up ? rules.OnMoveUp() : rules.OnMoveDown();
        EXPECT_EQ(Texts(rules.VisibleList()), c.order) << c.selection << c.up;
        EXPECT_EQ(grid.Shown(), c.order) << c.selection << c.up;
        EXPECT_EQ(rules.GetVisibleSelection(), c.selected) << c.selection << c.up;
    }
}

TEST_F(FieldChooseRulesTest, AMoveAgainstALockedColumnShowsWhereTheGridKeptIt)
{
    // Moving Price up asks for the place of the locked Symbol, and PinningColumns puts Symbol back
    // in front. The list therefore has to show the order the grid ended up with, not the one asked
    // for, and the selection must stay on Price in row 1.
    FakeChooseGrid grid(folder.Path(), false);
    grid.columns.SetColumnLocked(0, true);
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    rules.SelectVisible(1);
    rules.OnMoveUp();
    EXPECT_EQ(grid.Shown(), (Names{u"Symbol", u"Price", u"Qty", u"Side"}));
    EXPECT_EQ(Texts(rules.VisibleList()), grid.Shown());
    EXPECT_EQ(rules.GetVisibleSelection(), 1);
}

TEST_F(FieldChooseRulesTest, UntickingHidesAndTickingAppendsAsTheLastVisible)
{
    FakeChooseGrid grid(folder.Path(), false);
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    rules.SelectVisible(0);
    rules.OnHideColumn();  // Symbol
    // Rows shift after each hide: with Symbol gone the list is Price, Qty, Side, so row 1 is now
    // Qty.
    rules.SelectVisible(1);
    rules.OnHideColumn();  // Qty
    EXPECT_EQ(Texts(rules.VisibleList()), (Names{u"Price", u"Side"}));
    EXPECT_EQ(Texts(rules.HiddenList()), (Names{u"Qty", u"Symbol"}));
    // After the column in row 1 is hidden, the selection falls back to the row before it.
    EXPECT_EQ(rules.GetVisibleSelection(), 0);
    EXPECT_EQ(rules.GetLastVisiblePosition(), 1);
    EXPECT_EQ(grid.Shown(), (Names{u"Price", u"Side"}));

    // Qty is listed ahead of Symbol although Symbol was hidden first, so Symbol is in row 1.
    rules.SelectHidden(1);
    rules.OnShowColumn();  // Symbol, formerly first, comes back last
    EXPECT_EQ(grid.Shown(), (Names{u"Price", u"Side", u"Symbol"}));
    EXPECT_EQ(Texts(rules.VisibleList()), grid.Shown());
    EXPECT_TRUE(rules.VisibleList().back().checked);
    EXPECT_EQ(Texts(rules.HiddenList()), (Names{u"Qty"}));
    EXPECT_EQ(rules.GetHiddenSelection(), 0);
    EXPECT_EQ(rules.GetLastVisiblePosition(), 2);

    // Cancel gives back the order the dialog opened with; visibility stays.
    rules.SelectVisible(2);
    rules.OnMoveUp();
    const FieldChooseOutcome outcome = rules.OnCancel();
    EXPECT_EQ(outcome.close, FieldChooseOutcome::Close::Reject);
    // The move left Price, Symbol, Side. Cancel puts back the opening order Symbol, Price, Qty,
    // Side, and as Qty is still hidden, three titles remain.
    EXPECT_EQ(grid.Shown(), (Names{u"Symbol", u"Price", u"Side"}));
}

TEST_F(FieldChooseRulesTest, CancelWithoutVisibleColumnsChangesNothing)
{
    FakeChooseGrid grid(folder.Path(), false);
    for (int i = 0; i < 5; ++i)
        grid.columns.SetColumnVisible(i, false);
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    // With nothing visible at the start no order is saved, and Cancel must take that as nothing to
    // restore. Handing the empty order to the grid would wipe its display array.
    EXPECT_TRUE(rules.GetSavedOrder().empty());
    // The list has four rows, because the column that is hidden for good is left out, so row 3 is
    // the last. Showing a column here proves that the order saved at the start counts, not what is
    // visible at the time of Cancel.
    rules.SelectHidden(3);
    rules.OnShowColumn();
    // An order unlike the starting one, so that any restoring by Cancel would show up in the
    // comparison.
    grid.columns.display = {3, 2, 1, 0, 4};
    rules.OnCancel();
    EXPECT_EQ(grid.columns.display, (std::vector<int>{3, 2, 1, 0, 4}));
}

TEST_F(FieldChooseRulesTest, SaveOfAHostedGrid)
{
    // Stands for a DefaultProfile.txt that does not exist, which an empty string could not tell
    // from an empty file.
    const std::string kNoDefault = "(none)";
    // Refused names get a warning and leave the dialog open. ColumnProfile is refused in any
    // letter case, and so are names with a slash or backslash. The exact text Default is stored as
    // ColumnProfile.xml, while default gets a file of its own. The first custom button just saves;
    // the second also writes the name to DefaultProfile.txt, as "Blue" and a line break. Cancel
    // writes nothing.
    const struct {
        std::u16string typed;
        int answer;  // 0: no question expected
        std::string warning;
        std::string file;  // the profile file written, "" for none
        std::string defaultFile;
        FieldChooseOutcome::Close close;
    } cases[] = {
        {u"", 0, "Please select profile", "", kNoDefault, FieldChooseOutcome::Close::Stay},
        {u"columnPROFILE", 0, "Please change profile name 'ColumnProfile' is not valid!!!", "", kNoDefault,
         FieldChooseOutcome::Close::Stay},
        {u"Default", kCustomFirstId, "", "ColumnProfile.xml", kNoDefault, FieldChooseOutcome::Close::Accept},
        {u"default", kCustomFirstId, "", "default.xml", kNoDefault, FieldChooseOutcome::Close::Accept},
        {u"Blue", kCustomSecondId, "", "Blue.xml", "Blue\n", FieldChooseOutcome::Close::Accept},
        {u"Blue", IDCANCEL, "", "", kNoDefault, FieldChooseOutcome::Close::Stay},
        {u"../Blue", 0, "Please change profile name '../Blue' is not valid!!!", "", kNoDefault,
         FieldChooseOutcome::Close::Stay},
        {u"a\\b", 0, "Please change profile name 'a\\b' is not valid!!!", "", kNoDefault,
         FieldChooseOutcome::Close::Stay},
    };
    for (const auto& c : cases) {
        // Each case has its own folder, so the file count below covers this case alone. The trees
        // are reset along with it because the folder has changed.
        const CTempFolder own;
        CVRKPXMLSettings::ResetTrees();
        CScriptedMessageBox scripted;
        // Only cases that expect the question get an answer; a warning has just an OK button.
        if (c.answer != 0)
            scripted.Script(c.answer);
        FakeChooseGrid grid(own.Path(), true);
        CFieldChooseRules rules(grid, &scripted);
        rules.OnInitDialog();
        rules.OnProfileNameChange(c.typed);
        const FieldChooseOutcome outcome = rules.OnSave();
        const std::string label = VRK::Util::Utf16ToUtf8(c.typed) + "/" + std::to_string(c.answer);
        EXPECT_EQ(outcome.close, c.close) << label;
        // Stops the test here if no message came, since the next line reads the first one.
        ASSERT_EQ(scripted.Shown().size(), 1u) << label;
        const MessageBoxRequest& shown = scripted.Shown()[0];
        EXPECT_EQ(shown.caption, "ColumnProfile") << label;
        if (c.answer != 0) {
            EXPECT_EQ(shown.text, "Do you want to save ?") << label;
            // The layout turns the request into the buttons the user would see, which checks their
            // order and captions without opening a box.
            const MessageBoxLayout layout = MessageBoxLayout::For(shown);
            ASSERT_EQ(layout.buttons.size(), 3u);
            EXPECT_EQ(layout.buttons[0].caption, "Save");
            EXPECT_EQ(layout.buttons[1].caption, "Save and SetAsDefault");
            EXPECT_EQ(layout.buttons[2].id, IDCANCEL);
        } else {
            EXPECT_EQ(shown.text, c.warning) << label;
            EXPECT_EQ(shown.buttonKind, MB_KIND_OK);
            EXPECT_EQ(shown.iconKind, MB_ICON_KIND_NONE);
            EXPECT_TRUE(outcome.focusEdit) << label;
        }
        const std::string base = own.Path() + "/ColumnProfile/G/";
        // Counts through the whole folder, not just the grid's own, so a file that landed
        // elsewhere is noticed too: "../Blue" would end up one level higher, beside G.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(own.Path()))
            files += entry.path().extension() == ".xml" ? 1 : 0;
        EXPECT_EQ(files, c.file.empty() ? 0u : 1u) << label;
        if (!c.file.empty()) {
            EXPECT_TRUE(std::filesystem::exists(base + c.file)) << label;
            // Cutting the four characters of ".xml" gives the name the grid must now carry:
            // Blue.xml gives Blue, and ColumnProfile.xml gives ColumnProfile.
            EXPECT_EQ(grid.profile.GetProfileName(), VRK::Util::Utf8ToUtf16(c.file.substr(0, c.file.size() - 4)));
        }
        const std::string defaultFile = base + "DefaultProfile.txt";
        EXPECT_EQ(std::filesystem::exists(defaultFile) ? ReadFile(defaultFile) : kNoDefault, c.defaultFile) << label;
    }
}

TEST_F(FieldChooseRulesTest, NotHostedSaveWritesTheDefaultProfileAndOkJustCloses)
{
    // Without a host there is no profile name to type. Save goes straight to the default file
    // without a question, OK closes, and Delete does nothing, not even warn; the empty box at the
    // end covers all three calls.
    FakeChooseGrid grid(folder.Path(), false);
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    EXPECT_FALSE(rules.IsHosted());
    EXPECT_TRUE(rules.GetEditText().empty());
    EXPECT_EQ(rules.OnSave().close, FieldChooseOutcome::Close::Accept);
    EXPECT_TRUE(std::filesystem::exists(ProfileFile("ColumnProfile.xml")));
    EXPECT_EQ(rules.OnLoadProfile().close, FieldChooseOutcome::Close::Accept);
    EXPECT_EQ(rules.OnDeleteProfile().close, FieldChooseOutcome::Close::Stay);
    EXPECT_TRUE(box.Shown().empty());
    EXPECT_TRUE(std::filesystem::exists(ProfileFile("ColumnProfile.xml")));
}

TEST_F(FieldChooseRulesTest, OkMakesAnExistingProfileTheGridsOwn)
{
    SaveProfileWithoutQty(u"Blue");
    // "../G/Blue" would lead back to the Blue.xml saved above, so its case shows that the name
    // itself is refused, not that a file is lacking. In each missing case the grid keeps
    // ColumnProfile as its profile name.
    const struct {
        std::u16string typed;
        bool missing;
        std::u16string profile;
    } cases[] = {
        {u"Blue", false, u"Blue"},
        {u"Default", false, u"ColumnProfile"},  // no file needed for the default
        {u"Nope", true, u"ColumnProfile"},
        {u"", true, u"ColumnProfile"},
        {u"../G/Blue", true, u"ColumnProfile"},  // refused: counts as missing
    };
    for (const auto& c : cases) {
        // The cases share one folder, so the trees, the grid and the box are renewed to keep the
        // profile chosen in one case out of the next.
        CVRKPXMLSettings::ResetTrees();
        CScriptedMessageBox scripted;
        FakeChooseGrid grid(folder.Path(), true);
        CFieldChooseRules rules(grid, &scripted);
        rules.OnInitDialog();
        rules.OnProfileNameChange(c.typed);
        const FieldChooseOutcome outcome = rules.OnLoadProfile();
        const std::string label = VRK::Util::Utf16ToUtf8(c.typed);
        EXPECT_EQ(outcome.close, c.missing ? FieldChooseOutcome::Close::Stay : FieldChooseOutcome::Close::Accept)
            << label;
        EXPECT_EQ(grid.profile.GetProfileName(), c.profile) << label;
        if (c.missing) {
            ASSERT_EQ(scripted.Shown().size(), 1u) << label;
            EXPECT_EQ(scripted.Shown()[0].text, "Could not find Profile!!!");
            EXPECT_EQ(scripted.Shown()[0].iconKind, MB_ICON_KIND_OWN);
            EXPECT_TRUE(outcome.focusEdit);
        } else {
            EXPECT_TRUE(scripted.Shown().empty()) << label;
        }
    }
}

TEST_F(FieldChooseRulesTest, TypingAProfilesFullNameAppliesIt)
{
    SaveProfileWithoutQty(u"Blue");
    FakeChooseGrid grid(folder.Path(), true);
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    // An incomplete name matches no file, so the columns stay as they are while the user is still
    // typing.
    rules.OnProfileNameChange(u"Blu");
    EXPECT_EQ(Texts(rules.VisibleList()), (Names{u"Symbol", u"Price", u"Qty", u"Side"}));
    rules.OnProfileNameChange(u"Blue");
    // Two names are kept apart here: the rules' current name follows what was typed and applied,
    // while the grid's own name waits for OK.
    EXPECT_EQ(rules.GetCurrentProfileName(), u"Blue");
    EXPECT_EQ(grid.Shown(), (Names{u"Symbol", u"Price", u"Side"}));
    EXPECT_EQ(Texts(rules.VisibleList()), grid.Shown());
    EXPECT_EQ(Texts(rules.HiddenList()), (Names{u"Qty"}));
    // Only OK makes it the grid's profile.
    EXPECT_EQ(grid.profile.GetProfileName(), u"ColumnProfile");
    rules.OnProfileNameChange(u"../G/Blue");  // refused: no file, nothing applied
    EXPECT_EQ(rules.GetCurrentProfileName(), u"Blue");
    rules.OnProfileNameChange(u"Default");  // no default file yet: nothing to apply
    EXPECT_EQ(grid.Shown(), (Names{u"Symbol", u"Price", u"Side"}));
    {
        // This writer keeps the default name, so it creates the ColumnProfile.xml that was lacking
        // a moment ago.
        FakeChooseGrid writer(folder.Path(), false);
        writer.OnSaveColumnProfile();  // every column shown
    }
    // The same text as before now has an effect, so a failed lookup must not be remembered.
    rules.OnProfileNameChange(u"Default");
    EXPECT_EQ(rules.GetCurrentProfileName(), u"ColumnProfile");
    EXPECT_EQ(grid.Shown(), (Names{u"Symbol", u"Price", u"Qty", u"Side"}));
    EXPECT_TRUE(box.Shown().empty());
}

TEST_F(FieldChooseRulesTest, DeleteRefusesAndRemoves)
{
    const struct {
        std::u16string typed;
        std::string warning;
    } refused[] = {
        {u"", "Please select profile"},
        {u"ColumnProfile", "Please change profile name 'ColumnProfile' is not valid!!!"},
        {u"DEFAULT", "You can not delete 'Default' Profile!!!"},
        {u"Default", "You can not delete 'Default' Profile!!!"},
        {u"Nope", "Could not find Profile!!!"},
        {u"../../outside", "Could not find Profile!!!"},
    };
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loop starts. From the grid's folder, "../../outside" leads exactly to it.
    std::ofstream(folder.Path() + "/outside.xml") << "keep";
    // Puts the default profile on disk, so the refusals for ColumnProfile and Default are not just
    // due to a missing file.
    SaveProfileWithoutQty(u"ColumnProfile");
    for (const auto& c : refused) {
        // No answer is scripted, since each of these names must be turned down before the question
        // whether to delete.
        CScriptedMessageBox scripted;
        FakeChooseGrid grid(folder.Path(), true);
        CFieldChooseRules rules(grid, &scripted);
        rules.OnInitDialog();
        rules.OnProfileNameChange(c.typed);
        const FieldChooseOutcome outcome = rules.OnDeleteProfile();
        EXPECT_EQ(outcome.close, FieldChooseOutcome::Close::Stay);
        EXPECT_TRUE(outcome.focusEdit);
        ASSERT_EQ(scripted.Shown().size(), 1u) << c.warning;
        EXPECT_EQ(scripted.Shown()[0].text, c.warning);
    }
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/outside.xml"));
    EXPECT_TRUE(std::filesystem::exists(ProfileFile("ColumnProfile.xml")));
}

TEST_F(FieldChooseRulesTest, DeletingTheChosenDefaultWritesColumnProfileBack)
{
    SaveProfileWithoutQty(u"Blue");
    FakeChooseGrid grid(folder.Path(), true);
    grid.profile.SaveDefaultProfileName(u"Blue");
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    rules.OnProfileNameChange(u"Blue");
    EXPECT_EQ(grid.Shown(), (Names{u"Symbol", u"Price", u"Side"}));

    // Answering No keeps the file and puts the user back in the edit with the text selected.
    box.Script(IDNO);
    FieldChooseOutcome outcome = rules.OnDeleteProfile();
    EXPECT_TRUE(outcome.focusEdit);
    EXPECT_TRUE(outcome.selectEditText);
    EXPECT_TRUE(std::filesystem::exists(ProfileFile("Blue.xml")));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].text, "Do you want to delete Blue Profile?");
    EXPECT_EQ(box.Shown()[0].buttonKind, MB_KIND_YESNO);
    EXPECT_EQ(box.Shown()[0].iconKind, MB_ICON_KIND_QUESTION);

    box.Script(IDYES);
    // Taken before the deletion, so the check below shows that the edit was written again and not
    // merely that its text is right.
    const int writes = rules.GetEditWrites();
    outcome = rules.OnDeleteProfile();
    EXPECT_EQ(outcome.close, FieldChooseOutcome::Close::Stay);
    EXPECT_FALSE(std::filesystem::exists(ProfileFile("Blue.xml")));
    EXPECT_EQ(rules.GetEditText(), u"Default");
    EXPECT_GT(rules.GetEditWrites(), writes);
    EXPECT_EQ(grid.profile.GetProfileName(), u"ColumnProfile");
    EXPECT_EQ(ReadFile(ProfileFile("DefaultProfile.txt")), "ColumnProfile\n");
    // Sorted because this check is about which columns are back, not where Qty ends up. The list
    // is compared with the grid's real order just below.
    Names shown = grid.Shown();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (Names{u"Price", u"Qty", u"Side", u"Symbol"}));
    EXPECT_EQ(Texts(rules.VisibleList()), grid.Shown());
    EXPECT_TRUE(rules.HiddenList().empty());
    // The deletion also renews the saved order, so a later Cancel goes back to the layout after it
    // rather than to the one from the start.
    EXPECT_EQ(rules.GetSavedOrder(), grid.columns.display);
}

TEST_F(FieldChooseRulesTest, DeletingAnotherProfileKeepsTheChosenDefault)
{
    SaveProfileWithoutQty(u"Blue");
    SaveProfileWithoutQty(u"Red");
    FakeChooseGrid grid(folder.Path(), true);
    // The chosen default names Blue, so removing Red must leave DefaultProfile.txt as it is.
    grid.profile.SaveDefaultProfileName(u"Blue");
    CFieldChooseRules rules(grid, &box);
    rules.OnInitDialog();
    rules.OnProfileNameChange(u"Red");
    box.Script(IDYES);
    rules.OnDeleteProfile();
    EXPECT_FALSE(std::filesystem::exists(ProfileFile("Red.xml")));
    EXPECT_EQ(ReadFile(ProfileFile("DefaultProfile.txt")), "Blue\n");
}

TEST_F(FieldChooseRulesTest, CompletionOffersTheFolderProfilesByPrefix)
{
    for (const char16_t* name : {u"Blue", u"blank", u"ColumnProfile", u"Red"})
        SaveProfileWithoutQty(name);
    // This folder and the text file below both start with "bl", so they would appear in the first
    // two cases if the entry's kind or its extension were ignored.
    std::filesystem::create_directories(ProfileFile("blocked.xml"));  // a folder, not a profile
    std::ofstream(ProfileFile("bland.txt")) << "not a profile";
    FakeChooseGrid grid(folder.Path(), true);
    CFieldChooseRules rules(grid, &box);
    // Letter case is ignored in matching and in sorting: blank comes before Blue, though a plain
    // comparison would put the capital first. ColumnProfile.xml is on disk, yet "Col" finds
    // nothing, because that profile is offered under the name Default.
    const struct {
        std::u16string typed;
        Names names;
    } cases[] = {
        {u"bl", {u"blank", u"Blue"}},
        {u"BL", {u"blank", u"Blue"}},
        {u"", {u"blank", u"Blue", u"Default", u"Red"}},
        {u"de", {u"Default"}},
        {u"Col", {}},
        {u"x", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.OnFillAutoCompleteList(c.typed), c.names) << VRK::Util::Utf16ToUtf8(c.typed);
}
