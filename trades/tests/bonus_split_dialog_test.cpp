// "Bonus/Split" and its list offscreen over the fixture's stores: the start, the operator
// inputs, Process, revert and delete through the grid, settlement mode, the edits' keys and
// a row loaded by a double click. With KORVU_SCREENSHOT_DIR set, the dialog with RIGHTS
// selected over a list of actions is grabbed as a PNG file for a look.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "bonus_split_fixture.h"
#include "trades/tests/key_typing.h"
#include "trades/bonus_split_dialog.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/mask_edit.h"
#include "ui/selector/selector_rules.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

using namespace Testing;

class BonusSplitDialogTest : public BonusSplitWorld {
public:
    std::unique_ptr<DlgBonusSplit> Open()
    {
        auto dialog = std::make_unique<DlgBonusSplit>(Services());
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }
    static void Type(DlgBonusSplit& d, const BonusSplitEntry& e)
    {
        d.DateEdit().setDate(QDate(e.Date.Year, e.Date.Month, e.Date.Day));
        d.ExchangeEdit().setText(QString::fromStdString(e.Exchange));
        d.SymbolEdit().setText(QString::fromStdString(e.Symbol));
        d.OperatorList().setCurrentIndex(e.OperatorIndex);
        auto set = [&d](int id, const std::string& text) {
            static_cast<QLineEdit*>(d.Control(id))->setText(QString::fromStdString(text));
        };
        set(kControlFirstRatio, e.FirstRatio);
        set(kControlSecondRatio, e.SecondRatio);
        set(kControlDividend, e.Dividend);
        set(kControlClosePrice, e.ClosePrice);
        set(kControlIssuePrice, e.IssuePrice);
        set(kControlEntitlement, e.Entitlement);
        set(kControlExistingShares, e.ExistingShares);
    }
    static void Click(DlgBonusSplit& d, int id) { static_cast<QPushButton*>(d.Control(id))->click(); }
    // Checks the Revert box of a list row as a click would: the row current, then the box.
    static void CheckRevert(DlgBonusSplit& d, std::size_t listRow)
    {
        CBonusUtilityGrid& grid = d.Grid();
        VRK::UI::CVRKPGridRow* row = grid.GridRowOf(listRow);
        ASSERT_NE(row, nullptr);
        grid.SetCurSel(row->GetId(), kColRevert);
        const int source = grid.GetGridModel()->FindRowById(row->GetId());
        grid.GetGridModel()->setData(grid.GetGridModel()->index(source, kColRevert), Qt::Checked,
                                     Qt::CheckStateRole);
    }
    static int Checked(DlgBonusSplit& d, std::size_t listRow)
    {
        return d.Grid().GridRowOf(listRow)->GetItem(kColRevert)->check;
    }
    static BonusSplitEntry Rights()
    {
        BonusSplitEntry e = BonusEntry();
        e.Date = {2024, 6, 25};
        e.OperatorIndex = kActionRights;
        e.OperatorText = "RIGHTS";
        e.FirstRatio = "3";
        e.SecondRatio = "4";
        e.ClosePrice = "250";
        e.IssuePrice = "200";
        e.Entitlement = "1";
        e.ExistingShares = "5";
        return e;
    }

    // The program's one application: a second one of the fixture's own would leave none behind it.
    QApplication& app = VRK::UI::Test::App();
};

TEST_F(BonusSplitDialogTest, StartsOnDividendYesterdayWithTheSelectorsContract)
{
    selectorContract = {"NSECM", "ABC"};
    auto d = Open();
    selectorContract = {};
    EXPECT_EQ(d->windowTitle(), "Bonus/Split");
    EXPECT_EQ(d->DateEdit().date(), QDate(2024, 6, 27));
    EXPECT_EQ(d->DateEdit().text(), "27-Jun-2024");
    EXPECT_TRUE(d->DateEdit().isEnabled());
    EXPECT_EQ(d->ExchangeEdit().text(), "NSECM");
    EXPECT_EQ(d->SymbolEdit().text(), "ABC");
    EXPECT_EQ(d->ExchangeEdit().maxLength(), 48);
    EXPECT_EQ(d->SymbolEdit().maxLength(), 32);
    EXPECT_EQ(d->OperatorList().count(), 5);
    EXPECT_EQ(d->OperatorList().currentText(), "DIVIDEND");
    EXPECT_TRUE(d->Control(kControlDividend)->isVisible());
    EXPECT_FALSE(d->Control(kControlFirstRatio)->isVisible());
    EXPECT_TRUE(d->OptionDividend().isVisible());
    EXPECT_TRUE(d->OptionDividend().isChecked());
    EXPECT_FALSE(d->Control(2078)->isVisible());
    EXPECT_EQ(static_cast<VRK::UI::CKORVMaskEdit*>(d->Control(kControlFirstRatio))->GetValidChars(), "0123456789");
    EXPECT_EQ(static_cast<VRK::UI::CKORVMaskEdit*>(d->Control(kControlDividend))->GetValidChars(), "0123456789.");

    // RIGHTS relabels the ratio pair and shows the four figures; BONUS hides them again.
    d->OperatorList().setCurrentIndex(kActionRights);
    EXPECT_EQ(d->RatioLabel().text(), "Lots - Old:New:");
    for (int id : {1091, 1274, 2102, 1090, 2101, 2103, 2104, 2105})
        EXPECT_TRUE(d->Control(id)->isVisible()) << id;
    EXPECT_FALSE(d->OptionDividend().isVisible());
    EXPECT_FALSE(d->Control(kControlDividend)->isVisible());
    d->OperatorList().setCurrentIndex(kActionBonus);
    EXPECT_EQ(d->RatioLabel().text(), "Ratio:");
    for (int id : {1091, 1274, 2102, 1090})
        EXPECT_FALSE(d->Control(id)->isVisible()) << id;
    EXPECT_TRUE(d->Control(kControlSecondRatio)->isVisible());
    d->OperatorList().setCurrentIndex(kActionSymbolChange);
    EXPECT_FALSE(d->Control(kControlFirstRatio)->isVisible());
    EXPECT_FALSE(d->Control(kControlDividend)->isVisible());
    EXPECT_EQ(d->RatioLabel().text(), "Ratio:");
}

// Process books the bonus, lists it and stores it at once; the same again is refused; a
// revert through the box withdraws the trades and stores the action deleted; processing it
// again books it and stores it live.
TEST_F(BonusSplitDialogTest, ProcessRevertAndProcessAgain)
{
    Buy("T1", 100, Day(2024, 6, 20));
    auto d = Open();
    Type(*d, BonusEntry());
    d->OperatorList().setCurrentIndex(kActionBonus);
    Click(*d, kControlProcess);
    EXPECT_EQ(Net(), 200);
    ASSERT_EQ(d->Grid().GetRowCount(), 1);
    EXPECT_EQ(d->Grid().GetRow(0)->GetItem(kColActivityData)->Text(), "27Jun2024");
    EXPECT_EQ(d->Grid().GetRow(0)->GetItem(kColSymbol)->Text(), "ABC");
    EXPECT_EQ(std::filesystem::file_size(StoreFile()), kCorporateActionRecordSize);

    Click(*d, kControlProcess);
    EXPECT_EQ(box.Shown().back().text, "Already Processed");
    EXPECT_EQ(Net(), 200);

    box.Script(VRK::UI::IDNO);
    CheckRevert(*d, 0);
    EXPECT_EQ(Checked(*d, 0), 0);
    EXPECT_EQ(Net(), 200);
    box.Script(VRK::UI::IDYES);
    CheckRevert(*d, 0);
    EXPECT_EQ(Checked(*d, 0), 1);
    EXPECT_EQ(Net(), 100);
    Click(*d, kControlProcess);
    EXPECT_EQ(Net(), 200);
    EXPECT_EQ(Checked(*d, 0), 0);
    EXPECT_EQ(d->Grid().GetRowCount(), 1);
    d.reset();
    const LiveActionList live = Restart();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.begin()->second.Operator, kActionBonus);
}

// A reverted action is stored deleted at once: a restart does not show it.
TEST_F(BonusSplitDialogTest, ARevertedActionIsGoneAfterARestart)
{
    Buy("T1", 100, Day(2024, 6, 20));
    auto d = Open();
    Type(*d, BonusEntry());
    Click(*d, kControlProcess);
    box.Script(VRK::UI::IDYES);
    CheckRevert(*d, 0);
    EXPECT_EQ(Net(), 100);
    EXPECT_TRUE(Restart().empty());
}

TEST_F(BonusSplitDialogTest, TwoDeletedRowsAreGoneAfterReopening)
{
    Buy("T1", 100, Day(2024, 6, 20));
    {
        auto d = Open();
        BonusSplitEntry e = BonusEntry();
        Type(*d, e);
        Click(*d, kControlProcess);
        e.Date = {2024, 6, 26};
        Type(*d, e);
        Click(*d, kControlProcess);
        Type(*d, Rights());
        Click(*d, kControlProcess);
        ASSERT_EQ(d->Grid().GetRowCount(), 3);
        auto booked = [this](const char* key) {
            int n = 0;
            for (const auto& [id, trade] : trades.FindActionTrades(key))
                n += trade.Feature == kFeatureCorporateAction;
            return n;
        };
        EXPECT_GT(booked(":26-Jun-2024NSECMABC"), 0);

        CBonusUtilityGrid& grid = d->Grid();
        grid.SetCurSel(grid.GridRowOf(0)->GetId(), kColExchange);
        grid.selectionModel()->select(grid.GetSortProxy()->mapFromSource(grid.GetGridModel()->index(
                                          grid.GetGridModel()->FindRowById(grid.GridRowOf(1)->GetId()), 0)),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        box.Script(VRK::UI::IDYES);
        Key(&grid, Qt::Key_Delete);
        EXPECT_EQ(box.Shown().back().text, "Are you sure want to delete?");
        EXPECT_EQ(box.Shown().back().extraStyle, VRK::UI::MB_DEFBUTTON2);
        ASSERT_EQ(grid.GetRowCount(), 1);
        EXPECT_EQ(grid.GetRow(0)->GetItem(kColOperator)->Text(), "RIGHTS");
        // The bonuses' trades withdrawn, the rights' kept.
        EXPECT_EQ(booked(":26-Jun-2024NSECMABC"), 0);
        EXPECT_EQ(booked(":27-Jun-2024NSECMABC"), 0);
        EXPECT_GT(booked(":25-Jun-2024NSECMABC"), 0);
        // Esc closes like Cancel.
        Key(d.get(), Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    }
    Restart();
    auto reopened = Open();
    ASSERT_EQ(reopened->Grid().GetRowCount(), 1);
    EXPECT_EQ(reopened->Grid().GetRow(0)->GetItem(kColOperator)->Text(), "RIGHTS");
}

// Settlement mode: the date is the settlement date's and cannot change; another day is
// refused; the right one answers 32133 without trades and clears the flag.
TEST_F(BonusSplitDialogTest, SettlementMode)
{
    Buy("T1", 100, Day(2024, 6, 20));
    settlement = Day(2024, 6, 27) + 3600;
    auto d = Open();
    EXPECT_FALSE(d->DateEdit().isEnabled());
    EXPECT_EQ(d->DateEdit().date(), QDate(2024, 6, 27));
    BonusSplitEntry e = BonusEntry();
    e.Date = {2024, 6, 26};
    Type(*d, e);
    Click(*d, kControlProcess);
    EXPECT_NE(box.Shown().back().text.find("are differ."), std::string::npos);
    EXPECT_TRUE(answers.empty());
    Type(*d, BonusEntry());
    Click(*d, kControlProcess);
    ASSERT_EQ(answers.size(), 1u);
    CorporateActionRecord expected = MakeActionRecord(ReadEntry(BonusEntry()));
    VRK::Base::CTagValueMessage golden(VRK::Base::kTagValueModePlain);
    EncodeSettlementResult(golden, expected, Day(2024, 6, 27) + 3600, false);
    golden.Finish();
    EXPECT_EQ(answers[0], std::vector<std::uint8_t>(golden.GetData(), golden.GetData() + golden.GetSize()));
    EXPECT_EQ(Net(), 100);
    EXPECT_EQ(settlementCleared, 1);
    EXPECT_EQ(d->Grid().GetRowCount(), 1);
    EXPECT_EQ(std::filesystem::file_size(StoreFile()), kCorporateActionRecordSize);
}

TEST_F(BonusSplitDialogTest, EditKeys)
{
    auto d = Open();
    d->NewSymbolEdit().setFocus();
    Key(&d->NewSymbolEdit(), Qt::Key_Space, " ");
    EXPECT_EQ(box.Shown().back().text, "Space not allowed.");
    EXPECT_EQ(d->NewSymbolEdit().text(), "");

    // Without earlier suggestions an unknown symbol passes Tab; after a query that found
    // none it is refused, its text selected.
    d->ExchangeEdit().setText("NSECM");
    d->SymbolEdit().setText("ZZZ");
    std::size_t shown = box.Shown().size();
    Key(&d->SymbolEdit(), Qt::Key_Tab);
    EXPECT_EQ(box.Shown().size(), shown);
    d->SymbolEdit().setFocus();
    d->SymbolEdit().setText("Q");
    QStringList list;
    EXPECT_FALSE(d->SymbolEdit().OnGetAutoCompleteList({}, list));
    d->SymbolEdit().setText("ZZZ");
    Key(&d->SymbolEdit(), Qt::Key_Tab);
    ASSERT_EQ(box.Shown().size(), shown + 1);
    EXPECT_EQ(box.Shown().back().text, "Invalid Symbol ");
    EXPECT_EQ(d->SymbolEdit().selectedText(), "ZZZ");

    d->ExchangeEdit().setText("nse");
    EXPECT_TRUE(d->ExchangeEdit().OnGetAutoCompleteList({}, list));
    EXPECT_EQ(d->ExchangeEdit().text(), "NSE");
    EXPECT_EQ(list, QStringList{"NSECM"});
    d->ExchangeEdit().setText("BSEXX");
    Key(&d->ExchangeEdit(), Qt::Key_Tab);
    EXPECT_EQ(box.Shown().back().text, "Invalid Exchange ");

    d->NewSymbolEdit().setText("XYZ");
    box.Script(VRK::UI::IDYES);
    Key(&d->NewSymbolEdit(), Qt::Key_Tab);
    EXPECT_EQ(box.Shown().back().text, "Do You Want To Change Symbol");

    // The selector's contract fills the edits.
    EXPECT_TRUE(d->SelectRecord(abc));
    EXPECT_EQ(d->ExchangeEdit().text(), "NSECM");
    EXPECT_EQ(d->SymbolEdit().text(), "ABC");
    // Enter on the edits never closes the dialog.
    Key(&d->SymbolEdit(), Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
}

// Typing shows the master's suggestions; Enter takes the first, Tab picks it (kind 18), which
// fills both edits from the contract.
TEST_F(BonusSplitDialogTest, SuggestionsAreTakenByEnterAndPickedByTab)
{
    auto d = Open();
    d->activateWindow();
    d->ExchangeEdit().setText("NSECM");
    d->SymbolEdit().setFocus();
    Key(&d->SymbolEdit(), Qt::Key_A, "a");
    EXPECT_EQ(d->SymbolEdit().text(), "A");
    ASSERT_TRUE(d->SymbolEdit().IsListShown());
    Key(&d->SymbolEdit(), Qt::Key_Return);
    EXPECT_EQ(d->SymbolEdit().text(), "ABC");
    EXPECT_TRUE(d->isVisible());

    d->ExchangeEdit().clear();
    d->SymbolEdit().setText("A");
    Key(&d->SymbolEdit(), Qt::Key_B, "B");
    ASSERT_TRUE(d->SymbolEdit().IsListShown());
    const int picks = masterAsked[kMasterTreeContract];
    Key(&d->SymbolEdit(), Qt::Key_Tab);
    EXPECT_EQ(masterAsked[kMasterTreeContract], picks + 1);
    EXPECT_EQ(d->ExchangeEdit().text(), "NSECM");
    EXPECT_EQ(d->SymbolEdit().text(), "ABC");
}

TEST_F(BonusSplitDialogTest, ARightsRowLoadsByADoubleClick)
{
    Buy("T1", 100, Day(2024, 6, 20));
    auto d = Open();
    Type(*d, Rights());
    Click(*d, kControlProcess);
    ASSERT_EQ(d->Grid().GetRowCount(), 1);
    Type(*d, BonusEntry());
    d->OperatorList().setCurrentIndex(kActionDividend);
    d->Grid().SetCurSel(d->Grid().GetRow(0)->GetId(), kColSymbol);
    d->Grid().LoadCurrentRow();
    EXPECT_EQ(d->OperatorList().currentText(), "RIGHTS");
    EXPECT_EQ(d->DateEdit().date(), QDate(2024, 6, 25));
    EXPECT_EQ(d->RatioLabel().text(), "Lots - Old:New:");
    EXPECT_EQ(static_cast<QLineEdit*>(d->Control(kControlFirstRatio))->text(), "3");
    EXPECT_EQ(static_cast<QLineEdit*>(d->Control(kControlSecondRatio))->text(), "4");
    EXPECT_EQ(static_cast<QLineEdit*>(d->Control(kControlClosePrice))->text(), "250");
    EXPECT_EQ(static_cast<QLineEdit*>(d->Control(kControlExistingShares))->text(), "5");
    EXPECT_TRUE(d->Control(kControlClosePrice)->isVisible());
}

TEST_F(BonusSplitDialogTest, Screenshot)
{
    const char* out = std::getenv("KORVU_SCREENSHOT_DIR");
    if (out == nullptr)
        GTEST_SKIP() << "KORVU_SCREENSHOT_DIR is not set";
    Buy("T1", 100, Day(2024, 6, 20));
    auto d = Open();
    Type(*d, BonusEntry());
    Click(*d, kControlProcess);
    BonusSplitEntry split = BonusEntry();
    split.Date = {2024, 6, 26};
    split.OperatorIndex = kActionSplit;
    split.FirstRatio = "10";
    split.SecondRatio = "2";
    Type(*d, split);
    Click(*d, kControlProcess);
    Type(*d, Rights());
    Click(*d, kControlProcess);
    ASSERT_EQ(d->Grid().GetRowCount(), 3);
    QApplication::processEvents();
    EXPECT_TRUE(d->grab().save(QString::fromUtf8(out) + "/bonus_split.png"));
}

}  // namespace
}  // namespace VRK::KORV
