/*
 * Drives the delete-data dialog against a real manual-trade store in a temp folder, with its
 * message box, master query and host scripted or recorded. Trades go into the store first; a test
 * then picks a kind of data, views it, and deletes it or carries it forward. Results are read back
 * from the grid, the store's live trades, its file on disk and the recorded questions. The store
 * reaches the dialog through a bridge that must be detached before it is destroyed. Answers to
 * questions are scripted before the step that asks them.
 */
#include <gtest/gtest.h>
#include <QGroupBox>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "base/records/bhav_copy_store.h"
#include "base/tests/packed_value.h"
#include "platform/tests/temp_folder.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/delete_data_dialog.h"
#include "trades/tests/key_typing.h"
#include "trades/tests/trade_book_fakes.h"
#include "trades/trade_book_bridge.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

// Each character goes as its own key event: the key code comes from the capital letter, the text
// keeps the case given. Typing "n" sends the N key with the text "n", so a field that makes
// capitals has something to change.
void Type(QWidget* to, const QString& text)
{
    for (const QChar c : text)
        Key(to, QKeySequence(QString(c).toUpper())[0].key(), Qt::NoModifier, QString(c));
}

// Reads the file whole, so that two reads can be compared byte for byte. A file that cannot be
// opened gives an empty vector.
std::vector<char> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The host's master query as a test scripts it; unscripted, it knows nothing.
class CScriptedDeleteDataMaster final : public IDeleteDataMaster {
public:
    using Lister = std::function<std::vector<std::string>(int, const std::array<std::string, kKeyFieldCount>&,
                                                          const std::string&, std::size_t)>;
    using Resolver = std::function<std::optional<DeleteDataContract>(
        int, const std::array<std::string, kKeyFieldCount>&, const std::string&)>;
    std::vector<std::string> List(int kind, const std::array<std::string, kKeyFieldCount>& key,
                                  const std::string& search, std::size_t limit) override
    {
        // The script gets the limit but nothing here enforces it, so a test can hand back more
        // texts than were asked for.
        return OnList ? OnList(kind, key, search, limit) : std::vector<std::string>();
    }
    std::optional<DeleteDataContract> Resolve(int kind, const std::array<std::string, kKeyFieldCount>& key,
                                              const std::string& extra) override
    {
        // No contract is the answer for an unscripted query, the same as for a key the master does
        // not know.
        return OnResolve ? OnResolve(kind, key, extra) : std::nullopt;
    }
    Lister OnList;
    Resolver OnResolve;
};

// The program's side of the dialog, recorded.
class CRecordingDeleteDataHost : public IDeleteDataHost {
public:
    void StoreRect(int x, int y, int w, int h) override { rect = {x, y, w, h}; }
    // Text and duration are joined with a slash, so one comparison checks both: "Virtual Trade
    // Saved./5000" is that text shown with 5000.
    void Notify(const std::string& text, int ms) override { notices.push_back(text + "/" + std::to_string(ms)); }
    void WriteDeleteLog(const DeleteLogEntry& entry) override { logs.push_back(entry); }
    bool ForwardShortcut(QKeyEvent*) override { return false; }

    std::vector<std::string> notices;
    std::vector<DeleteLogEntry> logs;
    std::array<int, 4> rect{};
};

// Holds the store, the bridge and the dialog with the objects it calls. The dialog is not made in
// SetUp, because most tests store their trades first and call MakeDialog after.
class DeleteDataDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        ::setenv("KORVU_HOME", home.Path().c_str(), 1);
        // The trees are reset once KORVU_HOME points at this test's folder, and again in TearDown
        // once it is unset, so settings held from one home are not carried into the next.
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(store.Load("ManualTrade"));
        CTradeBookBridge::Services s;
        s.session = &session;
        bridge = std::make_unique<CTradeBookBridge>(std::move(s));
        // The bridge is registered twice, as listener and as delete-data view. The store gets
        // plain pointers, so both have to be cleared again before the bridge goes.
        store.SetTradeListener(bridge.get());
        store.SetDeleteDataView(bridge.get());
    }
    void TearDown() override
    {
        // The order matters: the dialog holds pointers to the bridge and the store and goes first,
        // then the store forgets the bridge, and only then is the bridge destroyed.
        dialog.reset();
        store.SetTradeListener(nullptr);
        store.SetDeleteDataView(nullptr);
        bridge.reset();
        ::unsetenv("KORVU_HOME");
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    void MakeDialog()
    {
        DeleteDataServices s;
        s.store = &store;
        s.bridge = bridge.get();
        s.box = &box;
        s.nowNs = FixedNowNs;
        s.host = &host;
        s.master = &master;
        dialog = std::make_unique<CDeleteData>(std::move(s));
        // Both dates are set after construction, so each test starts from 1 December 2026 whatever
        // days the dialog chose from the store.
        SetDates({2026, 12, 1}, {2026, 12, 1});
    }
    void SetDates(QDate from, QDate to)
    {
        // Goes through the boxes' own setDate, so the dialog reacts as to a change by the user: a
        // From later than To can pull To along. To is set second and has the last word.
        dialog->findChild<QDateEdit*>("3016")->setDate(from);
        dialog->findChild<QDateEdit*>("3017")->setDate(to);
    }
    QRadioButton* Radio(const char* id) const { return dialog->findChild<QRadioButton*>(id); }
    QPushButton* Button(const char* id) const { return dialog->findChild<QPushButton*>(id); }
    QLineEdit* Edit(const char* id) const { return dialog->findChild<QLineEdit*>(id); }
    void Click(const char* id) { Radio(id)->click(); }
    std::size_t Rows() const { return dialog->Grid()->RowCount(); }
    // Only the texts of the questions, in the order they were shown; captions are checked through
    // box.Shown().
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& request : box.Shown())
            texts.push_back(request.text);
        return texts;
    }
    // Saves straight into the store, past the dialog. Side 1 is a buy and 2 a sell, and price
    // matters only where a test nets or prices positions.
    void Store(const char* id, std::uint8_t side, std::int32_t quantity, double price = 100)
    {
        TradeRecord t = MakeTrade(id, side, quantity, price);
        store.SaveTrade(t, false);
    }

    VRK::Test::CTempFolder home;
    ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    CRecordingEngine engine;
    // Declared after the engine whose address it takes, so it is destroyed before it. The clock is
    // fixed, so times taken from it do not depend on when the test runs.
    CManualTradeProfile store{&engine, FixedNowNs};
    std::unique_ptr<CTradeBookBridge> bridge;
    VRK::UI::CScriptedMessageBox box;
    CScriptedDeleteDataMaster master;
    Testing::CFakeTradeBookSession session;
    CRecordingDeleteDataHost host;
    // Declared last and so destroyed first, before the members whose addresses it was given, even
    // if TearDown did not reset it.
    std::unique_ptr<CDeleteData> dialog;
};

TEST_F(DeleteDataDialogTest, AKindViewAndDeleteWithItsLogEntry)
{
    // A buy of 10 and a sell of 4 stay two rows here: All Data lists trades as they are, while
    // Carry Forward would net them into one position.
    Store("T1", 1, 10);
    Store("T2", 2, 4);
    MakeDialog();
    // From and To open on the store's earliest and latest trade days.
    EXPECT_FALSE(Button("1189")->isEnabled());
    Click("3003");  // All Data
    EXPECT_TRUE(Button("1189")->isEnabled());
    // Button 3014 needs listed rows, not just a chosen kind; it opens only after the View below
    // has found some.
    EXPECT_FALSE(Button("3014")->isEnabled());
    dialog->OnView();
    EXPECT_EQ(Rows(), 2u);
    EXPECT_TRUE(Button("3014")->isEnabled());
    EXPECT_EQ(Button("1189")->text(), "View");
    EXPECT_TRUE(box.Shown().empty());

    // From after To: refused before anything is written.
    auto* from = dialog->findChild<QDateEdit*>("3016");
    // With signals on, the dialog would move To along with the later From, and the two would never
    // be out of order. Blocking them sets up the state that OnDelete has to refuse.
    from->blockSignals(true);
    from->setDate({2026, 12, 2});
    from->blockSignals(false);
    dialog->OnDelete();
    EXPECT_EQ(Texts(), (std::vector<std::string>{kFromAfterToText}));
    EXPECT_EQ(box.Shown()[0].caption, kDeleteCaption);
    // The refusal comes before the log entry and before any trade is removed, so the log is empty
    // and both rows are still listed.
    EXPECT_TRUE(host.logs.empty());
    EXPECT_EQ(Rows(), 2u);

    from->setDate({2026, 12, 1});
    // The answer has to be waiting before OnDelete runs, since the question is asked and answered
    // inside that call.
    box.Script(VRK::UI::IDYES);
    dialog->OnDelete();
    ASSERT_EQ(host.logs.size(), 1u);
    // The date in the log is year, month and day without separators: 1 December 2026 becomes
    // 20261201.
    EXPECT_EQ(host.logs[0].From, "20261201");
    EXPECT_TRUE(host.logs[0].All);
    EXPECT_EQ(Rows(), 0u);
    EXPECT_TRUE(store.CopyLiveTrades().empty());

    // Nothing left: View says so.
    Click("3003");
    dialog->OnView();
    EXPECT_EQ(box.Shown().back().text, kNoDataText);
}

TEST_F(DeleteDataDialogTest, DeleteTakesOnlyTheRowsTheGridsFilterRowShows)
{
    Store("T1", 1, 10);
    TradeRecord other = MakeTrade("T2", 2, 4);
    // T1 keeps the default symbol RELIANCE, so the two trades can be told apart by a filter on the
    // symbol column.
    Put(other.Symbol, "INFY");
    Put(other.SecurityID, "1594");
    store.SaveTrade(other, false);
    MakeDialog();
    Click("3003");
    dialog->OnView();
    ASSERT_EQ(Rows(), 2u);
    dialog->Grid()->OnShowFilter();
    // The lower-case "rel" matches RELIANCE and not INFY, which leaves one of the two listed rows
    // showing.
    dialog->Grid()->SetFilterText(kTbSymbol, QStringLiteral("rel"));
    // Pending events are run first, so the filter has taken effect before the delete looks at
    // which rows are shown.
    VRK::UI::Test::Pump();

    box.Script(VRK::UI::IDYES);
    dialog->OnDelete();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "Vitrual Trade");
    EXPECT_EQ(box.Shown()[0].text, "Are you sure want to delete all record ?");
    ASSERT_EQ(host.logs.size(), 1u);
    // The trade the filter row hid stays in the store and in the listing.
    const auto live = store.CopyLiveTrades();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_STREQ(live[0].Symbol, "INFY");
    // Hidden is not the same as unlisted: the grid still holds the INFY trade, so it is there
    // again once the filter row is cleared.
    EXPECT_TRUE(dialog->Grid()->IsListed(live[0]));
    EXPECT_TRUE(dialog->Grid()->TradesChanged);
}

TEST_F(DeleteDataDialogTest, FilterTextsNarrowTheListing)
{
    Store("T1", 1, 10);
    TradeRecord named = MakeTrade("T2", 2, 3);
    Put(named.StrategyName, "hedge a");
    store.SaveTrade(named, false);
    MakeDialog();
    Click("3003");
    // The trade holds "hedge a" and the filter is typed in capitals, so the strategy name is
    // matched without regard to case.
    Edit("1091")->setText("HEDGE A");
    dialog->OnView();
    EXPECT_EQ(Rows(), 1u);
    Click("3003");
    Edit("1091")->clear();
    // The side is filtered by its word: BUY keeps T1, whose side is 1, and drops the sell T2.
    Edit("2048")->setText("BUY");
    dialog->OnView();
    ASSERT_EQ(Rows(), 1u);
    EXPECT_EQ(dialog->Grid()->RowAt(0).Side, 1);
    Click("3003");
    Edit("2048")->clear();
    // A text that is no number is not ignored: it matches no trade and the listing comes out
    // empty.
    Edit("2046")->setText("1.2.3");  // no strike of any trade
    dialog->OnView();
    EXPECT_EQ(Rows(), 0u);
}

TEST_F(DeleteDataDialogTest, CarryForwardWithAnEditedRateIsBackedUpAndStored)
{
    Store("T1", 1, 10, 100);
    Store("T2", 2, 4, 110);
    MakeDialog();
    Click("3020");  // Carry Forward
    EXPECT_TRUE(dialog->findChild<QWidget*>("2051")->isVisibleTo(dialog.get()));
    EXPECT_TRUE(Radio("2049")->isChecked());
    dialog->OnView();
    // Buy 10 less sell 4 of one contract is a single position of 6, so two trades make one row.
    ASSERT_EQ(Rows(), 1u);
    EXPECT_TRUE(Button("1199")->isEnabled());
    EXPECT_FALSE(Button("3014")->isEnabled());
    // The user's edit of the settlement cell, as the grid's rate edit stores it.
    const_cast<TradeBookRow&>(dialog->Grid()->RowAt(0)).SettelmentRate = 250;
    // The rate above was written into the row directly, past the grid's editor, so nothing has
    // marked the dialog as changed. The flag is set by hand.
    dialog->SetUnsavedUpdate(true);

    dialog->SaveVirtualTrades();
    EXPECT_EQ(host.notices, (std::vector<std::string>{"Virtual Trade Saved./5000"}));
    // A save that went through clears the flag, so closing afterwards has nothing to ask about.
    EXPECT_FALSE(dialog->UnsavedUpdate());
    // Looking for the prefix at position 0 picks out the names that begin with "ManualTrade_",
    // which are the backups. One save has to leave exactly one.
    int backups = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.StoreFolder()))
        backups += entry.path().filename().string().rfind("ManualTrade_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(backups, 1);
    const auto live = store.CopyLiveTrades();
    ASSERT_EQ(live.size(), 1u);
    // The two trades of Feature 15 are replaced by one of Feature 16, with the net quantity 10 - 4
    // = 6 at the edited rate of 250 rather than at 100 or 110.
    EXPECT_EQ(ByValue(live[0].Feature), 16);
    EXPECT_EQ(ByValue(live[0].Quantity), 6);
    EXPECT_EQ(ByValue(live[0].Price), 250.0);
    // Save hands the dialog back: kinds on, Carry Forward off, View off, rates hidden.
    EXPECT_FALSE(Radio("3020")->isChecked());
    EXPECT_FALSE(Button("1189")->isEnabled());
    EXPECT_FALSE(dialog->findChild<QWidget*>("2051")->isVisibleTo(dialog.get()));
}

// "Settelment Rate" comes chosen; the rows take the closing prices' settlement rate, and a
// position the closing prices do not know is named before any trade is deleted.
TEST_F(DeleteDataDialogTest, CarryForwardNamesThePositionsWithoutARateBeforeDeletingAnything)
{
    Store("T1", 1, 10, 100);
    TradeRecord infy = MakeTrade("T2", 2, 4, 110);
    Put(infy.Symbol, "INFY");
    Put(infy.SecurityID, "1594");
    store.SaveTrade(infy, false);
    BhavCopyRecord closing{};
    // The two prices differ on purpose: a row that took v40118 for its settlement rate would show
    // 2449.0 and fail the check on 2450.5 below.
    closing.v40125 = 2450.5;
    closing.v40118 = 2449.0;
    // Only RELIANCE has a closing record. For INFY the lookup gives null and the row's rate stays
    // 0, which is what the save has to ask about.
    store.SetBhavCopyLookup([&](BhavCopyRequest& request) { return request.symbol == "RELIANCE" ? &closing : nullptr; });
    MakeDialog();
    Click("3020");
    dialog->OnView();
    ASSERT_EQ(Rows(), 2u);
    // Filled by symbol and not by row number, so the test does not depend on the order of the
    // listing: index 0 is RELIANCE, index 1 is INFY.
    double settlement[2] = {};
    for (std::size_t i = 0; i < Rows(); ++i)
        settlement[dialog->Grid()->RowAt(i).Text(kRtSymbol) == "INFY" ? 1 : 0] = dialog->Grid()->RowAt(i).SettelmentRate;
    EXPECT_EQ(settlement[0], 2450.5);
    EXPECT_EQ(settlement[1], 0.0);
    // Taken before the first answer, so that the No can be shown to leave the file unchanged to
    // the byte and not just the trades in memory.
    const auto before = FileBytes(folder.StoreFile());
    auto backups = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.StoreFolder()))
            count += entry.path().filename().string().rfind("ManualTrade_", 0) == 0 ? 1 : 0;
        return count;
    };

    // No: nothing backed up, deleted or stored; the listing stays for the rate to be typed.
    box.Script(VRK::UI::IDNO);
    EXPECT_FALSE(dialog->SaveVirtualTrades());
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, kCarryForwardCaption);
    // The position is described by its net: INFY has only the sell of 4, so it reads "Sell 4".
    // RELIANCE has a rate and is counted among the 2 but not named.
    EXPECT_EQ(box.Shown()[0].text,
              "No Settelment Rate for 1 of 2 positions; they would be carried forward at 0:\n"
              "NSECM INFY, client C1: Sell 4\n\n"
              "Carry forward anyway? No deletes nothing and keeps the list, so the rates can be entered first.");
    EXPECT_EQ(FileBytes(folder.StoreFile()), before);
    EXPECT_EQ(backups(), 0);
    EXPECT_EQ(store.CopyLiveTrades().size(), 2u);
    EXPECT_EQ(Rows(), 2u);
    EXPECT_TRUE(Button("1199")->isEnabled());
    EXPECT_TRUE(host.notices.empty());

    // Yes: carried as asked, the unknown one at 0.
    box.Script(VRK::UI::IDYES);
    EXPECT_TRUE(dialog->SaveVirtualTrades());
    // The earlier question is still in the list, so 2 means that the second save asked once and no
    // further question followed the Yes.
    EXPECT_EQ(box.Shown().size(), 2u);
    std::map<std::string, double> carried;
    for (const TradeRecord& t : store.CopyLiveTrades()) {
        EXPECT_EQ(ByValue(t.Feature), 16);
        carried[t.Symbol] = t.Price;
    }
    // Each position is carried at its own rate, whatever price its trade had: RELIANCE from 100 to
    // 2450.5, INFY from 110 to 0.
    EXPECT_EQ(carried, (std::map<std::string, double>{{"INFY", 0.0}, {"RELIANCE", 2450.5}}));
    EXPECT_EQ(host.notices, (std::vector<std::string>{"Virtual Trade Saved./5000"}));
}

TEST_F(DeleteDataDialogTest, ClosingIntoThePriceQuestionAndNoKeepsTheDialogOpen)
{
    Store("T1", 1, 10);
    MakeDialog();
    // No closing prices are set in this test, so the one position has no settlement rate and the
    // save cannot get by without the second question.
    Click("3020");
    dialog->OnView();
    ASSERT_EQ(Rows(), 1u);
    dialog->SetUnsavedUpdate(true);
    // Answers are used in the order they are scripted: the first meets the question about the
    // unsaved update, the second the one about the missing rate.
    box.Script(VRK::UI::IDYES);  // save the update
    box.Script(VRK::UI::IDNO);   // but not at 0
    EXPECT_FALSE(dialog->CloseDialog());
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[1].text.rfind("No Settelment Rate for 1 of 1 positions", 0), 0u) << box.Shown()[1].text;
    // The No stops the save, and with it the close: the flag and the row stay, and the stored
    // trade is still the original one of Feature 15.
    EXPECT_TRUE(dialog->UnsavedUpdate());
    EXPECT_EQ(Rows(), 1u);
    EXPECT_EQ(store.CopyLiveTrades().size(), 1u);
    EXPECT_EQ(ByValue(store.CopyLiveTrades()[0].Feature), 15);
}

TEST_F(DeleteDataDialogTest, AnEmptyCarryForwardListingAsksToClearAll)
{
    Store("T1", 1, 10);
    // Buy 10 and sell 10 net to 0, so there is no position to carry and the listing is empty
    // although the store holds two trades.
    Store("T2", 2, 10);
    MakeDialog();
    Click("3020");
    // The question comes from View itself, not from a save, so the answer is scripted before
    // OnView.
    box.Script(VRK::UI::IDNO);
    dialog->OnView();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, kCarryForwardCaption);
    EXPECT_EQ(box.Shown()[0].text, kClearAllText);
    EXPECT_EQ(store.CopyLiveTrades().size(), 2u);  // No: nothing committed
}

TEST_F(DeleteDataDialogTest, AFailedBackupCommitsNothingAndKeepsTheListing)
{
    Store("T1", 1, 10);
    BhavCopyRecord closing{};
    closing.v40125 = 2450.5;
    // Each position gets a rate, so the question about missing rates stays away and the only box
    // shown is the failure of the save.
    store.SetBhavCopyLookup([&](BhavCopyRequest&) { return &closing; });
    MakeDialog();
    Click("3020");
    dialog->OnView();
    ASSERT_EQ(Rows(), 1u);
    // Where the backup would go stands a folder: no copy can be made there.
    std::string blocked = store.GetBackupPath();
    std::filesystem::create_directories(blocked);
    // The path changes with the minute. If it turned between the two calls, the newer path is
    // blocked as well, so that the save meets a folder at either.
    if (const std::string again = store.GetBackupPath(); again != blocked)
        std::filesystem::create_directories(again);  // the minute turned meanwhile
    const auto before = FileBytes(folder.StoreFile());

    dialog->SaveVirtualTrades();
    ASSERT_EQ(box.Shown().size(), 1u);
    // Only the start is compared, since the message may go on after the fixed text; the whole of
    // it is printed if the check fails.
    EXPECT_EQ(box.Shown()[0].text.rfind(kSaveFailedText, 0), 0u) << box.Shown()[0].text;
    // The backup comes before any change to the store, so when it fails the file, the live trade
    // and the listing are all as they were.
    EXPECT_EQ(FileBytes(folder.StoreFile()), before);
    EXPECT_EQ(Rows(), 1u);
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(store.CopyLiveTrades().size(), 1u);
}

TEST_F(DeleteDataDialogTest, CancelResetsInPlace)
{
    MakeDialog();
    dialog->show();
    Click("3004");
    Edit("2053")->setText("NIFTY");
    // This button clears the choice and the filters but leaves the window open, unlike the close
    // further down.
    Button("3015")->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(Edit("2053")->text().isEmpty());
    for (const char* id : {"3003", "3004", "3007", "3006", "3005", "3020"})
        EXPECT_FALSE(Radio(id)->isChecked()) << id;
    // The strike field is open only while an option is chosen, so the reset has to close it again
    // along with clearing the texts.
    EXPECT_FALSE(Edit("2046")->isEnabled());
    EXPECT_FALSE(dialog->findChild<QWidget*>("2051")->isVisibleTo(dialog.get()));
    // The close box (and Esc) hides it after the same steps, keeping the rectangle.
    const QRect shown = dialog->geometry();
    // Closing only hides the window. The object still belongs to the fixture, so its state can be
    // read afterwards.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // What is kept is what setGeometry takes back, so a window reopened at it does not grow.
    EXPECT_EQ((std::array<int, 4>{shown.x(), shown.y(), shown.width(), shown.height()}), host.rect);
}

TEST_F(DeleteDataDialogTest, UnsavedUpdatesAtCloseAnsweredYesNoCancel)
{
    Store("T1", 1, 10);
    BhavCopyRecord closing{};
    closing.v40125 = 2450.5;
    store.SetBhavCopyLookup([&](BhavCopyRequest&) { return &closing; });
    struct Case {
        int answer;
        bool closes;
        std::size_t carried;
    };
    // Cancel and No leave the trade uncarried, so the rounds can share one store. Yes turns it
    // into a carried one and therefore comes last.
    for (const Case& c : {Case{VRK::UI::IDCANCEL, false, 0}, Case{VRK::UI::IDNO, true, 0},
                          Case{VRK::UI::IDYES, true, 1}}) {
        MakeDialog();
        Click("3020");
        dialog->OnView();
        dialog->SetUnsavedUpdate(true);
        // One answer a round is enough: the closing price gives the position a rate, so a Yes
        // leads to no second question.
        box.Script(c.answer);
        EXPECT_EQ(dialog->CloseDialog(), c.closes) << c.answer;
        EXPECT_EQ(box.Shown().back().text, kSaveUpdateText);
        // The flag survives only the Cancel. No drops the update and Yes saves it, and either way
        // nothing is left unsaved.
        EXPECT_EQ(dialog->UnsavedUpdate(), !c.closes);
        std::size_t carried = 0;
        for (const TradeRecord& t : store.CopyLiveTrades())
            carried += t.Feature == 16 ? 1 : 0;
        EXPECT_EQ(carried, c.carried) << c.answer;
        // Reset here and not by the next MakeDialog, which builds the new dialog before it lets go
        // of the old one, so that two would exist for a moment.
        dialog.reset();
    }
}

TEST_F(DeleteDataDialogTest, ARateEditedInTheGridIsAnUnsavedUpdateTheCloseAsksAbout)
{
    Store("T1", 1, 10, 100);
    Store("T2", 2, 4, 110);
    MakeDialog();
    dialog->show();
    Click("3020");  // Carry Forward: "Settelment Rate" chosen
    dialog->OnView();
    ASSERT_EQ(Rows(), 1u);
    // Listing the positions and filling in their rates does not count as a change; only the edit
    // below does.
    EXPECT_FALSE(dialog->UnsavedUpdate());

    // The user types a new settlement rate into the row and confirms the re-pricing.
    CManualTradeGrid* grid = dialog->Grid();
    ASSERT_TRUE(grid->OpenEditor(0, kTbSettelmentRate, false));
    auto* editor = qobject_cast<QLineEdit*>(grid->OpenEditorWidget());
    // Stops the test here if the editor is missing or of another type, because the next lines use
    // the pointer.
    ASSERT_NE(editor, nullptr);
    editor->setText("250");
    // Scripted before the Return key, since the commit that asks runs later, out of the posted
    // events.
    box.Script(VRK::UI::IDYES);
    Key(editor, Qt::Key_Return);
    // The editor closes, then the commit it posted runs.
    for (int round = 0; round < 3 && box.Shown().empty(); ++round)
        QCoreApplication::sendPostedEvents();
    // The loop above gives up after three rounds, so this tells a question that never came from
    // one with the wrong text.
    ASSERT_FALSE(box.Shown().empty());
    EXPECT_EQ(box.Shown().back().text, "Do you want to update price ?");
    EXPECT_TRUE(dialog->UnsavedUpdate());

    // Closing asks to save; Yes carries the position forward at the edited rate.
    box.Script(VRK::UI::IDYES);
    EXPECT_TRUE(dialog->CloseDialog());
    // The save question is also the last one: the row has the rate 250 by now, so the question
    // about missing rates does not follow.
    EXPECT_EQ(box.Shown()[box.Shown().size() - 1].text, kSaveUpdateText);
    const auto live = store.CopyLiveTrades();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(ByValue(live[0].Feature), 16);
    EXPECT_EQ(ByValue(live[0].Price), 250.0);
}

TEST_F(DeleteDataDialogTest, TheChosenRateColumnIsTheOneEditedOnEveryRow)
{
    Store("T1", 1, 10, 100);
    Store("T2", 2, 4, 110);
    Store("T3", 1, 5, 120);
    MakeDialog();
    Click("3020");
    dialog->OnView();
    const std::size_t rows = Rows();
    // Without a row the loops below would check nothing and pass, so an empty listing ends the
    // test here.
    ASSERT_GT(rows, 0u);
    struct Case {
        const char* button;
        int column;
    };
    // The button chosen at the start, 2049, comes last, so its column has to become editable again
    // after being closed. In each round one of the three columns is open and the other two are
    // shut: after 2050, only kTbBhavCopy.
    for (const Case& c : {Case{"2050", kTbBhavCopy}, Case{"1401", kTbTradeRate}, Case{"2049", kTbSettelmentRate}}) {
        Click(c.button);
        for (std::size_t i = 0; i < rows; ++i)
            for (const int rate : {int(kTbSettelmentRate), int(kTbBhavCopy), int(kTbTradeRate)})
                EXPECT_EQ(dialog->Grid()->RowAt(i).IsEditable(rate), rate == c.column) << c.button << " " << rate;
        EXPECT_TRUE(dialog->Grid()->IsColumnVisible(c.column)) << c.button;
        // The row's own answer is not enough: the view opens an editor by the model's flags, so
        // they have to agree with it.
        EXPECT_EQ(dialog->Grid()->model()->flags(dialog->Grid()->model()->index(0, c.column)) & Qt::ItemIsEditable,
                  Qt::ItemIsEditable)
            << c.button;
    }
}

TEST_F(DeleteDataDialogTest, ATradeFromTheSessionThreadIsListedWhileOpen)
{
    MakeDialog();
    Click("3003");
    dialog->OnView();  // empty: "No Data Available."
    Click("3003");
    // Takes over the chosen kind without another View, so the arriving trade is measured against
    // All Data while the grid is still empty.
    dialog->ViewSide().ReadDataKind();
    TradeRecord arriving = MakeTrade("S1", 1, 5);
    std::thread session([&] { store.InsertTradeIfNew(arriving); });
    // Joined before the count, so the insert is surely over. The row is still missing because the
    // listing waits for the UI thread's events, which Pump runs.
    session.join();
    EXPECT_EQ(Rows(), 0u);  // nothing touched the grid off the UI thread
    VRK::UI::Test::Pump();
    ASSERT_EQ(Rows(), 1u);
    EXPECT_EQ(dialog->Grid()->RowAt(0).Text(kRtExchangeTradeID), "S1");
}

// The session keeps storing trades while the UI thread lists again and again and then
// closes the dialog: the view's calls from the session's thread meet the listings' and the
// close's changes of the bridge (run under the race detector too).
TEST_F(DeleteDataDialogTest, SessionTradesMeetListingsAndTheClose)
{
    for (int i = 0; i < 20; ++i)
        Store(("P" + std::to_string(i)).c_str(), 1, 5);
    MakeDialog();
    constexpr int kArriving = 150;
    // Atomic because the session thread counts up while the UI thread reads it as its loop
    // condition.
    std::atomic<int> stored{0};
    std::thread session([&] {
        for (int i = 0; i < kArriving; ++i) {
            store.InsertTradeIfNew(MakeTrade(("S" + std::to_string(i)).c_str(), 1, 5));
            ++stored;
        }
    });
    // Lists again and again until 75 of the 150 trades are in. The dialog is then destroyed while
    // the rest may still be arriving, so both the listing and the close overlap with inserts.
    while (stored < kArriving / 2) {
        Click("3003");
        dialog->OnView();
        VRK::UI::Test::Pump();
    }
    dialog.reset();  // the dialog goes while trades still arrive
    session.join();
    // Calls queued for the dialog before it went are run now, and must find it gone without
    // touching it.
    VRK::UI::Test::Pump();
    // No trade may be lost to the overlap: 20 stored at the start and 150 from the session make
    // 170.
    EXPECT_EQ(store.TradeCount(), 20u + kArriving);
    EXPECT_FALSE(bridge->Exists());
}

TEST_F(DeleteDataDialogTest, TabWalksTheDialogsOwnOrder)
{
    MakeDialog();
    dialog->show();
    // Keyboard focus moves only within the active window, so the dialog is made active before the
    // walk starts.
    QApplication::setActiveWindow(dialog.get());
    dialog->findChild<QDateEdit*>("3016")->setFocus();
    const std::vector<std::string> expected = {"3017", "3003", "3004", "3007", "3006", "3005", "3020"};
    std::vector<std::string> walked;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Key(QApplication::focusWidget(), Qt::Key_Tab);
        // A Tab that leaves no widget focused is noted as an empty name, so it shows up as a
        // mismatch in the comparison and not as a crash.
        walked.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    }
    EXPECT_EQ(walked, expected);
    // The rate buttons are hidden: Carry Forward's Tab falls to the default order. Back:
    Key(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    // Starts from Carry Forward, where the walk above ended, and goes one step back in the same
    // order.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "3005");
    // From Exchange Shift+Tab goes to Carry Forward; ExpiryDate skips the disabled OptionType.
    Edit("2052")->setFocus();
    Key(Edit("2052"), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "3020");
    Edit("1094")->setFocus();
    Key(Edit("1094"), Qt::Key_Tab);
    // ExpiryDate is 1094 and the strategy name 1091: the disabled field between them is passed
    // over, not stopped at.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "1091");
    // Space on a kind button chooses it as a click does.
    Radio("3006")->setFocus();
    Key(Radio("3006"), Qt::Key_Space);
    EXPECT_TRUE(Radio("3006")->isChecked());
    EXPECT_TRUE(Button("1189")->isEnabled());
}

// Digits typed into a date box fill it day, month and year, as the box shows them; typing
// over a whole date, or a part of it, leaves the date typed.
TEST_F(DeleteDataDialogTest, DigitsTypedIntoTheDateBoxesFillTheDate)
{
    MakeDialog();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    struct Case {
        const char* box;
        int part;  // where the cursor stands: 0 day, 1 month, 2 year
        const char* typed;
        QDate from, to;
    };
    // The dates are day first: "05112026" is 5 November, which a month-first reading would make 11
    // May. Part 1 starts in the month, so "3" in To gives 1 March 2026; that lies before From, so
    // From moves there too.
    const Case cases[] = {
        {"3016", 0, "17012026", {2026, 1, 17}, {2026, 12, 1}},
        {"3016", 0, "05112026", {2026, 11, 5}, {2026, 12, 1}},
        {"3016", 0, "5", {2026, 12, 5}, {2026, 12, 5}},  // a lone digit and Tab: To follows
        {"3017", 0, "31122026", {2026, 12, 1}, {2026, 12, 31}},
        {"3017", 1, "3", {2026, 3, 1}, {2026, 3, 1}},
        {"3017", 2, "2027", {2026, 12, 1}, {2027, 12, 1}},
        // From typed past To: To follows it once the date is whole, not on each digit.
        {"3016", 0, "15012027", {2027, 1, 15}, {2027, 1, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        // Both boxes go back to 1 December 2026 before each case, since a case may have moved the
        // other box as well.
        SetDates({2026, 12, 1}, {2026, 12, 1});
        auto* box = dialog->findChild<QDateEdit*>(c.box);
        box->setFocus();
        box->setCurrentSectionIndex(c.part);
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        // Tab leaves the box and so ends the input; a lone digit counts as the day only then.
        QTest::keyClick(box, Qt::Key_Tab);
        // Compared as ISO texts, so a failure prints readable dates.
        EXPECT_EQ(dialog->findChild<QDateEdit*>("3016")->date().toString(Qt::ISODate), c.from.toString(Qt::ISODate));
        EXPECT_EQ(dialog->findChild<QDateEdit*>("3017")->date().toString(Qt::ISODate), c.to.toString(Qt::ISODate));
    }
}

TEST_F(DeleteDataDialogTest, SuggestionsContractsAndTheirKeys)
{
    std::vector<int> listKinds;
    std::vector<std::pair<int, std::string>> resolved;
    const int optionRecord = 1;
    master.OnList = [&](int kind, const std::array<std::string, kKeyFieldCount>&, const std::string& search,
                      std::size_t limit) {
        listKinds.push_back(kind);
        EXPECT_EQ(limit, kSuggestionLimit);
        std::vector<std::string> found;
        // 40 texts, more than the popup's 30 rows below, to show that the dialog cuts the list
        // itself and does not rely on the master to keep to the limit.
        for (int i = 0; i < 40; ++i)
            found.push_back(search + std::to_string(i));
        return found;
    };
    master.OnResolve = [&](int kind, const std::array<std::string, kKeyFieldCount>&, const std::string& extra) {
        resolved.emplace_back(kind, extra);
        // The instrument OPTIDX makes this an option contract, which is what opens the strike
        // field after the Tab.
        return std::optional<DeleteDataContract>(DeleteDataContract{&optionRecord, "NSEFO", "OPTIDX", "25000.00"});
    };
    MakeDialog();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    QLineEdit* exchange = Edit("2052");
    exchange->setFocus();
    Type(exchange, "nse");
    EXPECT_EQ(exchange->text(), "NSE");  // typed letters become capitals
    ASSERT_FALSE(listKinds.empty());
    // The kind tells the master which field is asking: 2 for Exchange here, 12 for Strike Price at
    // the end.
    EXPECT_EQ(listKinds.back(), 2);
    QAbstractItemView* popup = exchange->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->model()->rowCount(), 30);
    // Tab takes the first suggestion and resolves the contract: an option, so the option
    // fields open.
    Key(popup, Qt::Key_Tab);
    // The script answers a search with the text and a number, so the first suggestion for "NSE" is
    // "NSE0".
    EXPECT_EQ(exchange->text(), "NSE0");
    ASSERT_FALSE(resolved.empty());
    EXPECT_EQ(resolved.front(), (std::pair<int, std::string>{18, ""}));
    EXPECT_TRUE(Edit("2046")->isEnabled());

    // Up in Symbol with an incomplete key changes nothing.
    const std::size_t asked = resolved.size();
    // Exchange is filled but Symbol is still empty, so the key is incomplete and Up must not send
    // another query to the master.
    Edit("2053")->setFocus();
    Key(Edit("2053"), Qt::Key_Up);
    EXPECT_EQ(resolved.size(), asked);

    // Backspace in Strike Price skips one list; the change after it asks again.
    QLineEdit* strike = Edit("2046");
    strike->setFocus();
    Type(strike, "12");
    // Counted after "12" is typed, so the checks below see only what the Backspace and the "5"
    // add: nothing for the first, one list for the second.
    const std::size_t before = listKinds.size();
    Key(strike, Qt::Key_Backspace);
    EXPECT_EQ(listKinds.size(), before);
    Type(strike, "5");
    EXPECT_EQ(listKinds.size(), before + 1);
    EXPECT_EQ(listKinds.back(), 12);
}

// Not a check: a picture of a carry-forward listing with its rate group, for a person to
// look at.
// The three panels stand in one row on a wide screen; on one of 1024 pixels the Filter goes
// under Date and TradeData, so the window, its buttons and its close box fit the screen.
TEST_F(DeleteDataDialogTest, ThePanelsFitTheScreensWidth)
{
    MakeDialog();
    // The panel's upper edge in the dialog's own coordinates, so that panels with different
    // parents can be compared; -1 if no panel has the title.
    const auto top = [&](const char* title) {
        for (QGroupBox* box : dialog->findChildren<QGroupBox*>())
            if (box->title() == QLatin1String(title))
                return box->mapTo(dialog.get(), QPoint(0, 0)).y();
        return -1;
    };
    struct Case {
        int available;
        bool stacked;
    };
    // Wide and narrow take turns on the same dialog, so going back from stacked to one row is
    // tested as well as stacking.
    for (const Case c : {Case{1920, false}, Case{1024, true}, Case{1366, false}, Case{1000, true}}) {
        dialog->ArrangePanels(c.available);
        // Shrunk to the smallest size and the events run, so the layout is settled before the
        // positions are read.
        dialog->resize(dialog->minimumSizeHint());
        QApplication::processEvents();
        EXPECT_EQ(dialog->PanelsStacked(), c.stacked) << c.available;
        EXPECT_LE(dialog->minimumSizeHint().width(), c.available) << c.available;
        EXPECT_EQ(top("Filter") > top("Date"), c.stacked) << c.available;
        EXPECT_EQ(top("TradeData"), top("Date")) << c.available;
    }
}

TEST_F(DeleteDataDialogTest, Screenshot)
{
    const char* out = std::getenv("KORVU_SCREENSHOT_DIR");
    // Skipped unless a folder is named in the environment; the run then writes one picture there
    // and checks nothing.
    if (out == nullptr)
        GTEST_SKIP() << "KORVU_SCREENSHOT_DIR is not set";
    const char* symbols[] = {"RELIANCE", "INFY", "TCS", "SBIN"};
    for (int i = 0; i < 12; ++i) {
        // Side and symbol both follow i, so a symbol's trades are all buys or all sells and no
        // position nets to zero. With the client changing every third trade, the 12 trades cover
        // all eight pairs of the four symbols and two clients.
        TradeRecord t = MakeTrade(("T" + std::to_string(i)).c_str(), static_cast<std::uint8_t>(1 + i % 2),
                                  5 + 3 * i, 100 + 7.5 * i);
        Put(t.Symbol, symbols[i % 4]);
        Put(t.SecurityID, std::to_string(2885 + i % 4).c_str());
        Put(t.ClientID, i % 3 == 0 ? "C1" : "C2");
        store.SaveTrade(t, false);
    }
    BhavCopyRecord closing{};
    closing.v40125 = 1234.5;
    closing.v40118 = 1236.0;
    store.SetBhavCopyLookup([&](BhavCopyRequest&) { return &closing; });
    MakeDialog();
    dialog->show();
    Click("3020");
    dialog->OnView();
    // Lets the layout and the new rows settle before the window is grabbed.
    QApplication::processEvents();
    dialog->grab().save(QString::fromLatin1(out) + "/local_trade_carry_forward.png");
}

}  // namespace
}  // namespace VRK::KORV
